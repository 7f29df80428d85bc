# Selection by BIC and by robust cross-validation against peers that tune by
# cross-validation, on the quality benchmark's contaminated data and on the
# NCI-60 data.
#   Rscript bench/cv.R [replications] [pense replications] [cores]
# Jobs (one method on one data set) run side by side on `cores` forked
# processes, so the seconds are those of a busy machine.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(pense)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 5L
pense_reps <- if (length(args) >= 2) as.integer(args[2]) else 1L
cores <- if (length(args) >= 3) as.integer(args[3]) else max(1L, min(12L, detectCores() - 2L))

timed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - t0)
}

# Flags of a fit without weights: residuals beyond 2.5 robust scales.
flag_by_residual <- function(r) which(abs(r) > 2.5 * mad(r))

# Each method: a function of the data returning a list of
# (coefficients with intercept first, flagged observations) per reported
# variant, and the seconds.
methods <- list(
  tirko_bic = function(d) {
    f <- timed(tirko(d$x, d$y))
    list(variants = list(`tirko BIC` = list(b = coef(f$value), out = outliers(f$value))),
         seconds = f$seconds)
  },
  tirko_cv = function(d, seed = 1) {
    f <- timed(cv.tirko(d$x, d$y, seed = seed))
    cv <- f$value
    list(variants = list(
      `tirko CV min` = list(b = coef(cv, s = "min"), out = outliers(cv, s = "min")),
      `tirko CV 1se` = list(b = coef(cv, s = "1se"), out = outliers(cv, s = "1se"))),
      seconds = f$seconds)
  },
  cv.glmnet = function(d) {
    f <- timed(cv.glmnet(d$x, d$y))
    b <- as.numeric(coef(f$value, s = "lambda.min"))
    list(variants = list(cv.glmnet = list(b = b, out = NULL)), seconds = f$seconds)
  },
  sparseLTS = function(d) {
    f <- timed(fits$sparseLTS(d))
    w <- weights(f$value, type = "robustness")
    list(variants = list(sparseLTS = list(b = unname(coef(f$value)), out = which(w == 0))),
         seconds = f$seconds)
  },
  adapense_cv = function(d) {
    f <- timed(adapense_cv(d$x, d$y, alpha = 1, cv_k = 5, cv_repl = 1))
    b <- as.numeric(coef(f$value, lambda = "min"))
    r <- drop(d$y - b[1] - d$x %*% b[-1])
    list(variants = list(adapense_cv = list(b = b, out = flag_by_residual(r))),
         seconds = f$seconds)
  }
)

# ---- contaminated simulations ----------------------------------------------

settings <- list(
  list(name = "low dimension: n 200, p 8, 10% vertical + 10% leverage",
       n = 200, p = 8, beta = c(3, 1.5, 0, 0, 2, 0, 0, 0), fv = 0.1, fl = 0.1),
  list(name = "high dimension: n 100, p 200, 10% vertical + 5% leverage",
       n = 100, p = 200, beta = c(3, -2, 1.5, 2, -1.5, rep(0, 195)), fv = 0.1, fl = 0.05),
  list(name = "heavier: n 100, p 200, 20% vertical + 5% leverage",
       n = 100, p = 200, beta = c(3, -2, 1.5, 2, -1.5, rep(0, 195)), fv = 0.2, fl = 0.05)
)

jobs <- list()
for (s in seq_along(settings)) {
  for (m in names(methods)) {
    nr <- if (m == "adapense_cv") pense_reps else reps
    for (r in seq_len(nr)) jobs[[length(jobs) + 1L]] <- list(s = s, m = m, r = r)
  }
}
# the longest first
jobs <- jobs[order(-match(vapply(jobs, `[[`, "", "m"),
                          c("tirko_bic", "cv.glmnet", "tirko_cv", "sparseLTS", "adapense_cv")))]

run_job <- function(job) {
  st <- settings[[job$s]]
  d <- simulate(st$n, st$p, st$beta, st$fv, st$fl, seed = 1000 * job$r + st$n + st$p)
  res <- tryCatch(if (job$m == "tirko_cv") methods[[job$m]](d, seed = job$r) else methods[[job$m]](d),
                  error = function(e) conditionMessage(e))
  if (is.character(res)) return(data.frame(setting = job$s, method = job$m, error = res))
  act <- d$beta != 0
  n <- nrow(d$x)
  do.call(rbind, lapply(names(res$variants), function(v) {
    b <- unname(res$variants[[v]]$b)[-1]
    out <- res$variants[[v]]$out
    data.frame(setting = job$s, method = v, rep = job$r,
               err = sum((b - d$beta)^2), kept = sum(b != 0),
               fp = sum(b != 0 & !act), fn = sum(b == 0 & act),
               out_found = if (is.null(out)) NA else mean(d$outliers %in% out),
               false_alarm = if (is.null(out)) NA else
                 length(setdiff(out, d$outliers)) / (n - length(d$outliers)),
               seconds = res$seconds)
  }))
}

cat(sprintf("Simulations: %d replications (adapense_cv: %d), %d jobs on %d cores\n",
            reps, pense_reps, length(jobs), cores))
t_all <- proc.time()[["elapsed"]]
out <- mclapply(jobs, run_job, mc.cores = cores, mc.preschedule = FALSE)
sim <- do.call(rbind, lapply(out, function(o) if (is.data.frame(o) && is.null(o$error)) o))
errs <- Filter(function(o) !is.data.frame(o) || !is.null(o$error), out)
if (length(errs)) print(errs)
order_m <- c("tirko BIC", "tirko CV min", "tirko CV 1se", "cv.glmnet", "sparseLTS", "adapense_cv")
for (s in seq_along(settings)) {
  cat("\n", settings[[s]]$name, "\n", sep = "")
  a <- sim[sim$setting == s, ]
  agg <- aggregate(cbind(err, kept, fp, fn, out_found, false_alarm, seconds) ~ method,
                   data = a, FUN = mean, na.action = na.pass)
  agg$reps <- as.vector(table(a$method)[agg$method])
  agg <- agg[order(match(agg$method, order_m)), ]
  print(format(agg, digits = 3), row.names = FALSE)
}
cat(sprintf("(simulations took %.0f s of wall clock)\n", proc.time()[["elapsed"]] - t_all))

# ---- NCI-60 -----------------------------------------------------------------
# Protein 92 on the 100 genes most correlated with it (Huber correlation), as
# in robustHD's example (the screen uses all 59 cell lines, for every
# method alike).  Outer 10-fold cross-validation with three fold seeds; the
# held-out residuals are scored by trimmed root mean squared prediction error.
data("nci60", package = "robustHD")
y60 <- protein[, 92]
correlations <- apply(gene, 2, corHuber, y60)
keep60 <- partialOrder(abs(correlations), 100, decreasing = TRUE)
x60 <- gene[, keep60]
n60 <- length(y60)
nci_methods <- c("tirko_bic", "tirko_cv", "cv.glmnet", "sparseLTS", if (pense_reps > 0) "adapense_cv")
nci_jobs <- list()
for (seed in 1:3) {
  set.seed(seed)
  folds <- sample(rep_len(1:10, n60))
  for (m in nci_methods) for (k in 1:10) {
    nci_jobs[[length(nci_jobs) + 1L]] <- list(seed = seed, m = m, k = k,
                                              test = which(folds == k))
  }
}
nci_jobs <- nci_jobs[order(-match(vapply(nci_jobs, `[[`, "", "m"), nci_methods))]
run_nci <- function(job) {
  d <- list(x = x60[-job$test, ], y = y60[-job$test])
  res <- tryCatch(if (job$m == "tirko_cv") methods[[job$m]](d, seed = job$seed) else methods[[job$m]](d),
                  error = function(e) conditionMessage(e))
  if (is.character(res)) return(data.frame(m = job$m, error = res))
  do.call(rbind, lapply(names(res$variants), function(v) {
    b <- unname(res$variants[[v]]$b)
    data.frame(seed = job$seed, method = v, obs = job$test,
               resid = y60[job$test] - drop(b[1] + x60[job$test, , drop = FALSE] %*% b[-1]),
               kept = sum(b[-1] != 0), seconds = res$seconds)
  }))
}
t_all <- proc.time()[["elapsed"]]
out60 <- mclapply(nci_jobs, run_nci, mc.cores = cores, mc.preschedule = FALSE)
nci <- do.call(rbind, lapply(out60, function(o) if (is.data.frame(o) && is.null(o$error)) o))
errs <- Filter(function(o) !is.data.frame(o) || !is.null(o$error), out60)
if (length(errs)) print(errs)
trimmed_rmspe <- function(r, trim) {
  r2 <- sort(r^2)
  sqrt(mean(r2[seq_len(length(r2) - floor(trim * length(r2)))]))
}
cat(sprintf("\nNCI-60: protein 92 on 100 genes, n = %d; outer 10-fold CV, fold seeds 1-3\n", n60))
tab <- NULL
for (v in order_m) {
  a <- nci[nci$method == v, ]
  if (!nrow(a)) next
  per_seed <- vapply(1:3, function(s) trimmed_rmspe(a$resid[a$seed == s], 0.1), 1)
  per_seed25 <- vapply(1:3, function(s) trimmed_rmspe(a$resid[a$seed == s], 0.25), 1)
  # one row per fold fit for kept and seconds
  fitrows <- a[!duplicated(a[, c("seed", "kept", "seconds")]), ]
  tab <- rbind(tab, data.frame(method = v,
                               rtmspe10 = sprintf("%.3f (%s)", mean(per_seed),
                                                  paste(sprintf("%.3f", per_seed), collapse = " / ")),
                               rtmspe25 = sprintf("%.3f", mean(per_seed25)),
                               kept = round(mean(fitrows$kept), 1),
                               seconds_per_fit = signif(mean(fitrows$seconds), 3)))
}
print(tab, row.names = FALSE)
cat(sprintf("(rtmspe10 / rtmspe25: root mean of the smallest 90%% / 75%% of the squared held-out residuals; mean over seeds (seed 1 / 2 / 3); NCI-60 took %.0f s of wall clock)\n",
            proc.time()[["elapsed"]] - t_all))

# The speed-up of cv.tirko on parallel workers: bench/future.R.
# The folds' start shared with the full fit against searched afresh in every
# fold (cv.tirko(fold_start =)), and cv.tirko's time over one fit: bench/cv_folds.R.
