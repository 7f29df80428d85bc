// Products for the R layer and the start in the fixed order of lanes.h, so
// that a default fit does not depend on the BLAS R loads.
#include "tirko.h"
#include "lanes.h"

#include <cstddef>

// x %*% v (transpose 0) or crossprod(x, v) (transpose 1) for a double
// matrix x and a double vector or matrix v, in the order of lanes.h.  The
// result is a vector where v is one, else a matrix.
extern "C" SEXP TIRKO_LANES_PRODUCT(SEXP x, SEXP v, SEXP transpose) {
  if (!Rf_isReal(x) || !Rf_isReal(v)) Rf_error("x and v must be double");
  int n, p;
  tirko::matrix_extents(x, "x", &n, &p);
  tirko::require_matrix(x, "x", n, p);
  const int trans = Rf_asLogical(transpose) == 1;
  const int inner = trans ? n : p;
  const int outer = trans ? p : n;
  const int is_matrix = !Rf_isNull(Rf_getAttrib(v, R_DimSymbol));
  int vr, vc;
  tirko::matrix_extents(v, "v", &vr, &vc);
  tirko::require_matrix(v, "v", vr, vc);
  if (vr != inner || (!is_matrix && vc != 1)) Rf_error("non-conformable arguments");
  const R_xlen_t m = vc;
  SEXP out = PROTECT(is_matrix ? Rf_allocMatrix(REALSXP, outer, static_cast<int>(m))
                               : Rf_allocVector(REALSXP, outer));
  const double *px = REAL(x), *pv = REAL(v);
  double *po = REAL(out);
  for (R_xlen_t c = 0; c < m; ++c) {
    if (trans) {
      tirko::lanes::xtv(px, n, n, p, pv + c * inner, po + c * outer);
    } else {
      tirko::lanes::xb(px, n, n, p, pv + c * inner, po + c * outer);
    }
  }
  UNPROTECT(1);
  return out;
}
