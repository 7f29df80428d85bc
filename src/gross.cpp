// The rows beyond the reach of the arithmetic (gross_rows(), R/problem.R),
// column by column in one pass each: the median of the column (or 0 without
// an intercept), the distances from it, the median of the nonzero distances
// and the rows whose distance exceeds 2^511 times that median.  Each median
// is that of R's median(): the middle value of an odd count, and of an even
// count R's mean() of the two middle values (a long-double sum, divided,
// then corrected by the mean of the deviations), so that the rows are those
// of the R code to the bit.
#include "tirko.h"

#include <algorithm>
#include <cmath>

namespace {

// R's mean() of two doubles.
double mean_of_two(double a, double b) {
  long double s = static_cast<long double>(a) + b;
  s /= 2;
  if (std::isfinite(static_cast<double>(s))) {
    long double t = 0.0;
    t += a - s;
    t += b - s;
    s += t / 2;
  }
  return static_cast<double>(s);
}

// The median of v[0 .. m), m >= 1, which it reorders.
double median_of(double *v, std::ptrdiff_t m) {
  const std::ptrdiff_t half = (m + 1) / 2;
  std::nth_element(v, v + (half - 1), v + m);
  const double lower = v[half - 1];
  if (m % 2 == 1) return lower;
  const double upper = *std::min_element(v + half, v + m);
  return mean_of_two(lower, upper);
}

// Flags in `out` the rows of column v (n values) whose distance from its
// centre exceeds 2^511 times the median nonzero distance; false where a
// value or a distance is not finite (the R code then tells why).  work
// holds 2n doubles.
bool flag_column(const double *v, std::ptrdiff_t n, bool intercept, double *work, int *out) {
  double *a = work, *nz = work + n;
  double centre = 0.0;
  if (intercept) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      if (!std::isfinite(v[i])) return false;
      nz[i] = v[i];
    }
    centre = median_of(nz, n);
  }
  std::ptrdiff_t m = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double d = std::fabs(intercept ? v[i] - centre : v[i]);
    if (!std::isfinite(d)) return false;
    a[i] = d;
    if (d > 0) nz[m++] = d;
  }
  if (m == 0) return true;
  const double bound = std::ldexp(median_of(nz, m), 511);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    if (a[i] > bound) out[i] = 1;
  }
  return true;
}

}  // namespace

// The 1-based rows beyond the reach of the arithmetic in the double vector
// y or a column of the double matrix x (one row per entry of y), with
// `intercept` (TRUE: distances from the median); NULL where a value or a
// distance is not finite, or y is empty, for the R code to handle.
// Registered for .Call, not exported.
extern "C" SEXP TIRKO_GROSS_ROWS(SEXP x_sexp, SEXP y_sexp, SEXP intercept_sexp) {
  const double *x = tirko::real_arg(x_sexp, "x");
  const double *y = tirko::real_arg(y_sexp, "y");
  int rows, cols;
  tirko::matrix_extents(x_sexp, "x", &rows, &cols);
  tirko::require_matrix(x_sexp, "x", rows, cols);
  const std::ptrdiff_t n = Rf_xlength(y_sexp);
  if (rows != n) Rf_error("x must have one row per entry of y");
  if (Rf_xlength(intercept_sexp) != 1 || Rf_asLogical(intercept_sexp) == NA_LOGICAL) {
    Rf_error("intercept must be TRUE or FALSE");
  }
  const bool intercept = Rf_asLogical(intercept_sexp) == TRUE;
  if (n == 0) return R_NilValue;
  double *work = reinterpret_cast<double *>(
      R_alloc(static_cast<size_t>(2 * n + 1), sizeof(double)));
  int *flag = reinterpret_cast<int *>(R_alloc(static_cast<size_t>(n + 1), sizeof(int)));
  std::fill(flag, flag + n, 0);
  if (!flag_column(y, n, intercept, work, flag)) return R_NilValue;
  for (int j = 0; j < cols; ++j) {
    if (!flag_column(x + static_cast<std::ptrdiff_t>(j) * n, n, intercept, work, flag)) {
      return R_NilValue;
    }
  }
  std::ptrdiff_t count = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) count += flag[i];
  SEXP out = PROTECT(Rf_allocVector(INTSXP, count));
  int *o = INTEGER(out);
  for (std::ptrdiff_t i = 0, k = 0; i < n; ++i) {
    if (flag[i]) o[k++] = static_cast<int>(i + 1);
  }
  UNPROTECT(1);
  return out;
}
