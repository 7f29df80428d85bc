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
// one dependent addition per entry.  The products feeding the chains do not
// depend on each other across rows; the SSE2 loops form them for two rows at
// once and then add the two rows' pairs in row order.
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
  // lane extraction by register moves: a store to an array here makes the
  // compiler keep the accumulator in memory through the whole loop
  return ColumnSums{_mm_cvtsd_f64(acc), _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc))};
}
// Adds rows m and m + 1: lane 0 takes work[m] then work[m+1], lane 1
// scale[m] then scale[m+1].
inline Pair pair_add_rows(Pair acc, __m128d work, __m128d scale) {
  acc = _mm_add_pd(acc, _mm_unpacklo_pd(work, scale));
  return _mm_add_pd(acc, _mm_unpackhi_pd(work, scale));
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

// Sums of C consecutive columns (C from 1 to 4), the first at xj, at the
// current residuals; with Update, the residuals first take the update
// r -= delta * xk, in the same pass.  Each column has its own pair of chains;
// a row's terms for the C columns are independent, so the chains run side by
// side.  The accumulators are named, not an array, so that they stay in
// registers (the tests on C are resolved at compile time).
template <int C, bool Update>
void block_sums(const double *xk, double delta, const double *xj,
                std::ptrdiff_t n, const double *w, double *r,
                ColumnSums *out) {
  const double *x1 = xj + n, *x2 = xj + 2 * n, *x3 = xj + 3 * n;
  Pair a0 = pair_zero(), a1 = pair_zero(), a2 = pair_zero(), a3 = pair_zero();
  std::ptrdiff_t m = 0;
#if defined(__SSE2__)
  const __m128d d = _mm_set1_pd(delta);
  for (; m + 1 < n; m += 2) {
    __m128d rm = _mm_loadu_pd(r + m);
    if (Update) {
      rm = _mm_sub_pd(rm, _mm_mul_pd(d, _mm_loadu_pd(xk + m)));
      _mm_storeu_pd(r + m, rm);
    }
    const __m128d w2 = _mm_loadu_pd(w + m);
    __m128d xw = _mm_mul_pd(_mm_loadu_pd(xj + m), w2);
    a0 = pair_add_rows(a0, _mm_mul_pd(_mm_mul_pd(w2, xw), rm), _mm_mul_pd(xw, xw));
    if (C > 1) {
      xw = _mm_mul_pd(_mm_loadu_pd(x1 + m), w2);
      a1 = pair_add_rows(a1, _mm_mul_pd(_mm_mul_pd(w2, xw), rm), _mm_mul_pd(xw, xw));
    }
    if (C > 2) {
      xw = _mm_mul_pd(_mm_loadu_pd(x2 + m), w2);
      a2 = pair_add_rows(a2, _mm_mul_pd(_mm_mul_pd(w2, xw), rm), _mm_mul_pd(xw, xw));
    }
    if (C > 3) {
      xw = _mm_mul_pd(_mm_loadu_pd(x3 + m), w2);
      a3 = pair_add_rows(a3, _mm_mul_pd(_mm_mul_pd(w2, xw), rm), _mm_mul_pd(xw, xw));
    }
  }
#endif
  for (; m < n; ++m) {
    double rm = r[m];
    if (Update) {
      rm = rm - delta * xk[m];
      r[m] = rm;
    }
    const double wm = w[m];
    double xw = xj[m] * wm;
    a0 = pair_add(a0, (wm * xw) * rm, xw * xw);
    if (C > 1) {
      xw = x1[m] * wm;
      a1 = pair_add(a1, (wm * xw) * rm, xw * xw);
    }
    if (C > 2) {
      xw = x2[m] * wm;
      a2 = pair_add(a2, (wm * xw) * rm, xw * xw);
    }
    if (C > 3) {
      xw = x3[m] * wm;
      a3 = pair_add(a3, (wm * xw) * rm, xw * xw);
    }
  }
  out[0] = pair_sums(a0);
  if (C > 1) out[1] = pair_sums(a1);
  if (C > 2) out[2] = pair_sums(a2);
  if (C > 3) out[3] = pair_sums(a3);
}

// Sums of the columns first .. first + count - 1, all at the same residuals
// and weights.
constexpr int kAhead = 4;
struct Ahead {
  ColumnSums sums[kAhead];
  std::ptrdiff_t first, count;
};

// The pass that column j's sums need (after the residual update of column
// xk when `update`) also sums the columns after j while the columns before
// them did not move in the previous sweep and hold finite values: such a
// coefficient (typically one held at zero by its threshold) seldom moves,
// and while none moves the residuals stay as they are and the sums stay
// valid.
// Sums that a moving coefficient makes stale are never used (see sweep()).
template <bool Update>
void sums_ahead(const Problem &P, const double *xk, double delta,
                std::ptrdiff_t j, Ahead &A) {
  int c = 1;
  while (c < kAhead && j + c < P.p && P.change[j + c - 1] == 0.0 &&
         P.finite[j + c - 1] != 0.0) {
    ++c;
  }
  const double *xj = P.x + j * P.n;
  switch (c) {
    case 1: block_sums<1, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    case 2: block_sums<2, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    case 3: block_sums<3, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    default: block_sums<4, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
  }
  A.first = j;
  A.count = c;
}

// Whether a column holds only finite values: x - x is +0 for a finite x and
// NaN for an Inf or NaN, and or-ing the bit patterns keeps any NaN nonzero.
bool column_finite(const double *x, std::ptrdiff_t n) {
  std::ptrdiff_t m = 0;
#if defined(__SSE2__)
  __m128d bits = _mm_setzero_pd();
  for (; m + 1 < n; m += 2) {
    const __m128d v = _mm_loadu_pd(x + m);
    bits = _mm_or_pd(bits, _mm_sub_pd(v, v));
  }
  if (_mm_movemask_pd(_mm_cmpunord_pd(bits, bits)) != 0) return false;
#endif
  for (; m < n; ++m) {
    if (!std::isfinite(x[m])) return false;
  }
  return true;
}

// The two losses of a grid point in one pass: the weighted loss
// sum w (r (r w)) (as `work`) and the residual sum of squares sum r r (as
// `scale`), each its own strict chain.
ColumnSums loss_sums(const Problem &P) {
  Pair acc = pair_zero();
  for (std::ptrdiff_t m = 0; m < P.n; ++m) {
    const double r = P.resid[m], w = P.weight[m];
    acc = pair_add(acc, w * (r * (r * w)), r * r);
  }
  return pair_sums(acc);
}

// The last pass of a sweep: the residual update of the last column (when it
// moved), every weight from the residual it leaves, the weights' share of the
// squared length of the change vector (continuing `change2`, the
// coefficients' share), and the sums of the first column at the new weights
// and residuals, which the next sweep (at this grid point or the next one)
// starts from.  Returns the squared length of the change vector.
//
// The SSE2 loop treats two rows at once with the same IEEE operations per
// lane: |r| by clearing the sign bit, the strict comparison a > u (false
// when either is NaN), the quotient u / a only where some row needs it; the
// two rows' terms then enter each chain in row order.
template <bool L1, bool Moves>
double weights_pass(const Problem &P, const double *xl, double delta,
                    double change2, Ahead &A) {
  const std::ptrdiff_t n = P.n;
  const bool sums = P.p > 0;
  const double *x0 = P.x;
  const double *u = P.weight_threshold;
  double *r = P.resid;
  double *w = P.weight;
  Pair acc = pair_zero();
  std::ptrdiff_t m = 0;
#if defined(__SSE2__)
  const __m128d d = _mm_set1_pd(delta);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d c2 = _mm_set_sd(change2);
  for (; m + 1 < n; m += 2) {
    __m128d rm = _mm_loadu_pd(r + m);
    if (Moves) {
      rm = _mm_sub_pd(rm, _mm_mul_pd(d, _mm_loadu_pd(xl + m)));
      _mm_storeu_pd(r + m, rm);
    }
    const __m128d a = L1 ? _mm_mul_pd(rm, rm) : _mm_andnot_pd(sign, rm);
    const __m128d u2 = _mm_loadu_pd(u + m);
    const __m128d above = _mm_cmpgt_pd(a, u2);
    __m128d wnew = one;
    if (_mm_movemask_pd(above) != 0) {
      wnew = _mm_or_pd(_mm_and_pd(above, _mm_div_pd(u2, a)),
                       _mm_andnot_pd(above, one));
    }
    const __m128d dw = _mm_sub_pd(wnew, _mm_loadu_pd(w + m));
    const __m128d dw2 = _mm_mul_pd(dw, dw);
    c2 = _mm_add_sd(c2, dw2);
    c2 = _mm_add_sd(c2, _mm_unpackhi_pd(dw2, dw2));
    _mm_storeu_pd(w + m, wnew);
    if (sums) {
      const __m128d xw = _mm_mul_pd(_mm_loadu_pd(x0 + m), wnew);
      acc = pair_add_rows(acc, _mm_mul_pd(_mm_mul_pd(wnew, xw), rm),
                          _mm_mul_pd(xw, xw));
    }
  }
  change2 = _mm_cvtsd_f64(c2);
#endif
  for (; m < n; ++m) {
    const double rm = Moves ? r[m] - delta * xl[m] : r[m];
    r[m] = rm;
    const double a = L1 ? rm * rm : std::fabs(rm);
    const double wnew = a > u[m] ? u[m] / a : 1.0;
    const double dw = wnew - w[m];
    change2 = change2 + dw * dw;
    w[m] = wnew;
    if (sums) {
      const double xw = x0[m] * wnew;
      acc = pair_add(acc, (wnew * xw) * rm, xw * xw);
    }
  }
  A.sums[0] = pair_sums(acc);
  A.first = 0;
  A.count = sums ? 1 : 0;
  return change2;
}

// One sweep: every coefficient in ascending order (keeping the residuals
// current), then every weight from the residuals that the coefficient sweep
// left.  A holds the sums of column 0 at the current weights and residuals
// on entry, and again (for the next sweep) on return.  Returns the
// squared length of the change vector: the changes of the coefficients, in
// order, then those of the weights.
//
// The weights do not move during the coefficient sweep, so the scale of
// column k, (sum (x w)^2) / n, is formed in the same pass as its working
// value.  Each coefficient depends only on its own previous value, and each
// weight only on its own, so both are updated in place; the grid cells of
// the point are written once its sweeps end.  A coefficient that does not
// move (delta = +0) leaves every residual as it is when its column is finite:
// r - (+0 * x) is r, up to the sign of a zero residual, and no result depends
// on that sign (every sum starts from +0, and the weights and losses use |r|
// or r^2).  Such a column's update is skipped; a column holding an Inf or NaN
// is always updated.
double sweep(const Problem &P, Ahead &A) {
  const std::ptrdiff_t n = P.n, p = P.p;

  double change2 = 0.0;
  double delta = 0.0;
  bool moves = false;
  const double *col = P.x;
  for (std::ptrdiff_t k = 0; k < p; ++k, col += n) {
    const ColumnSums sums = A.sums[k - A.first];
    const double scale = sums.scale / P.dn;
    P.col_scale[k] = scale;
    const double z = sums.work / P.dn + scale * P.beta[k];
    const double t = P.beta_threshold[k];
    const double v = P.beta_rule == BETA_L1 ? tirko::soft_threshold(z, t, scale)
                                            : z / (scale + t);
    delta = v - P.beta[k];
    P.beta[k] = v;
    P.change[k] = delta;
    change2 = change2 + delta * delta;
    moves = !(delta == 0.0 && P.finite[k] != 0.0);
    if (k + 1 < p) {
      if (moves) {
        sums_ahead<true>(P, col, delta, k + 1, A);
      } else if (k + 1 >= A.first + A.count) {
        sums_ahead<false>(P, nullptr, 0.0, k + 1, A);
      }
      // otherwise the sums of column k + 1 were formed at these very
      // residuals: no coefficient since has moved
    }
  }

  // Weight of observation m: below 1 only when the size of its residual
  // exceeds its threshold u strictly ("L1" compares the squared residual,
  // "log" its absolute value), then u over that size; a NaN on either side
  // gives 1.
  const double *last = p > 0 ? P.x + (p - 1) * n : P.x;
  const bool update = p > 0 && moves;
  if (P.weight_rule == WEIGHT_L1) {
    return update ? weights_pass<true, true>(P, last, delta, change2, A)
                  : weights_pass<true, false>(P, last, delta, change2, A);
  }
  return update ? weights_pass<false, true>(P, last, delta, change2, A)
                : weights_pass<false, false>(P, last, delta, change2, A);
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
  tirko::require_matrix(x, "x", n, p);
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

  // The change vector's squared length is accumulated as the sweep goes;
  // the block keeps the coefficients' changes of the latest sweep, which
  // guide the look-ahead of the column sums (none before the first sweep).
  P.change = scratch(static_cast<std::ptrdiff_t>(n) + p);
  for (std::ptrdiff_t k = 0; k < p; ++k) P.change[k] = 1.0;
  P.col_scale = scratch(p);
  P.weight_threshold = scratch(n);
  P.beta_threshold = scratch(p);

  P.finite = scratch(p);
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    P.finite[k] = column_finite(xp + k * static_cast<std::ptrdiff_t>(n), n) ? 1.0 : 0.0;
  }

  // Sums of the first column at the starting state; every sweep leaves them
  // for the state it ends in.
  Ahead ahead;
  ahead.first = 0;
  ahead.count = 0;
  if (p > 0) sums_ahead<false>(P, nullptr, 0.0, 0, ahead);
  for (int j = 0; j < nw; ++j) {
    weight_thresholds(P, lw[j], wi);
    for (int i = 0; i < nb; ++i) {
      const std::ptrdiff_t g = j + static_cast<std::ptrdiff_t>(i) * nw;
      for (std::ptrdiff_t k = 0; k < p; ++k) {
        P.beta_threshold[k] = lb[i] / std::fabs(bi[k]);
      }
      if (flag && p > 0) P.beta_threshold[0] = 0.0;

      // A point at which no sweep runs reports the state it started from.
      double count = 0.0;
      while (maxv > count) {
        count = count + 1.0;
        if (tolv > sweep(P, ahead)) break;
      }
      scp[g] = count;
      for (std::ptrdiff_t k = 0; k < p; ++k) P.beta_grid[g + k * G] = P.beta[k];
      for (std::ptrdiff_t m = 0; m < n; ++m) P.weight_grid[g + m * G] = P.weight[m];

      const ColumnSums losses = loss_sums(P);
      rssp[g] = losses.scale;
      wlp[g] = losses.work;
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
