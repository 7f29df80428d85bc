# Products in fixed orders of sums (src/lsq.cpp), for the fit's own
# arithmetic: the same bits whatever BLAS R loads (R's own operators leave
# the order of sums to the BLAS).
# lanes_xb(x, v): x %*% v, each row's products summed in column order from
#   +0 (the reference BLAS's order for a matrix times a vector);
# strict_xtv(x, v): crossprod(x, v), each column's products summed in row
#   order from +0 (the grid solver's strict chain, and the reference BLAS's);
# lanes_xtv(x, v): crossprod(x, v) over eight lanes (row i in lane
#   (i - 1) %% 8, each lane in row order from +0, the lanes then added
#   ((1 + 2) + (3 + 4)) + ((5 + 6) + (7 + 8))).
# lanes_xvt(x, v): tcrossprod(x, v), entry (i, j) the products x[i, l]
#   v[j, l] summed in column order from +0 (the reference BLAS's order).
# v is a vector (the result is one) or a matrix.
lanes_xvt <- function(x, v = x) lanes_product(x, v, "xvt")
lanes_xb <- function(x, v) lanes_product(x, v, "xb")
strict_xtv <- function(x, v) lanes_product(x, v, "xtv")
lanes_xtv <- function(x, v) lanes_product(x, v, "xtv8")
lanes_product <- function(x, v, kind) {
  if (!is.double(x)) storage.mode(x) <- "double"
  if (!is.double(v)) storage.mode(v) <- "double"
  .Call("TIRKO_LANES_PRODUCT", x, v, kind, PACKAGE = "tirko")
}
