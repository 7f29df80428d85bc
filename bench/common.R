# Shared by the benchmarks: the contaminated data and the fits of tirko and
# its peers, each called the same way wherever it is timed or scored.
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
  library(glmnet)
  library(hqreg)
  library(robustHD)
  library(pense)
})

# Linear data with vertical outliers (the first rows, shifted by about 15)
# and bad leverage points (the next rows, far out in the true variables with
# responses off the plane).
simulate <- function(n, p, beta, frac_vertical, frac_leverage, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(1 + x %*% beta) + rnorm(n)
  nv <- round(frac_vertical * n)
  nl <- round(frac_leverage * n)
  out <- seq_len(nv + nl)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 + rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + 6
    y[lev] <- 1 + rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = out)
}

fits <- list(
  tirko = function(d) tirko(d$x, d$y),
  lmrob = function(d) lmrob(d$y ~ d$x, control = lmrob.control(seed = NULL)),
  cv.glmnet = function(d) cv.glmnet(d$x, d$y),
  cv.hqreg = function(d) {
    utils::capture.output(f <- cv.hqreg(d$x, d$y, method = "huber"))  # it prints every fold
    f
  },
  sparseLTS = function(d) sparseLTS(d$x, d$y, lambda = seq(0.5, 0.02, length.out = 10),
                                    mode = "fraction")
)
