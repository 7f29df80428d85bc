// The .Call routines of the grid solver: TIRKO_GRID (the whole grid in one
// call), TIRKO_START_GRID (the same, serving interrupts, for the start's
// lasso fits), and the resumable walk of one weight level, TIRKO_WALK and
// TIRKO_WALK_ENET (the elastic net's).  Each fetches and checks its
// arguments (fetch.cpp), takes its scratch from R_alloc, protects the
// vectors it allocates and releases them itself, and hands plain arrays to
// the solver (solve.cpp), which touches no R object.
#include "solver.h"

#include <cmath>
#include <cstring>

using namespace tirko::solver;

namespace {

// The whole grid in one call; with `poll`, the sweeps' work is counted there
// and a pending interrupt is served (R leaves by a long jump: the call holds
// nothing but R's own memory).
SEXP grid_entry(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp, SEXP weight_penalty_sexp,
                SEXP lambda_beta_sexp, SEXP lambda_weight_sexp, SEXP beta_init_sexp,
                SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp, SEXP beta_start_sexp, SEXP weight_start_sexp,
                double *poll) {
  GridArgs a;
  std::memset(&a, 0, sizeof a);
  fetch_front(a, x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
              lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp, weight_init_sexp);
  const double *beta_start =
      Rf_isNull(beta_start_sexp) ? NULL : tirko::real_arg(beta_start_sexp, "beta_start");
  const double *weight_start =
      Rf_isNull(weight_start_sexp) ? NULL : tirko::real_arg(weight_start_sexp, "weight_start");
  fetch_back(a, tol_sexp, max_iter_sexp, intercept_sexp);
  const GridInput &in = a.in;
  if (beta_start) tirko::require_length(beta_start_sexp, "beta_start", in.p);
  if (weight_start) tirko::require_length(weight_start_sexp, "weight_start", in.n);
  a.opt.poll = poll;

  // The result list and its five vectors, each protected at once.
  const std::ptrdiff_t G = static_cast<std::ptrdiff_t>(in.nw) * in.nb;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 5));
  const R_xlen_t lengths[5] = {tirko::checked_product(G, in.p),
                               tirko::checked_product(in.n, G), G, G, G};
  double *cells[5];
  for (int e = 0; e < 5; ++e) {
    SET_VECTOR_ELT(result, e, Rf_allocVector(REALSXP, lengths[e]));
    cells[e] = REAL(VECTOR_ELT(result, e));
  }
  const GridResults out = {cells[0], cells[1], cells[2], cells[3], cells[4]};
  Problem P;
  std::memset(&P, 0, sizeof P);
  problem_of(in, a.opt, P);
  take_scratch(P, true);
  // The start's fits (TIRKO_START_GRID) whose weights stay 1 run the
  // unit-weight sweep, in lane order; TIRKO_GRID's keep the strict chains.
  P.unit = poll != nullptr && unit_weights(in, weight_start);
  solve_grid(P, in, a.opt, beta_start, weight_start, out);
  UNPROTECT(1);
  return result;
}

}  // namespace

extern "C" attribute_visible SEXP TIRKO_GRID(
    SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp, SEXP weight_penalty_sexp,
    SEXP lambda_beta_sexp, SEXP lambda_weight_sexp, SEXP beta_init_sexp,
    SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
    SEXP intercept_sexp, SEXP beta_start_sexp, SEXP weight_start_sexp) {
  return grid_entry(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                    lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                    max_iter_sexp, intercept_sexp, beta_start_sexp, weight_start_sexp, nullptr);
}

// The grid of TIRKO_GRID for the start's lasso fits in R (start_grid() in
// R/start.R), which an interrupt or a time limit stops: the start's
// tolerances may be 0 and its sweep limits 2^31 - 1.  Where every weight
// stays 1 (unit_weights()) its sums run in lane order, the start's own
// arithmetic (sweep.h), as the concentration steps' fits do.
SEXP TIRKO_START_GRID(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                      SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                      SEXP lambda_weight_sexp, SEXP beta_init_sexp, SEXP weight_init_sexp,
                      SEXP tol_sexp, SEXP max_iter_sexp, SEXP intercept_sexp,
                      SEXP beta_start_sexp, SEXP weight_start_sexp) {
  double work = 0.0;
  return grid_entry(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp, lambda_beta_sexp,
                    lambda_weight_sexp, beta_init_sexp, weight_init_sexp, tol_sexp,
                    max_iter_sexp, intercept_sexp, beta_start_sexp, weight_start_sexp, &work);
}

namespace {

// The list state of a walk, (beta, weight, resid, point, sweeps[, skip]),
// checked and read into from: element `at` must hold `need` doubles (a NULL
// resid or skip is allowed, and the skip's cache only with a resid).
const double *state_vector(SEXP state, int at, const char *name, R_xlen_t need) {
  SEXP v = VECTOR_ELT(state, at);
  if (at == 2 && Rf_isNull(v)) return nullptr;
  const double *out = tirko::real_arg(v, name);
  tirko::require_length(v, name, need);
  return out;
}

void fetch_state(SEXP state, const GridInput &in, WalkStart &from) {
  double point = 0.0, sweeps = 0.0;
  std::memset(&from, 0, sizeof from);
  if (!Rf_isNull(state)) {
    from.beta = state_vector(state, 0, "state$beta", in.p);
    from.weight = state_vector(state, 1, "state$weight", in.n);
    from.resid = state_vector(state, 2, "state$resid", in.n);
    point = state_vector(state, 3, "state$point", 1)[0];
    sweeps = state_vector(state, 4, "state$sweeps", 1)[0];
    // the cache describes the residuals it came with: none without them
    if (Rf_xlength(state) > 5 && !Rf_isNull(VECTOR_ELT(state, 5))) {
      from.cache = state_vector(state, 5, "state$skip", 3 * in.p + 3);
      if (!from.resid) from.cache = nullptr;
    }
  }
  if (!(point >= 0.0 && point <= in.nb && point == std::floor(point))) {
    Rf_error("state$point must be a whole number from 0 to %d", in.nb);
  }
  if (!(sweeps >= 0.0 && sweeps < 9007199254740992.0)) {
    Rf_error("state$sweeps must be a non-negative count");
  }
  from.point = static_cast<int>(point);
  from.sweeps = sweeps;
}

// The limits (sweeps, points[, skip]) of a walk call; its points are the
// cap the caller gives (walk_reach() turns them into the cells of the call).
void fetch_limits(SEXP limits_sexp, WalkLimits &lim, double *max_points) {
  const double *limits = tirko::real_arg(limits_sexp, "limits");
  tirko::require_length(limits_sexp, "limits", 2);
  lim.budget = limits[0];
  *max_points = limits[1];
  lim.skip = Rf_xlength(limits_sexp) < 3 || limits[2] != 0.0;
  if (!(lim.budget >= 1.0)) Rf_error("limits[1] (sweeps) must be at least 1");
  if (!(*max_points >= 1.0)) Rf_error("limits[2] (points) must be at least 1");
}

// The points a walk call from point `first` can finish.  With a sweep limit
// of at least 1, every point the call finishes takes at least one sweep of
// its budget (a point resumed here has run fewer sweeps than the limit), so
// it finishes at most budget points.
std::ptrdiff_t walk_reach(const GridInput &in, const GridOptions &o, int first,
                          double budget, double max_points) {
  double reach = static_cast<double>(in.nb - first);
  if (max_points < reach) reach = max_points;
  if (o.limit >= 1.0 && std::floor(budget) < reach) reach = std::floor(budget);
  return static_cast<std::ptrdiff_t>(reach);
}

// The unnamed list (beta, weight, weighted_loss, rss, sweep_count, done,
// state, counts) of a walk call on P, its result vectors allocated here;
// the state's weights and residuals are the blocks P works on.
SEXP walk_run(Problem &P, const GridInput &in, const GridOptions &o, const WalkStart &from,
              const WalkLimits &lim) {
  const std::ptrdiff_t K = lim.points;
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 8));
  SEXP state = Rf_allocVector(VECSXP, 6);
  SET_VECTOR_ELT(result, 6, state);
  // cells of the points (0 to 4), done (5) and counts (7); the state's
  // beta, weight, resid, point and sweeps
  const R_xlen_t lengths[8] = {tirko::checked_product(K, P.p), tirko::checked_product(P.n, K),
                               K, K, K, 1, 0, 2};
  const R_xlen_t state_lengths[5] = {P.p, P.n, P.n, 1, 1};
  double *cells[8], *next[5];
  for (int e = 0; e < 8; ++e) {
    if (e == 6) continue;
    SET_VECTOR_ELT(result, e, Rf_allocVector(REALSXP, lengths[e]));
    cells[e] = REAL(VECTOR_ELT(result, e));
  }
  for (int e = 0; e < 5; ++e) {
    SET_VECTOR_ELT(state, e, Rf_allocVector(REALSXP, state_lengths[e]));
    next[e] = REAL(VECTOR_ELT(state, e));
  }
  P.weight = next[1];
  P.resid = next[2];
  take_scratch(P, false);
  if (P.formed.on) formed_reset(P.formed, P.p);
  const GridResults out = {cells[0], cells[1], cells[2], cells[3], cells[4]};
  const WalkEnd end = solve_walk(P, in, o, from, lim, out);

  std::memcpy(next[0], P.beta, sizeof(double) * P.p);
  next[3][0] = static_cast<double>(end.point);
  next[4][0] = end.sweeps;
  cells[5][0] = static_cast<double>(end.done);
  cells[7][0] = P.skip.visits;
  cells[7][1] = P.skip.skipped;
  if (P.skip.on) {
    const R_xlen_t len = 3 * P.p + 3;
    SET_VECTOR_ELT(state, 5, Rf_allocVector(REALSXP, len));
    std::memcpy(REAL(VECTOR_ELT(state, 5)), P.skip.cache, sizeof(double) * len);
  }
  UNPROTECT(1);
  return result;
}

}  // namespace

// The walk of TIRKO_WALK under the elastic net of mixing alpha in [0, 1]
// (see "The elastic net" in solve.cpp): the same arguments and results, and
// alpha last; beta_penalty must be "L1".  TIRKO_WALK is this routine with
// alpha_sexp NULL, the plain rules.  Registered for .Call, not exported.
SEXP TIRKO_WALK_ENET(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                     SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                     SEXP lambda_weight_sexp, SEXP beta_init_sexp,
                     SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
                     SEXP intercept_sexp, SEXP state_sexp, SEXP limits_sexp,
                     SEXP alpha_sexp) {
  GridArgs a;
  std::memset(&a, 0, sizeof a);
  if (TYPEOF(x_sexp) == VECSXP) {
    if (Rf_xlength(x_sexp) != 9) Rf_error("x must be a matrix or a formed design (a list of 9)");
    a.formed_sexp = x_sexp;
  }
  fetch_front(a, x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
              lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp, weight_init_sexp);
  if (!Rf_isNull(state_sexp) && TYPEOF(state_sexp) != VECSXP) {
    Rf_error("state must be NULL or a list of 5 or 6 elements, not %s",
             Rf_type2char(TYPEOF(state_sexp)));
  }
  if (!Rf_isNull(state_sexp) && Rf_xlength(state_sexp) != 5 && Rf_xlength(state_sexp) != 6) {
    Rf_error("state must be NULL or a list of 5 or 6 elements, not a list of %.0f",
             (double)Rf_xlength(state_sexp));
  }
  tirko::real_arg(limits_sexp, "limits");
  fetch_back(a, tol_sexp, max_iter_sexp, intercept_sexp);
  const GridInput &in = a.in;
  WalkLimits lim;
  double max_points;
  fetch_limits(limits_sexp, lim, &max_points);
  if (in.nw > 1) Rf_error("lambda_weight must hold at most one level, not %d", in.nw);
  a.opt.alpha = 1.0;
  if (alpha_sexp) {
    const double *alpha = tirko::real_arg(alpha_sexp, "alpha");
    tirko::require_length(alpha_sexp, "alpha", 1);
    a.opt.alpha = alpha[0];
    if (!(a.opt.alpha >= 0.0 && a.opt.alpha <= 1.0)) Rf_error("alpha must lie in [0, 1]");
    if (a.opt.beta_rule != BETA_L1) {
      Rf_error("the elastic net mixes the L1 rule with a ridge: beta_penalty must be \"L1\"");
    }
  }
  a.opt.enet = alpha_sexp != nullptr;
  Problem P;
  std::memset(&P, 0, sizeof P);
  problem_of(in, a.opt, P);
  if (a.formed_sexp) fetch_formed(a.formed_sexp, in.n, in.p, P.formed);
  WalkStart from;
  fetch_state(state_sexp, in, from);
  lim.points = walk_reach(in, a.opt, from.point, lim.budget, max_points);
  return walk_run(P, in, a.opt, from, lim);
}

// Walks coefficient levels state$point, state$point + 1, ... of the single
// weight level lambda_weight[0], from the state a previous call left, until
// max_points points are finished, the level ends, or budget sweeps have run
// (at least one point or one sweep per call); limits = (sweeps, points) or
// (sweeps, points, skip), skip 0 turning the skipping off.  Returns the
// unnamed list (beta, weight, weighted_loss, rss, sweep_count, done, state,
// counts): the first five hold the results of the done finished points in
// the layout of the grid's results with as many cells as the call could
// have finished (cells past done hold nothing defined), state is where the
// next call resumes (its sixth element the skipping's cache, or NULL), and
// counts = (coefficient steps, steps skipped).  Registered
// for .Call, not exported.
SEXP TIRKO_WALK(SEXP x_sexp, SEXP y_sexp, SEXP beta_penalty_sexp,
                SEXP weight_penalty_sexp, SEXP lambda_beta_sexp,
                SEXP lambda_weight_sexp, SEXP beta_init_sexp,
                SEXP weight_init_sexp, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp, SEXP state_sexp, SEXP limits_sexp) {
  return TIRKO_WALK_ENET(x_sexp, y_sexp, beta_penalty_sexp, weight_penalty_sexp,
                         lambda_beta_sexp, lambda_weight_sexp, beta_init_sexp,
                         weight_init_sexp, tol_sexp, max_iter_sexp, intercept_sexp,
                         state_sexp, limits_sexp, nullptr);
}

// The weights below 1 of the first `done` points of a walk call's block of
// weights (K points by n rows, point fastest: the layout of the call's
// weight result, and of a kept grid's G x n weights), in one pass over the
// block: a double vector of done counts, NA for a point with a NaN weight
// (as R's sum of `w < 1` over its weights).  Registered for .Call, not
// exported.
SEXP TIRKO_WALK_BELOW(SEXP block_sexp, SEXP K_sexp, SEXP done_sexp) {
  const double *block = tirko::real_arg(block_sexp, "block");
  const double *K_p = tirko::real_arg(K_sexp, "K");
  const double *done_p = tirko::real_arg(done_sexp, "done");
  tirko::require_single(K_sexp, "K");
  tirko::require_single(done_sexp, "done");
  const double K_d = K_p[0], done_d = done_p[0];
  if (!(K_d >= 0.0 && K_d <= 2147483647.0 && K_d == std::floor(K_d))) {
    Rf_error("K must be a whole number of at least 0");
  }
  if (!(done_d >= 0.0 && done_d <= K_d && done_d == std::floor(done_d))) {
    Rf_error("done must be a whole number from 0 to K");
  }
  const std::ptrdiff_t K = static_cast<std::ptrdiff_t>(K_d);
  const std::ptrdiff_t done = static_cast<std::ptrdiff_t>(done_d);
  const R_xlen_t len = Rf_xlength(block_sexp);
  if (K == 0 ? len != 0 : len % K != 0) Rf_error("block must hold K points of equal length");
  const std::ptrdiff_t n = K == 0 ? 0 : static_cast<std::ptrdiff_t>(len / K);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, done));
  double *count = REAL(out);
  // counts of weights below 1 and of NaN weights, per point
  std::ptrdiff_t *below = reinterpret_cast<std::ptrdiff_t *>(
      R_alloc(static_cast<size_t>(2 * done + 1), sizeof(std::ptrdiff_t)));
  std::ptrdiff_t *nan = below + done;
  for (std::ptrdiff_t t = 0; t < 2 * done; ++t) below[t] = 0;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const double *row = block + i * K;
    for (std::ptrdiff_t t = 0; t < done; ++t) {
      below[t] += row[t] < 1.0;
      nan[t] += std::isnan(row[t]);
    }
  }
  for (std::ptrdiff_t t = 0; t < done; ++t) {
    count[t] = nan[t] ? NA_REAL : static_cast<double>(below[t]);
  }
  UNPROTECT(1);
  return out;
}
