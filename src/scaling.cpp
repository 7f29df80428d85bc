// Root-mean-square scaling of the columns of a design matrix.
#include "tirko.h"

#include <climits>
#include <cmath>

namespace {

// The root mean square of the n entries at v, taken about zero: the sum of
// squares from +0 in row order, each square rounded before it is added,
// divided by n, then the square root.
double column_rms(const double *v, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s = s + v[i] * v[i];
  return std::sqrt(s / static_cast<double>(n));
}

// out = in / scale entry by entry (one division each, no reciprocal), or
// +0 everywhere where the scale is zero; in and out may be the same.
void divide_column(const double *in, double *out, int n, double scale) {
  if (scale == 0.0) {
    for (int i = 0; i < n; ++i) out[i] = 0.0;
  } else {
    for (int i = 0; i < n; ++i) out[i] = in[i] / scale;
  }
}

}  // namespace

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
  const double *col = x;
  double *out = scaled;
  for (int j = 0; j < p; ++j, col += n, out += n) {
    scales[j] = column_rms(col, n);
    divide_column(col, out, n, scales[j]);
  }
  for (int i = 0; i < n; ++i) y_copy[i] = y[i];

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, scaled_sexp);
  SET_VECTOR_ELT(result, 1, y_copy_sexp);
  SET_VECTOR_ELT(result, 2, scales_sexp);
  UNPROTECT(4);
  return result;
}

namespace {

// Design column j of the solver from the data column col (n entries) into
// out: with an intercept, centred at center; with standardize, divided by its
// largest absolute value (1 where that is 0) and then scaled as Standardize
// scales a column.  Sets *peak to the largest absolute centred value and
// *rms to the root mean square after the division (0 without standardize).
// The arithmetic is that of the R code it replaces, entry by entry:
// (x - center) / peak, then / rms.
void design_column(const double *col, double *out, int n, bool intercept,
                   double center, bool standardize, double *peak, double *rms) {
  double m = 0.0;
  if (intercept) {
    for (int i = 0; i < n; ++i) out[i] = col[i] - center;
  } else {
    for (int i = 0; i < n; ++i) out[i] = col[i];
  }
  // the largest absolute value (R's max: a NaN wins, but x is finite)
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(out[i]);
    if (a > m) m = a;
  }
  *peak = m;
  if (standardize) {
    const double d = m > 0.0 ? m : 1.0;
    for (int i = 0; i < n; ++i) out[i] = out[i] / d;
    const double scale = column_rms(out, n);
    divide_column(out, out, n, scale);
    *rms = scale;
  } else {
    *rms = 0.0;
  }
}

struct DesignArgs {
  const double *x, *center;
  bool intercept, standardize;
  int n, p;
};

DesignArgs design_args(SEXP x_sexp, SEXP center_sexp, SEXP intercept_sexp,
                       SEXP standardize_sexp) {
  DesignArgs a;
  a.x = tirko::real_arg(x_sexp, "x");
  a.center = tirko::real_arg(center_sexp, "center");
  const double *intercept_arg = tirko::real_arg(intercept_sexp, "intercept");
  const double *standardize_arg = tirko::real_arg(standardize_sexp, "standardize");
  tirko::matrix_extents(x_sexp, "x", &a.n, &a.p);
  tirko::require_matrix(x_sexp, "x", a.n, a.p);
  tirko::require_length(center_sexp, "center", a.p);
  tirko::require_length(intercept_sexp, "intercept", 1);
  tirko::require_length(standardize_sexp, "standardize", 1);
  a.intercept = intercept_arg[0] != 0.0;
  a.standardize = standardize_arg[0] != 0.0;
  return a;
}

}  // namespace

// The solver's design from the data x (n x p): with an intercept, a first
// column of ones and every column of x centred at center; each centred column
// divided by its largest absolute value and, with standardize, by its root
// mean square (as Standardize scales it).  One pass over x: each column is
// centred, divided and scaled in place in the result, where it stays in
// cache.  Returns the unnamed list (design, peak, rms): the design (n x (p +
// intercept)), per column of x its largest absolute centred value, and per
// design column its root mean square after the division (0 without
// standardize).  Registered for .Call, not exported; x is finite (tirko()
// has checked it).
extern "C" SEXP TIRKO_DESIGN(SEXP x_sexp, SEXP center_sexp, SEXP intercept_sexp,
                             SEXP standardize_sexp) {
  const DesignArgs a = design_args(x_sexp, center_sexp, intercept_sexp, standardize_sexp);
  const int n = a.n, p = a.p;
  if (a.intercept && p == INT_MAX) {
    Rf_error("x must have fewer than %d columns with an intercept", INT_MAX);
  }
  const int pf = p + (a.intercept ? 1 : 0);

  SEXP design_sexp = PROTECT(Rf_allocMatrix(REALSXP, n, pf));
  SEXP peak_sexp = PROTECT(Rf_allocVector(REALSXP, p));
  SEXP rms_sexp = PROTECT(Rf_allocVector(REALSXP, pf));
  double *design = REAL(design_sexp);
  double *peak = REAL(peak_sexp);
  double *rms = REAL(rms_sexp);

  double *out = design;
  if (a.intercept) {
    for (int i = 0; i < n; ++i) out[i] = 1.0;
    if (a.standardize) {
      rms[0] = column_rms(out, n);
      divide_column(out, out, n, rms[0]);
    } else {
      rms[0] = 0.0;
    }
    out += n;
  }
  const double *col = a.x;
  const int shift = a.intercept ? 1 : 0;
  for (int j = 0; j < p; ++j, col += n, out += n) {
    design_column(col, out, n, a.intercept, a.intercept ? a.center[j] : 0.0,
                  a.standardize, peak + j, rms + j + shift);
  }

  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, design_sexp);
  SET_VECTOR_ELT(result, 1, peak_sexp);
  SET_VECTOR_ELT(result, 2, rms_sexp);
  UNPROTECT(4);
  return result;
}

// Columns cols (1-based columns of x) of the design that TIRKO_DESIGN forms
// from the same arguments, without the intercept's column: the n x
// length(cols) matrix, each column the same to the bit as the design's.
// Registered for .Call, not exported.
extern "C" SEXP TIRKO_DESIGN_COLUMNS(SEXP x_sexp, SEXP center_sexp, SEXP intercept_sexp,
                                     SEXP standardize_sexp, SEXP cols_sexp) {
  const DesignArgs a = design_args(x_sexp, center_sexp, intercept_sexp, standardize_sexp);
  if (TYPEOF(cols_sexp) != INTSXP) Rf_error("cols must be an integer vector");
  // the count first: the data of a longer (ALTREP) sequence are not read
  const R_xlen_t count = Rf_xlength(cols_sexp);
  if (count > INT_MAX) Rf_error("cols must hold at most %d columns", INT_MAX);
  const int *cols = INTEGER(cols_sexp);
  for (R_xlen_t t = 0; t < count; ++t) {
    if (cols[t] == NA_INTEGER || cols[t] < 1 || cols[t] > a.p) {
      Rf_error("cols must hold column numbers from 1 to %d, the columns of x", a.p);
    }
  }
  SEXP out_sexp = PROTECT(Rf_allocMatrix(REALSXP, a.n, static_cast<int>(count)));
  double *out = REAL(out_sexp);
  const std::ptrdiff_t n = a.n;
  for (R_xlen_t t = 0; t < count; ++t) {
    const int j = cols[t] - 1;
    double peak, rms;
    design_column(a.x + j * n, out + t * n, a.n, a.intercept,
                  a.intercept ? a.center[j] : 0.0, a.standardize, &peak, &rms);
  }
  UNPROTECT(1);
  return out_sexp;
}
