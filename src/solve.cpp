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

namespace tirko {
namespace solver {
namespace {

// Thresholds of weight level lambda from the initial weights:
//   "log": sqrt((lambda / |log w0|) * n),   "L1": (lambda / |1 - w0|) * n.
void weight_thresholds(Problem &P, double lambda, const double *weight_init) {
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

// The slot of column k in A, or -1.
inline int ahead_slot(const Ahead &A, std::ptrdiff_t k) {
  for (int c = 0; c < A.count; ++c) {
    if (A.cols[c] == k) return c;
  }
  return -1;
}

// The lane kernels keep an Octet (eight lanes) per sum: a pass that forms x
// x too (a column's first read in a solve) takes at most three columns, so
// that their six Octets and the loads stay in SSE2's sixteen registers; a
// pass of x r alone takes up to kAhead.
constexpr int kLaneSquares = 3;

// The sums of the c columns cols in one pass (column_sums_at), or with
// Unit, of the start's fits, in lane order: with Squares x x too, else the
// scales from P.unit_square.
template <bool Update, bool Unit, bool Squares = true>
void sums_of(Problem &P, const double *xk, double delta, const double *const *cols, int c,
             Ahead &A) {
  using tirko::sweep::column_sums_at;
  using tirko::sweep::lane_column_sums_at;
  if (Unit) {
    ColumnSums *out = A.sums;
    const std::ptrdiff_t n = P.n;
    switch (c) {
      case 1: lane_column_sums_at<1, Update, Squares>(xk, delta, cols, n, P.resid, out); break;
      case 2: lane_column_sums_at<2, Update, Squares>(xk, delta, cols, n, P.resid, out); break;
      case 3: lane_column_sums_at<3, Update, Squares>(xk, delta, cols, n, P.resid, out); break;
      default:  // four columns only without Squares (at most kLaneSquares with)
        if (Squares) {
          lane_column_sums_at<3, Update, true>(xk, delta, cols, n, P.resid, out);
        } else {
          lane_column_sums_at<4, Update, false>(xk, delta, cols, n, P.resid, out);
        }
        break;
    }
    for (int i = 0; i < c; ++i) {
      if (Squares) {
        P.unit_square[A.cols[i]] = A.sums[i].scale;
      } else {
        A.sums[i].scale = P.unit_square[A.cols[i]];
      }
    }
    return;
  }
  switch (c) {
    case 1: column_sums_at<1, Update, Unit>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    case 2: column_sums_at<2, Update, Unit>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    case 3: column_sums_at<3, Update, Unit>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    default: column_sums_at<4, Update, Unit>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
  }
}

// Whether the start's unit fit knows x x of column k (a sum of squares is
// +0 or more where it is known, -1 before, NaN for a column holding a NaN,
// which is formed again at every read).
inline bool square_known(const Problem &P, std::ptrdiff_t k) {
  return P.unit_square[k] >= 0.0;
}

// The pass that column j's sums need (after the residual update of column
// xk when `update`) also sums the columns after j while the columns before
// them left the residuals unchanged in the previous sweep: such a
// coefficient (typically one held at zero by its threshold) seldom moves,
// and while none moves the residuals stay as they are and the sums stay
// valid.  Columns whose step will be skipped are passed over: they
// move nothing.  Sums that a moving coefficient makes stale are never used
// (see sweep()).  In the start's unit fits the columns of one pass either
// all form x x (read for the first time in the solve) or all take it as
// kept.
template <bool Update>
void sums_ahead(Problem &P, std::ptrdiff_t pending, double delta,
                std::ptrdiff_t j, Ahead &A) {
  // the pending column first: it is then the last one given up
  const double *xk = Update ? column(P, pending) : nullptr;
  A.cols[0] = j;
  int c = 1;
  std::ptrdiff_t last = j;
  const bool unit = P.unit;
  const bool squares = unit && !square_known(P, j);
  const int most = squares ? kLaneSquares : kAhead;
  while (c < most && leaves_residuals(P.change[last], P.finite[last])) {
    std::ptrdiff_t next = last + 1;
    while (next < P.p && skippable(P, next)) ++next;
    if (next >= P.p) break;
    if (unit && square_known(P, next) == squares) break;
    A.cols[c++] = next;
    last = next;
  }
  const double *cols[kAhead];
  for (int i = 0; i < c; ++i) cols[i] = column(P, A.cols[i]);
  if (squares) {
    sums_of<Update, true, true>(P, xk, delta, cols, c, A);
  } else if (unit) {
    sums_of<Update, true, false>(P, xk, delta, cols, c, A);
  } else {
    sums_of<Update, false>(P, xk, delta, cols, c, A);
  }
  A.count = c;
}

// The last pass of a sweep: the residual update of the last column that
// moved (when one's update is pending), every weight from the residual it
// leaves, the weights' share of the squared length of the change vector, and
// the sums of the first column at the new weights and residuals, which the
// next sweep (at this grid point or the next one) starts from.  Returns the
// squared length of the change vector.
// With P.unit the weights stay 1 (see Problem) and the pass only moves the
// residuals and forms the sums, in lane order (sweep.h).
template <WeightRule Rule, bool Moves, bool Unit>
double finish_sweep(Problem &P, std::ptrdiff_t pending, double delta,
                    double change2, Ahead &A) {
  const double *last = Moves ? column(P, pending) : nullptr;
  const double *first = P.p > 0 ? column(P, 0) : nullptr;
  if (Unit) {
    // the first column's x x is formed again here (one column: the pass
    // keeps its Octets in registers), the same lanes' bits as kept
    if (P.skip.on) {
      tirko::sweep::TrackSums track;
      change2 = tirko::sweep::lane_unit_pass<Moves, true>(P.n, last, delta, P.resid, first,
                                                          change2, A.sums, &track);
      note_weights(P, track);
    } else {
      change2 = tirko::sweep::lane_unit_pass<Moves, false>(P.n, last, delta, P.resid, first,
                                                           change2, A.sums, nullptr);
    }
    A.cols[0] = 0;
    A.count = P.p > 0 ? 1 : 0;
    return change2;
  }
  if (P.skip.on) {
    tirko::sweep::TrackSums track;
    change2 = tirko::sweep::weight_pass_tracked<Rule, Moves, true, Unit>(
        P.n, last, delta, P.weight_threshold, P.resid, P.weight, first, change2,
        A.sums, &track);
    note_weights(P, track);
  } else {
    change2 = tirko::sweep::weight_pass<Rule, Moves, Unit>(
        P.n, last, delta, P.weight_threshold, P.resid, P.weight, first, change2,
        A.sums);
  }
  A.cols[0] = 0;
  A.count = P.p > 0 ? 1 : 0;
  return change2;
}

// The step of coefficient k from the sums of its column at the current
// weights and residuals: the rule's new value, its change (returned), and
// what the read tells the skipping.
inline double coefficient_step(Problem &P, std::ptrdiff_t k, const ColumnSums &sums) {
  const double scale = sums.scale / P.dn;
  const double z = sums.work / P.dn + scale * P.beta[k];
  const double t = P.beta_threshold[k];
  double v;
  if (P.beta_rule == BETA_L1) {
    v = tirko::soft_threshold(z, t, P.enet ? scale + P.ridge[k] : scale);
  } else {
    v = z / (scale + t);
  }
  const double delta = v - P.beta[k];
  P.beta[k] = v;
  P.change[k] = delta;
  if (P.skip.on) note_read(P, k, sums);
  return delta;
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
// skipped; that of one that moves is pending until the next pass over the
// rows (the next column read, or the weight pass), which applies it first.
double sweep(Problem &P, Ahead &A) {
  const std::ptrdiff_t p = P.p;
  Skip &S = P.skip;
  if (S.defer > 0.0) {
    S.defer = S.defer - 1.0;
    if (S.defer == 0.0) start_skip(P, nullptr);
  }

  double change2 = 0.0;
  bool pending = false;
  double pending_delta = 0.0;
  std::ptrdiff_t pending_col = -1;
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    // the sums formed ahead hold while no coefficient has moved since
    int slot = pending ? -1 : ahead_slot(A, k);
    if (slot < 0) {
      if (skippable(P, k)) {
        const double delta = 0.0 - P.beta[k];
        P.beta[k] = 0.0;
        P.change[k] = delta;
        change2 = change2 + delta * delta;
        S.skipped = S.skipped + 1.0;
        continue;
      }
      if (pending) {
        sums_ahead<true>(P, pending_col, pending_delta, k, A);
      } else {
        sums_ahead<false>(P, -1, 0.0, k, A);
      }
      pending = false;
      slot = 0;
    }
    const ColumnSums sums = A.sums[slot];
    const double delta = coefficient_step(P, k, sums);
    change2 = change2 + delta * delta;
    if (!leaves_residuals(delta, P.finite[k])) {
      pending = true;
      pending_delta = delta;
      pending_col = k;
      if (S.on) note_move(P, k, delta, sums);
    }
  }
  S.visits = S.visits + static_cast<double>(p);

  // The pending residual update is left to the weight pass.
  if (P.unit) {
    return pending ? finish_sweep<WEIGHT_L1, true, true>(P, pending_col, pending_delta, change2, A)
                   : finish_sweep<WEIGHT_L1, false, true>(P, -1, 0.0, change2, A);
  }
  if (P.weight_rule == WEIGHT_L1) {
    return pending ? finish_sweep<WEIGHT_L1, true, false>(P, pending_col, pending_delta, change2, A)
                   : finish_sweep<WEIGHT_L1, false, false>(P, -1, 0.0, change2, A);
  }
  return pending ? finish_sweep<WEIGHT_LOG, true, false>(P, pending_col, pending_delta, change2, A)
                 : finish_sweep<WEIGHT_LOG, false, false>(P, -1, 0.0, change2, A);
}

// Thresholds of coefficient level lambda from the initial coefficients,
// lambda / |b0|; with an intercept the first coefficient is unpenalised.
// The elastic net's are given by enet_thresholds().
void enet_thresholds(Problem &P, double lambda, const double *beta_init,
                     int intercept_flag);
void beta_thresholds(Problem &P, double lambda, const double *beta_init,
                     int intercept_flag) {
  if (P.enet) {
    enet_thresholds(P, lambda, beta_init, intercept_flag);
    return;
  }
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    P.beta_threshold[k] = lambda / std::fabs(beta_init[k]);
  }
  if (intercept_flag && P.p > 0) P.beta_threshold[0] = 0.0;
}

// ---------------------------------------------------------------------------
// The elastic net
//
// At level lambda and mixing alpha the penalty of coefficient k is
//   lambda (alpha |beta_k| / |b0_k| + (1 - alpha) beta_k^2 / 2)
// on the solver's coefficients (columns at unit root mean square, the
// response in units of its MAD).  Its coordinate step minimises
//   (1/2n) sum w^2 (r + x_k beta_k - x_k v)^2 + that penalty at v,
// which is the soft threshold of the working value z at t = (lambda alpha)
// / |b0_k| over the denominator scale + rho, rho = lambda (1 - alpha):
//   v = S(z, t) / (scale + rho),
// each operation rounded once (lambda alpha and lambda (1 - alpha) once per
// level, then the quotient, and the sum scale + rho).  The intercept and an
// unpenalised variable (b0 infinite: a penalty factor of 0) have t = 0 and
// rho = 0, the plain least-squares step; a NaN b0 holds the coefficient at
// +0 as the L1 rule does.  With alpha = 1 the step is the L1 rule's to the
// bit (lambda 1 = lambda, and scale + 0 = scale for scale >= +0), but the
// fit calls the L1 walk there.
//
// Skipping.  Whether a step leaves a zero coefficient at +0 depends only
// on z and t (the soft threshold is +0 exactly when |z| <= t, whatever the
// denominator), and its working value is formed as under the L1 rule; the
// ridge term only shrinks a coefficient that the threshold lets move, and
// every move enters the drift by its actual change.  So the proof under
// "Skipping" holds as it stands with the elastic net's threshold t, and the
// walk skips the elastic net's steps as it skips the lasso's (at alpha = 0 the
// threshold is 0 and no step is skipped).
void enet_thresholds(Problem &P, double lambda, const double *beta_init,
                     int intercept_flag) {
  const double l1 = lambda * P.alpha;
  const double rho = lambda * (1.0 - P.alpha);
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    const double b = std::fabs(beta_init[k]);
    P.beta_threshold[k] = l1 / b;
    P.ridge[k] = b < HUGE_VAL ? rho : 0.0;
  }
  if (intercept_flag && P.p > 0) {
    P.beta_threshold[0] = 0.0;
    P.ridge[0] = 0.0;
  }
}

// The sweeps of one grid point, after the *count sweeps already run there,
// at most *budget more.  Returns whether the point is finished: its change
// fell below the tolerance, or its count reached the limit (a NaN limit
// allows none).  The count and the budget move by one per sweep.
bool run_point(Problem &P, Ahead &A, double tolerance, double limit,
               double *count, double *budget) {
  while (limit > *count) {
    if (!(*budget >= 1.0)) return false;
    *budget = *budget - 1.0;
    *count = *count + 1.0;
    const double change2 = sweep(P, A);
    if (P.poll) tirko::poll_work(P.poll, P.dn * static_cast<double>(P.p + 1));
    if (tolerance > change2) return true;
  }
  return true;
}

// The results of a finished point into cell g of blocks with G points: its
// coefficients, weights, sweep count and the two losses of its state.
void record_point(const Problem &P, std::ptrdiff_t g, std::ptrdiff_t G, double count,
                  const GridResults &out) {
  out.sweep_count[g] = count;
  for (std::ptrdiff_t k = 0; k < P.p; ++k) out.beta[g + k * G] = P.beta[k];
  for (std::ptrdiff_t m = 0; m < P.n; ++m) out.weight[g + m * G] = P.weight[m];
  const LossSums losses = P.unit ? tirko::sweep::lane_unit_loss_sums(P.n, P.resid)
                                 : tirko::sweep::loss_sums(P.n, P.resid, P.weight);
  out.rss[g] = losses.rss;
  out.weighted_loss[g] = losses.weighted_loss;
}

// No point finished yet: the losses and counts of the G cells at 0.
void clear_results(std::ptrdiff_t G, const GridResults &out) {
  for (std::ptrdiff_t g = 0; g < G; ++g) {
    out.rss[g] = 0.0;
    out.weighted_loss[g] = 0.0;
    out.sweep_count[g] = 0.0;
  }
}

// resid = y - x beta, each row's sum over the columns formed in column order
// (accumulated column by column, which keeps that order per row).
//
// With P.finite_known the columns of a zero coefficient are passed over:
// each would add (finite) 0 = +-0 to a sum that starts at +0 and so is
// never -0 (a sum of two doubles is -0 only when both are), which leaves it
// as it is.
void initial_residuals(Problem &P) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    const double b = P.beta[k];
    if (P.finite_known && b == 0.0) continue;
    const double *col = column(P, k);
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.resid[m] + col[m] * b;
  }
  for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.y[m] - P.resid[m];
}

// Per column, 1 when it holds no Inf or NaN (every column with
// P.finite_known).
void column_flags(Problem &P) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    if (P.finite_known) {
      P.finite[k] = 1.0;
      continue;
    }
    P.finite[k] = tirko::sweep::all_finite(column(P, k), P.n) ? 1.0 : 0.0;
  }
}

// The change block guides only which column sums are formed in one pass
// (sums_ahead); a nonzero entry makes no promise.  Then the sums of the first
// column at the starting state, which every sweep leaves for the state it
// ends in.
void prepare_sweeps(Problem &P, Ahead &A) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) P.change[k] = 1.0;
  A.count = 0;
  if (P.p > 0) sums_ahead<false>(P, -1, 0.0, 0, A);
}

// The coefficients from beta (NULL: 0), the weights from weight (NULL: 1),
// and the residuals from resid, else y - x beta (with beta), else y.
void start_state(Problem &P, const double *beta, const double *weight, const double *resid) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) P.beta[k] = beta ? beta[k] : 0.0;
  for (std::ptrdiff_t m = 0; m < P.n; ++m) P.weight[m] = weight ? weight[m] : 1.0;
  if (resid) {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = resid[m];
  } else if (beta) {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = 0.0;
    initial_residuals(P);
  } else {
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.y[m];
  }
}

}  // namespace

// The data and rules of a solve into P (its scratch blocks, formed design
// and skipping left as they are: a caller that solves again on the same
// blocks, with as many rows at most, sets only these).
void problem_of(const GridInput &in, const GridOptions &o, Problem &P) {
  P.x = in.x;
  P.y = in.y;
  P.n = in.n;
  P.p = in.p;
  P.dn = static_cast<double>(in.n);
  P.beta_rule = o.beta_rule;
  P.weight_rule = o.weight_rule;
  P.enet = o.enet;
  P.alpha = o.alpha;
  P.poll = o.poll;
}

// Whether every weight of a solve of in stays 1 at every level: no weight
// start other than 1s, every initial weight 1 (so every threshold is a
// level over |log 1| = 0 or |1 - 1| = 0: +Inf for a positive level, NaN for
// 0 or NaN, either of which keeps a weight at 1), and no negative level
// (whose threshold -Inf would move the weights).
bool unit_weights(const GridInput &in, const double *weight_start) {
  for (std::ptrdiff_t m = 0; m < in.n; ++m) {
    if (in.weight_init[m] != 1.0) return false;
    if (weight_start && weight_start[m] != 1.0) return false;
  }
  for (int j = 0; j < in.nw; ++j) {
    if (in.lambda_weight[j] < 0.0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The whole grid in one solve
//
// Grid point g = j + i nw pairs weight level j (the outer loop) with
// coefficient level i.  A point at which no sweep runs reports the state it
// started from.  P holds its scratch (take_scratch()) for in's n and p; a
// solve leaves nothing in it that the next solve on the same blocks reads.
void solve_grid(Problem &P, const GridInput &in, const GridOptions &o,
                const double *beta_start, const double *weight_start,
                const GridResults &out) {
  const std::ptrdiff_t G = static_cast<std::ptrdiff_t>(in.nw) * in.nb;
  stop_skip(P.skip);
  clear_results(G, out);
  start_state(P, beta_start, weight_start, nullptr);
  if (P.unit) {
    for (std::ptrdiff_t k = 0; k < P.p; ++k) P.unit_square[k] = -1.0;
  }
  column_flags(P);
  if (skip_allowed(P, in.lambda_weight, in.nw)) P.skip.defer = kSkipAfter;

  Ahead ahead;
  prepare_sweeps(P, ahead);
  for (int j = 0; j < in.nw; ++j) {
    weight_thresholds(P, in.lambda_weight[j], in.weight_init);
    for (int i = 0; i < in.nb; ++i) {
      const std::ptrdiff_t g = j + static_cast<std::ptrdiff_t>(i) * in.nw;
      beta_thresholds(P, in.lambda_beta[i], in.beta_init, o.intercept);
      double count = 0.0, budget = HUGE_VAL;
      run_point(P, ahead, o.tolerance, o.limit, &count, &budget);
      record_point(P, g, G, count, out);
    }
  }
}

// ---------------------------------------------------------------------------
// One weight level in bounded pieces
//
// The state of a walk is where the last call stopped (WalkStart): the
// working state, the 0-based coefficient level of the point being walked,
// the sweeps already run there and, optionally, what the skipping knows of
// that state (its cache block; without it the call starts the skipping
// afresh).  A call resumes exactly where the last one stopped, so a grid
// walked piece by piece is the grid of one call, to the bit: each sweep
// depends only on the coefficients, weights and residuals it starts from
// (the first column's sums are formed again from them, by the same chains).
// Point t of the call goes to cell t of results with lim.points cells; the
// walk's weights and residuals are P's (the caller's blocks), and with the
// skipping on, its cache block ends with the drift, size and rsize.
WalkEnd solve_walk(Problem &P, const GridInput &in, const GridOptions &o,
                   const WalkStart &from, const WalkLimits &lim, const GridResults &out) {
  const std::ptrdiff_t K = lim.points;
  stop_skip(P.skip);
  clear_results(K, out);
  start_state(P, from.beta, from.weight, from.resid);
  // A skipping cache comes only from a call on this design that skipped,
  // which it did only with every column finite: the pass over x that
  // flags the columns is then not repeated.
  if (lim.skip && from.cache) {
    for (std::ptrdiff_t k = 0; k < P.p; ++k) P.finite[k] = 1.0;
  } else {
    column_flags(P);
  }
  if (in.nw > 0) weight_thresholds(P, in.lambda_weight[0], in.weight_init);
  if (lim.skip && skip_allowed(P, in.lambda_weight, in.nw)) start_skip(P, from.cache);

  Ahead ahead;
  prepare_sweeps(P, ahead);
  double budget = lim.budget, sweeps = from.sweeps;
  std::ptrdiff_t done = 0;
  int i = from.point;
  while (in.nw > 0 && done < K) {
    beta_thresholds(P, in.lambda_beta[i], in.beta_init, o.intercept);
    if (!run_point(P, ahead, o.tolerance, o.limit, &sweeps, &budget)) break;
    record_point(P, done, K, sweeps, out);
    ++done;
    ++i;
    sweeps = 0.0;
    if (!(budget >= 1.0)) break;
  }
  if (in.nw == 0) i = in.nb;
  if (P.skip.on) {
    double *tail = P.skip.cache + 3 * P.p;
    tail[0] = P.skip.drift;
    tail[1] = P.skip.size;
    tail[2] = P.skip.rsize;
  }
  const WalkEnd end = {i, sweeps, done};
  return end;
}

}  // namespace solver
}  // namespace tirko
