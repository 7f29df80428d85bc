// The grid solver's working state, shared by its files: the formed
// columns (formed.cpp), the screening (screen.cpp), the sweep and the walk
// over the levels (solve.cpp), the arguments of the .Call routines
// (fetch.cpp) and the routines themselves (grid.cpp).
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

// Sums of up to kAhead columns, cols[0 .. count - 1], all at the same
// residuals and weights.
constexpr int kAhead = 4;
struct Ahead {
  ColumnSums sums[kAhead];
  std::ptrdiff_t cols[kAhead];
  int count;
};


// formed.cpp
const double *column(const Problem &P, std::ptrdiff_t k);

// screen.cpp
constexpr double kScreenAfter = 3.0;
bool screened(const Problem &P, std::ptrdiff_t k);
void note_read(const Problem &P, std::ptrdiff_t k, const ColumnSums &sums);
void note_move(const Problem &P, std::ptrdiff_t j, double delta, const ColumnSums &sums);
void note_weights(const Problem &P, const tirko::sweep::TrackSums &t);
bool screen_allowed(const Problem &P, const double *lambda_weight, int nw);
void start_screen(Problem &P, const double *cache);

// solve.cpp
void weight_thresholds(const Problem &P, double lambda, const double *weight_init);
double sweep(const Problem &P, Ahead &A);
void beta_thresholds(const Problem &P, double lambda, const double *beta_init,
                     int intercept_flag);
bool run_point(const Problem &P, Ahead &A, double tolerance, double limit,
               double *count, double *budget);
void record_point(const Problem &P, std::ptrdiff_t g, std::ptrdiff_t G,
                  double count, double *beta_grid, double *weight_grid,
                  double *rss, double *weighted_loss, double *sweep_count);
void initial_residuals(const Problem &P);
void column_flags(const Problem &P);
void prepare_sweeps(const Problem &P, Ahead &A);

// fetch.cpp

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

double *scratch(std::ptrdiff_t count);
void fetch_formed(SEXP f, int n, int p, Formed &F);
void fetch_front(GridArgs &a, SEXP x, SEXP y, SEXP beta_penalty,
                 SEXP weight_penalty, SEXP lambda_beta, SEXP lambda_weight,
                 SEXP beta_init, SEXP weight_init);
void fetch_back(GridArgs &a, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp);
void problem_of(const GridArgs &a, std::ptrdiff_t G, Problem &P);
void free_block(double **block);
void free_scratch(Problem &P);
void take_scratch(Problem &P);
void take_walk_scratch(Problem &P, double *weight, double *resid);
SEXP with_scratch(SEXP (*body)(void *), void *data, Problem &P);

}  // namespace solver
}  // namespace tirko

#endif
