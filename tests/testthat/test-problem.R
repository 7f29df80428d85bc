# The solver's design: the native one-pass construction against a plain R
# construction column by column (centre, divide by the largest absolute
# value, scale to unit root mean square as Standardize does), bit for bit.

ref_design <- function(x, center, intercept, standardize) {
  n <- nrow(x)
  p <- ncol(x)
  pf <- p + intercept
  xs <- matrix(0, n, pf)
  peak <- numeric(p)
  rms <- numeric(pf)
  rms_scale <- function(v) {
    s <- 0
    for (i in seq_along(v)) s <- s + v[i] * v[i]
    sqrt(s / n)
  }
  if (intercept) {
    xs[, 1L] <- 1
    if (standardize) {
      rms[1L] <- rms_scale(rep(1, n))
      xs[, 1L] <- if (isTRUE(rms[1L] == 0)) 0 else 1 / rms[1L]
    }
  }
  for (j in seq_len(p)) {
    v <- x[, j]
    if (intercept) v <- v - center[j]
    m <- 0
    for (i in seq_len(n)) if (abs(v[i]) > m) m <- abs(v[i])
    peak[j] <- m
    if (standardize) {
      v <- v / (if (m > 0) m else 1)
      sc <- rms_scale(v)
      rms[j + intercept] <- sc
      v <- if (isTRUE(sc == 0)) rep(0, n) else v / sc
    }
    xs[, j + intercept] <- v
  }
  list(xs, peak, rms)
}

test_that("the design is built in one pass, as column by column in R", {
  set.seed(31)
  n <- 23
  x <- cbind(rnorm(n), 1e6 + rnorm(n), 0, 3, rexp(n) * 1e-200, c(-1, rep(0, n - 1)),
             round(rnorm(n), 1), 1e300 * runif(n))
  center <- apply(x, 2, median)
  for (intercept in c(TRUE, FALSE)) {
    for (standardize in c(TRUE, FALSE)) {
      got <- .Call("TIRKO_DESIGN", x, center, as.double(intercept), as.double(standardize),
                   PACKAGE = "tirko")
      want <- ref_design(x, center, intercept, standardize)
      lab <- sprintf("intercept %s, standardize %s", intercept, standardize)
      expect_identical(got[[1]], want[[1]], label = lab)
      expect_identical(got[[2]], want[[2]], label = lab)
      expect_identical(got[[3]], want[[3]], label = lab)
    }
  }
  # no rows, no columns
  for (x0 in list(matrix(0, 0, 2), matrix(0, 3, 0))) {
    got <- .Call("TIRKO_DESIGN", x0, numeric(ncol(x0)), 1, 1, PACKAGE = "tirko")
    expect_identical(got, ref_design(x0, numeric(ncol(x0)), TRUE, TRUE))
  }
  expect_error(.Call("TIRKO_DESIGN", x, center[-1], 1, 1, PACKAGE = "tirko"),
               "center must hold at least 8 entries")
  expect_error(.Call("TIRKO_DESIGN", matrix(1L, 2, 2), c(0, 0), 1, 1, PACKAGE = "tirko"),
               "x must be a double vector, not integer")
})
