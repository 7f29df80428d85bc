// Root-mean-square scaling of the columns of a design matrix.
#include "tirko.h"

#include <cmath>

extern "C" attribute_visible SEXP Standardize(SEXP x_sexp, SEXP y_sexp) {
  tirko::real_arg(x_sexp, "x");
  tirko::real_arg(y_sexp, "y");
  int n, p;
  tirko::matrix_extents(x_sexp, "x", &n, &p);
  tirko::require_matrix(x_sexp, "x", n, p);
  tirko::require_length(y_sexp, "y", n);

  SEXP scaled_sexp = PROTECT(Rf_allocMatrix(REALSXP, n, p));
  SEXP y_copy_sexp = PROTECT(Rf_allocVector(REALSXP, n));
  SEXP scales_sexp = PROTECT(Rf_allocVector(REALSXP, p));

  const double *x = REAL(x_sexp);
  double *scaled = REAL(scaled_sexp);
  const double *y = REAL(y_sexp);
  double *y_copy = REAL(y_copy_sexp);
  double *scales = REAL(scales_sexp);

  // The scale is taken about zero (no centring), with n as the divisor.  A
  // zero scale gives a column of +0.0; a NaN scale is not zero, so its column
  // is divided through and comes back NaN.
  const double dn = static_cast<double>(n);
  const double *col = x;
  double *out = scaled;
  for (int j = 0; j < p; ++j, col += n, out += n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s = s + col[i] * col[i];
    const double scale = std::sqrt(s / dn);
    scales[j] = scale;
    if (scale == 0.0) {
      for (int i = 0; i < n; ++i) out[i] = 0.0;
    } else {
      for (int i = 0; i < n; ++i) out[i] = col[i] / scale;
    }
  }
  for (int i = 0; i < n; ++i) y_copy[i] = y[i];

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, scaled_sexp);
  SET_VECTOR_ELT(result, 1, y_copy_sexp);
  SET_VECTOR_ELT(result, 2, scales_sexp);
  UNPROTECT(4);
  return result;
}
