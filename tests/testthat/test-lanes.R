# The products of src/lsq.cpp, which the R layer uses in place of R's %*%
# and crossprod() so that a fit does not depend on the BLAS: each against a
# plain R loop in its order of sums, bit for bit.  The entries span many
# binades, so that another order of the same sums gives other bits.

lanes_fixture <- function(n, p, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p) * 2^sample(-30:30, n * p, replace = TRUE), n, p)
  list(x = x, v = rnorm(n) * 2^sample(-20:20, n, replace = TRUE),
       b = c(0, rnorm(p - 1L) * 2^sample(-20:20, p - 1L, replace = TRUE)))
}

# x %*% b: each row from +0 in column order, zero coefficients passed over
ref_xb <- function(x, b) {
  out <- numeric(nrow(x))
  for (j in seq_len(ncol(x))) if (b[j] != 0) out <- out + x[, j] * b[j]
  out
}
# crossprod(x, v) over eight lanes: row i in lane (i - 1) %% 8
ref_xtv8 <- function(x, v) {
  apply(x, 2, function(col) {
    lane <- numeric(8)
    for (i in seq_along(col)) {
      k <- (i - 1L) %% 8L + 1L
      lane[k] <- lane[k] + col[i] * v[i]
    }
    ((lane[1] + lane[2]) + (lane[3] + lane[4])) + ((lane[5] + lane[6]) + (lane[7] + lane[8]))
  })
}

test_that("the fixed-order products are their plain R loops, bit for bit", {
  cases <- list(c(1, 1), c(7, 3), c(8, 2), c(9, 4), c(23, 5), c(67, 6))
  for (cs in cases) {
    d <- lanes_fixture(cs[1], cs[2], 100 + cs[1])
    lab <- sprintf("%d x %d", cs[1], cs[2])
    expect_identical(tirko:::lanes_xb(d$x, d$b), ref_xb(d$x, d$b), label = paste("x b", lab))
    expect_identical(tirko:::strict_xtv(d$x, d$v),
                     apply(d$x, 2, function(col) ref_dot(col, d$v)), label = paste("strict x'v", lab))
    expect_identical(tirko:::lanes_xtv(d$x, d$v), ref_xtv8(d$x, d$v), label = paste("lanes x'v", lab))
    # a matrix v: column by column, and the result a matrix
    vm <- cbind(d$b, rev(d$b))
    expect_identical(tirko:::lanes_xb(d$x, vm), cbind(ref_xb(d$x, vm[, 1]), ref_xb(d$x, vm[, 2])),
                     label = paste("x B", lab))
  }
  # the fixture tells the orders apart: the strict chain is not the lanes' sum
  d <- lanes_fixture(67, 6, 167)
  expect_false(identical(tirko:::strict_xtv(d$x, d$v), tirko:::lanes_xtv(d$x, d$v)))
  # integer data are taken as doubles; a non-conformable v is an error
  expect_identical(tirko:::lanes_xb(matrix(1:6, 3), c(1, 2)), c(9, 12, 15))
  expect_error(tirko:::lanes_xb(matrix(1, 3, 2), c(1, 2, 3)), "non-conformable")
})

# The reference BLAS of this machine (Debian's libblas3), in whose order
# R's .lm.fit(), qr(), qr.qy() and backsolve() sum.
reference_blas <- function() grepl("/blas/libblas", extSoftVersion()[["BLAS"]], fixed = TRUE)

test_that("the project's least squares has the bits of R's .lm.fit() and qr() under the reference BLAS", {
  skip_if_not(reference_blas(), "R does not run on the reference BLAS")
  ns <- asNamespace("tirko")
  # full rank, collinear and zero columns, more columns than rows, one row,
  # and columns of tiny and huge magnitude (the norm's scaled accumulators)
  cases <- list(c(30, 5, 1), c(10, 10, 1), c(12, 15, 1), c(200, 20, 1), c(3, 1, 1), c(1, 3, 1),
                c(20, 2, 1e-300), c(20, 2, 1e-160), c(20, 2, 1e160), c(20, 2, 1e300))
  for (cs in cases) {
    n <- cs[1]
    p <- cs[2]
    set.seed(n + p)
    x <- matrix(rnorm(n * p) * 2^sample(-10:10, n * p, TRUE), n, p)
    if (cs[3] != 1) x[-1, ] <- x[-1, ] * cs[3]
    if (p > 2) x[, 3] <- x[, 1] + x[, 2]
    if (p > 4) x[, 5] <- 0
    y <- rnorm(n)
    lab <- sprintf("%d x %d, scale %g", n, p, cs[3])
    expect_identical(ns$lsq_fit(x, y), .lm.fit(x, y), label = paste(".lm.fit", lab))
    q <- qr(x)
    mine <- ns$lsq_qr(x)
    expect_identical(unclass(mine), unclass(q)[names(mine)], label = paste("qr", lab))
    yy <- matrix(rnorm(2 * n), n)
    expect_identical(ns$lsq_qy(mine, yy, TRUE), qr.qty(q, yy), label = paste("qr.qty", lab))
    expect_identical(ns$lsq_qy(mine, yy), qr.qy(q, yy), label = paste("qr.qy", lab))
    k <- q$rank
    expect_identical(ns$lsq_q(mine), qr.Q(q)[, seq_len(k), drop = FALSE], label = paste("qr.Q", lab))
    r <- q$qr[seq_len(k), seq_len(k), drop = FALSE]
    expect_identical(ns$backsolve_upper(q$qr, diag(k), k), backsolve(r, diag(k)),
                     label = paste("backsolve", lab))
    expect_identical(ns$backsolve_upper(q$qr, yy[seq_len(k), , drop = FALSE], k, transpose = TRUE),
                     backsolve(r, yy[seq_len(k), , drop = FALSE], transpose = TRUE),
                     label = paste("backsolve transposed", lab))
    if (p > 1) {
      expect_identical(ns$lsq_coef(mine, x[, p:1, drop = FALSE]), qr.coef(q, x[, p:1, drop = FALSE]),
                       label = paste("qr.coef", lab))
    }
    expect_identical(ns$lanes_xvt(x), tcrossprod(x), label = paste("tcrossprod", lab))
    expect_identical(ns$lanes_xvt(x), ns$lanes_xvt(x, x), label = paste("symmetric tcrossprod", lab))
  }
})

# The Cholesky factor in plain R: column by column, each sum a strict chain.
ref_chol <- function(a) {
  k <- nrow(a)
  r <- matrix(0, k, k)
  for (j in seq_len(k)) {
    for (i in seq_len(j - 1L)) {
      t <- a[i, j]
      for (l in seq_len(i - 1L)) t <- t - r[l, i] * r[l, j]
      r[i, j] <- t / r[i, i]
    }
    s <- a[j, j]
    for (l in seq_len(j - 1L)) s <- s - r[l, j] * r[l, j]
    if (!(s > 0)) return(NULL)
    r[j, j] <- sqrt(s)
  }
  r
}

test_that("the leverage rule's Cholesky factor is its plain R loop, bit for bit", {
  ns <- asNamespace("tirko")
  set.seed(4)
  for (k in c(1, 2, 5, 9)) {
    x <- matrix(rnorm(30 * k) * 2^sample(-6:6, 30 * k, TRUE), 30)
    a <- ns$strict_xtv(x, x)
    expect_identical(ns$lsq_chol(a), ref_chol(a), label = paste("k", k))
    expect_equal(ns$lsq_chol(a), chol(a), tolerance = 1e-12, label = paste("k", k))
  }
  # not positive definite: NULL (R's chol() stops)
  expect_null(ns$lsq_chol(matrix(c(1, 2, 2, 1), 2)))
  expect_null(ns$lsq_chol(matrix(0, 2, 2)))
})


# The start's lasso fits (TIRKO_START_GRID, every weight 1) sum their rows
# over eight lanes; the solver's own grid (TIRKO_GRID) and the start's fits
# whose weights can move keep the strict chains.  One row per case: the
# arguments of grid_case(), then the weights made unit (an initial weight of
# 1 on every row, so that every threshold is infinite, or NaN at a level of
# 0) and, with `ones`, a weight start of 1s.  The levels hold some
# coefficients at zero for many sweeps (the skipping's proof at work), and
# the row counts fall below, on and past multiples of eight.
unit_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
 seed  n  p nb nw weight_penalty   tol max_iter intercept starts  ones planted
   41  1  1  1  1 L1             1e-10        3         0  FALSE FALSE   none
   42  5  3  2  1 L1             1e-12       20         1  FALSE FALSE   none
   43  8  4  3  1 log            1e-12       30         0   TRUE  TRUE   none
   44  9  6  3  2 L1             1e-12       40         1  FALSE FALSE   zero
   45 17 12  4  1 L1             1e-14       60         1   TRUE FALSE   none
   46 23 30  3  1 log            1e-14       60         1  FALSE  TRUE   none
   47 31  9  2  2 L1                 0       25         0  FALSE FALSE   none
   48 16  5  2  1 L1             1e-12       10         1  FALSE FALSE    inf
   49 13  4  2  1 L1             1e-12       10         0   TRUE FALSE    nan
")

unit_case <- function(seed, n, p, nb, nw, weight_penalty, tol, max_iter, intercept,
                      starts, ones, planted) {
  a <- grid_case(seed, n, p, nb, nw, "L1", weight_penalty, tol = tol,
                 max_iter = as.double(max_iter),
                 intercept = as.double(intercept), starts = starts)
  # entries over many binades, so that another order of a sum gives other bits
  a$x <- a$x * 2^matrix(sample(-12:12, n * p, TRUE), n, p)
  if (intercept >= 1 && p > 0) a$x[, 1] <- 1
  a$lambda_beta <- a$lambda_beta * 4
  a$weight_init <- rep(1, n)
  a$weight_start <- if (ones) rep(1, n)
  if (planted == "zero") a$lambda_weight[2] <- 0
  if (planted == "inf") a$x[3, 2] <- Inf
  if (planted == "nan") a$x[2, 4] <- NaN
  a
}

native_start_grid <- function(...) native_grid(..., routine = "TIRKO_START_GRID")

test_that("the start's unit-weight lasso sums in lane order; the solver's grid in strict chains", {
  differs <- logical(nrow(unit_cases))
  for (i in seq_len(nrow(unit_cases))) {
    a <- do.call(unit_case, as.list(unit_cases[i, ]))
    label <- sprintf("case %d", unit_cases$seed[i])
    lanes <- do.call(ref_grid, c(a, list(lanes = TRUE)))
    strict <- do.call(ref_grid, a)
    expect_identical(do.call(native_start_grid, a), lanes, label = paste(label, "start"))
    expect_identical(do.call(native_grid, a), strict, label = paste(label, "TIRKO_GRID"))
    differs[i] <- !identical(lanes, strict)
  }
  # the fixtures tell the two orders apart
  expect_gte(sum(differs), 5)
  # weights that can move: the start's grid is the solver's, strict chains
  a <- unit_case(50, 19, 6, 2, 2, "L1", 1e-12, 20, 1, FALSE, FALSE, "none")
  moving <- list(
    "an initial weight below 1" = function(a) { a$weight_init[4] <- 0.5; a },
    "a weight start below 1" = function(a) { a$weight_start <- rep(1, 19); a$weight_start[7] <- 0.25; a },
    "a negative weight level" = function(a) { a$lambda_weight[2] <- -0.1; a }
  )
  for (name in names(moving)) {
    b <- moving[[name]](a)
    want <- do.call(ref_grid, b)
    expect_identical(do.call(native_start_grid, b), want, label = name)
    expect_false(identical(want, do.call(ref_grid, c(b, list(lanes = TRUE)))), label = name)
  }
})
