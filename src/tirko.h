// Internal header of the tirko native library: its exported symbols, the
// .Call routines (registered in entry.cpp), the argument checks they share,
// and the polling of the start's long loops.  The grid solver's own state
// and layers are in solver.h; the sweep's row kernels in sweep.h, the fixed
// orders of products in lanes.h and the least squares in linpack.h.
//
// Every sum in this library runs strictly left to right from +0.0, and every
// product is rounded to a double before it is added.  The build turns off
// floating-point contraction; the pragma below repeats that for compilers that
// honour it.
#ifndef TIRKO_H
#define TIRKO_H

#include <cstddef>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Visibility.h>

#pragma STDC FP_CONTRACT OFF

#define TIRKO_EXPORT extern "C" attribute_visible

// Exported kernels over raw arrays, for native callers (kernels.cpp).
TIRKO_EXPORT double VectorProduct(const double *x, const double *y, int n);
TIRKO_EXPORT double *CrossProduct(const double *x, const double *y, int first,
                                  int last, int n);
TIRKO_EXPORT double UpdateBeta(double z, double threshold, double scale);
TIRKO_EXPORT int HasIntercept(const double *x, int n);

// Exported .Call routines (scaling.cpp, grid.cpp), and CleanupG, the packing
// of a grid's results for native callers (kernels.cpp).
TIRKO_EXPORT SEXP Standardize(SEXP x, SEXP y);
TIRKO_EXPORT SEXP TIRKO_GRID(SEXP x, SEXP y, SEXP beta_penalty,
                             SEXP weight_penalty, SEXP lambda_beta,
                             SEXP lambda_weight, SEXP beta_init,
                             SEXP weight_init, SEXP tol, SEXP max_iter,
                             SEXP intercept, SEXP beta_start,
                             SEXP weight_start);
TIRKO_EXPORT SEXP CleanupG(double *resid, double *beta, double *weight,
                           double *change, double *col_scale,
                           double *weight_threshold, double *beta_threshold,
                           SEXP beta_grid, SEXP weight_grid, SEXP rss,
                           SEXP weighted_loss, SEXP sweep_count);

// The resumable walk of one weight level, registered for .Call but not
// exported (grid.cpp; the solver in solve.cpp).
SEXP TIRKO_WALK(SEXP x, SEXP y, SEXP beta_penalty, SEXP weight_penalty,
                SEXP lambda_beta, SEXP lambda_weight, SEXP beta_init,
                SEXP weight_init, SEXP tol, SEXP max_iter, SEXP intercept,
                SEXP state, SEXP limits);

// The same walk under the elastic net of mixing alpha (grid.cpp), registered
// for .Call but not exported.
SEXP TIRKO_WALK_ENET(SEXP x, SEXP y, SEXP beta_penalty, SEXP weight_penalty,
                     SEXP lambda_beta, SEXP lambda_weight, SEXP beta_init,
                     SEXP weight_init, SEXP tol, SEXP max_iter, SEXP intercept,
                     SEXP state, SEXP limits, SEXP alpha);

// TIRKO_GRID as the start's R code calls it (grid.cpp): the same arguments
// and the same results to the bit, but a pending interrupt or time limit is
// served after bounded work (see tirko::poll_work).  Registered, not
// exported.  The start's native loops call the solver itself (solver.h).
SEXP TIRKO_START_GRID(SEXP x, SEXP y, SEXP beta_penalty, SEXP weight_penalty,
                      SEXP lambda_beta, SEXP lambda_weight, SEXP beta_init,
                      SEXP weight_init, SEXP tol, SEXP max_iter, SEXP intercept,
                      SEXP beta_start, SEXP weight_start);

// The solver's design in one pass over the data (scaling.cpp), registered
// with R but not exported.
extern "C" SEXP TIRKO_DESIGN(SEXP x, SEXP center, SEXP intercept, SEXP standardize);
extern "C" SEXP TIRKO_DESIGN_COLUMNS(SEXP x, SEXP center, SEXP intercept, SEXP standardize,
                                     SEXP cols);

// Routines of the start (start.cpp), registered with R but not exported.
extern "C" SEXP TIRKO_START_ROWS(SEXP x, SEXP rows, SEXP cols);
extern "C" SEXP TIRKO_MSCALE(SEXP r, SEXP cc, SEXP b, SEXP tol, SEXP dof);
extern "C" SEXP TIRKO_START_SMALLEST(SEXP v, SEXP h);
extern "C" SEXP TIRKO_START_STEPS(SEXP x, SEXP y, SEXP rows, SEXP lambda, SEXP opt);
extern "C" SEXP TIRKO_START_PRUNE(SEXP x, SEXP y, SEXP rows, SEXP b, SEXP opt);
extern "C" SEXP TIRKO_S_REFINE(SEXP x, SEXP y, SEXP b, SEXP known, SEXP opt);
extern "C" SEXP TIRKO_START_ROW_KTH(SEXP d, SEXP k);
extern "C" SEXP TIRKO_COLUMN_SCALES(SEXP x, SEXP otherwise);

// Products in the fixed order of lanes.h (lsq.cpp), registered, not exported.
extern "C" SEXP TIRKO_LANES_PRODUCT(SEXP x, SEXP v, SEXP kind);
// .lm.fit(), qr() and qr.qy()/qr.qty() in the arithmetic of linpack.h
extern "C" SEXP TIRKO_LM_FIT(SEXP x, SEXP y, SEXP tol);
extern "C" SEXP TIRKO_QR(SEXP x, SEXP tol);
extern "C" SEXP TIRKO_QR_QY(SEXP qr, SEXP qraux, SEXP k, SEXP y, SEXP transpose);
extern "C" SEXP TIRKO_UPPER_SOLVE(SEXP r, SEXP b, SEXP k, SEXP transpose);
extern "C" SEXP TIRKO_CHOL(SEXP a);
// The weights below 1 of the points of a walk call's block (grid.cpp), and
// the rows beyond the reach of the arithmetic (gross.cpp); registered, not
// exported.
SEXP TIRKO_WALK_BELOW(SEXP block, SEXP K, SEXP done);
extern "C" SEXP TIRKO_GROSS_ROWS(SEXP x, SEXP y, SEXP intercept);
// The low-dimensional start's S-estimate (sest.cpp), registered, not exported.
extern "C" SEXP TIRKO_SEST(SEXP x, SEXP y, SEXP opt);
extern "C" SEXP TIRKO_SEST_MSTEP(SEXP x, SEXP y, SEXP b, SEXP opt);

namespace tirko {

// Strict left-to-right dot product over a 64-bit count.
inline double dot(const double *x, const double *y, std::ptrdiff_t n) {
  double s = 0.0;
  for (std::ptrdiff_t i = 0; i < n; ++i) s = s + x[i] * y[i];
  return s;
}

// Soft threshold: (z - t)/s above t, (z + t)/s below -t, +0 in between
// (a NaN in z or t falls through both strict tests to +0).
inline double soft_threshold(double z, double t, double s) {
  if (z > t) return (z - t) / s;
  if (z + t < 0.0) return (z + t) / s;
  return 0.0;
}

// Argument checks shared by the .Call routines; each raises an R error that
// names the argument.  Defined in entry.cpp.
void require_length(SEXP s, const char *name, R_xlen_t need);
void require_single(SEXP s, const char *name);
void require_matrix(SEXP s, const char *name, int rows, int cols);
const double *real_arg(SEXP s, const char *name);
const char *penalty_name(SEXP s, const char *name);
void require_penalty(const char *value, const char *name, const char *a,
                     const char *b);
int integer_flag(double v);
void matrix_extents(SEXP s, const char *name, int *rows, int *cols);
int level_count(SEXP s, const char *name);
int int_count(SEXP s, const char *name);
double finite_scalar(double v, const char *name);
R_xlen_t checked_product(R_xlen_t a, R_xlen_t b);

// The start's routines run loops whose length the control values set (a
// tolerance of 0 is never met): they count the entries they read in *work
// and, every kPollEntries of them (a few milliseconds of work), serve a
// pending user interrupt or an exceeded setTimeLimit().  R then leaves the
// routine by a long jump: a caller holds no object with a destructor across
// it, and its scratch is R_alloc's (released by R).
constexpr double kPollEntries = 8388608.0;  // 2^23
inline void poll_work(double *work, double entries) {
  *work = *work + entries;
  if (*work >= kPollEntries) {
    *work = 0.0;
    R_CheckUserInterrupt();
  }
}

// The start's shared arithmetic (start.cpp): R's sum(), mean() and median()
// of doubles (a long double accumulator left to right; the median reorders
// a), the bisquare M-scale of the n finite residuals r (a, r2 and term are
// scratch of n), and scratch of R_alloc (at least one entry), freed by R when
// the call returns, also by a long jump.
double r_sum(const double *x, R_xlen_t n);
double r_mean(const double *x, R_xlen_t n);
double r_median(double *a, R_xlen_t n);
double mscale(const double *r, R_xlen_t n, double cc, double b, double tol, double dof,
              double *a, double *r2, double *term);
double *dalloc(R_xlen_t k);
int *ialloc(R_xlen_t k);

}  // namespace tirko

#endif
