# Mild outliers (a fifth of the rows shifted 2.5-3.5 sigma): what the
# default fit finds, and what other starts and scales of the final grid
# would find on the same samples, beside clean and 5-sigma references.
#   Rscript bench/mild.R [replications]
# Variants (each from the public interface, on the same data):
#   default    tirko(x, y)
#   sigma1     the default fit's grid re-selected by its BIC at the true
#              scale 1 instead of the start's (keep = c("path", "grid"))
#   mad        the default start handed back (beta_init, weight_init): the
#              final grid's scale becomes the MAD of the start's residuals
#   s_reject   as mad, with the rows beyond 2.5 scales of robustbase's
#              S-estimate at weight 0
#   lts        a start from robustbase's reweighted LTS (alpha 0.75), its
#              bisquare weights (95%) at the LTS scale
# Columns: err = squared slope error, flag = clean rows with weight < 1/2,
# found = planted rows with weight < 1/2 (means over the replications).
# BENCH_CORES caps the parallel settings (default 4).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- bench_cores()

gaussian <- function(n, b, seed, out = integer(), shift = 0) {
  set.seed(seed)
  x <- matrix(rnorm(n * length(b)), n)
  y <- drop(x %*% b) + rnorm(n)
  y[out] <- y[out] + shift
  list(x = x, y = y, beta = b, out = out)
}
# k of n rows shifted by U(lo, hi) sigma towards sign(x1), or (both) to a
# random side
mild <- function(seed, n = 100, p = 10, frac = 0.2, lo = 2.5, hi = 3.5, both = FALSE) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n)
  b <- c(1.5, 1, 0.5, rep(0, p - 3))
  y <- drop(x %*% b) + rnorm(n)
  out <- seq_len(round(frac * n))
  side <- if (both) sample(c(-1, 1), length(out), TRUE) else sign(x[out, 1])
  y[out] <- y[out] + runif(length(out), lo, hi) * side
  list(x = x, y = y, beta = b, out = out)
}
settings <- list(
  clean30 = function(s) gaussian(30, c(1, 0.5, 0), 36000 + s),
  clean100 = function(s) gaussian(100, c(1, 0.5, 0), 36200 + s),
  vert60 = function(s) gaussian(60, c(2, 1, 0.5, 0, 0, 0), 37000 + s, out = 1:12, shift = 5),
  mild = function(s) mild(36400 + s),
  mild_fresh = function(s) mild(91000 + s),
  mild15_both = function(s) mild(92000 + s, frac = 0.15, lo = 3, hi = 3, both = TRUE),
  mild_n200_p20 = function(s) mild(93000 + s, n = 200, p = 20)
)

scores <- function(b, w, d) {
  clean <- setdiff(seq_along(d$y), d$out)
  c(err = sum((b - d$beta)^2), flag = mean(w[clean] < 0.5),
    found = if (length(d$out)) mean(w[d$out] < 0.5) else NA)
}
of_fit <- function(f, d) scores(unname(coef(f))[-1], weights(f), d)

one <- function(d) {
  n <- length(d$y)
  p <- ncol(d$x)
  x1 <- cbind(1, d$x)
  f <- suppressWarnings(tirko(d$x, d$y, keep = c("path", "grid")))
  P <- f$path
  ok <- P$n_outliers < n / 2 & P$df + P$n_outliers < n
  crit <- P$weighted_loss + (log(n) + 2 * tirko_control()$select_gamma * log(p)) * P$df +
    log(n) * P$n_outliers
  g1 <- which(ok)[which.min(crit[ok])]
  start <- list(beta = unname(f$init$beta), weights = f$init$weights)
  refit <- function(b, w) suppressWarnings(tirko(d$x, d$y, beta_init = b, weight_init = w))
  s_fit <- suppressWarnings(robustbase::lmrob.S(x1, d$y, robustbase::lmrob.control()))
  w_s <- start$weights
  w_s[abs(s_fit$residuals) > 2.5 * s_fit$scale] <- 0
  lts <- robustbase::ltsReg(d$x, d$y, alpha = 0.75)
  r_lts <- d$y - drop(x1 %*% lts$coefficients)
  c(default = of_fit(f, d), sigma1 = scores(f$beta[g1, -1], f$weights[g1, ], d),
    mad = of_fit(refit(start$beta, start$weights), d),
    s_reject = of_fit(refit(start$beta, w_s), d),
    lts = of_fit(refit(unname(lts$coefficients), tirko:::bisquare_weights(r_lts, lts$scale)), d))
}

res <- mclapply(names(settings), function(k) {
  t(vapply(seq_len(reps), function(r) one(settings[[k]](r)), numeric(15)))
}, mc.cores = cores, mc.preschedule = FALSE)
names(res) <- names(settings)
tab <- t(vapply(res, colMeans, numeric(15), na.rm = TRUE))
options(width = 200)
print(round(tab, 3))
