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
namespace {

enum ProductKind { XB, XTV, XTV8, XVT, XXT };

ProductKind product_kind(SEXP kind) {
  if (TYPEOF(kind) != STRSXP || Rf_xlength(kind) != 1 || STRING_ELT(kind, 0) == NA_STRING) {
    Rf_error("kind must be one string");
  }
  const char *k = CHAR(STRING_ELT(kind, 0));
  const char *names[] = {"xb", "xtv", "xtv8", "xvt", "xxt"};
  for (int m = 0; m < 5; ++m) {
    if (std::strcmp(k, names[m]) == 0) return static_cast<ProductKind>(m);
  }
  Rf_error("kind must be \"xb\", \"xtv\", \"xtv8\", \"xvt\" or \"xxt\", not \"%s\"", k);
}

// tcrossprod(x) of the n x p matrix x into the n x n matrix po: the sums of
// i <= j, mirrored.
void product_xxt(const double *px, int n, int p, double *po) {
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
}

// tcrossprod(x, v) of the n x p matrix x and the m x p matrix v into po.
void product_xvt(const double *px, int n, int p, const double *pv, int m, double *po) {
  for (std::ptrdiff_t j = 0; j < m; ++j) {
    double *ocol = po + j * n;
    for (std::ptrdiff_t i = 0; i < n; ++i) ocol[i] = 0.0;
    for (std::ptrdiff_t l = 0; l < p; ++l) {
      const double t = pv[j + l * m];
      if (t == 0.0) continue;
      tirko::lanes::axpy(n, t, px + l * static_cast<std::ptrdiff_t>(n), ocol);
    }
  }
}

// x %*% v or crossprod(x, v) (either order of sums) of the n x p matrix x
// and each of the vc columns of v into po.
void product_columns(ProductKind mode, const double *px, int n, int p, const double *pv,
                     int vc, double *po) {
  const int inner = mode != XB ? n : p;
  const int outer = mode != XB ? p : n;
  for (std::ptrdiff_t c = 0; c < vc; ++c) {
    const double *vcol = pv + c * inner;
    double *ocol = po + c * outer;
    if (mode == XB) {
      tirko::lanes::xb(px, n, n, p, vcol, ocol);
    } else if (mode == XTV) {
      for (std::ptrdiff_t j = 0; j < p; ++j) ocol[j] = tirko::dot(px + j * n, vcol, n);
    } else {
      tirko::lanes::xtv(px, n, n, p, vcol, ocol);
    }
  }
}

// A double matrix argument (a vector is one column) and its extents, checked.
const double *dense_arg(SEXP s, const char *name, int *rows, int *cols) {
  const double *p = tirko::real_arg(s, name);
  tirko::matrix_extents(s, name, rows, cols);
  tirko::require_matrix(s, name, *rows, *cols);
  return p;
}

}  // namespace

extern "C" SEXP TIRKO_LANES_PRODUCT(SEXP x, SEXP v, SEXP kind) {
  const ProductKind mode = product_kind(kind);
  int n, p, vr, vc;
  const double *px = tirko::real_arg(x, "x");
  const double *pv = tirko::real_arg(v, "v");
  tirko::matrix_extents(x, "x", &n, &p);
  tirko::require_matrix(x, "x", n, p);
  const int is_matrix = !Rf_isNull(Rf_getAttrib(v, R_DimSymbol));
  dense_arg(v, "v", &vr, &vc);
  SEXP out;
  if (mode == XXT) {
    if (vr != n || vc != p) Rf_error("x and v are not the same matrix: v is %d x %d, x %d x %d",
                                     vr, vc, n, p);
    out = PROTECT(Rf_allocMatrix(REALSXP, n, n));
    product_xxt(px, n, p, REAL(out));
  } else if (mode == XVT) {
    if (vc != p) Rf_error("x and v are non-conformable: v has %d columns, x %d", vc, p);
    out = PROTECT(Rf_allocMatrix(REALSXP, n, vr));
    product_xvt(px, n, p, pv, vr, REAL(out));
  } else {
    const int inner = mode != XB ? n : p;
    const int outer = mode != XB ? p : n;
    if (vr != inner) {
      Rf_error("x and v are non-conformable: v has %d %s, x %d %s", vr,
               is_matrix ? "rows" : "entries", inner, mode != XB ? "rows" : "columns");
    }
    out = PROTECT(is_matrix ? Rf_allocMatrix(REALSXP, outer, vc)
                            : Rf_allocVector(REALSXP, outer));
    product_columns(mode, px, n, p, pv, vc, REAL(out));
  }
  UNPROTECT(1);
  return out;
}

namespace {

// .lm.fit()'s and qr()'s refusal of a value that is not finite.
void require_finite(const double *v, R_xlen_t len, const char *name) {
  for (R_xlen_t i = 0; i < len; ++i) {
    if (!R_FINITE(v[i])) Rf_error("NA/NaN/Inf in '%s'", name);
  }
}

// An element of a result list: a vector of `rows` entries of its type, or
// a rows x cols matrix (cols >= 0).
struct Element {
  SEXPTYPE type;
  R_xlen_t rows, cols;
};

// The named list of the elements (names ends with ""), each allocated into
// it; the caller protects the list.
template <int N>
SEXP named_result(const char **names, const Element (&elements)[N]) {
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  for (int e = 0; e < N; ++e) {
    const Element &el = elements[e];
    SET_VECTOR_ELT(out, e, el.cols >= 0 ? Rf_allocMatrix(el.type, static_cast<int>(el.rows),
                                                         static_cast<int>(el.cols))
                                        : Rf_allocVector(el.type, el.rows));
  }
  UNPROTECT(1);
  return out;
}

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
  require_finite(px, np, "x");
  require_finite(py, n, "y");
  const char *names[] = {"qr", "coefficients", "residuals", "effects", "rank",
                         "pivot", "qraux", "tol", "pivoted", ""};
  const Element elements[] = {{REALSXP, n, p}, {REALSXP, p, -1}, {REALSXP, n, -1},
                              {REALSXP, n, -1}, {INTSXP, 1, -1}, {INTSXP, p, -1},
                              {REALSXP, p, -1}, {REALSXP, 1, -1}, {LGLSXP, 1, -1}};
  SEXP out = PROTECT(named_result(names, elements));
  SEXP qr = VECTOR_ELT(out, 0), coef = VECTOR_ELT(out, 1), rsd = VECTOR_ELT(out, 2),
       eff = VECTOR_ELT(out, 3), rank = VECTOR_ELT(out, 4), piv = VECTOR_ELT(out, 5),
       qraux = VECTOR_ELT(out, 6), pivoted = VECTOR_ELT(out, 8);
  REAL(VECTOR_ELT(out, 7))[0] = t;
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
  require_finite(px, np, "x");
  const char *names[] = {"qr", "rank", "qraux", "pivot", ""};
  const Element elements[] = {{REALSXP, n, p}, {INTSXP, 1, -1}, {REALSXP, p, -1},
                              {INTSXP, p, -1}};
  SEXP out = PROTECT(named_result(names, elements));
  SEXP qr = VECTOR_ELT(out, 0), rank = VECTOR_ELT(out, 1), qraux = VECTOR_ELT(out, 2),
       piv = VECTOR_ELT(out, 3);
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
