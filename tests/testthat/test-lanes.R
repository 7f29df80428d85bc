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
