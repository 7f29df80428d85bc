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

}  // extern "C"
