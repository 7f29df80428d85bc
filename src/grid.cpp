// Robust penalized regression over a two-dimensional grid of penalty levels.
//
// Every observation m carries a weight w[m] in [0, 1] estimated together with
// the coefficients.  At each grid point the solver runs sweeps of weighted
// coordinate descent: every coefficient in turn (soft threshold or ridge
// shrinkage with adaptive thresholds), then every weight from its residual.
// The walk visits the weight levels in the outer loop and the coefficient
// levels in the inner loop, and each point starts from the state that the
// point visited before it left (warm starts).
#include "tirko.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum BetaRule { BETA_L1, BETA_RIDGE };
enum WeightRule { WEIGHT_LOG, WEIGHT_L1 };

// Working state of one call: scratch blocks and the read-only arguments.
struct Problem {
  const double *x;
  const double *y;
  std::ptrdiff_t n, p, G;
  double dn;
  BetaRule beta_rule;
  WeightRule weight_rule;
  double *resid, *beta, *weight, *change, *col_scale, *weight_threshold,
      *beta_threshold;
  double *beta_grid, *weight_grid;
  double *finite;  // per column: 1 when it holds no Inf or NaN (see sweep())
};

double *scratch(std::ptrdiff_t count) {
  return static_cast<double *>(
      R_chk_calloc(static_cast<size_t>(count), sizeof(double)));
}

// Thresholds of weight level lambda from the initial weights:
//   "log": sqrt((lambda / |log w0|) * n),   "L1": (lambda / |1 - w0|) * n.
void weight_thresholds(const Problem &P, double lambda,
                       const double *weight_init) {
  for (std::ptrdiff_t m = 0; m < P.n; ++m) {
    const double w0 = weight_init[m];
    if (P.weight_rule == WEIGHT_LOG) {
      P.weight_threshold[m] = std::sqrt((lambda / std::fabs(std::log(w0))) * P.dn);
    } else {
      P.weight_threshold[m] = (lambda / std::fabs(1.0 - w0)) * P.dn;
    }
  }
}

// Sums of column k for its coordinate step: the working-value sum
// (w (x w)) r and the scale sum (x w)^2, two independent strict chains run
// side by side (on x86-64 in the two lanes of one SSE2 register, each lane an
// ordinary IEEE double addition), so that a pass over a column costs about
// one dependent addition per entry.
struct ColumnSums {
  double work, scale;
};

#if defined(__SSE2__)
typedef __m128d Pair;
inline Pair pair_zero() { return _mm_setzero_pd(); }
inline Pair pair_add(Pair acc, double a, double b) {
  return _mm_add_pd(acc, _mm_set_pd(b, a));
}
inline ColumnSums pair_sums(Pair acc) {
  double out[2];
  _mm_storeu_pd(out, acc);
  return ColumnSums{out[0], out[1]};
}
#else
struct Pair {
  double a, b;
};
inline Pair pair_zero() { return Pair{0.0, 0.0}; }
inline Pair pair_add(Pair acc, double a, double b) {
  return Pair{acc.a + a, acc.b + b};
}
inline ColumnSums pair_sums(Pair acc) { return ColumnSums{acc.a, acc.b}; }
#endif

// Sums of column xk at the current residuals.
ColumnSums column_sums(const double *xk, const double *w, const double *r,
                       std::ptrdiff_t n) {
  Pair acc = pair_zero();
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const double xw = xk[m] * w[m];
    acc = pair_add(acc, (w[m] * xw) * r[m], xw * xw);
  }
  return pair_sums(acc);
}

// Residual update r -= delta * xk, fused with the sums of the next column
// xn at the updated residuals.
ColumnSums update_and_sums(const double *xk, double delta, const double *xn,
                           const double *w, double *r, std::ptrdiff_t n) {
  Pair acc = pair_zero();
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const double rm = r[m] - delta * xk[m];
    r[m] = rm;
    const double xw = xn[m] * w[m];
    acc = pair_add(acc, (w[m] * xw) * rm, xw * xw);
  }
  return pair_sums(acc);
}

// One sweep at grid point g: every coefficient in ascending order (keeping
// the residuals current), then every weight from the residuals that the
// coefficient sweep left.
//
// The weights do not move during the coefficient sweep, so the scale of
// column k, (sum (x w)^2) / n, is formed in the same pass as its working
// value.  A coefficient that does not move (delta = +0) leaves every residual
// as it is when its column is finite: r - (+0 * x) is r, up to the sign of a
// zero residual, and no result depends on that sign (every sum starts from
// +0, and the weights and losses use |r| or r^2).  Such a column's update is
// skipped; a column holding an Inf or NaN is always updated.
void sweep(const Problem &P, std::ptrdiff_t g) {
  const std::ptrdiff_t n = P.n, p = P.p, G = P.G;
  const double *w = P.weight;
  double *r = P.resid;

  ColumnSums sums = p > 0 ? column_sums(P.x, w, r, n) : ColumnSums{0.0, 0.0};
  const double *col = P.x;
  for (std::ptrdiff_t k = 0; k < p; ++k, col += n) {
    const double scale = sums.scale / P.dn;
    P.col_scale[k] = scale;
    const double z = sums.work / P.dn + scale * P.beta[k];
    const double t = P.beta_threshold[k];
    const double v = P.beta_rule == BETA_L1 ? tirko::soft_threshold(z, t, scale)
                                            : z / (scale + t);
    P.beta_grid[g + k * G] = v;
    const double delta = v - P.beta[k];
    P.change[k] = delta;
    const bool moves = !(delta == 0.0 && P.finite[k] != 0.0);
    const double *next = col + n;
    if (k + 1 < p) {
      sums = moves ? update_and_sums(col, delta, next, w, r, n)
                   : column_sums(next, w, r, n);
    } else if (moves) {
      for (std::ptrdiff_t m = 0; m < n; ++m) r[m] = r[m] - delta * col[m];
    }
  }

  // Weight of observation m from its residual and threshold u: below 1 only
  // when the residual's size exceeds u strictly ("L1" compares the squared
  // residual, "log" its absolute value); a NaN on either side gives 1.
  double *wg = P.weight_grid + g;
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const double u = P.weight_threshold[m];
    const double a = P.weight_rule == WEIGHT_L1 ? r[m] * r[m] : std::fabs(r[m]);
    const double wnew = a > u ? u / a : 1.0;
    wg[m * G] = wnew;
    P.change[p + m] = wnew - w[m];
  }

  for (std::ptrdiff_t k = 0; k < p; ++k) P.beta[k] = P.beta_grid[g + k * G];
  for (std::ptrdiff_t m = 0; m < n; ++m) P.weight[m] = wg[m * G];
}

}  // namespace

extern "C" attribute_visible SEXP TIRKO_GRID(
    SEXP x, SEXP y, SEXP beta_penalty, SEXP weight_penalty, SEXP lambda_beta,
    SEXP lambda_weight, SEXP beta_init, SEXP weight_init, SEXP tol,
    SEXP max_iter, SEXP intercept, SEXP beta_start, SEXP weight_start) {
  // Fetch every argument, in this order, before computing.
  const double *xp = tirko::real_arg(x, "x");
  const double *yp = tirko::real_arg(y, "y");
  const char *weight_name = tirko::penalty_name(weight_penalty, "weight_penalty");
  const char *beta_name = tirko::penalty_name(beta_penalty, "beta_penalty");
  const double *lw = tirko::real_arg(lambda_weight, "lambda_weight");
  const double *lb = tirko::real_arg(lambda_beta, "lambda_beta");
  const double *bi = tirko::real_arg(beta_init, "beta_init");
  const double *wi = tirko::real_arg(weight_init, "weight_init");
  const double *bs =
      Rf_isNull(beta_start) ? NULL : tirko::real_arg(beta_start, "beta_start");
  const double *ws = Rf_isNull(weight_start)
                         ? NULL
                         : tirko::real_arg(weight_start, "weight_start");
  const double *tolp = tirko::real_arg(tol, "tol");
  const double *maxp = tirko::real_arg(max_iter, "max_iter");
  const double *icp = tirko::real_arg(intercept, "intercept");
  const int n = Rf_nrows(x);
  const int p = Rf_ncols(x);
  const int nw = Rf_length(lambda_weight);
  const int nb = Rf_length(lambda_beta);

  // Every argument must hold the entries that are read from it.
  tirko::require_length(y, "y", n);
  tirko::require_length(weight_penalty, "weight_penalty", 1);
  tirko::require_length(beta_penalty, "beta_penalty", 1);
  tirko::require_length(beta_init, "beta_init", p);
  tirko::require_length(weight_init, "weight_init", n);
  if (bs) tirko::require_length(beta_start, "beta_start", p);
  if (ws) tirko::require_length(weight_start, "weight_start", n);
  tirko::require_length(tol, "tol", 1);
  tirko::require_length(max_iter, "max_iter", 1);
  tirko::require_length(intercept, "intercept", 1);
  tirko::require_penalty(weight_name, "weight_penalty", "log", "L1");
  tirko::require_penalty(beta_name, "beta_penalty", "L1", "RIDGE");

  const double tolv = tolp[0];
  const double maxv = maxp[0];
  const int flag = tirko::integer_flag(icp[0]);

  Problem P;
  P.x = xp;
  P.y = yp;
  P.n = n;
  P.p = p;
  P.G = static_cast<std::ptrdiff_t>(nw) * nb;
  P.dn = static_cast<double>(n);
  P.beta_rule = std::strcmp(beta_name, "L1") == 0 ? BETA_L1 : BETA_RIDGE;
  P.weight_rule = std::strcmp(weight_name, "log") == 0 ? WEIGHT_LOG : WEIGHT_L1;
  const std::ptrdiff_t G = P.G;

  SEXP beta_grid =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(G, p)));
  SEXP weight_grid =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(n, G)));
  SEXP rss = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP weighted_loss = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP sweep_count = PROTECT(Rf_allocVector(REALSXP, G));
  P.beta_grid = REAL(beta_grid);
  P.weight_grid = REAL(weight_grid);
  double *rssp = REAL(rss);
  double *wlp = REAL(weighted_loss);
  double *scp = REAL(sweep_count);

  P.beta = scratch(p);
  P.weight = scratch(n);
  P.resid = scratch(n);
  for (std::ptrdiff_t k = 0; k < p; ++k) P.beta[k] = bs ? bs[k] : 0.0;
  for (std::ptrdiff_t m = 0; m < n; ++m) P.weight[m] = ws ? ws[m] : 1.0;
  for (std::ptrdiff_t g = 0; g < G; ++g) {
    rssp[g] = 0.0;
    wlp[g] = 0.0;
    scp[g] = 0.0;
  }

  // resid = y - x beta, each row's sum over the columns formed in column
  // order (accumulated column by column, which keeps that order per row).
  if (bs) {
    const double *col = xp;
    for (std::ptrdiff_t k = 0; k < p; ++k, col += n) {
      const double b = P.beta[k];
      for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = P.resid[m] + col[m] * b;
    }
    for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = yp[m] - P.resid[m];
  } else {
    for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = yp[m];
  }

  P.change = scratch(static_cast<std::ptrdiff_t>(n) + p);
  P.col_scale = scratch(p);
  P.weight_threshold = scratch(n);
  P.beta_threshold = scratch(p);
  const std::ptrdiff_t nchange = static_cast<std::ptrdiff_t>(n) + p;

  P.finite = scratch(p);
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    const double *col = xp + k * static_cast<std::ptrdiff_t>(n);
    double ok = 1.0;
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      if (!std::isfinite(col[m])) ok = 0.0;
    }
    P.finite[k] = ok;
  }

  for (int j = 0; j < nw; ++j) {
    weight_thresholds(P, lw[j], wi);
    for (int i = 0; i < nb; ++i) {
      const std::ptrdiff_t g = j + static_cast<std::ptrdiff_t>(i) * nw;
      for (std::ptrdiff_t k = 0; k < p; ++k) {
        P.beta_threshold[k] = lb[i] / std::fabs(bi[k]);
      }
      if (flag && p > 0) P.beta_threshold[0] = 0.0;

      // A point at which no sweep runs reports the state it started from.
      if (!(maxv > 0.0)) {
        for (std::ptrdiff_t k = 0; k < p; ++k) P.beta_grid[g + k * G] = P.beta[k];
        for (std::ptrdiff_t m = 0; m < n; ++m) P.weight_grid[g + m * G] = P.weight[m];
      }
      double count = 0.0;
      while (maxv > count) {
        count = count + 1.0;
        sweep(P, g);
        if (tolv > tirko::dot(P.change, P.change, nchange)) break;
      }
      scp[g] = count;

      rssp[g] = tirko::dot(P.resid, P.resid, n);
      double loss = 0.0;
      for (std::ptrdiff_t m = 0; m < n; ++m) {
        const double r = P.resid[m], w = P.weight[m];
        loss = loss + w * (r * (r * w));
      }
      wlp[g] = loss;
    }
  }

  R_chk_free(P.finite);
  return CleanupG(P.resid, P.beta, P.weight, P.change, P.col_scale,
                  P.weight_threshold, P.beta_threshold, beta_grid, weight_grid,
                  rss, weighted_loss, sweep_count);
}

// Frees the seven scratch blocks and packs the result vectors.  The caller's
// five protections (its latest five) are released here with the list's own.
extern "C" attribute_visible SEXP CleanupG(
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
