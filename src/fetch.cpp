// The arguments of the grid routines: fetched, checked and decoded once
// into the solver's input and options (solver.h), and the scratch blocks of
// a call.
#include "solver.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace tirko {
namespace solver {

// Scratch of count doubles from R_alloc: R releases it when the .Call
// returns, and when it leaves by an error or an interrupt, so that no path
// frees it (R_alloc refuses a size beyond its limit with its own error).
// Every block is written before it is read.
double *scratch(std::ptrdiff_t count) {
  return reinterpret_cast<double *>(
      R_alloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(double)));
}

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
void fetch_formed(SEXP f, std::ptrdiff_t n, std::ptrdiff_t p, Formed &F) {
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

// The arguments that both grid routines read, fetched in this order before
// anything is computed: x, y, the penalty names, the levels and the initial
// estimates (fetch_front); the routine's own starting values; then the
// tolerance, the limit and the intercept flag, the extents, and the length
// of every argument (fetch_back), decoded into a.in and a.opt.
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
  GridInput &in = a.in;
  in.x = a.formed_sexp ? nullptr : real_arg(a.x_sexp, "x");
  in.y = real_arg(a.y_sexp, "y");
  a.weight_penalty = tirko::penalty_name(a.weight_penalty_sexp, "weight_penalty");
  a.beta_penalty = tirko::penalty_name(a.beta_penalty_sexp, "beta_penalty");
  in.lambda_weight = real_arg(a.lambda_weight_sexp, "lambda_weight");
  in.lambda_beta = real_arg(a.lambda_beta_sexp, "lambda_beta");
  in.beta_init = real_arg(a.beta_init_sexp, "beta_init");
  in.weight_init = real_arg(a.weight_init_sexp, "weight_init");
}

void fetch_back(GridArgs &a, SEXP tol_sexp, SEXP max_iter_sexp,
                SEXP intercept_sexp) {
  using tirko::real_arg;
  using tirko::require_length;
  GridInput &in = a.in;
  const double *tol = real_arg(tol_sexp, "tol");
  const double *max_iter = real_arg(max_iter_sexp, "max_iter");
  const double *intercept = real_arg(intercept_sexp, "intercept");
  int n, p;
  if (a.formed_sexp) {
    formed_extents(a.formed_sexp, &n, &p);
  } else {
    tirko::matrix_extents(a.x_sexp, "x", &n, &p);
  }
  in.n = n;
  in.p = p;
  in.nw = tirko::level_count(a.lambda_weight_sexp, "lambda_weight");
  in.nb = tirko::level_count(a.lambda_beta_sexp, "lambda_beta");

  // Every argument must hold the entries that are read from it.
  if (!a.formed_sexp) tirko::require_matrix(a.x_sexp, "x", n, p);
  require_length(a.y_sexp, "y", n);
  require_length(a.weight_penalty_sexp, "weight_penalty", 1);
  require_length(a.beta_penalty_sexp, "beta_penalty", 1);
  require_length(a.beta_init_sexp, "beta_init", p);
  require_length(a.weight_init_sexp, "weight_init", n);
  require_length(tol_sexp, "tol", 1);
  require_length(max_iter_sexp, "max_iter", 1);
  require_length(intercept_sexp, "intercept", 1);
  tirko::require_penalty(a.weight_penalty, "weight_penalty", "log", "L1");
  tirko::require_penalty(a.beta_penalty, "beta_penalty", "L1", "RIDGE");

  // A NaN tolerance never stops the sweeps and an infinite limit never ends
  // them: with both, a call would not return.
  GridOptions &o = a.opt;
  o.tolerance = tirko::finite_scalar(tol[0], "tol");
  o.limit = tirko::finite_scalar(max_iter[0], "max_iter");
  o.intercept = tirko::integer_flag(intercept[0]);
  o.beta_rule = std::strcmp(a.beta_penalty, "L1") == 0 ? BETA_L1 : BETA_RIDGE;
  o.weight_rule = std::strcmp(a.weight_penalty, "log") == 0 ? WEIGHT_LOG : WEIGHT_L1;
}

// The scratch blocks of a solve of P (its n, p and rules set): with_state,
// the weights and residuals too (the walk works on those of its results
// instead), and the slots of a formed design.  At large n a walk call
// allocates n doubles beside its results (the weight thresholds).
void take_scratch(Problem &P, bool with_state) {
  if (with_state) {
    P.weight = scratch(P.n);
    P.resid = scratch(P.n);
  }
  P.beta = scratch(P.p);
  P.change = scratch(P.p);
  P.weight_threshold = scratch(P.n);
  P.beta_threshold = scratch(P.p);
  P.finite = scratch(P.p);
  P.unit_square = scratch(P.p);
  if (P.enet) P.ridge = scratch(P.p);
  if (P.beta_rule == BETA_L1) P.skip.cache = scratch(3 * P.p + 3);
  Formed &F = P.formed;
  if (F.on) {
    F.pool = scratch(tirko::checked_product(F.slots, P.n));
    F.holder = scratch(F.slots);
    F.slot_of = scratch(P.p);
    F.stamp = scratch(F.slots);
  }
}

}  // namespace solver
}  // namespace tirko
