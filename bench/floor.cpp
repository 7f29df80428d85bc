// The benchmark's own yardsticks, compiled beside it (not part of tirko.so):
//  - chain_sum: a plain strict left-to-right sum over all n*p entries of x,
//    the least that a sweep with strict-order sums can cost;
//  - baseline_sweeps: the straightforward sweep (column scales, working
//    values and residual updates in three passes over each column), L1
//    coefficient rule and "L1" weight rule, with the same arithmetic.
#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <cmath>
#include <cstddef>
#include <vector>

extern "C" SEXP chain_sum(SEXP x, SEXP reps) {
  const double *xp = REAL(x);
  const std::ptrdiff_t len = XLENGTH(x);
  const int k = Rf_asInteger(reps);
  double total = 0.0;
  for (int rep = 0; rep < k; ++rep) {
    double s = 0.0;
    for (std::ptrdiff_t i = 0; i < len; ++i) s = s + xp[i];
    total = total + s;
  }
  return Rf_ScalarReal(total);
}

extern "C" SEXP baseline_sweeps(SEXP x, SEXP y, SEXP bthr, SEXP wthr, SEXP sweeps) {
  const int n = Rf_nrows(x), p = Rf_ncols(x), S = Rf_asInteger(sweeps);
  const double *X = REAL(x), *Y = REAL(y), *BT = REAL(bthr), *WT = REAL(wthr);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  double *beta = REAL(out);
  std::vector<double> r(Y, Y + n), w(n, 1.0), scale(p);
  for (int k = 0; k < p; ++k) beta[k] = 0.0;
  const double dn = n;
  for (int s = 0; s < S; ++s) {
    for (int k = 0; k < p; ++k) {
      const double *col = X + (std::ptrdiff_t)k * n;
      double acc = 0.0;
      for (int m = 0; m < n; ++m) { const double xw = col[m] * w[m]; acc = acc + xw * xw; }
      scale[k] = acc / dn;
    }
    for (int k = 0; k < p; ++k) {
      const double *col = X + (std::ptrdiff_t)k * n;
      double acc = 0.0;
      for (int m = 0; m < n; ++m) acc = acc + (w[m] * (col[m] * w[m])) * r[m];
      const double z = acc / dn + scale[k] * beta[k], t = BT[k], sc = scale[k];
      const double v = z > t ? (z - t) / sc : (z + t < 0.0 ? (z + t) / sc : 0.0);
      const double d = v - beta[k];
      beta[k] = v;
      for (int m = 0; m < n; ++m) r[m] = r[m] - d * col[m];
    }
    for (int m = 0; m < n; ++m) {
      const double q = r[m] * r[m], u = WT[m];
      w[m] = q > u ? u / q : 1.0;
    }
  }
  UNPROTECT(1);
  return out;
}
