# Shared by the benchmarks: the contaminated data and the default fits of
# tirko and its peers, each called the same way wherever it is timed or
# scored.  Sourcing this file loads no package: use_methods() attaches the
# packages of the methods a script runs (bench/fit_one.R loads only the one
# it times).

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

# The timing and memory benchmarks' data: 5 true variables, 10% vertical
# outliers, 5% bad leverage points (p >= 5).
contaminated <- function(n, p, seed) {
  simulate(n, p, c(3, -2, 1.5, 2, -1.5, rep(0, p - 5)), 0.1, 0.05, seed)
}

# the package each method comes from
method_package <- c(tirko = "tirko", lmrob = "robustbase", cv.glmnet = "glmnet",
                    cv.hqreg = "hqreg", sparseLTS = "robustHD", adapense_cv = "pense")

use_methods <- function(methods = names(method_package)) {
  for (pkg in unique(method_package[methods])) {
    suppressPackageStartupMessages(library(pkg, character.only = TRUE))
  }
}

fits <- list(
  tirko = function(d) tirko::tirko(d$x, d$y),
  lmrob = function(d) robustbase::lmrob(d$y ~ d$x,
                                        control = robustbase::lmrob.control(seed = NULL)),
  cv.glmnet = function(d) glmnet::cv.glmnet(d$x, d$y),
  cv.hqreg = function(d) {
    utils::capture.output(f <- hqreg::cv.hqreg(d$x, d$y, method = "huber"))  # it prints every fold
    f
  },
  sparseLTS = function(d) robustHD::sparseLTS(d$x, d$y,
                                              lambda = seq(0.5, 0.02, length.out = 10),
                                              mode = "fraction")
)
