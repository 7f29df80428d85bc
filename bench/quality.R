# Statistical quality on simulated contamination: coefficient error, false
# and missed variables, and outlier detection, against peers on the same data.
#   Rscript bench/quality.R [replications] [pense replications] [part] [settings]
# part: "all" (default), "fast" (every method but adaptive PENSE), "pense",
# "contaminated" (the settings below only) or "efficiency" (only the family
# of bench/efficiency.R: clean data with weak, dense and clear signals,
# heavy tails, contamination and low-dimensional masking, against cv.glmnet
# and lmrob; "all" and "fast" run it too, with the same replications);
# settings: comma-separated numbers of the settings below (default all).
# The environment variable BENCH_CORES caps the cores used, BENCH_METHODS
# (comma-separated) keeps only the methods named, TIRKO_ARGS holds extra
# tirko() arguments as in bench/efficiency.R (bench/common.R).
# Replications run in parallel (one per core); adaptive PENSE takes minutes
# per fit, so it gets fewer replications (default 3), on the first seeds of
# each high-dimensional setting.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages(library(parallel))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
pense_reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
part <- if (length(args) >= 3) args[3] else "all"
keep_methods <- Sys.getenv("BENCH_METHODS")
loaded <- if (part == "fast" || pense_reps == 0L) setdiff(names(method_package), "adapense_cv") else
  names(method_package)
if (nzchar(keep_methods)) loaded <- intersect(loaded, strsplit(keep_methods, ",")[[1]])
use_methods(loaded)
only <- if (length(args) >= 4) as.integer(strsplit(args[4], ",")[[1]]) else NULL
cores <- bench_cores(max(1L, min(15L, parallel::detectCores(), na.rm = TRUE)))

# Linear data on an AR(1) Gaussian design (correlation rho between
# neighbouring columns) with vertical outliers in the first rows (shifted by
# about 15) and a tight cluster of bad leverage points in the next rows: every
# coordinate within 0.1 of `center`, responses `gap` below the plane there.
simulate_cluster <- function(n, p, beta, frac_vertical, frac_cluster, seed,
                             center, gap, rho = 0, spread = 0.1) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  if (rho != 0 && p > 1) {
    for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  }
  y <- drop(1 + x %*% beta) + rnorm(n)
  nv <- round(frac_vertical * n)
  nl <- round(frac_cluster * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 + rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    x[lev, ] <- rep(center, each = nl) + spread * matrix(rnorm(nl * p), nl, p)
    y[lev] <- 1 + sum(center * beta) - gap + spread * rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = seq_len(nv + nl))
}
# the point at distance d along the direction of the true coefficients
along_beta <- function(beta, d) d * beta / sqrt(sum(beta^2))

score <- function(b, truth, flagged = NULL, outliers = NULL, n = NULL) {
  act <- truth != 0
  c(err = sum((b - truth)^2),
    tp = mean(b[act] != 0),
    fp = sum(b != 0 & !act), fn = sum(b == 0 & act),
    out_found = if (is.null(flagged)) NA else mean(outliers %in% flagged),
    false_alarm = if (is.null(flagged)) NA else
      length(setdiff(flagged, outliers)) / (n - length(outliers)))
}

m_tirko <- function(d) {
  f <- fits$tirko(d)
  score(coef(f)[-1], d$beta, outliers(f), d$outliers, nrow(d$x))
}
m_lmrob <- function(d) {
  f <- fits$lmrob(d)
  score(unname(coef(f)[-1]), d$beta, which(f$rweights < 0.25), d$outliers, nrow(d$x))
}
m_glmnet <- function(d) {
  f <- fits$cv.glmnet(d)
  score(as.numeric(coef(f, s = "lambda.min"))[-1], d$beta)
}
m_hqreg <- function(d) {
  f <- fits$cv.hqreg(d)
  score(unname(coef(f))[-1], d$beta)
}
m_sparselts <- function(d) {
  f <- fits$sparseLTS(d)
  b <- unname(coef(f))[-1]
  w <- weights(f, type = "robustness")
  score(b, d$beta, which(w == 0), d$outliers, nrow(d$x))
}
# Adaptive PENSE (lasso, 5-fold cross-validation); an observation counts as
# flagged when its residual exceeds three M-scales of all residuals.
m_pense <- function(d) {
  f <- pense::adapense_cv(d$x, d$y, alpha = 1, cv_k = 5, nlambda = 30)
  b <- as.numeric(coef(f))
  r <- d$y - b[1] - drop(d$x %*% b[-1])
  score(b[-1], d$beta, which(abs(r) > 3 * tirko:::m_scale(r)), d$outliers, nrow(d$x))
}

# One replication: every method on the same data.
replicate_once <- function(gen, methods, seed) {
  d <- gen(seed)
  out <- list()
  for (m in names(methods)) {
    t0 <- proc.time()[["elapsed"]]
    s <- tryCatch(methods[[m]](d), error = function(e) {
      message(m, ": ", conditionMessage(e)); NULL })
    el <- proc.time()[["elapsed"]] - t0
    if (!is.null(s)) out[[m]] <- data.frame(method = m, seed = seed, t(s), seconds = el)
  }
  do.call(rbind, out)
}

report <- function(setting, df) {
  agg <- aggregate(. ~ method, data = df[, names(df) != "seed"], FUN = mean,
                   na.action = na.pass)
  agg$reps <- as.vector(table(df$method)[agg$method])
  cat(sprintf("\n%s\n", setting))
  print(format(agg, digits = 3), row.names = FALSE)
}
beta_low <- c(3, 1.5, 0, 0, 2, 0, 0, 0)
beta_high <- c(3, -2, 1.5, 2, -1.5, rep(0, 195))
beta_ar <- numeric(400)
beta_ar[c(1, 2, 50, 51, 120, 200, 300, 399)] <- c(2, -1.5, 1.5, 1, -2, 1, 1.5, -1)
beta_ar200 <- numeric(200)
beta_ar200[c(1, 2, 40, 41, 100, 133, 160, 199)] <- c(2, -1.5, 1.5, 1, -2, 1, 1.5, -1)

# name, generator, low or high dimension, seed of each replication (the
# first three settings keep the seeds they have always had)
settings <- list(
  list("Low dimension, n = 200, p = 8, 10% vertical, 10% leverage",
       function(s) simulate(200, 8, beta_low, 0.1, 0.1, s), "low", function(r) 1000 * r + 208),
  list("High dimension, n = 100, p = 200, 10% vertical, 5% leverage",
       function(s) simulate(100, 200, beta_high, 0.1, 0.05, s), "high",
       function(r) 1000 * r + 300),
  list("High dimension, heavier contamination, n = 100, p = 200, 20% vertical, 5% leverage",
       function(s) simulate(100, 200, beta_high, 0.2, 0.05, s), "high",
       function(r) 1000 * r + 300),
  list("p > n, 15% vertical + 10% tight leverage cluster (distance 8 along beta, 60 below the plane), n = 100, p = 200",
       function(s) simulate_cluster(100, 200, beta_high, 0.15, 0.10, s,
                                    along_beta(beta_high, 8), gap = 60), "high", function(r) 5000 + r),
  list("p > n, 20% vertical + 10% tight leverage cluster (distance 12 along beta, responses at the intercept), n = 100, p = 200",
       function(s) simulate_cluster(100, 200, beta_high, 0.2, 0.10, s,
                                    along_beta(beta_high, 12), gap = 12 * sqrt(sum(beta_high^2))),
       "high", function(r) 6000 + r),
  list("AR(1) rho = 0.5, n = 150, p = 400, 8 true, 10% vertical + 10% tight leverage cluster (distance 8 along beta, 40 below the plane)",
       function(s) simulate_cluster(150, 400, beta_ar, 0.1, 0.1, s, along_beta(beta_ar, 8),
                                    gap = 40, rho = 0.5), "high", function(r) 7000 + r),
  list("AR(1) rho = 0.5, n = 150, p = 400, 8 true, 15% vertical + 10% tight leverage cluster (distance 6 along beta, 25 below the plane)",
       function(s) simulate_cluster(150, 400, beta_ar, 0.15, 0.1, s, along_beta(beta_ar, 6),
                                    gap = 25, rho = 0.5), "high", function(r) 8000 + r),
  list("Low dimension, n = 200, p = 8, 5% tight leverage cluster at 4 in x1, 5 below the plane",
       function(s) simulate_cluster(200, 8, beta_low, 0, 0.05, s, c(4, rep(0, 7)), gap = 5),
       "low", function(r) 9000 + r),
  list("Low dimension, n = 200, p = 8, 10% vertical + 5% tight leverage cluster at 6 in x5, 6 below the plane",
       function(s) simulate_cluster(200, 8, beta_low, 0.1, 0.05, s, c(0, 0, 0, 0, 6, 0, 0, 0), gap = 6),
       "low", function(r) 9500 + r),
  list("AR(1) rho = 0.5, n = 120, p = 200, 8 true, 15% vertical + 10% tight leverage cluster (distance 6 along beta, 25 below the plane)",
       function(s) simulate_cluster(120, 200, beta_ar200, 0.15, 0.1, s, along_beta(beta_ar200, 6),
                                    gap = 25, rho = 0.5), "high", function(r) 10000 + r)
)

if (!is.null(only)) settings <- settings[only]
set.seed(1)
if (part %in% c("all", "fast", "contaminated")) {
  for (st in settings) {
    methods <- if (st[[3]] == "low") {
      list(tirko = m_tirko, lmrob = m_lmrob, cv.glmnet = m_glmnet)
    } else {
      list(tirko = m_tirko, sparseLTS = m_sparselts, cv.hqreg = m_hqreg)
    }
    if (nzchar(keep_methods)) methods <- methods[names(methods) %in% strsplit(keep_methods, ",")[[1]]]
    df <- do.call(rbind, mclapply(seq_len(reps), function(r) {
      replicate_once(st[[2]], methods, st[[4]](r))
    }, mc.cores = min(cores, reps), mc.preschedule = FALSE))
    report(st[[1]], df)
  }
}
if (part %in% c("all", "pense") && pense_reps > 0L) {
  # every (setting, replication) pair at once: each fit takes minutes
  high <- Filter(function(st) st[[3]] == "high", settings)
  jobs <- expand.grid(i = seq_along(high), r = seq_len(pense_reps))
  res <- mclapply(seq_len(nrow(jobs)), function(j) {
    st <- high[[jobs$i[j]]]
    replicate_once(st[[2]], list(adapense_cv = m_pense), st[[4]](jobs$r[j]))
  }, mc.cores = cores, mc.preschedule = FALSE)
  for (i in seq_along(high)) {
    df <- do.call(rbind, res[jobs$i == i])
    if (!is.null(df)) report(paste(high[[i]][[1]], "[adaptive PENSE]"), df)
  }
}
if (part %in% c("all", "fast", "efficiency")) {
  # the clean-data efficiency family, in a process of its own (its methods
  # and settings are bench/efficiency.R's)
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(file.path("bench", "efficiency.R"), reps),
                    env = paste0("BENCH_CORES=", min(cores, 4L)))
  if (status != 0L) stop("bench/efficiency.R failed")
}
