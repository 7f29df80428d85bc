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

#include "sweep.h"

#include <cmath>
#include <cstring>

namespace {

using tirko::sweep::ColumnSums;
using tirko::sweep::LossSums;
using tirko::sweep::WeightRule;
using tirko::sweep::WEIGHT_L1;
using tirko::sweep::WEIGHT_LOG;

enum BetaRule { BETA_L1, BETA_RIDGE };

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
  double *finite;  // per column: 1 when it holds no Inf or NaN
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

// Whether a coefficient change leaves every residual as it was: a change of
// zero in a finite column.  r - (0 * x) is r for a finite x, up to the sign
// of a zero residual, and no result depends on that sign (every sum starts
// from +0, and the weights and losses use |r| or r^2).  In a column holding
// an Inf or NaN, 0 * x is NaN, so even a zero change spreads it.
inline bool leaves_residuals(double change, double column_finite) {
  return change == 0.0 && column_finite != 0.0;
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
// them left the residuals unchanged in the previous sweep: such a
// coefficient (typically one held at zero by its threshold) seldom moves,
// and while none moves the residuals stay as they are and the sums stay
// valid.
// Sums that a moving coefficient makes stale are never used (see sweep()).
template <bool Update>
void sums_ahead(const Problem &P, const double *xk, double delta,
                std::ptrdiff_t j, Ahead &A) {
  int c = 1;
  while (c < kAhead && j + c < P.p &&
         leaves_residuals(P.change[j + c - 1], P.finite[j + c - 1])) {
    ++c;
  }
  const double *xj = P.x + j * P.n;
  using tirko::sweep::column_sums;
  switch (c) {
    case 1: column_sums<1, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    case 2: column_sums<2, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    case 3: column_sums<3, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
    default: column_sums<4, Update>(xk, delta, xj, P.n, P.weight, P.resid, A.sums); break;
  }
  A.first = j;
  A.count = c;
}

// The last pass of a sweep: the residual update of the last column (when it
// moved), every weight from the residual it leaves, the weights' share of the
// squared length of the change vector, and the sums of the first column at
// the new weights and residuals, which the next sweep (at this grid point or
// the next one) starts from.  Returns the squared length of the change
// vector.
template <WeightRule Rule, bool Moves>
double finish_sweep(const Problem &P, const double *last, double delta,
                    double change2, Ahead &A) {
  const double *first = P.p > 0 ? P.x : nullptr;
  change2 = tirko::sweep::weight_pass<Rule, Moves>(
      P.n, last, delta, P.weight_threshold, P.resid, P.weight, first, change2,
      A.sums);
  A.first = 0;
  A.count = P.p > 0 ? 1 : 0;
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
// the point are written once its sweeps end.  The residual update of a
// coefficient that leaves the residuals unchanged (see leaves_residuals) is
// skipped.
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
    moves = !leaves_residuals(delta, P.finite[k]);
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

  // The last column's residual update is left to the weight pass.
  const double *last = p > 0 ? P.x + (p - 1) * n : nullptr;
  const bool update = p > 0 && moves;
  if (P.weight_rule == WEIGHT_L1) {
    return update ? finish_sweep<WEIGHT_L1, true>(P, last, delta, change2, A)
                  : finish_sweep<WEIGHT_L1, false>(P, last, delta, change2, A);
  }
  return update ? finish_sweep<WEIGHT_LOG, true>(P, last, delta, change2, A)
                : finish_sweep<WEIGHT_LOG, false>(P, last, delta, change2, A);
}

}  // namespace

extern "C" attribute_visible SEXP TIRKO_GRID(
    SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp, SEXP weight_penalty_sexp,
    SEXP lambda_beta_sexp, SEXP lambda_weight_sexp, SEXP beta_init_sexp,
    SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
    SEXP intercept_sexp, SEXP beta_start_sexp, SEXP weight_start_sexp) {
  // Fetch every argument, in this order, before computing.
  using tirko::real_arg;
  using tirko::require_length;
  const double *x = real_arg(x_sexp, "x");
  const double *y = real_arg(y_sexp, "y");
  const char *weight_penalty = tirko::penalty_name(weight_penalty_sexp, "weight_penalty");
  const char *beta_penalty = tirko::penalty_name(beta_penalty_sexp, "beta_penalty");
  const double *lambda_weight = real_arg(lambda_weight_sexp, "lambda_weight");
  const double *lambda_beta = real_arg(lambda_beta_sexp, "lambda_beta");
  const double *beta_init = real_arg(beta_init_sexp, "beta_init");
  const double *weight_init = real_arg(weight_init_sexp, "weight_init");
  const double *beta_start =
      Rf_isNull(beta_start_sexp) ? NULL : real_arg(beta_start_sexp, "beta_start");
  const double *weight_start =
      Rf_isNull(weight_start_sexp) ? NULL : real_arg(weight_start_sexp, "weight_start");
  const double *tol = real_arg(tol_sexp, "tol");
  const double *max_iter = real_arg(max_iter_sexp, "max_iter");
  const double *intercept = real_arg(intercept_sexp, "intercept");
  const int n = Rf_nrows(x_sexp);
  const int p = Rf_ncols(x_sexp);
  const int nw = Rf_length(lambda_weight_sexp);
  const int nb = Rf_length(lambda_beta_sexp);

  // Every argument must hold the entries that are read from it.
  tirko::require_matrix(x_sexp, "x", n, p);
  require_length(y_sexp, "y", n);
  require_length(weight_penalty_sexp, "weight_penalty", 1);
  require_length(beta_penalty_sexp, "beta_penalty", 1);
  require_length(beta_init_sexp, "beta_init", p);
  require_length(weight_init_sexp, "weight_init", n);
  if (beta_start) require_length(beta_start_sexp, "beta_start", p);
  if (weight_start) require_length(weight_start_sexp, "weight_start", n);
  require_length(tol_sexp, "tol", 1);
  require_length(max_iter_sexp, "max_iter", 1);
  require_length(intercept_sexp, "intercept", 1);
  tirko::require_penalty(weight_penalty, "weight_penalty", "log", "L1");
  tirko::require_penalty(beta_penalty, "beta_penalty", "L1", "RIDGE");

  const double tolerance = tol[0];
  const double sweep_limit = max_iter[0];
  const int intercept_flag = tirko::integer_flag(intercept[0]);

  Problem P;
  P.x = x;
  P.y = y;
  P.n = n;
  P.p = p;
  P.G = static_cast<std::ptrdiff_t>(nw) * nb;
  P.dn = static_cast<double>(n);
  P.beta_rule = std::strcmp(beta_penalty, "L1") == 0 ? BETA_L1 : BETA_RIDGE;
  P.weight_rule = std::strcmp(weight_penalty, "log") == 0 ? WEIGHT_LOG : WEIGHT_L1;
  const std::ptrdiff_t G = P.G;

  // The five result vectors, each protected at once.  These five stay
  // protected to the end: CleanupG releases them, together with the
  // protection of the list it packs them into.
  SEXP beta_grid_sexp =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(G, p)));
  SEXP weight_grid_sexp =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(n, G)));
  SEXP rss_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP weighted_loss_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP sweep_count_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  P.beta_grid = REAL(beta_grid_sexp);
  P.weight_grid = REAL(weight_grid_sexp);
  double *rss = REAL(rss_sexp);
  double *weighted_loss = REAL(weighted_loss_sexp);
  double *sweep_count = REAL(sweep_count_sexp);

  P.beta = scratch(p);
  P.weight = scratch(n);
  P.resid = scratch(n);
  for (std::ptrdiff_t k = 0; k < p; ++k) P.beta[k] = beta_start ? beta_start[k] : 0.0;
  for (std::ptrdiff_t m = 0; m < n; ++m) P.weight[m] = weight_start ? weight_start[m] : 1.0;
  for (std::ptrdiff_t g = 0; g < G; ++g) {
    rss[g] = 0.0;
    weighted_loss[g] = 0.0;
    sweep_count[g] = 0.0;
  }

  // resid = y - x beta, each row's sum over the columns formed in column
  // order (accumulated column by column, which keeps that order per row).
  if (beta_start) {
    const double *col = x;
    for (std::ptrdiff_t k = 0; k < p; ++k, col += n) {
      const double b = P.beta[k];
      for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = P.resid[m] + col[m] * b;
    }
    for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = y[m] - P.resid[m];
  } else {
    for (std::ptrdiff_t m = 0; m < n; ++m) P.resid[m] = y[m];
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
    P.finite[k] = tirko::sweep::all_finite(x + k * static_cast<std::ptrdiff_t>(n), n) ? 1.0 : 0.0;
  }

  // Sums of the first column at the starting state; every sweep leaves them
  // for the state it ends in.
  Ahead ahead;
  ahead.first = 0;
  ahead.count = 0;
  if (p > 0) sums_ahead<false>(P, nullptr, 0.0, 0, ahead);
  for (int j = 0; j < nw; ++j) {
    weight_thresholds(P, lambda_weight[j], weight_init);
    for (int i = 0; i < nb; ++i) {
      const std::ptrdiff_t g = j + static_cast<std::ptrdiff_t>(i) * nw;
      for (std::ptrdiff_t k = 0; k < p; ++k) {
        P.beta_threshold[k] = lambda_beta[i] / std::fabs(beta_init[k]);
      }
      if (intercept_flag && p > 0) P.beta_threshold[0] = 0.0;

      // A point at which no sweep runs reports the state it started from.
      double count = 0.0;
      while (sweep_limit > count) {
        count = count + 1.0;
        if (tolerance > sweep(P, ahead)) break;
      }
      sweep_count[g] = count;
      for (std::ptrdiff_t k = 0; k < p; ++k) P.beta_grid[g + k * G] = P.beta[k];
      for (std::ptrdiff_t m = 0; m < n; ++m) P.weight_grid[g + m * G] = P.weight[m];

      const LossSums losses = tirko::sweep::loss_sums(n, P.resid, P.weight);
      rss[g] = losses.rss;
      weighted_loss[g] = losses.weighted_loss;
    }
  }

  R_chk_free(P.finite);
  return CleanupG(P.resid, P.beta, P.weight, P.change, P.col_scale,
                  P.weight_threshold, P.beta_threshold, beta_grid_sexp,
                  weight_grid_sexp, rss_sexp, weighted_loss_sexp,
                  sweep_count_sexp);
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
