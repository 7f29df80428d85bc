# The fit primitives of the start: the one native lasso of the search,
# least squares (lanes.R's QR in a fixed order), the native copy of a row
# set, the fitted values of a sparse fit, the h smallest residuals, robust
# z-scores, and the garbage collection of the search's many small copies.

# The one native grid fit of the start: the lasso of y on x (with
# `intercept`, its first column is the column of ones, its coefficient
# unpenalised) at the levels `lambda`, every weight held at 1 (an initial
# weight of 1 makes a weight's threshold infinite).  Named results; `beta`
# has one row per level.  TIRKO_START_GRID is TIRKO_GRID serving interrupts
# (the start's tolerances may be 0 and its sweep limits 2^31 - 1) whose
# sums run over the eight lanes of lanes.h where every weight is 1 and
# stays 1: the same steps, other last bits.
start_grid <- function(x, y, lambda, beta_start = NULL, intercept = TRUE,
                       tol = 1e-9, max_iter = 1000) {
  pf <- ncol(x)
  res <- grid_call(x, y, "L1", "L1", as.double(lambda), 1,
                   rep(1, pf), rep(1, length(y)), tol, as.double(max_iter), if (intercept) 1 else 0,
                   if (is.null(beta_start)) NULL else as.double(beta_start), NULL,
                   interrupts = TRUE)
  beta <- res[[1L]]
  dim(beta) <- c(length(lambda), pf)
  list(beta = beta, weights = res[[2L]], weighted_loss = res[[3L]], rss = res[[4L]],
       sweeps = res[[5L]])
}

# Lasso fits of y on the rows `rows` of x1 at the levels `lambda`: the
# coefficients, one row per level.
start_lasso <- function(x1, y, rows, lambda, beta_start = NULL, intercept = TRUE,
                        tol = 1e-9, max_iter = 1000) {
  xs <- copy_rows(x1, rows)
  collect_copies(x1, length(xs))
  start_grid(xs, y[rows], lambda, beta_start, intercept, tol, max_iter)$beta
}

# x1[rows, cols, drop = FALSE] (every column for NULL cols) of a double
# matrix without dimnames, copied natively: R's own row subsetting is the
# larger part of the cost of the search's many small fits.
copy_rows <- function(x1, rows, cols = NULL) {
  .Call("TIRKO_START_ROWS", x1, as.integer(rows), if (!is.null(cols)) as.integer(cols),
        PACKAGE = "tirko")
}

# Every lasso fit of the search copies its rows: thousands of copies, whose
# garbage would otherwise grow with what else is live (the whole design of
# x1).  Below copy_collect_entries entries (8 MB) R's own collections keep
# that garbage small, and the explicit ones cost more than they free: at
# 1000 x 20 a full collection for every fit, 8% of its time.
copy_collector <- block_collector(2^22)

copy_collect_entries <- 2^20

collect_copies <- function(x1, entries) {
  if (length(x1) >= copy_collect_entries) copy_collector(entries)
  invisible()
}

# The positions of the h smallest values of v, in increasing order of
# position; ties are broken towards the earlier position, as order() breaks
# them.  A partial sort finds the h-th smallest value in linear time (in
# src/start.cpp; smallest_rows_r() is the same in R).
smallest_rows <- function(v, h) {
  n <- length(v)
  if (h >= n) return(seq_len(n))
  out <- .Call("TIRKO_START_SMALLEST", as.double(v), as.double(h), PACKAGE = "tirko")
  if (is.null(out)) smallest_rows_r(v, h) else out
}

smallest_rows_r <- function(v, h) {
  n <- length(v)
  if (h >= n) return(seq_len(n))
  if (anyNA(v)) return(sort(order(v)[seq_len(h)]))
  q <- sort.int(v, partial = h)[h]
  below <- v < q
  tie <- v == q
  which(below | (tie & cumsum(tie) <= h - sum(below)))
}

# The fitted values x1 %*% b from the columns of the nonzero entries of b:
# the search's fits keep a few of hundreds of columns, and a product over
# all of them would scan the whole design each time.  For a finite design
# the sums are the same, in the same order (the product skips zero
# coefficients itself).
sparse_fitted <- function(x1, b) {
  act <- which(b != 0)
  if (length(act) == length(b)) return(lanes_xb(x1, b))
  if (!length(act)) return(numeric(nrow(x1)))
  lanes_xb(x1[, act, drop = FALSE], b[act])
}

# Least squares of y on the rows `rows` of x1 (all of them for NULL).
ls_rows <- function(x1, y, rows, weights = NULL) {
  ls_coefficients(ls_rows_fit(x1, y, rows, weights))
}

# The .lm.fit() of y on the rows `rows` (all of them for NULL: no copy of
# x1 is made before the weighting) and the columns `cols` of x1, computed
# by lsq_fit() (R/lanes.R: .lm.fit()'s QR without the BLAS).
ls_rows_fit <- function(x1, y, rows, weights = NULL, cols = NULL) {
  if (is.null(rows) && is.null(cols)) {
    rows <- seq_len(nrow(x1))
    xs <- x1
  } else {
    xs <- copy_rows(x1, rows, cols)
  }
  ys <- y[rows]
  if (!is.null(weights)) {
    sw <- sqrt(weights[rows])
    xs <- xs * sw
    ys <- ys * sw
  }
  fit <- lsq_fit(xs, ys)
  collect_copies(x1, 2 * length(xs))
  fit
}

# The coefficients of a .lm.fit() result in the order of its columns.  Where
# the columns are collinear, .lm.fit() pivots the aliased ones to the end
# and returns its coefficients in that order; the aliased columns get 0.
ls_coefficients <- function(fit) {
  k <- length(fit$pivot)
  b <- numeric(k)
  est <- seq_len(fit$rank)
  b[fit$pivot[est]] <- fit$coefficients[est]
  b[!is.finite(b)] <- 0
  b
}

# Coordinatewise robust z-scores of the columns `cols`.
robust_zscores <- function(x, cols) {
  z <- x[, cols, drop = FALSE]
  for (j in seq_along(cols)) {
    v <- z[, j]
    s <- robust_scale(v, 0)
    z[, j] <- if (s > 0) (v - stats::median(v)) / s else 0
  }
  z
}

# The mean square of a standard normal truncated at +-k.
truncated_mean_square <- function(k) 1 - 2 * k * stats::dnorm(k) / (2 * stats::pnorm(k) - 1)
