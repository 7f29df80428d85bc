// Root-mean-square scaling of the columns of a design matrix.
#include "tirko.h"

#include <cmath>

extern "C" attribute_visible SEXP Standardize(SEXP x, SEXP y) {
  tirko::real_arg(x, "x");
  tirko::real_arg(y, "y");
  const int n = Rf_nrows(x);
  const int p = Rf_ncols(x);
  tirko::require_matrix(x, "x", n, p);
  tirko::require_length(y, "y", n);

  SEXP scaled = PROTECT(Rf_allocMatrix(REALSXP, n, p));
  SEXP ycopy = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP scales = PROTECT(Rf_allocVector(REALSXP, p));

  const double *xp = REAL(x);
  double *sp = REAL(scaled);
  const double *yp = REAL(y);
  double *cp = REAL(ycopy);
  double *scp = REAL(scales);

  // The scale is taken about zero (no centring), with n as the divisor.  A
  // zero scale gives a column of +0.0; a NaN scale is not zero, so its column
  // is divided through and comes back NaN.
  const double dn = static_cast<double>(n);
  const double *col = xp;
  double *out = sp;
  for (int j = 0; j < p; ++j, col += n, out += n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s = s + col[i] * col[i];
    const double scale = std::sqrt(s / dn);
    scp[j] = scale;
    if (scale == 0.0) {
      for (int i = 0; i < n; ++i) out[i] = 0.0;
    } else {
      for (int i = 0; i < n; ++i) out[i] = col[i] / scale;
    }
  }
  for (int i = 0; i < n; ++i) cp[i] = yp[i];

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, scaled);
  SET_VECTOR_ELT(result, 1, ycopy);
  SET_VECTOR_ELT(result, 2, scales);
  UNPROTECT(4);
  return result;
}
