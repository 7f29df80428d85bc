// The grid solver's layer: its state, options and results as plain structs
// and pointers, and the functions of its files, none of which touches an R
// object: the formed columns (formed.cpp), the skipping (skip.cpp), the
// sweep and the walks over the levels (solve.cpp).  Below them the
// boundary: the .Call arguments fetched and decoded (fetch.cpp) for the
// routines (grid.cpp) and the start's native loops (start.cpp).
#ifndef TIRKO_SOLVER_H
#define TIRKO_SOLVER_H

#include "tirko.h"

#include "sweep.h"
#include "upward.h"

#include <cmath>
#include <cstddef>

namespace tirko {
namespace solver {

using tirko::sweep::ColumnSums;
using tirko::sweep::LossSums;
using tirko::sweep::WeightRule;
using tirko::sweep::WEIGHT_L1;
using tirko::sweep::WEIGHT_LOG;

enum BetaRule { BETA_L1, BETA_RIDGE };

// What the skipping of zero coefficients knows (see "Skipping" in
// skip.cpp).  The cache block holds, per column, norm (an upper bound of
// ||x_k||), bound (an upper bound of |sum x_k w^2 r| when the column was
// last read, +Inf before) and mark (the drift then), followed by the drift,
// size and rsize: 3 p + 3 doubles, handed from one walk call to the next.
struct Skip {
  bool on;
  double *cache;
  double *norm, *bound, *mark;
  double drift;  // an upper bound of the path length of u = w^2 r so far
  double size;   // an upper bound of ||u||
  double rsize;  // an upper bound of ||r||
  double gamma;  // relative error allowance of an n-term chain
  double tiny;   // absolute allowance for underflow, from rsize
  double visits, skipped;  // coefficient steps of the sweeps, and those skipped
  // A call that allows skipping but has no cache starts it only after this
  // many sweeps (start_skip's pass over x costs about one sweep, which
  // a call of a few sweeps would not earn back).
  double defer;
};

// A design that is not held as a matrix but formed from the data as its
// columns are read (the walk only; see formed.cpp).  Design column k > 0 (or every k without `first`) is data column cols[j] - 1,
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

// Working state of one solve: the read-only data, the rules, and the
// scratch blocks (given by the caller; see take_scratch()).
struct Problem {
  const double *x;  // n x p (unused with a formed design)
  const double *y;
  std::ptrdiff_t n, p;
  double dn;
  BetaRule beta_rule;
  WeightRule weight_rule;
  double *resid, *beta, *weight, *change, *weight_threshold, *beta_threshold;
  double *finite;  // per column: 1 when it holds no Inf or NaN
  // The elastic net (the walk of TIRKO_WALK_ENET only): the L1 rule's
  // thresholds are (lambda alpha) / |b0_k| and each step's denominator
  // gains the ridge term ridge[k] (see "The elastic net" in solve.cpp).
  bool enet;
  double alpha;
  double *ridge;
  // The start's calls count their work here and serve interrupts
  // (tirko::poll_work); NULL for TIRKO_GRID and the walk, which never poll.
  double *poll;
  // The start's short lasso fits (set by their caller after problem_of(),
  // false elsewhere): unit, every weight starts at 1 and every weight
  // threshold is +Inf (or NaN), so that the weights stay 1 and the sweeps
  // neither read nor update them, and their sums run in lane order (the
  // start's own arithmetic: sweep.h's lane kernels); finite_known, every
  // column is known to be finite (no pass over them for the flags).
  bool unit, finite_known;
  // With unit: per column, its sum x x (in lane order) from its first read
  // in the solve (x and the weights do not move), -1 before.
  double *unit_square;
  Formed formed;
  Skip skip;
};

// The data and the levels of a solve, read from the arguments once.
struct GridInput {
  const double *x, *y;  // x: n x p, or NULL for a formed design
  std::ptrdiff_t n, p;
  const double *lambda_beta, *lambda_weight;  // nb and nw levels
  int nb, nw;
  const double *beta_init, *weight_init;  // p and n
};

// The options of a solve, decoded from the arguments once.
struct GridOptions {
  BetaRule beta_rule;
  WeightRule weight_rule;
  double tolerance, limit;  // on the squared change of a sweep; sweeps per point
  int intercept;            // 1: the first coefficient is unpenalised
  bool enet;                // the elastic net of mixing alpha (the walk)
  double alpha;
  double *poll;  // the work counter of tirko::poll_work, or NULL: no polling
};

// Where a solve writes the results of its points: point g of G in cell g of
// blocks with stride G (beta and weight), g of the others.
struct GridResults {
  double *beta, *weight, *weighted_loss, *rss, *sweep_count;
};

// Where a walk resumes (see "One weight level in bounded pieces" in
// solve.cpp): NULL beta, weight or resid start from 0, 1 and y (or y - x
// beta); cache is the skipping's block of the previous call, or NULL.
struct WalkStart {
  const double *beta, *weight, *resid, *cache;
  int point;
  double sweeps;
};

// The bounds of one walk call: sweeps, points (the K cells of its results),
// and whether it may skip.
struct WalkLimits {
  double budget;
  std::ptrdiff_t points;
  bool skip;
};

// Where a walk stopped: the point to resume at, the sweeps run there, and
// the points it finished.
struct WalkEnd {
  int point;
  double sweeps;
  std::ptrdiff_t done;
};

// Sums of up to kAhead columns, cols[0 .. count - 1], all at the same
// residuals and weights.
constexpr int kAhead = 4;
struct Ahead {
  ColumnSums sums[kAhead];
  std::ptrdiff_t cols[kAhead];
  int count;
};


// The solver's layers, none of which touches an R object.  formed.cpp:
const double *formed_column(Problem &P, std::ptrdiff_t k);
void formed_reset(Formed &F, std::ptrdiff_t p);

// Design column k: in the design matrix, or formed (and kept in a slot).
inline const double *column(Problem &P, std::ptrdiff_t k) {
  if (!P.formed.on) return P.x + k * P.n;
  return formed_column(P, k);
}

// skip.cpp, and the steps of its proof that the sweep takes at every
// coefficient, inline here
constexpr double kSkipAfter = 3.0;
constexpr double kUnit = 1.1102230246251565e-16;  // 2^-53, the unit roundoff
constexpr double kMargin = 1.0 + 32.0 * kUnit;    // a few roundings, upwards
constexpr double kEta = 9.332636185032189e-302;   // 2^-1000, for underflow

// upward(v), the next double above v: upward.h

// An upper bound of the square root of an exact n-term sum whose chain gave s.
inline double chain_root(const Skip &S, double s, double dn) {
  return std::sqrt(s * (1.0 + S.gamma) + kEta * dn) * kMargin;
}

inline void set_rsize(Problem &P, double rsize) {
  Skip &S = P.skip;
  S.rsize = rsize;
  S.tiny = kEta * (2.0 * std::sqrt(P.dn) * rsize + P.dn + 1.0) * kMargin;
}

// Whether step k can be skipped (see "Skipping" in skip.cpp).
inline bool skippable(const Problem &P, std::ptrdiff_t k) {
  const Skip &S = P.skip;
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
inline void note_read(Problem &P, std::ptrdiff_t k, const ColumnSums &sums) {
  const Skip &S = P.skip;
  const double error = S.gamma * S.norm[k] * S.size + S.tiny;
  S.bound[k] = (std::fabs(sums.work) + error) * kMargin;
  S.mark[k] = S.drift;
}

// The residuals moved by delta x_j at the weights of the sweep (scale sum of
// column j from sums).
inline void note_move(Problem &P, std::ptrdiff_t j, double delta, const ColumnSums &sums) {
  Skip &S = P.skip;
  const double weighted = chain_root(S, sums.scale, P.dn);
  const double extra = kEta * (P.dn + 1.0);
  const double d = (std::fabs(delta) * weighted + kUnit * S.size + extra) * kMargin;
  S.drift = upward(S.drift + d);
  S.size = upward(S.size + d);
  set_rsize(P, upward((S.rsize + std::fabs(delta) * S.norm[j] + kUnit * S.rsize + extra) *
                      kMargin));
}

void note_weights(Problem &P, const tirko::sweep::TrackSums &t);
bool skip_allowed(const Problem &P, const double *lambda_weight, int nw);
void start_skip(Problem &P, const double *cache);
void stop_skip(Skip &S);

// solve.cpp: the point, the sweep and the two walks over the levels
bool unit_weights(const GridInput &in, const double *weight_start);
void problem_of(const GridInput &in, const GridOptions &o, Problem &P);
void solve_grid(Problem &P, const GridInput &in, const GridOptions &o,
                const double *beta_start, const double *weight_start,
                const GridResults &out);
WalkEnd solve_walk(Problem &P, const GridInput &in, const GridOptions &o,
                   const WalkStart &from, const WalkLimits &lim, const GridResults &out);

// fetch.cpp: the .Call arguments, and scratch of R_alloc (released by R
// when the call returns, also when it leaves by an error or interrupt)
struct GridArgs {
  SEXP x_sexp, y_sexp, weight_penalty_sexp, beta_penalty_sexp,
      lambda_weight_sexp, lambda_beta_sexp, beta_init_sexp, weight_init_sexp;
  GridInput in;
  GridOptions opt;
  const char *weight_penalty, *beta_penalty;
  SEXP formed_sexp;  // the walk's formed design, or NULL (x a matrix)
};
double *scratch(std::ptrdiff_t count);
void fetch_formed(SEXP f, std::ptrdiff_t n, std::ptrdiff_t p, Formed &F);
void fetch_front(GridArgs &a, SEXP x, SEXP y, SEXP beta_penalty,
                 SEXP weight_penalty, SEXP lambda_beta, SEXP lambda_weight,
                 SEXP beta_init, SEXP weight_init);
void fetch_back(GridArgs &a, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp);
void take_scratch(Problem &P, bool with_state);

}  // namespace solver
}  // namespace tirko

#endif
