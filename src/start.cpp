// Native pieces of the high-breakdown start (R/start.R): the copy of a row
// and column subset of the design, the positions of the h smallest values,
// and the bisquare M-scale.  Both give to
// the bit what the plain R code gives (the M-scale's sums run left to right
// in long double, as R's sum() and mean() accumulate), so that moving them
// here changes no fit.  Registered with R, not exported.
#include "tirko.h"

#include <algorithm>
#include <cmath>

namespace {

// The 1-based indices of an integer vector, checked against their range.
const int *index_arg(SEXP s, const char *name, int limit) {
  if (TYPEOF(s) != INTSXP) {
    Rf_error("%s must be an integer vector, not %s", name, Rf_type2char(TYPEOF(s)));
  }
  const int *v = INTEGER(s);
  const R_xlen_t k = Rf_xlength(s);
  for (R_xlen_t i = 0; i < k; ++i) {
    if (v[i] == NA_INTEGER || v[i] < 1 || v[i] > limit) {
      Rf_error("%s must hold indices between 1 and %d", name, limit);
    }
  }
  return v;
}

// R's sum() of doubles: a long double accumulator, left to right.
double r_sum(const double *x, R_xlen_t n) {
  long double s = 0.0L;
  for (R_xlen_t i = 0; i < n; ++i) s += x[i];
  if (s > DBL_MAX) return R_PosInf;
  if (s < -DBL_MAX) return R_NegInf;
  return static_cast<double>(s);
}

// R's mean() of doubles: the long double mean, corrected by a second pass.
double r_mean(const double *x, R_xlen_t n) {
  long double s = 0.0L;
  for (R_xlen_t i = 0; i < n; ++i) s += x[i];
  s /= n;
  if (R_FINITE(static_cast<double>(s))) {
    long double t = 0.0L;
    for (R_xlen_t i = 0; i < n; ++i) t += (x[i] - s);
    s += t / n;
  }
  return static_cast<double>(s);
}

// R's median() of finite values (a is reordered): the middle order
// statistic, or the mean() of the two middle ones.
double r_median(double *a, R_xlen_t n) {
  const R_xlen_t half = (n + 1) / 2;
  std::nth_element(a, a + (half - 1), a + n);
  const double lower = a[half - 1];
  if (n % 2 == 1) return lower;
  const double upper = *std::min_element(a + half, a + n);
  const double two[2] = {lower, upper};
  return r_mean(two, 2);
}

}  // namespace

// x[rows, cols] of the double matrix x (cols NULL: every column).
extern "C" SEXP TIRKO_START_ROWS(SEXP x_sexp, SEXP rows_sexp, SEXP cols_sexp) {
  const double *x = tirko::real_arg(x_sexp, "x");
  if (!Rf_isMatrix(x_sexp)) Rf_error("x must be a matrix");
  int n, p;
  tirko::matrix_extents(x_sexp, "x", &n, &p);
  tirko::require_matrix(x_sexp, "x", n, p);
  const int *rows = index_arg(rows_sexp, "rows", n);
  const int nr = static_cast<int>(Rf_xlength(rows_sexp));
  const int *cols = Rf_isNull(cols_sexp) ? NULL : index_arg(cols_sexp, "cols", p);
  const int nc = cols ? static_cast<int>(Rf_xlength(cols_sexp)) : p;
  SEXP out_sexp = PROTECT(Rf_allocMatrix(REALSXP, nr, nc));
  double *out = REAL(out_sexp);
  for (int j = 0; j < nc; ++j) {
    const double *col = x + static_cast<R_xlen_t>(cols ? cols[j] - 1 : j) * n;
    double *dest = out + static_cast<R_xlen_t>(j) * nr;
    for (int i = 0; i < nr; ++i) dest[i] = col[rows[i] - 1];
  }
  UNPROTECT(1);
  return out_sexp;
}

// The bisquare M-scale of the finite residuals r: s solving
// sum(rho(r / s)) = dof b, by Newton steps in log(s) inside the bracket known
// to hold the root and fixed-point steps where a Newton step would leave it
// (m_scale() in R/robust.R, which documents the method).  Arguments: r, the
// tuning constant cc, b, the relative tolerance tol, dof.
extern "C" SEXP TIRKO_MSCALE(SEXP r_sexp, SEXP cc_sexp, SEXP b_sexp, SEXP tol_sexp,
                             SEXP dof_sexp) {
  const double *r = tirko::real_arg(r_sexp, "r");
  tirko::require_length(cc_sexp, "cc", 1);
  tirko::require_length(b_sexp, "b", 1);
  tirko::require_length(tol_sexp, "tol", 1);
  tirko::require_length(dof_sexp, "dof", 1);
  const double cc = tirko::real_arg(cc_sexp, "cc")[0];
  const double b = tirko::real_arg(b_sexp, "b")[0];
  const double tol = tirko::real_arg(tol_sexp, "tol")[0];
  const double dof = tirko::real_arg(dof_sexp, "dof")[0];
  const R_xlen_t n = Rf_xlength(r_sexp);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!R_FINITE(r[i])) Rf_error("r must be finite");
  }
  if (n == 0) Rf_error("r must not be empty");
  // scratch, freed by R when the call returns (also after an error)
  double *a = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  double *r2 = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  double *term = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  for (R_xlen_t i = 0; i < n; ++i) a[i] = std::fabs(r[i]);
  double s = r_median(a, n) / 0.6745;
  if (!(s > 0.0)) {
    for (R_xlen_t i = 0; i < n; ++i) a[i] = std::fabs(r[i]);
    s = r_mean(a, n) / 0.8;
    if (!(s > 0.0)) return Rf_ScalarReal(0.0);
  }
  const double s0 = s;
  const double unit = s0 * cc;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double u = r[i] / unit;
    r2[i] = u * u;
  }
  s = 1.0;
  const double target = dof * b;
  double lo = 0.0;
  double hi = R_PosInf;
  double s_new = s;
  for (int it = 0; it < 200; ++it) {
    const double ss = s * s;
    for (R_xlen_t i = 0; i < n; ++i) {
      double u2 = r2[i] / ss;
      if (u2 > 1.0) u2 = 1.0;
      const double v = 1.0 - u2;
      a[i] = 1.0 - std::pow(v, 3.0);
      term[i] = u2 * v * v;
    }
    const double rho = r_sum(a, n);
    if (rho > target) {
      lo = std::max(lo, s);
    } else {
      hi = std::min(hi, s);
    }
    const double slope = 6.0 * r_sum(term, n);
    s_new = slope > 0.0 ? s * std::exp((rho - target) / slope) : R_NaN;
    if (!R_FINITE(s_new) || s_new <= lo || s_new >= hi) s_new = s * std::sqrt(rho / target);
    if (std::fabs(s_new / s - 1.0) < tol) break;
    s = s_new;
  }
  return Rf_ScalarReal(s0 * s_new);
}

// The positions (1-based, increasing) of the h smallest values of v, ties
// at the h-th smallest value taken in order of position: smallest_rows() in
// R/start.R.  NULL when v holds a NaN (R then orders it), and for h outside
// 1, ..., length(v) - 1.
extern "C" SEXP TIRKO_START_SMALLEST(SEXP v_sexp, SEXP h_sexp) {
  const double *v = tirko::real_arg(v_sexp, "v");
  tirko::require_length(h_sexp, "h", 1);
  const double hd = tirko::real_arg(h_sexp, "h")[0];
  const R_xlen_t n = Rf_xlength(v_sexp);
  if (!(hd >= 1.0 && hd < static_cast<double>(n))) return R_NilValue;
  const R_xlen_t h = static_cast<R_xlen_t>(hd);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (ISNAN(v[i])) return R_NilValue;
  }
  double *a = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  for (R_xlen_t i = 0; i < n; ++i) a[i] = v[i];
  std::nth_element(a, a + (h - 1), a + n);
  const double q = a[h - 1];
  R_xlen_t below = 0;
  for (R_xlen_t i = 0; i < n; ++i) below += v[i] < q;
  R_xlen_t ties = h - below;
  SEXP out_sexp = PROTECT(Rf_allocVector(INTSXP, h));
  int *out = INTEGER(out_sexp);
  R_xlen_t k = 0;
  for (R_xlen_t i = 0; i < n && k < h; ++i) {
    if (v[i] < q) {
      out[k++] = static_cast<int>(i + 1);
    } else if (v[i] == q && ties > 0) {
      out[k++] = static_cast<int>(i + 1);
      --ties;
    }
  }
  UNPROTECT(1);
  return out_sexp;
}
