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

#include <climits>
#include <cmath>
#include <cstring>

namespace {

using tirko::sweep::ColumnSums;
using tirko::sweep::LossSums;
using tirko::sweep::WeightRule;
using tirko::sweep::WEIGHT_L1;
using tirko::sweep::WEIGHT_LOG;

enum BetaRule { BETA_L1, BETA_RIDGE };

// What the screening of zero coefficients knows (see "Screening" below).
// The cache block holds, per column, norm (an upper bound of ||x_k||),
// bound (an upper bound of |sum x_k w^2 r| when the column was last read,
// +Inf before) and mark (the drift then), followed by the drift, size and
// rsize: 3 p + 3 doubles, handed from one walk call to the next.
struct Screen {
  bool on;
  double *cache;
  double *norm, *bound, *mark;
  double drift;  // an upper bound of the path length of u = w^2 r so far
  double size;   // an upper bound of ||u||
  double rsize;  // an upper bound of ||r||
  double gamma;  // relative error allowance of an n-term chain
  double tiny;   // absolute allowance for underflow, from rsize
  double visits, skipped;  // coefficient steps of the sweeps, and those skipped
  // A call that allows screening but has no cache starts it only after this
  // many sweeps (start_screen's pass over x costs about one sweep, which
  // a call of a few sweeps would not earn back).
  double defer;
};

// A design that is not held as a matrix but formed from the data as its
// columns are read (the walk only; see "Formed columns" below).  Design
// column k > 0 (or every k without `first`) is data column cols[j] - 1,
// j = k - (first ? 1 : 0), formed entry by entry with the arithmetic that
// made the design: v = x - center[j] (with centre), then v / divisor[j] and
// v / rms[j] (with standardize; +0 throughout where rms[j] is 0), then
// v * rows[m] (with a row scale).  Column 0 with `first` is that vector.
// Formed columns are kept in `slots` blocks of n (see column()).
struct Formed {
  bool on;
  const double *data;
  const int *cols;
  const double *center, *divisor, *rms;
  const double *first, *rows;
  bool centre, standardize;
  std::ptrdiff_t slots;
  double *pool;     // slots x n
  double *holder;   // per slot: the design column it holds, or -1
  double *slot_of;  // per design column: its slot, or -1
  double *stamp;    // per slot: the tick of its last use
  double tick;
  std::ptrdiff_t used;  // slots taken so far
};

// Slots that take turns once every slot holds a column: more than the
// columns of one pass (kAhead and a pending one).
constexpr std::ptrdiff_t kRotating = 6;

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
  // The elastic net (the walk of TIRKO_WALK_ENET only): the L1 rule's
  // thresholds are (lambda alpha) / |b0_k| and each step's denominator
  // gains the ridge term ridge[k] (see "The elastic net" below).
  bool enet;
  double alpha;
  double *ridge;
  // The walk's weights and residuals live in its result vectors (R's
  // memory, not freed here); the grid's are scratch blocks.
  bool borrowed_state;
  // The start's calls count their work here and serve interrupts
  // (tirko::poll_work); NULL for TIRKO_GRID and the walk, which never poll.
  double *poll;
  Formed formed;
  Screen screen;
};

// ---------------------------------------------------------------------------
// Formed columns
//
// Every entry of a formed column is computed with the operations, in the
// order, that computed the design's entry (a subtraction, two divisions and
// a product, each an IEEE operation on doubles): the column is the same to
// the bit, and so is every result.  A pass that needs several columns takes
// them one after another; a column taken is the most recently used, so the
// columns of one pass (at most kAhead + 1, fewer than the slots that take
// turns) stay while the pass takes the others.

template <bool Centre, bool Scale, bool Rows>
void form_entries(const double *x, double c, double d, double r, const double *s,
                  double *out, std::ptrdiff_t n) {
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    double v = x[m];
    if (Centre) v = v - c;
    if (Scale) {
      v = v / d;
      v = v / r;
    }
    if (Rows) v = v * s[m];
    out[m] = v;
  }
}

void form_column(const Formed &F, std::ptrdiff_t k, double *out, std::ptrdiff_t n) {
  const std::ptrdiff_t j = k - (F.first ? 1 : 0);
  const double *x = F.data + static_cast<std::ptrdiff_t>(F.cols[j] - 1) * n;
  const double c = F.center[j], d = F.divisor[j], r = F.rms[j];
  const double *s = F.rows;
  if (F.standardize && r == 0.0) {
    for (std::ptrdiff_t m = 0; m < n; ++m) out[m] = 0.0;
    return;
  }
  const int mode = (F.centre ? 4 : 0) + (F.standardize ? 2 : 0) + (s ? 1 : 0);
  switch (mode) {
    case 0: form_entries<false, false, false>(x, c, d, r, s, out, n); break;
    case 1: form_entries<false, false, true>(x, c, d, r, s, out, n); break;
    case 2: form_entries<false, true, false>(x, c, d, r, s, out, n); break;
    case 3: form_entries<false, true, true>(x, c, d, r, s, out, n); break;
    case 4: form_entries<true, false, false>(x, c, d, r, s, out, n); break;
    case 5: form_entries<true, false, true>(x, c, d, r, s, out, n); break;
    case 6: form_entries<true, true, false>(x, c, d, r, s, out, n); break;
    default: form_entries<true, true, true>(x, c, d, r, s, out, n); break;
  }
}

// Design column k: in the design matrix, or formed (and kept in a slot).
const double *column(const Problem &P, std::ptrdiff_t k) {
  if (!P.formed.on) return P.x + k * P.n;
  Formed &F = const_cast<Formed &>(P.formed);
  if (F.first && k == 0) return F.first;
  F.tick = F.tick + 1.0;
  const double held = F.slot_of[k];
  if (held >= 0.0) {
    const std::ptrdiff_t slot = static_cast<std::ptrdiff_t>(held);
    F.stamp[slot] = F.tick;
    return F.pool + slot * P.n;
  }
  // A free slot while there is one; then the least recently used of the
  // last kRotating slots, the others keeping their columns to the end of
  // the call (a sweep that reads more columns than there are slots reads
  // them in the same order every time, which would give up under a plain
  // least-recently-used rule every column just before it is read again).
  std::ptrdiff_t slot = F.used;
  if (slot < F.slots) {
    F.used = F.used + 1;
  } else {
    const std::ptrdiff_t from = F.slots > kRotating ? F.slots - kRotating : 0;
    slot = from;
    for (std::ptrdiff_t t = from + 1; t < F.slots; ++t) {
      if (F.stamp[t] < F.stamp[slot]) slot = t;
    }
  }
  if (F.holder[slot] >= 0.0) F.slot_of[static_cast<std::ptrdiff_t>(F.holder[slot])] = -1.0;
  double *out = F.pool + slot * P.n;
  form_column(F, k, out, P.n);
  F.holder[slot] = static_cast<double>(k);
  F.slot_of[k] = static_cast<double>(slot);
  F.stamp[slot] = F.tick;
  return out;
}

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

// ---------------------------------------------------------------------------
// Screening
//
// Under the L1 rule a coefficient at zero stays +0 at its step when its
// working value z = work / n (+ scale * 0) satisfies |z| <= t: then z > t
// fails, and z + t rounds to a number >= 0, so the soft threshold returns
// +0.  So a step whose computed work is proven to satisfy |work| <= t n can
// be skipped without reading the column: its coefficient becomes +0, its
// change entry +0 - (+-0) = +0 (which adds +0 to the change sum and leaves
// the residuals as they are), exactly as the step would have left them.  A
// threshold that is +Inf or NaN gives +0 for any z.
//
// The proof.  Let u = w^2 r (in exact arithmetic, from the doubles w and r)
// and S_k = <x_k, u>; the computed work differs from S_k by at most
// E = gamma ||x_k|| ||u|| + tiny (n-term chain of three-product terms, with
// underflow allowed for by tiny), and |S_k| <= ||x_k|| ||u|| (Cauchy-Schwarz).
// When column k is read, bound_k = |work| + E bounds |S_k|; later
// |S_k| <= bound_k + ||x_k|| ||u_now - u_then||, and ||u_now - u_then|| is at
// most the drift accumulated since (mark_k): every change of u is added to
// the drift as an upper bound of its length -- a coefficient step that moves
// the residuals by delta x_j adds |delta| ||w x_j|| (from the column's scale
// sum, as w <= 1) plus the rounding of the update, and a weight pass adds
// ||(wn - wo)(wn + wo) r|| from its own chains.  The skip is taken when
// min(||x_k|| size, bound_k + ||x_k|| (drift - mark_k)) + E <= t n, every
// quantity rounded upwards by a margin.  Weights must lie in [0, 1] (they
// do after every weight pass when no threshold is negative), and the columns
// be finite; otherwise a call does not screen.
//
// Screening decides only which columns are read: every result is the same
// to the bit, the sweep counts included.

constexpr double kUnit = 1.1102230246251565e-16;  // 2^-53, the unit roundoff
constexpr double kMargin = 1.0 + 32.0 * kUnit;    // a few roundings, upwards
constexpr double kEta = 9.332636185032189e-302;   // 2^-1000, for underflow

inline double upward(double v) { return std::nextafter(v, HUGE_VAL); }

// An upper bound of the square root of an exact n-term sum whose chain gave s.
inline double chain_root(const Screen &S, double s, double dn) {
  return std::sqrt(s * (1.0 + S.gamma) + kEta * dn) * kMargin;
}

inline void set_rsize(const Problem &P, double rsize) {
  Screen &S = const_cast<Screen &>(P.screen);
  S.rsize = rsize;
  S.tiny = kEta * (2.0 * std::sqrt(P.dn) * rsize + P.dn + 1.0) * kMargin;
}

// Whether step k can be skipped (see above).
inline bool screened(const Problem &P, std::ptrdiff_t k) {
  const Screen &S = P.screen;
  if (!S.on || P.beta[k] != 0.0) return false;
  const double t = P.beta_threshold[k];
  if (!(t < HUGE_VAL)) return t != -HUGE_VAL;
  const double limit = t * P.dn * (1.0 - 8.0 * kUnit);
  const double norm = S.norm[k];
  const double error = S.gamma * norm * S.size + S.tiny;
  // a bound must be finite: t n may overflow where t does not
  const double cs = (norm * S.size + error) * kMargin;
  if (cs <= limit && cs < HUGE_VAL) return true;
  const double since = upward(S.drift - S.mark[k]);
  const double seq = (S.bound[k] + norm * since + error) * kMargin;
  return seq <= limit && seq < HUGE_VAL;
}

// Column k was read: what its work says about later steps.
inline void note_read(const Problem &P, std::ptrdiff_t k, const ColumnSums &sums) {
  const Screen &S = P.screen;
  const double error = S.gamma * S.norm[k] * S.size + S.tiny;
  S.bound[k] = (std::fabs(sums.work) + error) * kMargin;
  S.mark[k] = S.drift;
}

// The residuals moved by delta x_j at the weights of the sweep (scale sum of
// column j from sums).
inline void note_move(const Problem &P, std::ptrdiff_t j, double delta,
                      const ColumnSums &sums) {
  Screen &S = const_cast<Screen &>(P.screen);
  const double weighted = chain_root(S, sums.scale, P.dn);
  const double extra = kEta * (P.dn + 1.0);
  const double d = (std::fabs(delta) * weighted + kUnit * S.size + extra) * kMargin;
  S.drift = upward(S.drift + d);
  S.size = upward(S.size + d);
  set_rsize(P, upward((S.rsize + std::fabs(delta) * S.norm[j] + kUnit * S.rsize + extra) *
                      kMargin));
}

// The weight pass ended with the sums t.
inline void note_weights(const Problem &P, const tirko::sweep::TrackSums &t) {
  Screen &S = const_cast<Screen &>(P.screen);
  set_rsize(P, chain_root(S, t.resid, P.dn));
  const double extra = kEta * (S.rsize + P.dn) * kMargin;
  S.size = upward(chain_root(S, t.size, P.dn) + extra);
  S.drift = upward(S.drift + upward(chain_root(S, t.change, P.dn) + extra));
}

// Sums of up to kAhead columns, cols[0 .. count - 1], all at the same
// residuals and weights.
constexpr int kAhead = 4;
struct Ahead {
  ColumnSums sums[kAhead];
  std::ptrdiff_t cols[kAhead];
  int count;
};

// The slot of column k in A, or -1.
inline int ahead_slot(const Ahead &A, std::ptrdiff_t k) {
  for (int c = 0; c < A.count; ++c) {
    if (A.cols[c] == k) return c;
  }
  return -1;
}

// The pass that column j's sums need (after the residual update of column
// xk when `update`) also sums the columns after j while the columns before
// them left the residuals unchanged in the previous sweep: such a
// coefficient (typically one held at zero by its threshold) seldom moves,
// and while none moves the residuals stay as they are and the sums stay
// valid.  Columns whose step will be skipped (screened) are passed over: they
// move nothing.  Sums that a moving coefficient makes stale are never used
// (see sweep()).
template <bool Update>
void sums_ahead(const Problem &P, std::ptrdiff_t pending, double delta,
                std::ptrdiff_t j, Ahead &A) {
  // the pending column first: it is then the last one given up
  const double *xk = Update ? column(P, pending) : nullptr;
  A.cols[0] = j;
  int c = 1;
  std::ptrdiff_t last = j;
  while (c < kAhead && leaves_residuals(P.change[last], P.finite[last])) {
    std::ptrdiff_t next = last + 1;
    while (next < P.p && screened(P, next)) ++next;
    if (next >= P.p) break;
    A.cols[c++] = next;
    last = next;
  }
  const double *cols[kAhead];
  for (int i = 0; i < c; ++i) cols[i] = column(P, A.cols[i]);
  using tirko::sweep::column_sums_at;
  switch (c) {
    case 1: column_sums_at<1, Update>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    case 2: column_sums_at<2, Update>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    case 3: column_sums_at<3, Update>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
    default: column_sums_at<4, Update>(xk, delta, cols, P.n, P.weight, P.resid, A.sums); break;
  }
  A.count = c;
}

// The last pass of a sweep: the residual update of the last column that
// moved (when one's update is pending), every weight from the residual it
// leaves, the weights' share of the squared length of the change vector, and
// the sums of the first column at the new weights and residuals, which the
// next sweep (at this grid point or the next one) starts from.  Returns the
// squared length of the change vector.
template <WeightRule Rule, bool Moves>
double finish_sweep(const Problem &P, std::ptrdiff_t pending, double delta,
                    double change2, Ahead &A) {
  const double *last = Moves ? column(P, pending) : nullptr;
  const double *first = P.p > 0 ? column(P, 0) : nullptr;
  if (P.screen.on) {
    tirko::sweep::TrackSums track;
    change2 = tirko::sweep::weight_pass_tracked<Rule, Moves, true>(
        P.n, last, delta, P.weight_threshold, P.resid, P.weight, first, change2,
        A.sums, &track);
    note_weights(P, track);
  } else {
    change2 = tirko::sweep::weight_pass<Rule, Moves>(
        P.n, last, delta, P.weight_threshold, P.resid, P.weight, first, change2,
        A.sums);
  }
  A.cols[0] = 0;
  A.count = P.p > 0 ? 1 : 0;
  return change2;
}

void start_screen(Problem &P, const double *cache);
constexpr double kScreenAfter = 3.0;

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
double sweep(const Problem &P, Ahead &A) {
  const std::ptrdiff_t p = P.p;
  Screen &S = const_cast<Screen &>(P.screen);
  if (S.defer > 0.0) {
    S.defer = S.defer - 1.0;
    if (S.defer == 0.0) start_screen(const_cast<Problem &>(P), nullptr);
  }

  double change2 = 0.0;
  bool pending = false;
  double pending_delta = 0.0;
  std::ptrdiff_t pending_col = -1;
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    // the sums formed ahead hold while no coefficient has moved since
    int slot = pending ? -1 : ahead_slot(A, k);
    if (slot < 0) {
      if (screened(P, k)) {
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
    const double scale = sums.scale / P.dn;
    P.col_scale[k] = scale;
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
    change2 = change2 + delta * delta;
    if (S.on) note_read(P, k, sums);
    if (!leaves_residuals(delta, P.finite[k])) {
      pending = true;
      pending_delta = delta;
      pending_col = k;
      if (S.on) note_move(P, k, delta, sums);
    }
  }
  S.visits = S.visits + static_cast<double>(p);

  // The pending residual update is left to the weight pass.
  if (P.weight_rule == WEIGHT_L1) {
    return pending ? finish_sweep<WEIGHT_L1, true>(P, pending_col, pending_delta, change2, A)
                   : finish_sweep<WEIGHT_L1, false>(P, -1, 0.0, change2, A);
  }
  return pending ? finish_sweep<WEIGHT_LOG, true>(P, pending_col, pending_delta, change2, A)
                 : finish_sweep<WEIGHT_LOG, false>(P, -1, 0.0, change2, A);
}


// Thresholds of coefficient level lambda from the initial coefficients,
// lambda / |b0|; with an intercept the first coefficient is unpenalised.
// The elastic net's are given by enet_thresholds().
void enet_thresholds(const Problem &P, double lambda, const double *beta_init,
                     int intercept_flag);
void beta_thresholds(const Problem &P, double lambda, const double *beta_init,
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
// Screening.  Whether a step leaves a zero coefficient at +0 depends only
// on z and t (the soft threshold is +0 exactly when |z| <= t, whatever the
// denominator), and its working value is formed as under the L1 rule; the
// ridge term only shrinks a coefficient that the threshold lets move, and
// every move enters the drift by its actual change.  So the proof under
// "Screening" holds as it stands with the elastic net's threshold t, and the
// walk screens the elastic net as it screens the lasso (at alpha = 0 the
// threshold is 0 and no step is skipped).
void enet_thresholds(const Problem &P, double lambda, const double *beta_init,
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
bool run_point(const Problem &P, Ahead &A, double tolerance, double limit,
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
void record_point(const Problem &P, std::ptrdiff_t g, std::ptrdiff_t G,
                  double count, double *beta_grid, double *weight_grid,
                  double *rss, double *weighted_loss, double *sweep_count) {
  sweep_count[g] = count;
  for (std::ptrdiff_t k = 0; k < P.p; ++k) beta_grid[g + k * G] = P.beta[k];
  for (std::ptrdiff_t m = 0; m < P.n; ++m) weight_grid[g + m * G] = P.weight[m];
  const LossSums losses = tirko::sweep::loss_sums(P.n, P.resid, P.weight);
  rss[g] = losses.rss;
  weighted_loss[g] = losses.weighted_loss;
}

// resid = y - x beta, each row's sum over the columns formed in column order
// (accumulated column by column, which keeps that order per row).
void initial_residuals(const Problem &P) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    const double *col = column(P, k);
    const double b = P.beta[k];
    for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.resid[m] + col[m] * b;
  }
  for (std::ptrdiff_t m = 0; m < P.n; ++m) P.resid[m] = P.y[m] - P.resid[m];
}

// Per column, 1 when it holds no Inf or NaN.
void column_flags(const Problem &P) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    P.finite[k] = tirko::sweep::all_finite(column(P, k), P.n) ? 1.0 : 0.0;
  }
}

// The change block guides only which column sums are formed in one pass
// (sums_ahead); a nonzero entry makes no promise.  Then the sums of the first
// column at the starting state, which every sweep leaves for the state it
// ends in.
void prepare_sweeps(const Problem &P, Ahead &A) {
  for (std::ptrdiff_t k = 0; k < P.p; ++k) P.change[k] = 1.0;
  A.count = 0;
  if (P.p > 0) sums_ahead<false>(P, -1, 0.0, 0, A);
}

// Whether the screening's proof holds for a call: the L1 rule, finite
// columns, weights in [0, 1], and no negative weight threshold at any level
// of the call (which keeps every weight pass's weights in [0, 1]): a
// threshold is negative only at a negative level.
bool screen_allowed(const Problem &P, const double *lambda_weight, int nw) {
  if (P.beta_rule != BETA_L1 || P.p == 0 || nw == 0) return false;
  for (int j = 0; j < nw; ++j) {
    if (lambda_weight[j] < 0.0) return false;
  }
  for (std::ptrdiff_t k = 0; k < P.p; ++k) {
    if (P.finite[k] == 0.0) return false;
  }
  for (std::ptrdiff_t m = 0; m < P.n; ++m) {
    if (!(P.weight[m] >= 0.0 && P.weight[m] <= 1.0)) return false;
  }
  return true;
}

// Turns screening on, from the cache block that a previous call left with
// this very state, or else from the design (one pass over x for the column
// norms, one over the rows for the sizes; no column is known yet).
void start_screen(Problem &P, const double *cache) {
  Screen &S = P.screen;
  const std::ptrdiff_t p = P.p, n = P.n;
  S.cache = scratch(3 * p + 3);
  S.norm = S.cache;
  S.bound = S.cache + p;
  S.mark = S.cache + 2 * p;
  S.gamma = 2.0 * (P.dn + 8.0) * kUnit;
  S.on = true;
  if (cache) {
    std::memcpy(S.cache, cache, sizeof(double) * (3 * p + 3));
    S.drift = cache[3 * p];
    S.size = cache[3 * p + 1];
    set_rsize(P, cache[3 * p + 2]);
    return;
  }
  for (std::ptrdiff_t k = 0; k < p; ++k) {
    // a bound only: four sums, in any order
    const double *x = column(P, k);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::ptrdiff_t m = 0;
    for (; m + 3 < n; m += 4) {
      s0 = s0 + x[m] * x[m];
      s1 = s1 + x[m + 1] * x[m + 1];
      s2 = s2 + x[m + 2] * x[m + 2];
      s3 = s3 + x[m + 3] * x[m + 3];
    }
    for (; m < n; ++m) s0 = s0 + x[m] * x[m];
    S.norm[k] = chain_root(S, (s0 + s1) + (s2 + s3), P.dn);
    S.bound[k] = HUGE_VAL;
    S.mark[k] = 0.0;
  }
  double size2 = 0.0, resid2 = 0.0;
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const double r = P.resid[m], f = (P.weight[m] * P.weight[m]) * r;
    size2 = size2 + f * f;
    resid2 = resid2 + r * r;
  }
  S.drift = 0.0;
  set_rsize(P, chain_root(S, resid2, P.dn));
  S.size = upward(chain_root(S, size2, P.dn) + kEta * (S.rsize + P.dn) * kMargin);
}

// The arguments that both grid routines read, fetched in this order before
// anything is computed: x, y, the penalty names, the levels and the initial
// estimates (fetch_front); the routine's own starting values; then the
// tolerance, the limit and the intercept flag, the extents, and the length
// of every argument (fetch_back).
struct GridArgs {
  SEXP x_sexp, y_sexp, weight_penalty_sexp, beta_penalty_sexp,
      lambda_weight_sexp, lambda_beta_sexp, beta_init_sexp, weight_init_sexp;
  const double *x, *y, *lambda_weight, *lambda_beta, *beta_init, *weight_init;
  const char *weight_penalty, *beta_penalty;
  double tolerance, limit;
  int intercept_flag;
  int n, p, nw, nb;
  SEXP formed_sexp;  // the walk's formed design, or NULL (x a matrix)
};

// The extents of a formed design (see Formed): the list (data, cols,
// center, divisor, rms, first, rows, flags, slots), n the rows of the data
// and p the columns of the design.
void formed_extents(SEXP f, int *n, int *p) {
  int rows, data_cols;
  tirko::matrix_extents(VECTOR_ELT(f, 0), "x$data", &rows, &data_cols);
  tirko::require_matrix(VECTOR_ELT(f, 0), "x$data", rows, data_cols);
  const R_xlen_t cols = Rf_xlength(VECTOR_ELT(f, 1));
  const int with_first = Rf_isNull(VECTOR_ELT(f, 5)) ? 0 : 1;
  if (cols > INT_MAX - with_first) Rf_error("x$cols is too long");
  *n = rows;
  *p = static_cast<int>(cols) + with_first;
}

// The formed design of a walk call from its list, every element checked.
void fetch_formed(SEXP f, int n, int p, Formed &F) {
  using tirko::real_arg;
  using tirko::require_length;
  const double *data = real_arg(VECTOR_ELT(f, 0), "x$data");
  int rows, data_cols;
  tirko::matrix_extents(VECTOR_ELT(f, 0), "x$data", &rows, &data_cols);
  SEXP cols_sexp = VECTOR_ELT(f, 1);
  if (TYPEOF(cols_sexp) != INTSXP) Rf_error("x$cols must be an integer vector");
  const int *cols = INTEGER(cols_sexp);
  const R_xlen_t pc = Rf_xlength(cols_sexp);
  for (R_xlen_t j = 0; j < pc; ++j) {
    if (cols[j] == NA_INTEGER || cols[j] < 1 || cols[j] > data_cols) {
      Rf_error("x$cols must hold column numbers from 1 to %d", data_cols);
    }
  }
  const double *center = real_arg(VECTOR_ELT(f, 2), "x$center");
  const double *divisor = real_arg(VECTOR_ELT(f, 3), "x$divisor");
  const double *rms = real_arg(VECTOR_ELT(f, 4), "x$rms");
  require_length(VECTOR_ELT(f, 2), "x$center", pc);
  require_length(VECTOR_ELT(f, 3), "x$divisor", pc);
  require_length(VECTOR_ELT(f, 4), "x$rms", pc);
  const double *first = nullptr, *row_scale = nullptr;
  if (!Rf_isNull(VECTOR_ELT(f, 5))) {
    first = real_arg(VECTOR_ELT(f, 5), "x$first");
    require_length(VECTOR_ELT(f, 5), "x$first", n);
  }
  if (!Rf_isNull(VECTOR_ELT(f, 6))) {
    row_scale = real_arg(VECTOR_ELT(f, 6), "x$rows");
    require_length(VECTOR_ELT(f, 6), "x$rows", n);
  }
  const double *flags = real_arg(VECTOR_ELT(f, 7), "x$flags");
  require_length(VECTOR_ELT(f, 7), "x$flags", 2);
  const double *slots = real_arg(VECTOR_ELT(f, 8), "x$slots");
  require_length(VECTOR_ELT(f, 8), "x$slots", 1);
  // the columns of one pass (kAhead and a pending one) must fit
  if (!(slots[0] >= 6.0 && slots[0] <= 1e6 && slots[0] == std::floor(slots[0]))) {
    Rf_error("x$slots must be a whole number from 6 to 1e6");
  }
  F.on = true;
  F.data = data;
  F.cols = cols;
  F.center = center;
  F.divisor = divisor;
  F.rms = rms;
  F.first = first;
  F.rows = row_scale;
  F.centre = flags[0] != 0.0;
  F.standardize = flags[1] != 0.0;
  // with as many slots as columns no column is ever given up
  F.slots = static_cast<std::ptrdiff_t>(slots[0]);
  if (p >= 1 && F.slots > p) F.slots = p;
}

void fetch_front(GridArgs &a, SEXP x, SEXP y, SEXP beta_penalty,
                 SEXP weight_penalty, SEXP lambda_beta, SEXP lambda_weight,
                 SEXP beta_init, SEXP weight_init) {
  a.x_sexp = x;
  a.y_sexp = y;
  a.weight_penalty_sexp = weight_penalty;
  a.beta_penalty_sexp = beta_penalty;
  a.lambda_weight_sexp = lambda_weight;
  a.lambda_beta_sexp = lambda_beta;
  a.beta_init_sexp = beta_init;
  a.weight_init_sexp = weight_init;
  using tirko::real_arg;
  a.x = a.formed_sexp ? nullptr : real_arg(a.x_sexp, "x");
  a.y = real_arg(a.y_sexp, "y");
  a.weight_penalty = tirko::penalty_name(a.weight_penalty_sexp, "weight_penalty");
  a.beta_penalty = tirko::penalty_name(a.beta_penalty_sexp, "beta_penalty");
  a.lambda_weight = real_arg(a.lambda_weight_sexp, "lambda_weight");
  a.lambda_beta = real_arg(a.lambda_beta_sexp, "lambda_beta");
  a.beta_init = real_arg(a.beta_init_sexp, "beta_init");
  a.weight_init = real_arg(a.weight_init_sexp, "weight_init");
}

void fetch_back(GridArgs &a, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp) {
  using tirko::real_arg;
  using tirko::require_length;
  const double *tol = real_arg(tol_sexp, "tol");
  const double *max_iter = real_arg(max_iter_sexp, "max_iter");
  const double *intercept = real_arg(intercept_sexp, "intercept");
  if (a.formed_sexp) {
    formed_extents(a.formed_sexp, &a.n, &a.p);
  } else {
    tirko::matrix_extents(a.x_sexp, "x", &a.n, &a.p);
  }
  a.nw = tirko::level_count(a.lambda_weight_sexp, "lambda_weight");
  a.nb = tirko::level_count(a.lambda_beta_sexp, "lambda_beta");

  // Every argument must hold the entries that are read from it.
  if (!a.formed_sexp) tirko::require_matrix(a.x_sexp, "x", a.n, a.p);
  require_length(a.y_sexp, "y", a.n);
  require_length(a.weight_penalty_sexp, "weight_penalty", 1);
  require_length(a.beta_penalty_sexp, "beta_penalty", 1);
  require_length(a.beta_init_sexp, "beta_init", a.p);
  require_length(a.weight_init_sexp, "weight_init", a.n);
  require_length(tol_sexp, "tol", 1);
  require_length(max_iter_sexp, "max_iter", 1);
  require_length(intercept_sexp, "intercept", 1);
  tirko::require_penalty(a.weight_penalty, "weight_penalty", "log", "L1");
  tirko::require_penalty(a.beta_penalty, "beta_penalty", "L1", "RIDGE");

  // A NaN tolerance never stops the sweeps and an infinite limit never ends
  // them: with both, a call would not return.
  a.tolerance = tirko::finite_scalar(tol[0], "tol");
  a.limit = tirko::finite_scalar(max_iter[0], "max_iter");
  a.intercept_flag = tirko::integer_flag(intercept[0]);
}

// The problem of a call, without its scratch blocks yet.
void problem_of(const GridArgs &a, std::ptrdiff_t G, Problem &P) {
  std::memset(&P, 0, sizeof P);
  P.x = a.x;
  P.y = a.y;
  P.n = a.n;
  P.p = a.p;
  P.G = G;
  P.dn = static_cast<double>(a.n);
  P.beta_rule = std::strcmp(a.beta_penalty, "L1") == 0 ? BETA_L1 : BETA_RIDGE;
  P.weight_rule = std::strcmp(a.weight_penalty, "log") == 0 ? WEIGHT_LOG : WEIGHT_L1;
}

// Scratch blocks of a call.  R raises an error (and leaves the call by a
// long jump) when the checked allocator cannot supply a block; the blocks
// taken before it are then freed by free_scratch, which the call's unwind
// protection runs.  A freed block's pointer is cleared at once.
void free_block(double **block) {
  if (*block) R_chk_free(*block);
  *block = nullptr;
}

void free_scratch(Problem &P) {
  if (P.borrowed_state) {
    P.resid = P.weight = nullptr;
  } else {
    free_block(&P.resid);
    free_block(&P.weight);
  }
  free_block(&P.beta);
  free_block(&P.change);
  free_block(&P.col_scale);
  free_block(&P.weight_threshold);
  free_block(&P.beta_threshold);
  free_block(&P.finite);
  free_block(&P.ridge);
  free_block(&P.screen.cache);
  free_block(&P.formed.pool);
  free_block(&P.formed.holder);
  free_block(&P.formed.slot_of);
  free_block(&P.formed.stamp);
}

void take_scratch(Problem &P) {
  P.beta = scratch(P.p);
  P.weight = scratch(P.n);
  P.resid = scratch(P.n);
  P.change = scratch(P.n + P.p);
  P.col_scale = scratch(P.p);
  P.weight_threshold = scratch(P.n);
  P.beta_threshold = scratch(P.p);
  P.finite = scratch(P.p);
}

// The walk's blocks: its weights and residuals are worked on in the vectors
// it returns (weight, resid), and its change block holds the coefficients'
// changes only, so that a call at large n allocates n doubles beside its
// results (the weight thresholds).
void take_walk_scratch(Problem &P, double *weight, double *resid) {
  P.borrowed_state = true;
  P.weight = weight;
  P.resid = resid;
  P.beta = scratch(P.p);
  P.change = scratch(P.p);
  P.col_scale = scratch(P.p);
  P.weight_threshold = scratch(P.n);
  P.beta_threshold = scratch(P.p);
  P.finite = scratch(P.p);
  if (P.enet) P.ridge = scratch(P.p);
  Formed &F = P.formed;
  if (F.on) {
    F.pool = scratch(tirko::checked_product(F.slots, P.n));
    F.holder = scratch(F.slots);
    F.slot_of = scratch(P.p);
    F.stamp = scratch(F.slots);
    for (std::ptrdiff_t t = 0; t < F.slots; ++t) F.holder[t] = -1.0;
    for (std::ptrdiff_t k = 0; k < P.p; ++k) F.slot_of[k] = -1.0;
    F.tick = 0.0;
    F.used = 0;
  }
}

void unwind_cleanup(void *data, Rboolean jump) {
  if (jump) free_scratch(*static_cast<Problem *>(data));
}

// Runs body(data) so that the scratch blocks of P are freed however it ends.
SEXP with_scratch(SEXP (*body)(void *), void *data, Problem &P) {
  SEXP token = PROTECT(R_MakeUnwindCont());
  SEXP out = R_UnwindProtect(body, data, unwind_cleanup, &P, token);
  UNPROTECT(1);
  return out;
}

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
