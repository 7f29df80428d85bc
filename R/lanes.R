# Products in a fixed order of sums (src/lanes.h): x %*% v and
# crossprod(x, v) for the fit's own arithmetic, the same bits whatever BLAS
# R loads (R's own operators leave the order of sums to the BLAS).  x %*% v
# sums each row's products in column order from +0; crossprod(x, v) sums
# each column's over eight lanes of rows (row i in lane (i - 1) %% 8, each
# lane in row order from +0), the lanes then added pairwise.  v is a vector
# (the result is one) or a matrix.
lanes_xb <- function(x, v) {
  .Call("TIRKO_LANES_PRODUCT", lanes_double(x), lanes_double(v), FALSE, PACKAGE = "tirko")
}
lanes_xtv <- function(x, v) {
  .Call("TIRKO_LANES_PRODUCT", lanes_double(x), lanes_double(v), TRUE, PACKAGE = "tirko")
}
lanes_double <- function(a) {
  if (!is.double(a)) storage.mode(a) <- "double"
  a
}
