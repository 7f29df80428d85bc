// The S-estimate of the low-dimensional start by fast-S (sest_fast_s_r() in
// R/sest.R, whose bits it gives): random elemental subsets drawn with R's
// generator, each fitted by least squares, refined by a few IRWLS steps of
// the S-estimate and scored by the M-scale of its residuals; the best few
// refined to convergence.  Least squares by linpack.h's Householder QR,
// products by lanes.h, the M-scale's sums in long double left to right (as
// R's sum() and mean()): no BLAS or LAPACK, the same bits on every BLAS.
// Registered with R, not exported.
#include "tirko.h"
#include "lanes.h"
#include "linpack.h"

#include <R_ext/Random.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

using tirko::dalloc;
using tirko::ialloc;
using tirko::r_mean;
using tirko::r_median;
using tirko::r_sum;

namespace {

// Scratch of one S-estimate, all of it R_alloc's (released by R when the
// call returns, also by a long jump): nothing here has a destructor.
struct Sest {
  int n, p;
  const double *x, *y;
  double *qx, *qy, *qb, *rsd, *qty, *qraux, *work, *coef;
  double *r, *a, *r2, *term, *sw;
  int *jpvt, *pool, *rows;
  double polled;
};


// The scratch of one call on the n x p design x (np entries) and y.
Sest sest_scratch(const double *x, const double *y, int n, int p, R_xlen_t np) {
  Sest S;
  S.n = n;
  S.p = p;
  S.x = x;
  S.y = y;
  S.qx = dalloc(np);
  S.qy = dalloc(n);
  S.qb = dalloc(p);
  S.rsd = dalloc(n);
  S.qty = dalloc(n);
  S.qraux = dalloc(p);
  S.work = dalloc(2 * static_cast<R_xlen_t>(p));
  S.coef = dalloc(p);
  S.r = dalloc(n);
  S.a = dalloc(n);
  S.r2 = dalloc(n);
  S.term = dalloc(n);
  S.sw = dalloc(n);
  S.jpvt = ialloc(p);
  S.pool = ialloc(n);
  S.rows = ialloc(p);
  S.polled = 0.0;
  return S;
}

// The design x: a double matrix, its extents checked.
const double *matrix_arg(SEXP x_sexp, int *n, int *p) {
  const double *x = tirko::real_arg(x_sexp, "x");
  if (!Rf_isMatrix(x_sexp)) Rf_error("x must be a matrix");
  tirko::matrix_extents(x_sexp, "x", n, p);
  tirko::require_matrix(x_sexp, "x", *n, *p);
  return x;
}

// The bisquare M-scale of the n finite residuals r, m_scale() of
// R/robust.R (which documents the method) with b = 1/2 and a relative
// tolerance of 1e-8: the arithmetic of TIRKO_MSCALE.
double mscale(Sest &S, double cc, double dof) {
  return tirko::mscale(S.r, S.n, cc, 0.5, 1e-8, dof, S.a, S.r2, S.term);
}

// The residuals y - x b into S.r (lanes_xb()'s product); false where b or a
// residual is not finite.
bool residuals(Sest &S, const double *b) {
  for (int j = 0; j < S.p; ++j) {
    if (!std::isfinite(b[j])) return false;
  }
  tirko::lanes::xb(S.x, S.n, S.n, S.p, b, S.r);
  for (int i = 0; i < S.n; ++i) {
    S.r[i] = S.y[i] - S.r[i];
    if (!std::isfinite(S.r[i])) return false;
  }
  return true;
}

// .lm.fit() of the nr rows in S.qx and S.qy (every column), its
// coefficients in column order (0 for aliased ones and for values that are
// not finite: ls_coefficients()) into out; returns the rank.
int least_squares(Sest &S, int nr, double *out) {
  const int p = S.p;
  for (int j = 0; j < p; ++j) S.jpvt[j] = j + 1;
  const int rank = tirko::lsq::dqrls(S.qx, nr, p, S.qy, 1e-7, S.qb, S.rsd, S.qty, S.jpvt,
                                     S.qraux, S.work);
  for (int j = 0; j < p; ++j) S.coef[j] = 0.0;
  for (int j = 0; j < rank; ++j) S.coef[S.jpvt[j] - 1] = S.qb[j];
  for (int j = 0; j < p; ++j) out[j] = std::isfinite(S.coef[j]) ? S.coef[j] : 0.0;
  return rank;
}

// sample.int(n, p): R's uniform sampling without replacement, 1-based
// rows, in the order drawn.
void draw_rows(Sest &S) {
  int m = S.n;
  for (int i = 0; i < S.n; ++i) S.pool[i] = i;
  for (int i = 0; i < S.p; ++i) {
    const int j = static_cast<int>(R_unif_index(static_cast<double>(m)));
    S.rows[i] = S.pool[j] + 1;
    S.pool[j] = S.pool[--m];
  }
}

// sest_subset_fit(): the least-squares fit of p rows drawn at random into
// b, drawn again (redraws times at most) while the rows are singular; false
// when every draw was.
bool subset_fit(Sest &S, int redraws, double *b) {
  const int p = S.p;
  for (int k = 0; k < redraws; ++k) {
    draw_rows(S);
    for (int j = 0; j < p; ++j) {
      const double *col = S.x + static_cast<R_xlen_t>(j) * S.n;
      double *d = S.qx + static_cast<R_xlen_t>(j) * p;
      for (int i = 0; i < p; ++i) d[i] = col[S.rows[i] - 1];
    }
    for (int i = 0; i < p; ++i) S.qy[i] = S.y[S.rows[i] - 1];
    if (least_squares(S, p, b) == p) return true;
  }
  return false;
}

// sest_refine(): at most `steps` IRWLS steps of the S-estimate from b (in
// place), the arithmetic of TIRKO_S_REFINE without fits to merge with: the
// M-scale s of the residuals of every row, their bisquare weights at s
// (constant cc), the weighted least-squares fit, until the largest change
// of a coefficient is under tol (1 + the largest coefficient).  False where
// a value is not finite.
bool refine(Sest &S, double *b, double steps, double tol, double dof, double cc, double *b_new) {
  const int n = S.n, p = S.p;
  for (double it = 0; it < steps; ++it) {
    // the step's product, M-scale (at most 200 passes) and weighted least squares
    tirko::poll_work(&S.polled,
                     static_cast<double>(n) * (200.0 + static_cast<double>(p) * (p + 2)));
    if (!residuals(S, b)) return false;
    const double s = mscale(S, cc, dof);
    if (!(s > 0.0)) break;
    const double unit = s * cc;
    int positive = 0;
    for (int i = 0; i < n; ++i) {
      const double u = S.r[i] / unit;
      double v = 1.0 - u * u;
      if (v < 0.0) v = 0.0;
      const double w = v * v;
      positive += w > 0.0;
      S.sw[i] = std::sqrt(w);
    }
    if (positive <= p) break;
    for (int j = 0; j < p; ++j) {
      const double *col = S.x + static_cast<R_xlen_t>(j) * n;
      double *d = S.qx + static_cast<R_xlen_t>(j) * n;
      for (int i = 0; i < n; ++i) d[i] = col[i] * S.sw[i];
    }
    for (int i = 0; i < n; ++i) S.qy[i] = S.y[i] * S.sw[i];
    for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(n) * p; ++i) {
      if (!std::isfinite(S.qx[i])) return false;
    }
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(S.qy[i])) return false;
    }
    least_squares(S, n, b_new);
    double change = 0.0, size = 0.0;
    for (int j = 0; j < p; ++j) {
      change = std::max(change, std::fabs(b_new[j] - b[j]));
      size = std::max(size, std::fabs(b[j]));
    }
    std::copy(b_new, b_new + p, b);
    if (change < tol * (1.0 + size)) break;
  }
  return true;
}

// The bisquare rho of the residuals in S.r summed at the scale unit / cc:
// sum(1 - v * v * v) with v = pmax(0, 1 - (r / unit)^2), as R computes it.
double rho_sum(Sest &S, double unit) {
  for (int i = 0; i < S.n; ++i) {
    const double u = S.r[i] / unit;
    double v = 1.0 - u * u;
    if (!(v > 0.0)) v = 0.0;
    S.a[i] = 1.0 - v * v * v;
  }
  return r_sum(S.a, S.n);
}

// which.max(v): the first position of the largest of the k values.
int largest(const double *v, int k) {
  int at = 0;
  for (int i = 1; i < k; ++i) {
    if (v[i] > v[at]) at = i;
  }
  return at;
}

// sest_scale(): the M-scale of the residuals of b, NaN where they are not
// finite.
double scale_of(Sest &S, const double *b, double cc, double dof) {
  if (!residuals(S, b)) return R_NaN;
  return mscale(S, cc, dof);
}

}  // namespace

// fast-S: opt holds the subsets (nsamp), the IRWLS steps that rank each
// (k_fast), the fits kept (keep), the steps of their refinement (k_max),
// the relative tolerance of the steps (tol), the bisquare constant of the
// M-scale (cc) and the redraws of singular subsets (redraws).  Draws from
// R's generator (as sample.int() does).  list(coefficients, scale,
// converged), converged where one more step moves no coefficient beyond the
// tolerance; NULL where x or y is not finite, n <= p, or no subset gives a
// fit of positive scale.
extern "C" SEXP TIRKO_SEST(SEXP x_sexp, SEXP y_sexp, SEXP opt_sexp) {
  int n, p;
  const double *x = matrix_arg(x_sexp, &n, &p);
  const double *y = tirko::real_arg(y_sexp, "y");
  if (Rf_xlength(y_sexp) != n) Rf_error("y must have a value per row of x");
  const double *opt = tirko::real_arg(opt_sexp, "opt");
  tirko::require_length(opt_sexp, "opt", 7);
  for (int k = 0; k < 7; ++k) {
    if (!std::isfinite(opt[k]) || opt[k] < 0.0) Rf_error("opt must be finite and non-negative");
  }
  const double nsamp = opt[0], k_fast = opt[1], k_max = opt[3], tol = opt[4], cc = opt[5];
  if (!(opt[2] >= 1.0 && opt[2] <= 1e6) || !(opt[6] >= 1.0 && opt[6] <= 1e6) || !(cc > 0.0)) {
    Rf_error("opt must hold counts from 1 to 1e6 and a positive constant");
  }
  const int keep = static_cast<int>(opt[2]), redraws = static_cast<int>(opt[6]);
  if (p < 1 || n <= p) return R_NilValue;
  const R_xlen_t np = tirko::checked_product(n, p);
  for (R_xlen_t i = 0; i < np; ++i) {
    if (!std::isfinite(x[i])) return R_NilValue;
  }
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(y[i])) return R_NilValue;
  }
  const double dof = static_cast<double>(n - p);
  Sest S = sest_scratch(x, y, n, p, np);
  double *b = dalloc(p);
  double *b_new = dalloc(p);
  double *kept_b = dalloc(static_cast<R_xlen_t>(keep) * p);
  double *kept_s = dalloc(keep);
  int nkept = 0;
  GetRNGstate();
  for (double i = 0; i < nsamp; ++i) {
    if (!subset_fit(S, redraws, b)) continue;
    if (!refine(S, b, k_fast, tol, dof, cc, b_new)) continue;
    if (!residuals(S, b)) continue;
    // with the kept fits complete, a fit whose sum of rho at the largest
    // kept scale reaches the M-scale's target has a scale no smaller
    // (the sum decreases in the scale): its M-scale is not needed
    if (nkept == keep && rho_sum(S, kept_s[largest(kept_s, keep)] * cc) >= dof * 0.5) continue;
    const double s = mscale(S, cc, dof);
    if (!std::isfinite(s)) continue;
    int slot = -1;
    if (nkept < keep) {
      slot = nkept++;
    } else {
      // the first of the largest kept scales, replaced by a smaller one
      const int worst = largest(kept_s, keep);
      if (s < kept_s[worst]) slot = worst;
    }
    if (slot >= 0) {
      kept_s[slot] = s;
      std::copy(b, b + p, kept_b + static_cast<R_xlen_t>(slot) * p);
    }
  }
  PutRNGstate();
  // the kept fits in increasing order of scale (ties in order of slot),
  // each refined; the first of smallest scale wins
  int *order = ialloc(keep);
  for (int k = 0; k < nkept; ++k) order[k] = k;
  std::stable_sort(order, order + nkept, [kept_s](int a, int c) { return kept_s[a] < kept_s[c]; });
  double *best = dalloc(p);
  double best_s = R_NaN;
  bool have = false;
  for (int k = 0; k < nkept; ++k) {
    std::copy(kept_b + static_cast<R_xlen_t>(order[k]) * p,
              kept_b + static_cast<R_xlen_t>(order[k] + 1) * p, b);
    if (!refine(S, b, k_max, tol, dof, cc, b_new)) continue;
    const double s = scale_of(S, b, cc, dof);
    if (std::isfinite(s) && (!have || s < best_s)) {
      std::copy(b, b + p, best);
      best_s = s;
      have = true;
    }
  }
  if (!have || !(best_s > 0.0)) return R_NilValue;
  // converged: one more step moves no coefficient beyond the tolerance
  std::copy(best, best + p, b);
  bool converged = refine(S, b, 1.0, tol, dof, cc, b_new);
  if (converged) {
    double change = 0.0, size = 0.0;
    for (int j = 0; j < p; ++j) {
      change = std::max(change, std::fabs(b[j] - best[j]));
      size = std::max(size, std::fabs(best[j]));
    }
    converged = change < tol * (1.0 + size);
  }
  const char *names[] = {"coefficients", "scale", "converged", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP coef = Rf_allocVector(REALSXP, p);
  SET_VECTOR_ELT(out, 0, coef);
  std::copy(best, best + p, REAL(coef));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(best_s));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(converged ? TRUE : FALSE));
  UNPROTECT(1);
  return out;
}

// The M-step of the MM-estimate (sest_m_step_r() in R/sest.R, whose bits
// it gives): IRWLS of the bisquare M-estimate (constant psi) from b with
// the scale held at s > 0, at most max_it steps, until the largest change
// of a coefficient is under tol (1 + the largest coefficient); a step
// stops the iteration where fewer than p weights are positive, the
// weighted fit is rank deficient or a residual is not finite.  opt:
// max_it, tol, s, psi.  list(coefficients, residuals, converged); NULL
// where a weighted value is not finite (the least squares would fail).
extern "C" SEXP TIRKO_SEST_MSTEP(SEXP x_sexp, SEXP y_sexp, SEXP b_sexp, SEXP opt_sexp) {
  int n, p;
  const double *x = matrix_arg(x_sexp, &n, &p);
  const double *y = tirko::real_arg(y_sexp, "y");
  if (Rf_xlength(y_sexp) != n) Rf_error("y must have a value per row of x");
  const double *b0 = tirko::real_arg(b_sexp, "b");
  tirko::require_length(b_sexp, "b", p);
  const double *opt = tirko::real_arg(opt_sexp, "opt");
  tirko::require_length(opt_sexp, "opt", 4);
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(opt[k]) || opt[k] < 0.0) Rf_error("opt must be finite and non-negative");
  }
  const double max_it = opt[0], tol = opt[1], s = opt[2], psi = opt[3];
  if (!(s > 0.0) || !(psi > 0.0)) Rf_error("opt must hold a positive scale and constant");
  if (p < 1) Rf_error("x must have a column");
  const R_xlen_t np = tirko::checked_product(n, p);
  Sest S = sest_scratch(x, y, n, p, np);
  double *b = dalloc(p);
  double *b_new = dalloc(p);
  double *r_new = dalloc(n);
  std::copy(b0, b0 + p, b);
  bool converged = false;
  if (residuals(S, b)) {
    const double unit = s * psi;
    for (double it = 0; it < max_it; ++it) {
      tirko::poll_work(&S.polled, static_cast<double>(n) * (2.0 + static_cast<double>(p) * (p + 2)));
      int positive = 0;
      for (int i = 0; i < n; ++i) {
        const double u = S.r[i] / unit;
        double v = 1.0 - u * u;
        if (!(v > 0.0)) v = 0.0;
        const double w = v * v;
        positive += w > 0.0;
        S.sw[i] = std::sqrt(w);
      }
      if (positive < p) break;
      for (int j = 0; j < p; ++j) {
        const double *col = x + static_cast<R_xlen_t>(j) * n;
        double *d = S.qx + static_cast<R_xlen_t>(j) * n;
        for (int i = 0; i < n; ++i) d[i] = col[i] * S.sw[i];
      }
      for (int i = 0; i < n; ++i) S.qy[i] = y[i] * S.sw[i];
      for (R_xlen_t i = 0; i < np; ++i) {
        if (!std::isfinite(S.qx[i])) return R_NilValue;
      }
      for (int i = 0; i < n; ++i) {
        if (!std::isfinite(S.qy[i])) return R_NilValue;
      }
      if (least_squares(S, n, b_new) < p) break;
      tirko::lanes::xb(x, n, n, p, b_new, r_new);
      bool finite = true;
      for (int i = 0; i < n; ++i) {
        r_new[i] = y[i] - r_new[i];
        finite = finite && std::isfinite(r_new[i]);
      }
      if (!finite) break;
      double change = 0.0, size = 0.0;
      for (int j = 0; j < p; ++j) {
        change = std::max(change, std::fabs(b_new[j] - b[j]));
        size = std::max(size, std::fabs(b[j]));
      }
      std::copy(b_new, b_new + p, b);
      std::copy(r_new, r_new + n, S.r);
      if (change < tol * (1.0 + size)) {
        converged = true;
        break;
      }
    }
  } else {
    // residuals that are not finite: no step, as in R
    tirko::lanes::xb(x, n, n, p, b, S.r);
    for (int i = 0; i < n; ++i) S.r[i] = y[i] - S.r[i];
  }
  const char *names[] = {"coefficients", "residuals", "converged", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP coef = Rf_allocVector(REALSXP, p);
  SET_VECTOR_ELT(out, 0, coef);
  std::copy(b, b + p, REAL(coef));
  SEXP res = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(out, 1, res);
  std::copy(S.r, S.r + n, REAL(res));
  SET_VECTOR_ELT(out, 2, Rf_ScalarLogical(converged ? TRUE : FALSE));
  UNPROTECT(1);
  return out;
}
