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
lanes_xvt <- function(x, v = NULL) {
  if (is.null(v)) lanes_product(x, x, "xxt") else lanes_product(x, v, "xvt")
}
lanes_xb <- function(x, v) lanes_product(x, v, "xb")
strict_xtv <- function(x, v) lanes_product(x, v, "xtv")
lanes_xtv <- function(x, v) lanes_product(x, v, "xtv8")
lanes_product <- function(x, v, kind) {
  if (!is.double(x)) storage.mode(x) <- "double"
  if (!is.double(v)) storage.mode(v) <- "double"
  .Call("TIRKO_LANES_PRODUCT", x, v, kind, PACKAGE = "tirko")
}

# .lm.fit(x, y), qr(x) and qr.qy()/qr.qty() of such a qr(), with the
# Householder QR R uses (LINPACK's, limited column pivoting at tol) written
# in the project (src/linpack.h): the same bits as R's under the reference
# BLAS, and under every other BLAS too.
lsq_fit <- function(x, y, tol = 1e-7) {
  .Call("TIRKO_LM_FIT", lanes_matrix(x), lanes_double(y), as.double(tol), PACKAGE = "tirko")
}
lsq_qr <- function(x, tol = 1e-7) {
  structure(.Call("TIRKO_QR", lanes_matrix(x), as.double(tol), PACKAGE = "tirko"), class = "qr")
}
lsq_qy <- function(q, y, transpose = FALSE) {
  .Call("TIRKO_QR_QY", q$qr, q$qraux, q$rank, lanes_matrix(y), transpose, PACKAGE = "tirko")
}
# qr.Q(q): the first rank columns of Q
lsq_q <- function(q, k = q$rank) {
  lsq_qy(q, diag(1, nrow(q$qr), k))
}
# backsolve(r, b, k, transpose = transpose): the upper triangle of the
# leading k x k block of r
backsolve_upper <- function(r, b, k = ncol(r), transpose = FALSE) {
  .Call("TIRKO_UPPER_SOLVE", lanes_matrix(r), lanes_matrix(b), as.integer(k), transpose,
        PACKAGE = "tirko")
}
# chol(a) of a symmetric positive definite a (the upper factor, each sum a
# strict chain: src/linpack.h), NULL where a is not positive definite
lsq_chol <- function(a) .Call("TIRKO_CHOL", lanes_matrix(a), PACKAGE = "tirko")
# qr.coef(q, y) for the matrix y: the rows of aliased columns NA
lsq_coef <- function(q, y) {
  y <- lanes_matrix(y)
  k <- q$rank
  b <- matrix(NA_real_, ncol(q$qr), ncol(y))
  if (k) {
    qty <- lsq_qy(q, y, transpose = TRUE)
    b[q$pivot[seq_len(k)], ] <- backsolve_upper(q$qr, qty, k)
  }
  b
}
lanes_double <- function(a) {
  if (!is.double(a)) storage.mode(a) <- "double"
  a
}
lanes_matrix <- function(a) {
  if (is.null(dim(a))) a <- matrix(a, ncol = 1L)
  lanes_double(a)
}
