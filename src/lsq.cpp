// Products for the R layer and the start in fixed orders of sums (lanes.h,
// and tirko::dot's strict chain), so that a default fit does not depend on
// the BLAS R loads.
#include "tirko.h"
#include "lanes.h"
#include "linpack.h"

#include <cstddef>
#include <cstring>

// For a double matrix x and a double vector or matrix v, by `kind`:
//   "xb"   x %*% v, each row's products summed in column order from +0
//          (the order of the reference BLAS's dgemv);
//   "xtv"  crossprod(x, v), each column's products summed in row order from
//          +0, one strict chain (the grid solver's order, and the
//          reference BLAS's);
//   "xtv8" crossprod(x, v) over the eight lanes of lanes.h;
//   "xvt"  tcrossprod(x, v) for a matrix v of x's columns: entry (i, j) the
//          products x[i, l] v[j, l] summed in column order l from +0, those
//          with v[j, l] = 0 passed over (the reference BLAS's order);
//   "xxt"  tcrossprod(x) (v is x): the same sums for i <= j, mirrored.
// The result is a vector where v is one, else a matrix.
extern "C" SEXP TIRKO_LANES_PRODUCT(SEXP x, SEXP v, SEXP kind) {
  if (TYPEOF(kind) != STRSXP || Rf_xlength(kind) != 1 || STRING_ELT(kind, 0) == NA_STRING) {
    Rf_error("kind must be one string");
  }
  const char *k = CHAR(STRING_ELT(kind, 0));
  int mode;
  if (std::strcmp(k, "xb") == 0) {
    mode = 0;
  } else if (std::strcmp(k, "xtv") == 0) {
    mode = 1;
  } else if (std::strcmp(k, "xtv8") == 0) {
    mode = 2;
  } else if (std::strcmp(k, "xvt") == 0) {
    mode = 3;
  } else if (std::strcmp(k, "xxt") == 0) {
    mode = 4;
  } else {
    Rf_error("kind must be \"xb\", \"xtv\", \"xtv8\", \"xvt\" or \"xxt\", not \"%s\"", k);
  }
  const double *px = tirko::real_arg(x, "x");
  const double *pv = tirko::real_arg(v, "v");
  int n, p;
  tirko::matrix_extents(x, "x", &n, &p);
  tirko::require_matrix(x, "x", n, p);
  const int is_matrix = !Rf_isNull(Rf_getAttrib(v, R_DimSymbol));
  int vr, vc;
  tirko::matrix_extents(v, "v", &vr, &vc);
  tirko::require_matrix(v, "v", vr, vc);
  if (mode == 4) {
    if (vr != n || vc != p) Rf_error("x and v are not the same matrix: v is %d x %d, x %d x %d",
                                     vr, vc, n, p);
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, n));
    double *po = REAL(out);
    const std::ptrdiff_t nn = n;
    for (std::ptrdiff_t j = 0; j < nn; ++j) {
      double *ocol = po + j * nn;
      for (std::ptrdiff_t i = 0; i <= j; ++i) ocol[i] = 0.0;
      for (std::ptrdiff_t l = 0; l < p; ++l) {
        const double t = px[j + l * nn];
        if (t == 0.0) continue;
        tirko::lanes::axpy(j + 1, t, px + l * nn, ocol);
      }
    }
    for (std::ptrdiff_t j = 0; j < nn; ++j) {
      for (std::ptrdiff_t i = j + 1; i < nn; ++i) po[i + j * nn] = po[j + i * nn];
    }
    UNPROTECT(1);
    return out;
  }
  if (mode == 3) {
    if (vc != p) {
      Rf_error("x and v are non-conformable: v has %d columns, x %d", vc, p);
    }
    SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, vr));
    double *po = REAL(out);
    const std::ptrdiff_t m = vr;
    for (std::ptrdiff_t j = 0; j < m; ++j) {
      double *ocol = po + j * n;
      for (std::ptrdiff_t i = 0; i < n; ++i) ocol[i] = 0.0;
      for (std::ptrdiff_t l = 0; l < p; ++l) {
        const double t = pv[j + l * m];
        if (t == 0.0) continue;
        tirko::lanes::axpy(n, t, px + l * static_cast<std::ptrdiff_t>(n), ocol);
      }
    }
    UNPROTECT(1);
    return out;
  }
  const int inner = mode ? n : p;
  const int outer = mode ? p : n;
  if (vr != inner) {
    Rf_error("x and v are non-conformable: v has %d %s, x %d %s", vr,
             is_matrix ? "rows" : "entries", inner, mode ? "rows" : "columns");
  }
  SEXP out = PROTECT(is_matrix ? Rf_allocMatrix(REALSXP, outer, vc)
                               : Rf_allocVector(REALSXP, outer));
  double *po = REAL(out);
  for (std::ptrdiff_t c = 0; c < vc; ++c) {
    const double *vcol = pv + c * inner;
    double *ocol = po + c * outer;
    if (mode == 0) {
      tirko::lanes::xb(px, n, n, p, vcol, ocol);
    } else if (mode == 1) {
      for (std::ptrdiff_t j = 0; j < p; ++j) ocol[j] = tirko::dot(px + j * n, vcol, n);
    } else {
      tirko::lanes::xtv(px, n, n, p, vcol, ocol);
    }
  }
  UNPROTECT(1);
  return out;
}

namespace {
// The QR's tolerance: one finite non-negative double.
double tolerance(SEXP tol) {
  const double *pt = tirko::real_arg(tol, "tol");
  tirko::require_length(tol, "tol", 1);
  if (!(R_FINITE(pt[0]) && pt[0] >= 0.0)) Rf_error("tol must be finite and non-negative");
  return pt[0];
}
}  // namespace

// .lm.fit(x, y, tol) in the arithmetic of linpack.h: the same list (qr,
// coefficients, residuals, effects, rank, pivot, qraux, tol, pivoted).
extern "C" SEXP TIRKO_LM_FIT(SEXP x, SEXP y, SEXP tol) {
  const double *px = tirko::real_arg(x, "x");
  const double *py = tirko::real_arg(y, "y");
  int n, p;
  tirko::matrix_extents(x, "x", &n, &p);
  tirko::require_matrix(x, "x", n, p);
  if (Rf_xlength(y) != n) Rf_error("x and y are non-conformable: y has %.0f entries, x %d rows",
                                   (double)Rf_xlength(y), n);
  const double t = tolerance(tol);
  const R_xlen_t np = tirko::checked_product(n, p);
  for (R_xlen_t i = 0; i < np; ++i) {
    if (!R_FINITE(px[i])) Rf_error("NA/NaN/Inf in '%s'", "x");
  }
  for (int i = 0; i < n; ++i) {
    if (!R_FINITE(py[i])) Rf_error("NA/NaN/Inf in '%s'", "y");
  }
  const char *names[] = {"qr", "coefficients", "residuals", "effects", "rank",
                         "pivot", "qraux", "tol", "pivoted", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP qr = Rf_allocMatrix(REALSXP, n, p);
  SET_VECTOR_ELT(out, 0, qr);
  SEXP coef = Rf_allocVector(REALSXP, p);
  SET_VECTOR_ELT(out, 1, coef);
  SEXP rsd = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(out, 2, rsd);
  SEXP eff = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(out, 3, eff);
  SEXP rank = Rf_allocVector(INTSXP, 1);
  SET_VECTOR_ELT(out, 4, rank);
  SEXP piv = Rf_allocVector(INTSXP, p);
  SET_VECTOR_ELT(out, 5, piv);
  SEXP qraux = Rf_allocVector(REALSXP, p);
  SET_VECTOR_ELT(out, 6, qraux);
  SET_VECTOR_ELT(out, 7, Rf_ScalarReal(t));
  SEXP pivoted = Rf_allocVector(LGLSXP, 1);
  SET_VECTOR_ELT(out, 8, pivoted);
  double *work = reinterpret_cast<double *>(R_alloc(2 * static_cast<size_t>(p) + 1, sizeof(double)));
  std::memcpy(REAL(qr), px, sizeof(double) * static_cast<size_t>(np));
  int *jp = INTEGER(piv);
  for (int j = 0; j < p; ++j) jp[j] = j + 1;
  INTEGER(rank)[0] = tirko::lsq::dqrls(REAL(qr), n, p, py, t, REAL(coef), REAL(rsd), REAL(eff), jp,
                                       REAL(qraux), work);
  int pv = 0;
  for (int j = 0; j < p; ++j) pv |= jp[j] != j + 1;
  LOGICAL(pivoted)[0] = pv;
  UNPROTECT(1);
  return out;
}

// qr(x, tol) (R's LINPACK path, dqrdc2) in the arithmetic of linpack.h: a
// list of qr, rank, qraux and pivot, to which R adds the class.
extern "C" SEXP TIRKO_QR(SEXP x, SEXP tol) {
  const double *px = tirko::real_arg(x, "x");
  int n, p;
  tirko::matrix_extents(x, "x", &n, &p);
  tirko::require_matrix(x, "x", n, p);
  const double t = tolerance(tol);
  const R_xlen_t np = tirko::checked_product(n, p);
  for (R_xlen_t i = 0; i < np; ++i) {
    if (!R_FINITE(px[i])) Rf_error("NA/NaN/Inf in '%s'", "x");
  }
  const char *names[] = {"qr", "rank", "qraux", "pivot", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP qr = Rf_allocMatrix(REALSXP, n, p);
  SET_VECTOR_ELT(out, 0, qr);
  SEXP rank = Rf_allocVector(INTSXP, 1);
  SET_VECTOR_ELT(out, 1, rank);
  SEXP qraux = Rf_allocVector(REALSXP, p);
  SET_VECTOR_ELT(out, 2, qraux);
  SEXP piv = Rf_allocVector(INTSXP, p);
  SET_VECTOR_ELT(out, 3, piv);
  double *work = reinterpret_cast<double *>(R_alloc(2 * static_cast<size_t>(p) + 1, sizeof(double)));
  std::memcpy(REAL(qr), px, sizeof(double) * static_cast<size_t>(np));
  int *jp = INTEGER(piv);
  for (int j = 0; j < p; ++j) jp[j] = j + 1;
  int k = 0;
  tirko::lsq::dqrdc2(REAL(qr), n, n, p, t, &k, REAL(qraux), jp, work);
  INTEGER(rank)[0] = k;
  UNPROTECT(1);
  return out;
}

// qr.qy(q, y) (transpose 0) or qr.qty(q, y) (1) for the decomposition
// (qr, qraux) of rank k and the columns of the matrix y, in the arithmetic
// of linpack.h (R's dqrqy and dqrqty).
extern "C" SEXP TIRKO_QR_QY(SEXP qr, SEXP qraux, SEXP k, SEXP y, SEXP transpose) {
  const double *pq = tirko::real_arg(qr, "qr");
  int n, p;
  tirko::matrix_extents(qr, "qr", &n, &p);
  tirko::require_matrix(qr, "qr", n, p);
  tirko::require_length(qraux, "qraux", p);
  const double *pa = tirko::real_arg(qraux, "qraux");
  tirko::require_length(k, "k", 1);
  const int rank = Rf_asInteger(k);
  if (rank == NA_INTEGER || rank < 0 || rank > p || rank > n) Rf_error("k must be a rank of qr");
  const double *py = tirko::real_arg(y, "y");
  int yr, yc;
  tirko::matrix_extents(y, "y", &yr, &yc);
  tirko::require_matrix(y, "y", yr, yc);
  if (yr != n) Rf_error("qr and y are non-conformable: y has %d rows, qr %d", yr, n);
  if (TYPEOF(transpose) != LGLSXP || Rf_xlength(transpose) != 1 ||
      LOGICAL(transpose)[0] == NA_LOGICAL) {
    Rf_error("transpose must be TRUE or FALSE");
  }
  const int trans = LOGICAL(transpose)[0];
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, yc));
  // dqrsl restores the diagonal it borrows: a copy of qr is its scratch
  const R_xlen_t np = tirko::checked_product(n, p);
  double *x = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(np) + 1, sizeof(double)));
  if (np) std::memcpy(x, pq, sizeof(double) * static_cast<size_t>(np));
  for (R_xlen_t c = 0; c < yc; ++c) {
    const double *ycol = py + c * n;
    double *ocol = REAL(out) + c * n;
    if (n == 0) continue;
    if (trans) {
      tirko::lsq::dqrsl(x, n, n, rank, pa, ycol, nullptr, ocol, nullptr, nullptr);
    } else {
      tirko::lsq::dqrsl(x, n, n, rank, pa, ycol, ocol, nullptr, nullptr, nullptr);
    }
  }
  UNPROTECT(1);
  return out;
}

// backsolve(r, b, k, transpose) for the upper triangle of the leading k x k
// block of r and the first k rows of the matrix b, in the arithmetic of
// linpack.h (the reference BLAS's dtrsm order, as R's backsolve() under it).
extern "C" SEXP TIRKO_UPPER_SOLVE(SEXP r, SEXP b, SEXP k, SEXP transpose) {
  const double *pr = tirko::real_arg(r, "r");
  const double *pb = tirko::real_arg(b, "b");
  int n, p, br, bc;
  tirko::matrix_extents(r, "r", &n, &p);
  tirko::require_matrix(r, "r", n, p);
  tirko::matrix_extents(b, "b", &br, &bc);
  tirko::require_matrix(b, "b", br, bc);
  tirko::require_length(k, "k", 1);
  const int kk = Rf_asInteger(k);
  if (kk == NA_INTEGER || kk < 0 || kk > n || kk > p || kk > br) {
    Rf_error("k must be at most the extents of r and the rows of b");
  }
  for (int j = 0; j < kk; ++j) {
    if (pr[j + static_cast<R_xlen_t>(j) * n] == 0.0) {
      Rf_error("r is singular: its diagonal entry %d is 0", j + 1);
    }
  }
  if (TYPEOF(transpose) != LGLSXP || Rf_xlength(transpose) != 1 ||
      LOGICAL(transpose)[0] == NA_LOGICAL) {
    Rf_error("transpose must be TRUE or FALSE");
  }
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, kk, bc));
  double *po = REAL(out);
  for (R_xlen_t c = 0; c < bc; ++c) {
    for (int i = 0; i < kk; ++i) po[i + c * kk] = pb[i + c * br];
  }
  if (LOGICAL(transpose)[0]) {
    tirko::lsq::upper_solve_t(pr, n, kk, po, bc);
  } else {
    tirko::lsq::upper_solve(pr, n, kk, po, bc);
  }
  UNPROTECT(1);
  return out;
}

// chol(a) for a symmetric double matrix a in the arithmetic of linpack.h:
// the upper factor, or NULL where a is not positive definite to rounding.
extern "C" SEXP TIRKO_CHOL(SEXP a) {
  const double *pa = tirko::real_arg(a, "a");
  int n, p;
  tirko::matrix_extents(a, "a", &n, &p);
  tirko::require_matrix(a, "a", n, p);
  if (n != p) Rf_error("a must be square, not %d x %d", n, p);
  const R_xlen_t nn = tirko::checked_product(n, n);
  for (R_xlen_t i = 0; i < nn; ++i) {
    if (!R_FINITE(pa[i])) Rf_error("a must be finite");
  }
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, n));
  const bool ok = tirko::lsq::cholesky(pa, n, REAL(out));
  UNPROTECT(1);
  return ok ? out : R_NilValue;
}
