// Products for the R layer and the start in fixed orders of sums (lanes.h,
// and tirko::dot's strict chain), so that a default fit does not depend on
// the BLAS R loads.
#include "tirko.h"
#include "lanes.h"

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
//          with v[j, l] = 0 passed over (the reference BLAS's order).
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
  } else {
    Rf_error("kind must be \"xb\", \"xtv\", \"xtv8\" or \"xvt\", not \"%s\"", k);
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
        const double *xcol = px + l * static_cast<std::ptrdiff_t>(n);
        for (std::ptrdiff_t i = 0; i < n; ++i) ocol[i] = ocol[i] + xcol[i] * t;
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
