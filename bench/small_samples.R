# Where the default fit's error comes from on clean small samples, and
# what other selection rules on the same final grid would give on them and
# on contaminated data.
#   Rscript bench/small_samples.R [replications]
# Each fit keeps its whole grid (keep = c("path", "grid")); the variants
# re-select on it (or refit its points), so every column is the same fit:
#   default    the fit's own point
#   refit      the selected variables refitted by weighted least squares at
#              the selected weights (no shrinkage)
#   ls_sel     least squares of the selected variables on all rows (no
#              shrinkage, no flagged rows)
#   relaxed    every point refitted as `refit`, the BIC of the refits
#              selecting among them
#   laplace    the BIC's price per coefficient log(n / (2 pi)) instead of
#              log(n) (tirko_control(laplace_price = TRUE)); rows log(n)
#   aic        the price per coefficient 2 (the extended BIC's price for the
#              choice among p kept, as in every column)
#   laplace_rows  log(n / (2 pi)) per flagged row as well
#   own_scale  each point at its own M-scale (as where rows are few)
#   ls         least squares on all variables and rows
# and for the default point: drop = share of fits without the slope of 0.5
# (clean rows) or of a true slope, flag = clean rows with weight < 1/2,
# found = planted outliers with weight < 1/2 (for laplace_rows too).
# BENCH_CORES caps the parallel settings (default 4).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 40L
cores <- bench_cores()

gaussian <- function(n, b, seed, out = integer(), shift = 0, errors = rnorm) {
  set.seed(seed)
  x <- matrix(rnorm(n * length(b)), n)
  y <- drop(x %*% b) + errors(n)
  y[out] <- y[out] + shift
  list(x = x, y = y, beta = b, out = out)
}
settings <- list(
  clean30 = function(s) gaussian(30, c(1, 0.5, 0), 36000 + s),
  clean50 = function(s) gaussian(50, c(1, 0.5, 0), 36100 + s),
  clean100 = function(s) gaussian(100, c(1, 0.5, 0), 36200 + s),
  weak60 = function(s) gaussian(60, c(1, 0.5, 0.3, 0, 0, 0), 37100 + s),
  t3_60 = function(s) gaussian(60, c(2, 1, 0.5, 0, 0, 0), 37200 + s, errors = function(n) rt(n, 3)),
  vert30 = function(s) gaussian(30, c(1, 0.5, 0), 37300 + s, out = 1:3, shift = 6),
  vert60 = function(s) gaussian(60, c(2, 1, 0.5, 0, 0, 0), 37000 + s, out = 1:12, shift = 5),
  mild = function(s) {
    set.seed(36400 + s)
    n <- 100
    x <- matrix(rnorm(n * 10), n)
    b <- c(1.5, 1, 0.5, rep(0, 7))
    y <- drop(x %*% b) + rnorm(n)
    y[1:20] <- y[1:20] + runif(20, 2.5, 3.5) * sign(x[1:20, 1])
    list(x = x, y = y, beta = b, out = 1:20)
  },
  masking = function(s) {
    d <- simulate_masking(26400 + s)
    list(x = d$x, y = d$y, beta = d$beta, out = d$outliers)
  }
)

one <- function(d) {
  f <- suppressWarnings(tirko(d$x, d$y, keep = c("path", "grid")))
  n <- length(d$y)
  p <- ncol(d$x)
  s <- f$init$scale
  B <- f$beta
  W <- f$weights
  P <- f$path
  X1 <- cbind(1, d$x)
  err <- function(g, b = B[g, ]) sum((b[-1] - d$beta)^2)
  clean <- setdiff(seq_len(n), d$out)
  flag <- function(g) mean(W[g, clean] < 0.5)
  found <- function(g) if (length(d$out)) mean(W[g, d$out] < 0.5) else NA
  refit <- function(g, w) {
    sel <- c(1L, which(B[g, -1] != 0) + 1L)
    cf <- stats::lm.wfit(X1[, sel, drop = FALSE], d$y, w^2)$coefficients
    b <- numeric(p + 1)
    b[sel] <- ifelse(is.na(cf), 0, cf)
    b
  }
  ok <- P$n_outliers < n / 2 & P$df + P$n_outliers < n
  pick <- function(crit) which(ok)[which.min(crit[ok])]
  gamma <- 2 * tirko_control()$select_gamma * log(p)
  fit_part <- P$weighted_loss / s^2
  with_price <- function(coef, row) pick(fit_part + (coef + gamma) * P$df + row * P$n_outliers)
  rel <- lapply(seq_len(nrow(B)), function(g) refit(g, W[g, ]))
  rel_crit <- vapply(seq_len(nrow(B)), function(g) {
    r <- d$y - drop(X1 %*% rel[[g]])
    sum(W[g, ]^2 * r^2) / s^2
  }, 0) + (log(n) + gamma) * P$df + log(n) * P$n_outliers
  g_rel <- pick(rel_crit)
  sc <- vapply(seq_len(nrow(B)), function(g) {
    tirko:::m_scale(d$y - drop(X1 %*% B[g, ]), dof = max(1, n - P$df[g]))
  }, 0)
  g_own <- pick(n * log(sc^2) + P$weighted_loss / sc^2 + (log(n) + gamma) * P$df +
                  log(n) * P$n_outliers)
  g <- f$selected
  g_lr <- with_price(log(n / (2 * pi)), log(n / (2 * pi)))
  true <- which(d$beta != 0)
  weakest <- true[which.min(abs(d$beta[true]))]
  c(default = err(g), refit = err(g, refit(g, W[g, ])), ls_sel = err(g, refit(g, rep(1, n))),
    relaxed = err(g_rel, rel[[g_rel]]), laplace = err(with_price(log(n / (2 * pi)), log(n))),
    aic = err(with_price(2, log(n))), laplace_rows = err(g_lr), own_scale = err(g_own),
    ls = sum((stats::lm.fit(X1, d$y)$coefficients[-1] - d$beta)^2),
    drop = B[g, weakest + 1] == 0, flag = flag(g), found = found(g),
    flag_lr = flag(g_lr), found_lr = found(g_lr))
}

res <- mclapply(names(settings), function(k) {
  t(vapply(seq_len(reps), function(r) one(settings[[k]](r)), numeric(14)))
}, mc.cores = cores, mc.preschedule = FALSE)
names(res) <- names(settings)
tab <- t(vapply(res, colMeans, numeric(14), na.rm = TRUE))
print(round(tab, 4))
