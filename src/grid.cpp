// Robust penalized regression over a two-dimensional grid of penalty levels.
//
// Every observation m carries a weight w[m] in [0, 1] estimated together with
// the coefficients.  At each grid point the solver runs sweeps of weighted
// coordinate descent: every coefficient in turn (soft threshold or ridge
// shrinkage with adaptive thresholds), then every weight from its residual.
// The walk visits the weight levels in the outer loop and the coefficient
// levels in the inner loop, and each point starts from the state that the
// point visited before it left (warm starts).
#include "solver.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

using namespace tirko::solver;

// ---------------------------------------------------------------------------
// The whole grid in one call

struct GridCall {
  GridArgs a;
  const double *beta_start, *weight_start;
  Problem P;
};

SEXP grid_body(void *data) {
  GridCall &c = *static_cast<GridCall *>(data);
  const GridArgs &a = c.a;
  Problem &P = c.P;
  const std::ptrdiff_t G = P.G;

  // The five result vectors, each protected at once.  These five stay
  // protected to the end: CleanupG releases them, together with the
  // protection of the list it packs them into.
  SEXP beta_grid_sexp =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(G, P.p)));
  SEXP weight_grid_sexp =
      PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(P.n, G)));
  SEXP rss_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP weighted_loss_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  SEXP sweep_count_sexp = PROTECT(Rf_allocVector(REALSXP, G));
  P.beta_grid = REAL(beta_grid_sexp);
  P.weight_grid = REAL(weight_grid_sexp);
  double *rss = REAL(rss_sexp);
  double *weighted_loss = REAL(weighted_loss_sexp);
  double *sweep_count = REAL(sweep_count_sexp);

  take_scratch(P);
  for (std::ptrdiff_t k = 0; k < P.p; ++k) P.beta[k] = c.beta_start ? c.beta_start[k] : 0.0;
  for (std::ptrdiff_t m = 0; m < P.n; ++m) P.weight[m] = c.weight_start ? c.weight_start[m] : 1.0;
  for (std::ptrdiff_t g = 0; g < G; ++g) {
    rss[g] = 0.0;
    weighted_loss[g] = 0.0;
    sweep_count[g] = 0.0;
  }
  if (c.beta_start) {
    initial_residuals(P);
  } else {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.y[m];
  }
  column_flags(P);
  if (screen_allowed(P, a.lambda_weight, a.nw)) P.screen.defer = kScreenAfter;

  Ahead ahead;
  prepare_sweeps(P, ahead);
  const double unlimited = HUGE_VAL;
  for (int j = 0; j < a.nw; ++j) {
    weight_thresholds(P, a.lambda_weight[j], a.weight_init);
    for (int i = 0; i < a.nb; ++i) {
      const std::ptrdiff_t g = j + static_cast<std::ptrdiff_t>(i) * a.nw;
      beta_thresholds(P, a.lambda_beta[i], a.beta_init, a.intercept_flag);
      // A point at which no sweep runs reports the state it started from.
      double count = 0.0, budget = unlimited;
      run_point(P, ahead, a.tolerance, a.limit, &count, &budget);
      record_point(P, g, G, count, P.beta_grid, P.weight_grid, rss,
                   weighted_loss, sweep_count);
    }
  }

  // CleanupG frees the seven blocks it is given; they are cleared here
  // first, so that nothing is freed twice if its list cannot be allocated.
  free_block(&P.finite);
  free_block(&P.screen.cache);
  double *blocks[7] = {P.resid, P.beta, P.weight, P.change, P.col_scale,
                       P.weight_threshold, P.beta_threshold};
  P.resid = P.beta = P.weight = P.change = P.col_scale = P.weight_threshold =
      P.beta_threshold = nullptr;
  return CleanupG(blocks[0], blocks[1], blocks[2], blocks[3], blocks[4],
                  blocks[5], blocks[6], beta_grid_sexp, weight_grid_sexp,
                  rss_sexp, weighted_loss_sexp, sweep_count_sexp);
}

// ---------------------------------------------------------------------------
// One weight level in bounded pieces
//
// The state of a walk is a list (beta, weight, resid, point, sweeps[,
// screen]): the working state, the 0-based coefficient level of the point
// being walked, the sweeps already run there and, optionally, what the
// screening knows of that state (its cache block; without it, or NULL, the
// call starts the screening afresh).  A call resumes exactly where the last
// one stopped, so a grid walked piece by piece is the grid of one call, to
// the bit: each sweep depends only on the coefficients, weights and
// residuals it starts from (the first column's sums are formed again from
// them, by the same chains).  A NULL state starts from zero coefficients,
// unit weights and residuals equal to y; a NULL resid from y - x beta.

struct WalkCall {
  GridArgs a;
  SEXP state_sexp;
  double budget, max_points;
  bool screen;
  Problem P;
};

const double *state_vector(SEXP state, int at, const char *name, R_xlen_t need) {
  SEXP v = VECTOR_ELT(state, at);
  if (at == 2 && Rf_isNull(v)) return nullptr;
  const double *out = tirko::real_arg(v, name);
  tirko::require_length(v, name, need);
  return out;
}

SEXP walk_body(void *data) {
  WalkCall &c = *static_cast<WalkCall *>(data);
  const GridArgs &a = c.a;
  Problem &P = c.P;

  const double *beta0 = nullptr, *weight0 = nullptr, *resid0 = nullptr,
               *cache0 = nullptr;
  double point = 0.0, sweeps = 0.0;
  if (!Rf_isNull(c.state_sexp)) {
    beta0 = state_vector(c.state_sexp, 0, "state$beta", P.p);
    weight0 = state_vector(c.state_sexp, 1, "state$weight", P.n);
    resid0 = state_vector(c.state_sexp, 2, "state$resid", P.n);
    point = state_vector(c.state_sexp, 3, "state$point", 1)[0];
    sweeps = state_vector(c.state_sexp, 4, "state$sweeps", 1)[0];
    // the cache describes the residuals it came with: none without them
    if (Rf_xlength(c.state_sexp) > 5 && !Rf_isNull(VECTOR_ELT(c.state_sexp, 5))) {
      cache0 = state_vector(c.state_sexp, 5, "state$screen", 3 * P.p + 3);
      if (!resid0) cache0 = nullptr;
    }
  }
  if (!(point >= 0.0 && point <= a.nb && point == std::floor(point))) {
    Rf_error("state$point must be a whole number from 0 to %d", a.nb);
  }
  if (!(sweeps >= 0.0 && sweeps < 9007199254740992.0)) {
    Rf_error("state$sweeps must be a non-negative count");
  }
  const int first = static_cast<int>(point);
  // With a sweep limit of at least 1, every point the call finishes takes
  // at least one sweep of its budget (a point resumed here has run fewer
  // sweeps than the limit), so it finishes at most budget points.
  double reach = static_cast<double>(a.nb - first);
  if (c.max_points < reach) reach = c.max_points;
  if (a.limit >= 1.0 && std::floor(c.budget) < reach) reach = std::floor(c.budget);
  const std::ptrdiff_t K = static_cast<std::ptrdiff_t>(reach);

  // Results of up to K points, point t of the call in cell t (stride K), as
  // in the grid's own results.
  SEXP beta_sexp = PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(K, P.p)));
  SEXP weight_sexp = PROTECT(Rf_allocVector(REALSXP, tirko::checked_product(P.n, K)));
  SEXP rss_sexp = PROTECT(Rf_allocVector(REALSXP, K));
  SEXP loss_sexp = PROTECT(Rf_allocVector(REALSXP, K));
  SEXP count_sexp = PROTECT(Rf_allocVector(REALSXP, K));
  SEXP next_beta = PROTECT(Rf_allocVector(REALSXP, P.p));
  SEXP next_weight = PROTECT(Rf_allocVector(REALSXP, P.n));
  SEXP next_resid = PROTECT(Rf_allocVector(REALSXP, P.n));
  SEXP next_point = PROTECT(Rf_allocVector(REALSXP, 1));
  SEXP next_sweeps = PROTECT(Rf_allocVector(REALSXP, 1));
  SEXP done_sexp = PROTECT(Rf_allocVector(REALSXP, 1));
  SEXP counts_sexp = PROTECT(Rf_allocVector(REALSXP, 2));
  SEXP state = PROTECT(Rf_allocVector(VECSXP, 6));
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 8));
  double *rss = REAL(rss_sexp), *loss = REAL(loss_sexp), *counts = REAL(count_sexp);
  for (std::ptrdiff_t t = 0; t < K; ++t) rss[t] = loss[t] = counts[t] = 0.0;

  take_walk_scratch(P, REAL(next_weight), REAL(next_resid));
  for (std::ptrdiff_t k = 0; k < P.p; ++k) P.beta[k] = beta0 ? beta0[k] : 0.0;
  for (std::ptrdiff_t m = 0; m < P.n; ++m) P.weight[m] = weight0 ? weight0[m] : 1.0;
  if (resid0) {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = resid0[m];
  } else if (beta0) {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = 0.0;
    initial_residuals(P);
  } else {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.y[m];
  }
  // A screening cache comes only from a call on this design that screened,
  // which it did only with every column finite: the pass over x that
  // flags the columns is then not repeated.
  if (c.screen && cache0) {
    for (std::ptrdiff_t k = 0; k < P.p; ++k) P.finite[k] = 1.0;
  } else {
    column_flags(P);
  }
  if (a.nw > 0) weight_thresholds(P, a.lambda_weight[0], a.weight_init);
  if (c.screen && screen_allowed(P, a.lambda_weight, a.nw)) start_screen(P, cache0);

  Ahead ahead;
  prepare_sweeps(P, ahead);
  double budget = c.budget;
  std::ptrdiff_t done = 0;
  int i = first;
  while (a.nw > 0 && done < K) {
    beta_thresholds(P, a.lambda_beta[i], a.beta_init, a.intercept_flag);
    if (!run_point(P, ahead, a.tolerance, a.limit, &sweeps, &budget)) break;
    record_point(P, done, K, sweeps, REAL(beta_sexp), REAL(weight_sexp), rss,
                 loss, counts);
    ++done;
    ++i;
    sweeps = 0.0;
    if (!(budget >= 1.0)) break;
  }
  if (a.nw == 0) i = a.nb;

  std::memcpy(REAL(next_beta), P.beta, sizeof(double) * P.p);
  REAL(next_point)[0] = static_cast<double>(i);
  REAL(next_sweeps)[0] = sweeps;
  REAL(done_sexp)[0] = static_cast<double>(done);
  REAL(counts_sexp)[0] = P.screen.visits;
  REAL(counts_sexp)[1] = P.screen.skipped;
  SEXP cache_sexp = R_NilValue;
  if (P.screen.on) {
    // allocated last: an error here frees the scratch blocks on the unwind
    const std::ptrdiff_t p = P.p;
    cache_sexp = Rf_allocVector(REALSXP, 3 * p + 3);
    P.screen.cache[3 * p] = P.screen.drift;
    P.screen.cache[3 * p + 1] = P.screen.size;
    P.screen.cache[3 * p + 2] = P.screen.rsize;
    std::memcpy(REAL(cache_sexp), P.screen.cache, sizeof(double) * (3 * p + 3));
  }
  SET_VECTOR_ELT(state, 5, cache_sexp);
  free_scratch(P);

  const SEXP state_items[] = {next_beta, next_weight, next_resid, next_point, next_sweeps};
  for (int e = 0; e < 5; ++e) SET_VECTOR_ELT(state, e, state_items[e]);
  const SEXP result_items[] = {beta_sexp, weight_sexp, loss_sexp, rss_sexp,
                               count_sexp, done_sexp, state, counts_sexp};
  for (int e = 0; e < 8; ++e) SET_VECTOR_ELT(result, e, result_items[e]);
  UNPROTECT(14);
  return result;
}

}  // namespace

namespace {

// The whole grid in one call; with `poll`, the sweeps' work is counted there
// and a pending interrupt is served (R leaves by a long jump, which the
// unwind protection of with_scratch turns into freeing the scratch blocks).
SEXP grid_call(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp, SEXP weight_penalty_sexp,
               SEXP lambda_beta_sexp, SEXP lambda_weight_sexp, SEXP beta_init_sexp,
               SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
               SEXP intercept_sexp, SEXP beta_start_sexp, SEXP weight_start_sexp,
               double *poll) {
  GridCall c;
  std::memset(&c, 0, sizeof c);
  fetch_front(c.a, x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
              lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp, weight_init_sexp);
  c.beta_start = Rf_isNull(beta_start_sexp) ? NULL : tirko::real_arg(beta_start_sexp, "beta_start");
  c.weight_start =
      Rf_isNull(weight_start_sexp) ? NULL : tirko::real_arg(weight_start_sexp, "weight_start");
  fetch_back(c.a, tol_sexp, max_iter_sexp, intercept_sexp);
  if (c.beta_start) tirko::require_length(beta_start_sexp, "beta_start", c.a.p);
  if (c.weight_start) tirko::require_length(weight_start_sexp, "weight_start", c.a.n);
  problem_of(c.a, static_cast<std::ptrdiff_t>(c.a.nw) * c.a.nb, c.P);
  c.P.poll = poll;
  return with_scratch(grid_body, &c, c.P);
}

}  // namespace

extern "C" attribute_visible SEXP TIRKO_GRID(
    SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp, SEXP weight_penalty_sexp,
    SEXP lambda_beta_sexp, SEXP lambda_weight_sexp, SEXP beta_init_sexp,
    SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
    SEXP intercept_sexp, SEXP beta_start_sexp, SEXP weight_start_sexp) {
  return grid_call(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                   lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                   max_iter_sexp, intercept_sexp, beta_start_sexp, weight_start_sexp, nullptr);
}

SEXP tirko::start_grid(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                       SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                       SEXP lambda_weight_sexp, SEXP beta_init_sexp, SEXP weight_init_sexp,
                       SEXP tol_sexp, SEXP max_iter_sexp, SEXP intercept_sexp,
                       SEXP beta_start_sexp, SEXP weight_start_sexp, double *work) {
  return grid_call(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                   lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                   max_iter_sexp, intercept_sexp, beta_start_sexp, weight_start_sexp, work);
}

// The grid of TIRKO_GRID for the start's lasso fits (start_grid() in
// R/start.R), which an interrupt or a time limit stops: the start's
// tolerances may be 0 and its sweep limits 2^31 - 1.
SEXP TIRKO_START_GRID(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                      SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                      SEXP lambda_weight_sexp, SEXP beta_init_sexp, SEXP weight_init_sexp,
                      SEXP tol_sexp, SEXP max_iter_sexp, SEXP intercept_sexp,
                      SEXP beta_start_sexp, SEXP weight_start_sexp) {
  double work = 0.0;
  return tirko::start_grid(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
                           lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp,
                           weight_init_sexp, tol_sexp, max_iter_sexp, intercept_sexp,
                           beta_start_sexp, weight_start_sexp, &work);
}

namespace {

// TIRKO_WALK, and with alpha_sexp (not NULL) the elastic net's walk.
SEXP walk_call(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
               SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
               SEXP lambda_weight_sexp, SEXP beta_init_sexp,
               SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
               SEXP intercept_sexp, SEXP state_sexp, SEXP limits_sexp,
               SEXP alpha_sexp) {
  WalkCall c;
  std::memset(&c, 0, sizeof c);
  if (TYPEOF(x_sexp) == VECSXP) {
    if (Rf_xlength(x_sexp) != 9) Rf_error("x must be a matrix or a formed design (a list of 9)");
    c.a.formed_sexp = x_sexp;
  }
  fetch_front(c.a, x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
              lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp, weight_init_sexp);
  if (!Rf_isNull(state_sexp) && TYPEOF(state_sexp) != VECSXP) {
    Rf_error("state must be NULL or a list of 5 or 6 elements, not %s",
             Rf_type2char(TYPEOF(state_sexp)));
  }
  if (!Rf_isNull(state_sexp) && Rf_xlength(state_sexp) != 5 && Rf_xlength(state_sexp) != 6) {
    Rf_error("state must be NULL or a list of 5 or 6 elements, not a list of %.0f",
             (double)Rf_xlength(state_sexp));
  }
  c.state_sexp = state_sexp;
  const double *limits = tirko::real_arg(limits_sexp, "limits");
  fetch_back(c.a, tol_sexp, max_iter_sexp, intercept_sexp);
  tirko::require_length(limits_sexp, "limits", 2);
  c.budget = limits[0];
  c.max_points = limits[1];
  c.screen = Rf_xlength(limits_sexp) < 3 || limits[2] != 0.0;
  if (!(c.budget >= 1.0)) Rf_error("limits[1] (sweeps) must be at least 1");
  if (!(c.max_points >= 1.0)) Rf_error("limits[2] (points) must be at least 1");
  if (c.a.nw > 1) Rf_error("lambda_weight must hold at most one level, not %d", c.a.nw);
  double alpha = 1.0;
  if (alpha_sexp) {
    const double *a = tirko::real_arg(alpha_sexp, "alpha");
    tirko::require_length(alpha_sexp, "alpha", 1);
    alpha = a[0];
    if (!(alpha >= 0.0 && alpha <= 1.0)) Rf_error("alpha must lie in [0, 1]");
    if (std::strcmp(c.a.beta_penalty, "L1") != 0) {
      Rf_error("the elastic net mixes the L1 rule with a ridge: beta_penalty must be \"L1\"");
    }
  }
  problem_of(c.a, 0, c.P);
  c.P.enet = alpha_sexp != nullptr;
  c.P.alpha = alpha;
  if (c.a.formed_sexp) fetch_formed(c.a.formed_sexp, c.a.n, c.a.p, c.P.formed);
  return with_scratch(walk_body, &c, c.P);
}

}  // namespace

// Walks coefficient levels state$point, state$point + 1, ... of the single
// weight level lambda_weight[0], from the state a previous call left, until
// max_points points are finished, the level ends, or budget sweeps have run
// (at least one point or one sweep per call); limits = (sweeps, points) or
// (sweeps, points, screen), screen 0 turning the screening off.  Returns the
// unnamed list (beta, weight, weighted_loss, rss, sweep_count, done, state,
// counts): the first five hold the results of the done finished points in
// the layout of the grid's results with as many cells as the call could
// have finished (cells past done hold nothing defined), state is where the
// next call resumes (its sixth element the screening's cache, or NULL), and
// counts = (coefficient steps, steps skipped by the screening).  Registered
// for .Call, not exported.
SEXP TIRKO_WALK(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                SEXP lambda_weight_sexp, SEXP beta_init_sexp,
                SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp, SEXP state_sexp, SEXP limits_sexp) {
  return walk_call(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                   lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                   max_iter_sexp, intercept_sexp, state_sexp, limits_sexp, nullptr);
}

// The walk of TIRKO_WALK under the elastic net of mixing alpha in [0, 1]
// (see "The elastic net"): the same arguments and results, and alpha last.
// beta_penalty must be "L1".  Registered for .Call, not exported.
SEXP TIRKO_WALK_ENET(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                     SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                     SEXP lambda_weight_sexp, SEXP beta_init_sexp,
                     SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
                     SEXP intercept_sexp, SEXP state_sexp, SEXP limits_sexp,
                     SEXP alpha_sexp) {
  return walk_call(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                   lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                   max_iter_sexp, intercept_sexp, state_sexp, limits_sexp, alpha_sexp);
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

