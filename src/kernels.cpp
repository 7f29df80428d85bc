// Plain numeric kernels over raw arrays of doubles.
#include "tirko.h"

extern "C" {

attribute_visible double VectorProduct(const double *x, const double *y,
                                       int n) {
  return tirko::dot(x, y, n);
}

// Mean cross-products of columns first..last of the n-row matrix x with y.
// The block is the caller's, to be returned with R_chk_free.
attribute_visible double *CrossProduct(const double *x, const double *y,
                                       int first, int last, int n) {
  std::ptrdiff_t count = static_cast<std::ptrdiff_t>(last) - first + 1;
  double *out = static_cast<double *>(
      R_chk_calloc(static_cast<size_t>(count), sizeof(double)));
  if (last < first) return out;
  const double *col = x + static_cast<std::ptrdiff_t>(first) * n;
  const double dn = static_cast<double>(n);
  for (std::ptrdiff_t k = 0; k < count; ++k, col += n) {
    out[k] = tirko::dot(col, y, n) / dn;
  }
  return out;
}

attribute_visible double UpdateBeta(double z, double threshold, double scale) {
  return tirko::soft_threshold(z, threshold, scale);
}

attribute_visible int HasIntercept(const double *x, int n) {
  for (int i = 0; i < n; ++i) {
    if (!(x[i] == 1.0)) return 0;
  }
  return 1;
}

// For native callers that fill a grid's result vectors themselves: frees
// the seven blocks (from R_chk_calloc) and packs the five vectors into the
// list TIRKO_GRID returns.  The caller's five protections (its latest five)
// are released here with the list's own.  The library's own routines do not
// call it.
attribute_visible SEXP CleanupG(
    double *resid, double *beta, double *weight, double *change,
    double *col_scale, double *weight_threshold, double *beta_threshold,
    SEXP beta_grid, SEXP weight_grid, SEXP rss, SEXP weighted_loss,
    SEXP sweep_count) {
  R_chk_free(resid);
  R_chk_free(beta);
  R_chk_free(weight);
  R_chk_free(change);
  R_chk_free(col_scale);
  R_chk_free(weight_threshold);
  R_chk_free(beta_threshold);
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  SET_VECTOR_ELT(result, 0, beta_grid);
  SET_VECTOR_ELT(result, 1, weight_grid);
  SET_VECTOR_ELT(result, 2, weighted_loss);
  SET_VECTOR_ELT(result, 3, rss);
  SET_VECTOR_ELT(result, 4, sweep_count);
  UNPROTECT(6);
  return result;
}

}  // extern "C"
