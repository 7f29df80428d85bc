# The folds' start shared with the full fit (cv.tirko(fold_start = "shared"),
# the default "auto" in low dimension) against a start searched afresh in
# every fold ("local", the default in high dimension): the
# grid point each chooses, the true prediction error there, and whether the
# cross-validated error is optimistic; then the time of 10-fold cv.tirko()
# against one tirko() fit, both ways.
#   Rscript bench/cv_folds.R [replications] [cores] [timing sizes, e.g. 1:4]
# (the timing sizes are rows of cv_sizes below; "integer()" for none)
# Both modes cross-validate the same full fit on the same folds, so they
# differ only in the folds' errors and so in the point chosen.  At every
# grid point the full fit's coefficients, and every fold's, are scored on
# 2000 fresh rows drawn as the training rows were (outliers included:
# `tau`, the same robust scale of prediction errors as cv.tirko's error)
# and the full fit's on 2000 fresh rows without outliers (`rmse`, the root
# mean squared prediction error; `regret`, its ratio to the grid's best).
# Data seeds 7000 + 100 * setting + replication, used by no other script.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(tirko)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
cores <- if (length(args) >= 2) as.integer(args[2]) else bench_cores()
timing_sizes <- if (length(args) >= 3) eval(parse(text = args[3])) else 1:4

# t(5) errors scaled to unit variance, AR(1) design
simulate_t5 <- function(n, p, beta, seed, rho = 0.5, frac = 0) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  if (p > 1) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  y <- drop(1 + x %*% beta) + rt(n, 5) / sqrt(5 / 3)
  nv <- round(frac * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 10 + rnorm(nv)
  list(x = x, y = y, beta = beta, outliers = seq_len(nv))
}
# simulate_masking()'s model at any n: 10% of the rows shifted by 5, half
# of them leverage points (their first variable near 4); share 0: clean
masking_rows <- function(n, seed, share = 0.1, beta = c(3, 1.5, 0, 0, 2, 0, 0, 0)) {
  set.seed(seed)
  p <- length(beta)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  for (j in 2:p) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * z[, j]
  k <- round(share * n)
  lev <- seq_len(round(k / 2))
  x[lev, 1] <- 4 + 0.25 * rnorm(length(lev))
  y <- drop(1 + x %*% beta) + rnorm(n)
  y[seq_len(k)] <- y[seq_len(k)] + 5
  list(x = x, y = y)
}
b8 <- c(3, 1.5, 0, 0, 2, 0, 0, 0)
b200 <- c(3, -2, 1.5, 2, -1.5, rep(0, 195))
weak50 <- c(rep(0.5, 10), rep(0, 40))
weak100 <- c(rep(0.25, 20), rep(0, 80))
# Each setting: the training data of seed s, fresh rows like them (n rows,
# seed), fresh rows without outliers.
settings <- list(
  list(name = "n 200, p 8, 10% vertical + 10% leverage",
       train = function(s) simulate(200, 8, b8, 0.1, 0.1, s),
       fresh = function(n, s) simulate(n, 8, b8, 0.1, 0.1, s),
       clean = function(n, s) simulate(n, 8, b8, 0, 0, s)),
  list(name = "n 100, p 8, masking (10 shifted, 5 of them leverage)",
       train = function(s) simulate_masking(s),
       fresh = function(n, s) masking_rows(n, s),
       clean = function(n, s) masking_rows(n, s, 0)),
  list(name = "n 100, p 5, clean Gaussian (snr 2, rho 0.5)",
       train = function(s) simulate_snr(100, 5, c(1, 1, 0.5, 0, 0), 2, s, rho = 0.5),
       fresh = function(n, s) simulate_snr(n, 5, c(1, 1, 0.5, 0, 0), 2, s, rho = 0.5),
       clean = function(n, s) simulate_snr(n, 5, c(1, 1, 0.5, 0, 0), 2, s, rho = 0.5)),
  list(name = "n 200, p 10, clean t(5), rho 0.5",
       train = function(s) simulate_t5(200, 10, c(2, 1, rep(0, 8)), s),
       fresh = function(n, s) simulate_t5(n, 10, c(2, 1, rep(0, 8)), s),
       clean = function(n, s) simulate_t5(n, 10, c(2, 1, rep(0, 8)), s)),
  list(name = "n 200, p 10, t(5) with 10% vertical",
       train = function(s) simulate_t5(200, 10, c(2, 1, rep(0, 8)), s, frac = 0.1),
       fresh = function(n, s) simulate_t5(n, 10, c(2, 1, rep(0, 8)), s, frac = 0.1),
       clean = function(n, s) simulate_t5(n, 10, c(2, 1, rep(0, 8)), s)),
  list(name = "n 500, p 3, clean t(5), rho 0.5",
       train = function(s) simulate_t5(500, 3, c(1, -1, 0), s),
       fresh = function(n, s) simulate_t5(n, 3, c(1, -1, 0), s),
       clean = function(n, s) simulate_t5(n, 3, c(1, -1, 0), s)),
  list(name = "n 100, p 50, clean weak dense signal (snr 1)",
       train = function(s) simulate_snr(100, 50, weak50, 1, s),
       fresh = function(n, s) simulate_snr(n, 50, weak50, 1, s),
       clean = function(n, s) simulate_snr(n, 50, weak50, 1, s)),
  list(name = "n 150, p 100, clean weak dense signal, t(5), rho 0.5",
       train = function(s) simulate_t5(150, 100, weak100, s),
       fresh = function(n, s) simulate_t5(n, 100, weak100, s),
       clean = function(n, s) simulate_t5(n, 100, weak100, s)),
  list(name = "n 100, p 200, clean Gaussian, 5 true variables",
       train = function(s) simulate(100, 200, b200, 0, 0, s),
       fresh = function(n, s) simulate(n, 200, b200, 0, 0, s),
       clean = function(n, s) simulate(n, 200, b200, 0, 0, s)),
  list(name = "n 100, p 200, 10% vertical + 5% leverage",
       train = function(s) simulate(100, 200, b200, 0.1, 0.05, s),
       fresh = function(n, s) simulate(n, 200, b200, 0.1, 0.05, s),
       clean = function(n, s) simulate(n, 200, b200, 0, 0, s))
)

# The full fit, with the candidates its start compared kept for the folds
# (what cv.tirko() does with fold_start = "shared").
fit_sharing <- function(x, y) {
  record <- new.env()
  fit <- tirko(x, y, keep = c("path", "grid"),
               control = tirko:::share_control(NULL, record = record))
  list(fit = tirko:::unshare(fit), candidates = record$candidates)
}
# A fold's fit as cv.tirko() makes it, its start from the candidates B (NULL:
# its own search).
fold_fit <- function(B, x, y, full) {
  tirko(x, y, lambda = full$lambda, lambda_weight = full$lambda_weight,
        control = if (!is.null(B)) tirko:::share_control(NULL, shared = B))
}

# One replication: the cross-validation assembled from the folds' fits (as
# cv_run() does; checked against cv.tirko() on the first replication), so
# that every fold's fit can be scored on the fresh rows too: `fold_fresh`,
# the fresh error of the folds' fits averaged over the folds, is what the
# CV error estimates, and `honesty` = cvm / fold_fresh at the chosen point
# is below 1 where the held-out rows flatter the folds' fits.
run_one <- function(job) {
  st <- settings[[job$s]]
  seed <- 7000 + 100 * job$s + job$r
  d <- st$train(seed)
  n <- length(d$y)
  set.seed(seed)
  foldid <- sample(rep_len(1:10, n))
  fr <- st$fresh(2000, seed + 5e5)
  cl <- st$clean(2000, seed + 6e5)
  t0 <- proc.time()[["elapsed"]]
  sh <- suppressWarnings(fit_sharing(d$x, d$y))
  full <- sh$fit
  t_full <- proc.time()[["elapsed"]] - t0
  G <- nrow(full$path)
  B <- full$beta
  # the CV error's loss, at its scale (the full fit's initial robust scale)
  s0 <- full$init$scale
  tau_scale <- function(r) sqrt(mean(tirko:::robust_loss(r, "tau", 0.25, s0)))
  tau <- apply(fr$y - cbind(1, fr$x) %*% t(B), 2, tau_scale)
  rmse <- sqrt(colMeans((cl$y - cbind(1, cl$x) %*% t(B))^2))
  out <- NULL
  index <- list()
  for (mode in c("shared", "local")) {
    t0 <- proc.time()[["elapsed"]]
    folds <- list()
    fresh_k <- matrix(0, 10, G)
    for (k in 1:10) {
      test <- which(foldid == k)
      fk <- suppressWarnings(fold_fit(if (mode == "shared") sh$candidates, d$x[-test, , drop = FALSE],
                                      d$y[-test], full))
      # the held-out predictions summed as cv_fold() sums them
      eta <- d$x[test, , drop = FALSE] %*% t(fk$beta[, -1L, drop = FALSE])
      eta <- eta + rep(fk$beta[, 1L], each = length(test))
      folds[[k]] <- list(test = test, resid = d$y[test] - eta)
      fresh_k[k, ] <- apply(fr$y - cbind(1, fr$x) %*% t(fk$beta), 2, tau_scale)
    }
    secs <- t_full + proc.time()[["elapsed"]] - t0
    # as cv_run() computes them
    err <- tirko:::cv_error(folds, n, G, "tau", 0.25, NULL, s0)
    path <- data.frame(full$path[, c("lambda", "lambda_weight", "df", "n_outliers")],
                       nzero = tirko:::nonzero_counts(full), cvm = err$cvm, cvsd = err$cvsd)
    path$cvm_priced <- tirko:::price_rows(path, n, s0)
    idx <- tirko:::cv_select(path, n, err$fold_mean, err$fold_weight)
    index[[mode]] <- idx
    if (job$r == 1L) {
      cv <- suppressWarnings(cv.tirko(d$x, d$y, foldid = foldid, fold_start = mode))
      stopifnot(identical(cv$cvm, err$cvm), identical(cv$index, idx))
    }
    fold_fresh <- colMeans(fresh_k)
    for (rule in c("min", "1se")) {
      g <- idx[[rule]]
      out <- rbind(out, data.frame(
        setting = job$s, rep = job$r, mode = mode, rule = rule,
        rmse = rmse[g], regret = rmse[g] / min(rmse), tau = tau[g],
        cvm = err$cvm[g], fold_fresh = fold_fresh[g], honesty = err$cvm[g] / fold_fresh[g],
        # along the whole grid: the CV error over the folds' fresh error
        # (geometric mean) and how well it follows the full fit's fresh error
        honesty_grid = exp(mean(log(err$cvm / fold_fresh))),
        track = suppressWarnings(cor(err$cvm, tau, method = "spearman")),
        flagged = length(outliers_at(full, g)) / n,
        seconds = secs))
    }
  }
  out$same <- rep(c(index$shared[["min"]] == index$local[["min"]],
                    index$shared[["1se"]] == index$local[["1se"]]), 2)
  out
}
outliers_at <- function(fit, g) which(fit$weights[g, ] < 0.5)

# CV_FOLDS_SETTINGS: the settings to run (an R expression, e.g. "7:8"; all by default)
run_settings <- eval(parse(text = Sys.getenv("CV_FOLDS_SETTINGS", "seq_along(settings)")))
jobs <- list()
for (s in run_settings) for (r in seq_len(reps)) jobs[[length(jobs) + 1L]] <- list(s = s, r = r)
jobs <- jobs[order(-vapply(jobs, function(j) j$s, 1))]  # the high-dimensional first
cat(sprintf("Fold starts, shared against local: %d replications, %d jobs on %d cores\n",
            reps, length(jobs), cores))
t_all <- proc.time()[["elapsed"]]
res <- mclapply(jobs, function(j) tryCatch(run_one(j), error = function(e) conditionMessage(e)),
                mc.cores = cores, mc.preschedule = FALSE)
bad <- Filter(is.character, res)
if (length(bad)) print(bad)
res <- do.call(rbind, Filter(is.data.frame, res))
saveRDS(res, Sys.getenv("CV_FOLDS_RDS", file.path(tempdir(), "cv_folds.rds")))
for (s in seq_along(settings)) {
  a <- res[res$setting == s, ]
  if (!nrow(a)) next
  cat("\n", settings[[s]]$name, sprintf(" (%d replications)", length(unique(a$rep))), "\n", sep = "")
  agg <- aggregate(cbind(rmse, regret, tau, cvm, fold_fresh, honesty, honesty_grid, track, same,
                         flagged, seconds) ~ mode + rule,
                   data = a, FUN = mean)
  agg <- agg[order(agg$rule != "min", agg$mode != "shared"), ]
  print(format(agg, digits = 3), row.names = FALSE)
  # paired, shared minus local: the true error at the chosen point and the
  # honesty of the CV error there, mean (standard error)
  for (rule in c("min", "1se")) {
    sh <- a[a$mode == "shared" & a$rule == rule, ]
    lo <- a[a$mode == "local" & a$rule == rule, ]
    sh <- sh[order(sh$rep), ]
    lo <- lo[order(lo$rep), ]
    pm <- function(v) sprintf("%+.4f (%.4f)", mean(v), sd(v) / sqrt(length(v)))
    cat(sprintf("  %s, shared - local: rmse %s, worst %+.4f; honesty %s; honesty_grid %s\n", rule,
                pm(sh$rmse - lo$rmse), max(sh$rmse - lo$rmse), pm(sh$honesty - lo$honesty),
                pm(sh$honesty_grid - lo$honesty_grid)))
  }
}
cat(sprintf("(took %.0f s of wall clock)\n", proc.time()[["elapsed"]] - t_all))

# ---- time on one core: 10-fold cv.tirko() over one tirko() fit -----------
bench_dir <- "bench"
source(file.path("bench", "runner.R"))
# bench/timing.R's sizes up to n 10^5, then bench/future.R's two smaller ones
cv_sizes <- rbind(bench_sizes[1:7, ], data.frame(n = c(300, 2000), p = c(50, 200)))
if (length(timing_sizes)) {
  cat("\nTime of 10-fold cv.tirko() over one tirko() fit, contaminated() data (seed 1), one core\n")
  tab <- NULL
  for (i in timing_sizes) {
    n <- cv_sizes$n[i]
    p <- cv_sizes$p[i]
    d <- contaminated(n, p, 1)
    set.seed(1)
    foldid <- sample(rep_len(1:10, n))
    el <- function(expr) {
      t0 <- proc.time()[["elapsed"]]
      force(expr)
      proc.time()[["elapsed"]] - t0
    }
    # interleaved, medians of three: the default ("auto": shared in low
    # dimension, local in high), shared, local
    t_fit <- t_sh <- t_lo <- numeric(3)
    for (k in 1:3) {
      t_fit[k] <- el(tirko(d$x, d$y))
      t_sh[k] <- el(cv <- cv.tirko(d$x, d$y, foldid = foldid, fold_start = "shared"))
      t_lo[k] <- el(cv.tirko(d$x, d$y, foldid = foldid, fold_start = "local"))
    }
    auto <- if (cv$fit$init$method != "" && tirko:::low_dimension(
      min(n, 500), p + 1, tirko::tirko_control())) "shared" else "local"
    tab <- rbind(tab, data.frame(n = n, p = p, fit = median(t_fit), cv_shared = median(t_sh),
                                 ratio_shared = median(t_sh) / median(t_fit),
                                 cv_local = median(t_lo), ratio_local = median(t_lo) / median(t_fit),
                                 auto = auto))
    print(format(tab[nrow(tab), ], digits = 3), row.names = FALSE)
  }
  cat("\n")
  print(format(tab, digits = 3), row.names = FALSE)
}
