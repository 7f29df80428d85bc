// Native pieces of the high-breakdown start (R/start.R), each giving to the
// bit what its plain R counterpart gives, so that moving them here changes
// no fit: the copy of a row and column subset of the design, the positions
// of the h smallest values, the bisquare M-scale (its sums left to right in
// long double, as R's sum() and mean() accumulate); the concentration steps
// (least squares of linpack.h in low dimension, else the grid solver's
// lasso, called through solver.h on blocks taken once per call, and its
// relaxation); the S-estimate's IRWLS steps; the reweighting's relaxed and
// pruned fit; and order statistics (a row's k-th smallest value, robust
// column scales).  Each routine decodes its option vector once into a named
// struct.  Registered with R, not exported.
#include "solver.h"
#include "lanes.h"
#include "linpack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The 1-based indices of an integer vector, checked against their range;
// their count (at most INT_MAX, checked before the data are read) into *count.
const int *index_arg(SEXP s, const char *name, int limit, int *count) {
  if (TYPEOF(s) != INTSXP) {
    Rf_error("%s must be an integer vector, not %s", name, Rf_type2char(TYPEOF(s)));
  }
  const int k = tirko::int_count(s, name);
  *count = k;
  const int *v = INTEGER(s);
  for (int i = 0; i < k; ++i) {
    if (v[i] == NA_INTEGER || v[i] < 1 || v[i] > limit) {
      Rf_error("%s must hold indices between 1 and %d", name, limit);
    }
  }
  return v;
}

// A double matrix argument and its extents, checked.
const double *matrix_arg(SEXP s, const char *name, int *n, int *p) {
  const double *x = tirko::real_arg(s, name);
  if (!Rf_isMatrix(s)) Rf_error("%s must be a matrix", name);
  tirko::matrix_extents(s, name, n, p);
  tirko::require_matrix(s, name, *n, *p);
  return x;
}

// The arguments the start's fits share, checked in this order: the design
// x (n x p), y of n, coefficients b of p (with_b; else b_sexp is not read)
// and nopt options.
struct FitArgs {
  const double *x, *b, *opt;
  int n, p;
};

FitArgs fit_args(SEXP x_sexp, SEXP y_sexp, bool with_b, SEXP b_sexp, SEXP opt_sexp,
                 R_xlen_t nopt) {
  FitArgs a;
  a.x = matrix_arg(x_sexp, "x", &a.n, &a.p);
  tirko::real_arg(y_sexp, "y");
  tirko::require_length(y_sexp, "y", a.n);
  a.b = NULL;
  if (with_b) {
    a.b = tirko::real_arg(b_sexp, "b");
    tirko::require_length(b_sexp, "b", a.p);
  }
  a.opt = tirko::real_arg(opt_sexp, "opt");
  tirko::require_length(opt_sexp, "opt", nopt);
  return a;
}

// x[rows, cols] of the n-row matrix x into dest (nr x nc): rows 1-based,
// cols counted from `base` (NULL: the first nc columns).
void copy_rows(const double *x, int n, const int *rows, int nr, const int *cols, int base,
               int nc, double *dest) {
  for (int j = 0; j < nc; ++j) {
    const double *col = x + static_cast<R_xlen_t>(cols ? cols[j] - base : j) * n;
    double *d = dest + static_cast<R_xlen_t>(j) * nr;
    for (int i = 0; i < nr; ++i) d[i] = col[rows[i] - 1];
  }
}

// The positions of the h smallest values of v (n of them, no NaN) into out:
// TIRKO_START_SMALLEST's rule; a is scratch of n.
void smallest_into(const double *v, R_xlen_t n, R_xlen_t h, double *a, int *out) {
  if (h >= n) {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = static_cast<int>(i + 1);
    return;
  }
  std::copy(v, v + n, a);
  std::nth_element(a, a + (h - 1), a + n);
  const double q = a[h - 1];
  R_xlen_t below = 0;
  for (R_xlen_t i = 0; i < n; ++i) below += v[i] < q;
  R_xlen_t ties = h - below;
  R_xlen_t k = 0;
  for (R_xlen_t i = 0; i < n && k < h; ++i) {
    if (v[i] < q) {
      out[k++] = static_cast<int>(i + 1);
    } else if (v[i] == q && ties > 0) {
      out[k++] = static_cast<int>(i + 1);
      --ties;
    }
  }
}

}  // namespace

// x[rows, cols] of the double matrix x (cols NULL: every column).
extern "C" SEXP TIRKO_START_ROWS(SEXP x_sexp, SEXP rows_sexp, SEXP cols_sexp) {
  int n, p, nr, nc = 0;
  const double *x = matrix_arg(x_sexp, "x", &n, &p);
  const int *rows = index_arg(rows_sexp, "rows", n, &nr);
  const int *cols = Rf_isNull(cols_sexp) ? NULL : index_arg(cols_sexp, "cols", p, &nc);
  if (!cols) nc = p;
  SEXP out_sexp = PROTECT(Rf_allocMatrix(REALSXP, nr, nc));
  copy_rows(x, n, rows, nr, cols, 1, nc, REAL(out_sexp));
  UNPROTECT(1);
  return out_sexp;
}

namespace tirko {

// R's sum() of doubles: a long double accumulator, left to right.
double r_sum(const double *x, R_xlen_t n) {
  long double s = 0.0L;
  for (R_xlen_t i = 0; i < n; ++i) s += x[i];
  if (s > DBL_MAX) return R_PosInf;
  if (s < -DBL_MAX) return R_NegInf;
  return static_cast<double>(s);
}

// R's mean() of doubles: the long double mean, corrected by a second pass.
double r_mean(const double *x, R_xlen_t n) {
  long double s = 0.0L;
  for (R_xlen_t i = 0; i < n; ++i) s += x[i];
  s /= n;
  if (R_FINITE(static_cast<double>(s))) {
    long double t = 0.0L;
    for (R_xlen_t i = 0; i < n; ++i) t += (x[i] - s);
    s += t / n;
  }
  return static_cast<double>(s);
}

// R's median() of finite values (a is reordered): the middle order
// statistic, or the mean() of the two middle ones.
double r_median(double *a, R_xlen_t n) {
  const R_xlen_t half = (n + 1) / 2;
  std::nth_element(a, a + (half - 1), a + n);
  const double lower = a[half - 1];
  if (n % 2 == 1) return lower;
  const double upper = *std::min_element(a + half, a + n);
  const double two[2] = {lower, upper};
  return r_mean(two, 2);
}

// The bisquare M-scale of the n finite residuals r (m_scale() in R/robust.R,
// which documents the method); a, r2 and term are scratch of n.
double mscale(const double *r, R_xlen_t n, double cc, double b, double tol, double dof,
              double *a, double *r2, double *term) {
  for (R_xlen_t i = 0; i < n; ++i) a[i] = std::fabs(r[i]);
  double s = r_median(a, n) / 0.6745;
  if (!(s > 0.0)) {
    for (R_xlen_t i = 0; i < n; ++i) a[i] = std::fabs(r[i]);
    s = r_mean(a, n) / 0.8;
    if (!(s > 0.0)) return 0.0;
  }
  const double s0 = s;
  const double unit = s0 * cc;
  for (R_xlen_t i = 0; i < n; ++i) {
    const double u = r[i] / unit;
    r2[i] = u * u;
  }
  s = 1.0;
  const double target = dof * b;
  double lo = 0.0;
  double hi = R_PosInf;
  double s_new = s;
  for (int it = 0; it < 200; ++it) {
    const double ss = s * s;
    for (R_xlen_t i = 0; i < n; ++i) {
      double u2 = r2[i] / ss;
      if (u2 > 1.0) u2 = 1.0;
      const double v = 1.0 - u2;
      a[i] = 1.0 - std::pow(v, 3.0);
      term[i] = u2 * v * v;
    }
    const double rho = r_sum(a, n);
    if (rho > target) {
      lo = std::max(lo, s);
    } else {
      hi = std::min(hi, s);
    }
    const double slope = 6.0 * r_sum(term, n);
    s_new = slope > 0.0 ? s * std::exp((rho - target) / slope) : R_NaN;
    if (!R_FINITE(s_new) || s_new <= lo || s_new >= hi) s_new = s * std::sqrt(rho / target);
    if (std::fabs(s_new / s - 1.0) < tol) break;
    s = s_new;
  }
  return s0 * s_new;
}

// Scratch of R_alloc, freed when the call returns (at least one entry).
double *dalloc(R_xlen_t k) {
  return reinterpret_cast<double *>(
      R_alloc(static_cast<size_t>(std::max<R_xlen_t>(k, 1)), sizeof(double)));
}
int *ialloc(R_xlen_t k) {
  return reinterpret_cast<int *>(
      R_alloc(static_cast<size_t>(std::max<R_xlen_t>(k, 1)), sizeof(int)));
}

}  // namespace tirko

using tirko::dalloc;
using tirko::ialloc;
using tirko::mscale;
using tirko::r_mean;
using tirko::r_median;
using tirko::r_sum;

// The bisquare M-scale of the finite residuals r: s solving
// sum(rho(r / s)) = dof b, by Newton steps in log(s) inside the bracket known
// to hold the root and fixed-point steps where a Newton step would leave it
// (m_scale() in R/robust.R, which documents the method).  Arguments: r, the
// tuning constant cc, b, the relative tolerance tol, dof.
extern "C" SEXP TIRKO_MSCALE(SEXP r_sexp, SEXP cc_sexp, SEXP b_sexp, SEXP tol_sexp,
                             SEXP dof_sexp) {
  const double *r = tirko::real_arg(r_sexp, "r");
  tirko::require_length(cc_sexp, "cc", 1);
  tirko::require_length(b_sexp, "b", 1);
  tirko::require_length(tol_sexp, "tol", 1);
  tirko::require_length(dof_sexp, "dof", 1);
  const double cc = tirko::real_arg(cc_sexp, "cc")[0];
  const double b = tirko::real_arg(b_sexp, "b")[0];
  const double tol = tirko::real_arg(tol_sexp, "tol")[0];
  const double dof = tirko::real_arg(dof_sexp, "dof")[0];
  const R_xlen_t n = Rf_xlength(r_sexp);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (!R_FINITE(r[i])) Rf_error("r must be finite");
  }
  if (n == 0) Rf_error("r must not be empty");
  // scratch, freed by R when the call returns (also after an error)
  double *a = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  double *r2 = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  double *term = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  return Rf_ScalarReal(mscale(r, n, cc, b, tol, dof, a, r2, term));
}

// The positions (1-based, increasing) of the h smallest values of v, ties
// at the h-th smallest value taken in order of position: smallest_rows() in
// R/start.R.  NULL when v holds a NaN (R then orders it), and for h outside
// 1, ..., length(v) - 1.
extern "C" SEXP TIRKO_START_SMALLEST(SEXP v_sexp, SEXP h_sexp) {
  // positions are counted in 32 bits
  if (TYPEOF(v_sexp) == REALSXP) tirko::int_count(v_sexp, "v");
  const double *v = tirko::real_arg(v_sexp, "v");
  tirko::require_length(h_sexp, "h", 1);
  const double hd = tirko::real_arg(h_sexp, "h")[0];
  const R_xlen_t n = Rf_xlength(v_sexp);
  if (!(hd >= 1.0 && hd < static_cast<double>(n))) return R_NilValue;
  const R_xlen_t h = static_cast<R_xlen_t>(hd);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (ISNAN(v[i])) return R_NilValue;
  }
  double *a = reinterpret_cast<double *>(R_alloc(static_cast<size_t>(n), sizeof(double)));
  SEXP out_sexp = PROTECT(Rf_allocVector(INTSXP, h));
  smallest_into(v, n, h, a, INTEGER(out_sexp));
  UNPROTECT(1);
  return out_sexp;
}

// ---------------------------------------------------------------------------
// Concentration steps of the search (search_steps_r() in R/start.R): a fit
// of a row set, the residuals of all rows, the h rows of smallest absolute
// residual, and again.  The fits are those of search_fit(): least squares in
// low dimension; else the lasso of the grid solver at one level, relaxed.
// Least squares is LINPACK's dqrls with .lm.fit()'s tolerance in the
// project's arithmetic (linpack.h, as R's start_ls_fit() computes it) and
// the fitted values are lanes::xb (R's lanes_xb()), so that every step gives
// the bits of the R code, whatever BLAS R loads.

namespace {

// The state of one call: the design and its scratch, all freed by R when the
// call returns.
struct Steps {
  const double *x, *y;
  int n, p, intercept, low;
  double relax_rows, relax_largest;
  // the lasso of the grid solver (high dimension): its level, options and
  // problem (scratch for the largest row set), the rows' copies, the
  // initial estimates (all ones) and the results of its one point
  double lambda;
  tirko::solver::GridOptions lasso;
  tirko::solver::Problem grid;
  tirko::solver::GridResults point;
  double *xs, *ys, *ones;
  // least squares on a row and column subset
  double *qx, *qy, *qb, *rsd, *qty, *qraux, *work, *coef;
  int *jpvt, *cols, *order;
  double *sub, *fitted;
  // the last least-squares fit: its columns (fit_k of them, -1: none) and rank
  int fit_k, fit_rank;
  int *fit_cols;
  // entries that qx and sub hold (both grow as the fits need)
  R_xlen_t qx_cap, sub_cap;
  // the work since an interrupt was last served (tirko::poll_work)
  double polled;
};


// buf if it holds `need` entries (*cap of them), else new scratch of that
// size (the old is freed with the call's other scratch).
double *room(double *buf, R_xlen_t *cap, R_xlen_t need) {
  if (buf && need <= *cap) return buf;
  *cap = need;
  return dalloc(need);
}

// A search on the n x p design x and the response y_sexp; the intercept
// flag and the relaxation's rows per coefficient (relax_rows_per_coef,
// relax_largest_rows_per_coef).
void steps_init(Steps &S, const double *x, SEXP y_sexp, int n, int p, double intercept,
                double relax_rows, double relax_largest) {
  std::memset(&S, 0, sizeof S);
  S.x = x;
  S.y = tirko::real_arg(y_sexp, "y");
  S.n = n;
  S.p = p;
  S.intercept = intercept != 0.0;
  S.relax_rows = relax_rows;
  S.relax_largest = relax_largest;
}

// The scratch of the fits on sets of at most nmax rows.
void steps_scratch(Steps &S, int nmax) {
  const int p = S.p;
  S.qx = NULL;
  S.qx_cap = 0;
  S.qy = dalloc(nmax);
  S.qb = dalloc(p);
  S.rsd = dalloc(nmax);
  S.qty = dalloc(nmax);
  S.qraux = dalloc(p);
  S.work = dalloc(2 * static_cast<R_xlen_t>(p));
  S.coef = dalloc(p);
  S.jpvt = ialloc(p);
  S.cols = ialloc(p);
  S.order = ialloc(p);
  S.fit_cols = ialloc(p);
  S.fit_k = -1;
  S.sub = NULL;
  S.sub_cap = 0;
  S.fitted = dalloc(S.n);
}

// .lm.fit()'s least squares of the nr x k matrix S.qx on S.qy (S.qx
// overwritten): dqrls of linpack.h at its tolerance, the coefficients in the
// order of the columns (the aliased ones 0 before the finiteness test) into
// S.coef.  Returns the rank.
int steps_dqrls(Steps &S, int nr, int k) {
  for (int j = 0; j < k; ++j) S.jpvt[j] = j + 1;
  const int rank = tirko::lsq::dqrls(S.qx, nr, k, S.qy, 1e-7, S.qb, S.rsd, S.qty, S.jpvt,
                                     S.qraux, S.work);
  for (int j = 0; j < k; ++j) S.coef[j] = 0.0;
  for (int j = 0; j < rank; ++j) S.coef[S.jpvt[j] - 1] = S.qb[j];
  return rank;
}

// Least squares of y on the rows `rows` (nr of them, 1-based) and the
// columns `cols` (k of them, 0-based) of x: ls_coefficients(.lm.fit()),
// written into out[cols] (out is not touched elsewhere).
void steps_ls(Steps &S, const int *rows, int nr, const int *cols, int k, double *out) {
  S.fit_k = k;
  S.fit_rank = 0;
  std::copy(cols, cols + k, S.fit_cols);
  if (k == 0) return;
  S.qx = room(S.qx, &S.qx_cap, tirko::checked_product(nr, k));
  copy_rows(S.x, S.n, rows, nr, cols, 0, k, S.qx);
  copy_rows(S.y, S.n, rows, nr, NULL, 0, 1, S.qy);
  // .lm.fit()'s checks
  for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(k) * nr; ++i) {
    if (!R_FINITE(S.qx[i])) Rf_error("NA/NaN/Inf in '%s'", "x");
  }
  for (int i = 0; i < nr; ++i) {
    if (!R_FINITE(S.qy[i])) Rf_error("NA/NaN/Inf in '%s'", "y");
  }
  S.fit_rank = steps_dqrls(S, nr, k);
  for (int j = 0; j < k; ++j) out[cols[j]] = R_FINITE(S.coef[j]) ? S.coef[j] : 0.0;
}

// The lasso's data on nr rows (the copies in S.xs and S.ys).
tirko::solver::GridInput lasso_input(const Steps &S, int nr) {
  static const double one = 1.0;
  const tirko::solver::GridInput in = {S.xs, S.ys, nr, S.p, &S.lambda, &one,
                                       1, 1, S.ones, S.ones};
  return in;
}

// The lasso's problem and scratch for row sets of at most nmax rows, at
// level lambda, tolerance tol and sweep limit max_iter (both finite).
void steps_lasso_scratch(Steps &S, int nmax, double lambda, double tol, double max_iter) {
  using namespace tirko::solver;
  S.lambda = lambda;
  GridOptions &o = S.lasso;
  std::memset(&o, 0, sizeof o);
  o.beta_rule = BETA_L1;
  o.weight_rule = WEIGHT_L1;
  o.tolerance = tol;
  o.limit = max_iter;
  o.intercept = S.intercept;
  o.alpha = 1.0;
  o.poll = &S.polled;
  const std::ptrdiff_t most = std::max(nmax, S.p);
  S.xs = dalloc(tirko::checked_product(nmax, S.p));
  S.ys = dalloc(nmax);
  S.ones = dalloc(most);
  for (std::ptrdiff_t i = 0; i < most; ++i) S.ones[i] = 1.0;
  S.point.beta = dalloc(S.p);
  S.point.weight = dalloc(nmax);
  S.point.weighted_loss = dalloc(1);
  S.point.rss = dalloc(1);
  S.point.sweep_count = dalloc(1);
  const GridInput in = lasso_input(S, nmax);
  std::memset(&S.grid, 0, sizeof S.grid);
  problem_of(in, o, S.grid);
  take_scratch(S.grid, true);
  // Every fit starts its weights at 1 (no weight start) and the one weight
  // level 1 over the unit initial weights puts every weight threshold at
  // (1 / |1 - 1|) n = +Inf: the weights stay 1.  The rows' copies are
  // finite in every column where x is (checked once here, not per fit).
  S.grid.unit = true;
  S.grid.finite_known =
      tirko::sweep::all_finite(S.x, tirko::checked_product(S.n, S.p));
}

// The lasso of the grid solver on the nr rows `rows` at the one level, from
// `start` (NULL: from 0), into b: the solve of TIRKO_START_GRID on the rows'
// copies, unit initial estimates, one weight level of 1 and no weight start
// (its weights stay 1, so its sums run in lane order, not in TIRKO_GRID's
// strict chains).
void steps_lasso(Steps &S, const int *rows, int nr, const double *start, double *b) {
  copy_rows(S.x, S.n, rows, nr, NULL, 0, S.p, S.xs);
  copy_rows(S.y, S.n, rows, nr, NULL, 0, 1, S.ys);
  const tirko::solver::GridInput in = lasso_input(S, nr);
  tirko::solver::problem_of(in, S.lasso, S.grid);
  tirko::solver::solve_grid(S.grid, in, S.lasso, start, NULL, S.point);
  std::copy(S.point.beta, S.point.beta + S.p, b);
}

// The relaxation of search_relaxed_fit(): least squares on the active
// variables of b while they (with the intercept) are at most nr /
// relax_rows, else on the largest of them, as many as nr / relax_largest
// (none: b as it is).  b is replaced by the relaxed fit.
void steps_relax(Steps &S, const int *rows, int nr, double *b) {
  const int first = S.intercept ? 1 : 0;
  int active = 0;
  for (int j = first; j < S.p; ++j) active += b[j] != 0.0;
  if (!(static_cast<double>(active + S.intercept) <=
        static_cast<double>(nr) / S.relax_rows)) {
    const double lim = std::floor(static_cast<double>(nr) / S.relax_largest);
    if (lim < 1.0) return;
    int m = 0;
    for (int j = first; j < S.p; ++j) {
      if (b[j] != 0.0) S.order[m++] = j;
    }
    // order(abs(b), decreasing = TRUE): ties keep their order
    const double *bb = b;
    std::stable_sort(S.order, S.order + m,
                     [bb](int a, int c) { return std::fabs(bb[a]) > std::fabs(bb[c]); });
    for (int i = 0; i < m; ++i) {
      if (static_cast<double>(i) >= lim) b[S.order[i]] = 0.0;
    }
  }
  int k = 0;
  if (S.intercept) S.cols[k++] = 0;
  for (int j = first; j < S.p; ++j) {
    if (b[j] != 0.0) S.cols[k++] = j;
  }
  for (int j = 0; j < S.p; ++j) b[j] = 0.0;
  steps_ls(S, rows, nr, S.cols, k, b);
}

// The fitted values x b of start_fitted(): the product over the columns of
// the nonzero coefficients, as lanes_xb() computes it (lanes::xb).  False
// where b or those columns are not all finite (R then computes otherwise).
bool steps_fitted(Steps &S, const double *b) {
  int k = 0;
  for (int j = 0; j < S.p; ++j) {
    if (b[j] != 0.0) {
      if (!R_FINITE(b[j])) return false;
      S.cols[k] = j;
      S.coef[k] = b[j];
      ++k;
    }
  }
  if (k == 0) {
    for (int i = 0; i < S.n; ++i) S.fitted[i] = 0.0;
    return true;
  }
  const double *a = S.x;
  if (k < S.p) {
    S.sub = room(S.sub, &S.sub_cap, tirko::checked_product(S.n, k));
    for (int j = 0; j < k; ++j) {
      const double *col = S.x + static_cast<R_xlen_t>(S.cols[j]) * S.n;
      std::copy(col, col + S.n, S.sub + static_cast<R_xlen_t>(j) * S.n);
    }
    a = S.sub;
  }
  if (!tirko::sweep::all_finite(a, static_cast<std::ptrdiff_t>(k) * S.n)) return false;
  tirko::lanes::xb(a, S.n, S.n, k, S.coef, S.fitted);
  return true;
}

// Weighted least squares of y on every column and row of x, each row
// scaled by sw (the square roots of its weight): ls_coefficients() of the
// .lm.fit() of start_ls(x, y, NULL, w), into out.  False where a scaled
// value is not finite (.lm.fit() would stop there).
bool steps_wls(Steps &S, const double *sw, double *out) {
  const int n = S.n, p = S.p;
  S.qx = room(S.qx, &S.qx_cap, tirko::checked_product(n, p));
  for (int j = 0; j < p; ++j) {
    const double *col = S.x + static_cast<R_xlen_t>(j) * n;
    double *d = S.qx + static_cast<R_xlen_t>(j) * n;
    for (int i = 0; i < n; ++i) d[i] = col[i] * sw[i];
  }
  for (int i = 0; i < n; ++i) S.qy[i] = S.y[i] * sw[i];
  if (!tirko::sweep::all_finite(S.qx, static_cast<std::ptrdiff_t>(p) * n) ||
      !tirko::sweep::all_finite(S.qy, n)) {
    return false;
  }
  steps_dqrls(S, n, p);
  for (int j = 0; j < p; ++j) out[j] = R_FINITE(S.coef[j]) ? S.coef[j] : 0.0;
  return true;
}

// The options of TIRKO_START_STEPS, decoded once from its vector opt of 9
// (intercept, tol, max_iter, h, steps, trial, relax_rows, relax_largest,
// same_type) for the n rows of x.
struct StepsOptions {
  double intercept, tol, max_iter;
  int h, steps;
  bool trial, same_type;
  double relax_rows, relax_largest;
};

StepsOptions steps_options(const double *opt, int n, bool low) {
  const double hd = opt[3], steps_d = opt[4];
  if (!(hd >= 1.0 && hd <= n)) {
    Rf_error("opt[4] (h) must satisfy 1 <= h <= n, the %d rows of x", n);
  }
  if (!(steps_d >= 1.0 && steps_d <= 1e6)) Rf_error("opt[5] (steps) must be from 1 to 1e6");
  StepsOptions o;
  o.intercept = opt[0];
  o.tol = opt[1];
  o.max_iter = opt[2];
  // a NaN tolerance never stops the lasso's sweeps, an infinite limit never ends them
  if (!low) {
    tirko::finite_scalar(o.tol, "tol");
    tirko::finite_scalar(o.max_iter, "max_iter");
  }
  o.h = static_cast<int>(hd);
  o.steps = static_cast<int>(steps_d);
  o.trial = opt[5] != 0.0;
  o.relax_rows = opt[6];
  o.relax_largest = opt[7];
  o.same_type = opt[8] != 0.0;
  return o;
}

// The fit of one concentration step on the nr rows cur, from the step
// before's b (have_b) in high dimension, into b; then the residuals of all
// rows into S.fitted and their absolute values into absr.  False where a
// fit or a residual is not finite.
bool concentration_fit(Steps &S, const int *cur, int nr, bool have_b, double *b,
                       double *absr) {
  const int n = S.n, p = S.p;
  if (S.low) {
    for (int j = 0; j < p; ++j) {
      S.cols[j] = j;
      b[j] = 0.0;
    }
    steps_ls(S, cur, nr, S.cols, p, b);
  } else {
    steps_lasso(S, cur, nr, have_b ? b : NULL, b);
    for (int j = 0; j < p; ++j) {
      if (!R_FINITE(b[j])) return false;
    }
    steps_relax(S, cur, nr, b);
  }
  if (!steps_fitted(S, b)) return false;
  for (int i = 0; i < n; ++i) {
    S.fitted[i] = S.y[i] - S.fitted[i];
    absr[i] = std::fabs(S.fitted[i]);
    if (ISNAN(absr[i])) return false;
  }
  return true;
}

// The concentration steps from the *nr rows in cur (room for max(*nr, h)):
// b the last fit, S.fitted its residuals, cur and *nr the set of the last
// step.  False where a fit is not finite.
bool concentrate(Steps &S, const StepsOptions &o, int *cur, int *nr, double *b) {
  const int n = S.n, p = S.p, h = o.h;
  double *absr = dalloc(n);
  double *scratch = dalloc(n);
  int *next = ialloc(h);
  for (int s = 0; s < o.steps; ++s) {
    // the step's copies, products and least squares (the lasso counts its own)
    tirko::poll_work(&S.polled, static_cast<double>(n) * (p + 1) +
                                  static_cast<double>(*nr) * p * (S.low ? p : 1));
    if (!concentration_fit(S, cur, *nr, s > 0, b, absr)) return false;
    if (o.trial && s == o.steps - 1) break;
    smallest_into(absr, n, h, scratch, next);
    if (!o.trial && *nr == h && (o.same_type || s > 0) && std::equal(next, next + h, cur)) {
      break;
    }
    std::copy(next, next + h, cur);
    *nr = h;
  }
  return true;
}

// list(beta, resid, rows) of a search: b (p), S.fitted (n) and the nr rows.
SEXP steps_result(const Steps &S, const double *b, const int *rows, int nr) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, S.p));
  std::copy(b, b + S.p, REAL(VECTOR_ELT(out, 0)));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, S.n));
  std::copy(S.fitted, S.fitted + S.n, REAL(VECTOR_ELT(out, 1)));
  SET_VECTOR_ELT(out, 2, Rf_allocVector(INTSXP, nr));
  std::copy(rows, rows + nr, INTEGER(VECTOR_ELT(out, 2)));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("beta"));
  SET_STRING_ELT(names, 1, Rf_mkChar("resid"));
  SET_STRING_ELT(names, 2, Rf_mkChar("rows"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

}  // namespace

// Concentration steps from the row set rows (1-based) of the design x1 (its
// first column the intercept's where intercept is set) and the response y.
// lambda: the lasso's level (NULL: least squares, low dimension).  opt:
// intercept, tol, max_iter, h, steps, trial, relax_rows, relax_largest,
// same_type.  Each of up to `steps` steps fits the rows (from the fit before
// in high dimension) and takes the residuals of all rows; then, unless it is
// a trial's last step, the h rows of smallest absolute residual are the
// next set, and a concentration (trial 0) stops once the set is the one it
// fitted (same_type 0: the first set given cannot be, its type differs).
// Returns list(beta, resid, rows), rows the set of the last step, or NULL
// where a fit is not finite (R then takes the steps itself).
extern "C" SEXP TIRKO_START_STEPS(SEXP x_sexp, SEXP y_sexp, SEXP rows_sexp, SEXP lambda_sexp,
                                  SEXP opt_sexp) {
  const FitArgs a = fit_args(x_sexp, y_sexp, false, R_NilValue, opt_sexp, 9);
  int nr0;
  const int *rows0 = index_arg(rows_sexp, "rows", a.n, &nr0);
  const bool low = Rf_isNull(lambda_sexp);
  if (!low) {
    tirko::real_arg(lambda_sexp, "lambda");
    tirko::require_length(lambda_sexp, "lambda", 1);
  }
  if (a.p < 1) Rf_error("x must have at least one column");
  if (nr0 < 1) Rf_error("rows must hold at least one row");
  const StepsOptions o = steps_options(a.opt, a.n, low);
  Steps S;
  steps_init(S, a.x, y_sexp, a.n, a.p, o.intercept, o.relax_rows, o.relax_largest);
  S.low = low;
  const int nmax = std::max(nr0, o.h);
  steps_scratch(S, nmax);
  if (!low) steps_lasso_scratch(S, nmax, REAL(lambda_sexp)[0], o.tol, o.max_iter);
  double *b = dalloc(a.p);
  int *cur = ialloc(nmax);
  std::copy(rows0, rows0 + nr0, cur);
  int nr = nr0;
  if (!concentrate(S, o, cur, &nr, b)) return R_NilValue;
  return steps_result(S, b, cur, nr);
}

// IRWLS steps of the S-estimate from b (s_refine() in R/start.R, whose bits
// they are): at most `steps` times, the M-scale s of the residuals of all
// rows (tuning constant cc, b_scale, tolerance tol_scale, dof degrees of
// freedom), their bisquare weights at s, and the weighted least-squares fit,
// until the largest change of a coefficient is under tol (1 + the largest
// coefficient), or the fit is within merge of a row of `known` (a matrix of
// fits refined before, or NULL), the fit then returned.  opt: steps, tol,
// dof, cc, b_scale, tol_scale, merge.  NULL where a value is not finite (R
// then takes the steps itself).
namespace {

// The options of TIRKO_S_REFINE, decoded once from its vector opt of 7.
struct RefineOptions {
  double steps, tol, dof, cc, b_scale, tol_scale, merge;
};

RefineOptions refine_options(const double *opt) {
  const RefineOptions o = {opt[0], opt[1], opt[2], opt[3], opt[4], opt[5], opt[6]};
  return o;
}

// The fits refined before (the nk x p matrix known), whose first row within
// merge of b_new (in the largest change, relative to 1 + the row's largest
// coefficient) is copied into b.  Returns whether one was.
bool merge_known(const double *known, int nk, int p, const double *b_new, double merge,
                 double *b) {
  for (int k = 0; k < nk; ++k) {
    double dist = 0.0, kmax = 0.0;
    for (int j = 0; j < p; ++j) {
      const double v = known[k + static_cast<R_xlen_t>(j) * nk];
      dist = std::max(dist, std::fabs(b_new[j] - v));
      kmax = std::max(kmax, std::fabs(v));
    }
    if (dist < merge * (1.0 + kmax)) {
      for (int j = 0; j < p; ++j) b[j] = known[k + static_cast<R_xlen_t>(j) * nk];
      return true;
    }
  }
  return false;
}

// bisquare_weights(r, s, cc): (1 - (r / (s cc))^2)^2 within cc s, else 0;
// their square roots into sw, and the count of positive weights returned.
int bisquare_roots(const double *r, int n, double s, double cc, double *sw) {
  const double unit = s * cc;
  int positive = 0;
  for (int i = 0; i < n; ++i) {
    const double u = r[i] / unit;
    double v = 1.0 - u * u;
    if (v < 0.0) v = 0.0;
    const double w = v * v;
    positive += w > 0.0;
    sw[i] = std::sqrt(w);
  }
  return positive;
}

// The IRWLS steps of TIRKO_S_REFINE from b, in place; false where a value
// is not finite.
bool s_refine(Steps &S, const RefineOptions &o, const double *known, int nk, double *b) {
  const int n = S.n, p = S.p;
  double *b_new = dalloc(p);
  double *sw = dalloc(n);
  double *a = dalloc(n);
  double *r2 = dalloc(n);
  double *term = dalloc(n);
  for (double it = 0; it < o.steps; ++it) {
    // the step's product, M-scale (at most 200 passes) and weighted least squares
    tirko::poll_work(&S.polled,
                     static_cast<double>(n) * (200.0 + static_cast<double>(p) * (p + 2)));
    if (!steps_fitted(S, b)) return false;
    double *r = S.fitted;
    for (int i = 0; i < n; ++i) {
      r[i] = S.y[i] - r[i];
      if (!R_FINITE(r[i])) return false;
    }
    const double s = mscale(r, n, o.cc, o.b_scale, o.tol_scale, o.dof, a, r2, term);
    if (!(s > 0.0)) break;
    if (bisquare_roots(r, n, s, o.cc, sw) <= p) break;
    if (!steps_wls(S, sw, b_new)) return false;
    // a fit refined before, once within merge of it (its row of known)
    if (merge_known(known, nk, p, b_new, o.merge, b)) break;
    double change = 0.0, size = 0.0;
    for (int j = 0; j < p; ++j) {
      change = std::max(change, std::fabs(b_new[j] - b[j]));
      size = std::max(size, std::fabs(b[j]));
    }
    std::copy(b_new, b_new + p, b);
    if (change < o.tol * (1.0 + size)) break;
  }
  return true;
}

}  // namespace

extern "C" SEXP TIRKO_S_REFINE(SEXP x_sexp, SEXP y_sexp, SEXP b_sexp, SEXP known_sexp,
                               SEXP opt_sexp) {
  const FitArgs args = fit_args(x_sexp, y_sexp, true, b_sexp, opt_sexp, 7);
  const int n = args.n, p = args.p;
  const RefineOptions o = refine_options(args.opt);
  int nk = 0, pk = 0;
  const double *known = NULL;
  if (!Rf_isNull(known_sexp)) {
    known = matrix_arg(known_sexp, "known", &nk, &pk);
    if (pk != p) Rf_error("known must have a column per coefficient");
    if (!tirko::sweep::all_finite(known, static_cast<std::ptrdiff_t>(nk) * pk)) {
      return R_NilValue;
    }
  }
  if (n < 1 || p < 1 || !(o.dof > 0.0)) return R_NilValue;
  Steps S;
  steps_init(S, args.x, y_sexp, n, p, 0.0, 1.0, 1.0);
  S.low = 1;
  steps_scratch(S, n);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  std::copy(args.b, args.b + p, REAL(out));
  const bool ok = s_refine(S, o, known, nk, REAL(out));
  UNPROTECT(1);
  return ok ? out : R_NilValue;
}

// ---------------------------------------------------------------------------
// The relaxed and pruned fit of the reweighting (search_prune() of
// search_relaxed_fit() in R/start.R): the lasso fit b relaxed on the rows
// `rows`, then backward elimination while the active variable whose removal
// raises the residual sum of squares least costs less than df_cost in the
// criterion n log(rss).  g = (X'X)^-1 comes from the inverse of R by the
// same arithmetic as search_prune()'s (linpack.h's upper_solve() and
// tcross(), its start_upper_inverse()), and each removal is the same
// rank-one downdate, so that the bits are those of the R code.
// opt: intercept, relax_rows, relax_largest, df_cost.  NULL where R's code
// would meet a value that is not finite (R then prunes itself).

namespace {

// tcrossprod() of the k x m matrix a into the k x k matrix z (linpack.h).
void sym_tcrossprod(const double *a, int k, int m, double *z) {
  tirko::lsq::tcross(a, k, m, z);
}

// The options of TIRKO_START_PRUNE, decoded once from its vector opt of 4
// (intercept, relax_rows, relax_largest, df_cost).
struct PruneOptions {
  double intercept, relax_rows, relax_largest, df_cost;
};

PruneOptions prune_options(const double *opt) {
  const PruneOptions o = {opt[0], opt[1], opt[2], opt[3]};
  return o;
}

// The columns of the relaxed fit b (the intercept's first) into cols, and
// their count; 0 where there is nothing to prune: no active variable, or
// more of them than nr / relax_rows allows.
int prune_columns(const Steps &S, int nr, const double *b, int *cols) {
  const int nkeep = S.intercept ? 1 : 0;
  int k = 0;
  if (S.intercept) cols[k++] = 0;
  for (int j = nkeep; j < S.p; ++j) {
    if (b[j] != 0.0) cols[k++] = j;
  }
  const int nact = k - nkeep;
  if (nact == 0 ||
      !(static_cast<double>(nact + S.intercept) <= static_cast<double>(nr) / S.relax_rows)) {
    return 0;
  }
  return k;
}

// g = tcrossprod(backsolve(R, diag(k))) = (X'X)^-1 from the R of the last
// least-squares fit (of nr rows and k columns) into g; false where its
// inverse is not finite.
bool prune_inverse(const Steps &S, int nr, int k, double *g) {
  const R_xlen_t kk = static_cast<R_xlen_t>(k) * k;
  double *ri = dalloc(kk);
  for (R_xlen_t i = 0; i < kk; ++i) ri[i] = 0.0;
  for (int i = 0; i < k; ++i) ri[i + static_cast<R_xlen_t>(k) * i] = 1.0;
  tirko::lsq::upper_solve(S.qx, nr, k, ri, k);
  if (!tirko::sweep::all_finite(ri, kk)) return false;
  sym_tcrossprod(ri, k, k, g);
  return true;
}

// The removal of column jj of kc from the fit: coef downdated by the
// rank-one update of g, which is packed to (kc - 1) x (kc - 1), and cols
// and coef closed up.  v and t are scratch of kc and kc x kc.  False where
// g's column is not finite.
bool prune_remove(int jj, int kc, double *coef, double *g, int *cols, double *v, double *t) {
  const double gjj = g[jj + static_cast<R_xlen_t>(kc) * jj];
  const double cjj = coef[jj];
  for (int i = 0; i < kc; ++i) v[i] = g[i + static_cast<R_xlen_t>(kc) * jj];
  if (!tirko::sweep::all_finite(v, kc)) return false;
  for (int i = 0; i < kc; ++i) coef[i] = coef[i] - v[i] * cjj / gjj;
  sym_tcrossprod(v, kc, 1, t);
  // g - t / g_jj without row and column jj, packed to (kc - 1) x (kc - 1)
  R_xlen_t at = 0;
  for (int c = 0; c < kc; ++c) {
    if (c == jj) continue;
    for (int r = 0; r < kc; ++r) {
      if (r == jj) continue;
      const R_xlen_t e = r + static_cast<R_xlen_t>(kc) * c;
      g[at++] = g[e] - t[e] / gjj;
    }
  }
  for (int i = jj; i < kc - 1; ++i) {
    coef[i] = coef[i + 1];
    cols[i] = cols[i + 1];
  }
  return true;
}

// Backward elimination from the k columns of the fit (coef, g = (X'X)^-1,
// residual sum of squares rss): while the removal that raises rss least
// costs less than df_cost in n log(rss).  Returns the columns left, or -1
// where R's arithmetic would meet a value that is not finite.
int prune_eliminate(Steps &S, double df_cost, double rss, int k, double *coef, double *g,
                    int *cols) {
  const int nkeep = S.intercept ? 1 : 0;
  const double dn = static_cast<double>(S.n);
  double *t = dalloc(static_cast<R_xlen_t>(k) * k);
  double *v = dalloc(k);
  int kc = k;
  while (kc > nkeep && rss > 0.0) {
    tirko::poll_work(&S.polled, static_cast<double>(kc) * kc);
    int jj = -1;
    double best = 0.0;
    for (int i = nkeep; i < kc; ++i) {
      const double rise = coef[i] * coef[i] / g[i + static_cast<R_xlen_t>(kc) * i];
      if (ISNAN(rise)) continue;
      if (jj < 0 || rise < best) {
        jj = i;
        best = rise;
      }
    }
    if (jj < 0) return -1;
    if (!(dn * std::log1p(best / rss) < df_cost)) break;
    if (!prune_remove(jj, kc, coef, g, cols, v, t)) return -1;
    --kc;
    rss = rss + best;
  }
  return kc;
}

// Backward elimination of the relaxed fit b (of the rows `rows`), in place;
// false where R's arithmetic would meet a value that is not finite.
bool steps_prune(Steps &S, const int *rows, int nr, double df_cost, double *b) {
  int *cols = ialloc(S.p);
  const int k = prune_columns(S, nr, b, cols);
  if (k == 0) return true;
  if (S.fit_k != k || !std::equal(cols, cols + k, S.fit_cols)) {
    double *tmp = dalloc(S.p);
    steps_ls(S, rows, nr, cols, k, tmp);
  }
  if (S.fit_rank < k) return true;
  for (int j = 0; j < k; ++j) {
    if (S.jpvt[j] != j + 1) return true;
  }
  double *coef = dalloc(k);
  std::copy(S.qb, S.qb + k, coef);
  long double acc = 0.0L;
  for (int i = 0; i < nr; ++i) {
    const double sq = S.rsd[i] * S.rsd[i];
    acc += sq;
  }
  const double rss = static_cast<double>(acc);
  if (!R_FINITE(rss)) return false;
  double *g = dalloc(static_cast<R_xlen_t>(k) * k);
  if (!prune_inverse(S, nr, k, g)) return false;
  const int kc = prune_eliminate(S, df_cost, rss, k, coef, g, cols);
  if (kc < 0) return false;
  if (kc == k) return true;
  for (int j = 0; j < S.p; ++j) b[j] = 0.0;
  steps_ls(S, rows, nr, cols, kc, b);
  return true;
}

}  // namespace

extern "C" SEXP TIRKO_START_PRUNE(SEXP x_sexp, SEXP y_sexp, SEXP rows_sexp, SEXP b_sexp,
                                  SEXP opt_sexp) {
  const FitArgs a = fit_args(x_sexp, y_sexp, true, b_sexp, opt_sexp, 4);
  const double *x = a.x, *b0 = a.b;
  const int n = a.n, p = a.p;
  int nr;
  const int *rows = index_arg(rows_sexp, "rows", n, &nr);
  if (p < 1) Rf_error("x must have at least one column");
  if (nr < 1) Rf_error("rows must hold at least one row");
  const PruneOptions o = prune_options(a.opt);
  Steps S;
  steps_init(S, x, y_sexp, n, p, o.intercept, o.relax_rows, o.relax_largest);
  steps_scratch(S, nr);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  double *b = REAL(out);
  std::copy(b0, b0 + p, b);
  steps_relax(S, rows, nr, b);
  if (!steps_prune(S, rows, nr, o.df_cost, b)) {
    UNPROTECT(1);
    return R_NilValue;
  }
  UNPROTECT(1);
  return out;
}

// ---------------------------------------------------------------------------
// Order statistics of the start, to the bit of the R code: the k-th smallest
// value of every row of a matrix (knn_distances()), and the robust scale of
// every column (robust_scale(): the MAD, else the mean absolute deviation
// from the median, else `otherwise`).  NULL where a value is not finite (R
// then computes, or raises its error).

extern "C" SEXP TIRKO_START_ROW_KTH(SEXP d_sexp, SEXP k_sexp) {
  int n, p;
  const double *d = matrix_arg(d_sexp, "d", &n, &p);
  tirko::require_length(k_sexp, "k", 1);
  const double kd = tirko::real_arg(k_sexp, "k")[0];
  if (!(kd >= 1.0 && kd <= p)) return R_NilValue;
  const int k = static_cast<int>(kd);
  const R_xlen_t len = tirko::checked_product(n, p);
  for (R_xlen_t i = 0; i < len; ++i) {
    if (ISNAN(d[i])) return R_NilValue;
  }
  double *a = dalloc(p);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < p; ++j) a[j] = d[i + static_cast<R_xlen_t>(n) * j];
    std::nth_element(a, a + (k - 1), a + p);
    REAL(out)[i] = a[k - 1];
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP TIRKO_COLUMN_SCALES(SEXP x_sexp, SEXP otherwise_sexp) {
  int n, p;
  const double *x = matrix_arg(x_sexp, "x", &n, &p);
  tirko::require_length(otherwise_sexp, "otherwise", 1);
  const double otherwise = tirko::real_arg(otherwise_sexp, "otherwise")[0];
  if (n < 1) return R_NilValue;
  if (!tirko::sweep::all_finite(x, tirko::checked_product(n, p))) return R_NilValue;
  double *a = dalloc(n);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  for (int j = 0; j < p; ++j) {
    const double *col = x + static_cast<R_xlen_t>(n) * j;
    std::copy(col, col + n, a);
    const double med = r_median(a, n);
    for (int i = 0; i < n; ++i) a[i] = std::fabs(col[i] - med);
    double s = 1.4826 * r_median(a, n);
    if (!(s > 0.0)) {
      for (int i = 0; i < n; ++i) a[i] = std::fabs(col[i] - med);
      s = r_mean(a, n);
    }
    if (!(s > 0.0)) s = otherwise;
    REAL(out)[j] = s;
  }
  UNPROTECT(1);
  return out;
}
