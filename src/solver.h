// The grid solver's layer: its state, options and results as plain structs
// and pointers, and the functions of its files, none of which touches an R
// object: the formed columns (formed.cpp), the screening (screen.cpp), the
// sweep and the walks over the levels (solve.cpp).  Below them the
// boundary: the .Call arguments fetched and decoded (fetch.cpp) for the
// routines (grid.cpp) and the start's native loops (start.cpp).
#ifndef TIRKO_SOLVER_H
#define TIRKO_SOLVER_H

#include "tirko.h"

#include "sweep.h"

namespace tirko {
namespace solver {

using tirko::sweep::ColumnSums;
using tirko::sweep::LossSums;
using tirko::sweep::WeightRule;
using tirko::sweep::WEIGHT_L1;
using tirko::sweep::WEIGHT_LOG;

enum BetaRule { BETA_L1, BETA_RIDGE };

// What the screening of zero coefficients knows (see "Screening" in
// screen.cpp).  The cache block holds, per column, norm (an upper bound of
// ||x_k||), bound (an upper bound of |sum x_k w^2 r| when the column was
// last read, +Inf before) and mark (the drift then), followed by the drift,
// size and rsize: 3 p + 3 doubles, handed from one walk call to the next.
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
  Formed formed;
  Screen screen;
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
// beta); cache is the screening's block of the previous call, or NULL.
struct WalkStart {
  const double *beta, *weight, *resid, *cache;
  int point;
  double sweeps;
};

// The bounds of one walk call: sweeps, points (the K cells of its results),
// and whether it may screen.
struct WalkLimits {
  double budget;
  std::ptrdiff_t points;
  bool screen;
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
const double *column(Problem &P, std::ptrdiff_t k);
void formed_reset(Formed &F, std::ptrdiff_t p);

// screen.cpp
constexpr double kScreenAfter = 3.0;
bool screened(const Problem &P, std::ptrdiff_t k);
void note_read(Problem &P, std::ptrdiff_t k, const ColumnSums &sums);
void note_move(Problem &P, std::ptrdiff_t j, double delta, const ColumnSums &sums);
void note_weights(Problem &P, const tirko::sweep::TrackSums &t);
bool screen_allowed(const Problem &P, const double *lambda_weight, int nw);
void start_screen(Problem &P, const double *cache);
void stop_screen(Screen &S);

// solve.cpp: the point, the sweep and the two walks over the levels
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
