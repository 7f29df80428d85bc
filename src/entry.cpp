// Library entry and the argument checks shared by the .Call routines.
#include "tirko.h"

#include <R_ext/Rdynload.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// The .Call routines are registered with their argument counts, so that R
// itself refuses a call with too few or too many arguments (an unregistered
// routine would read whatever lies past the arguments it was given), and
// dynamic symbol lookup is off: .Call("TIRKO_GRID", ..., PACKAGE = "tirko")
// finds the registered entry by its name, while a name that is not in the
// table (a kernel, or CleanupG, which take raw pointers and are meant for
// native callers) is R's error instead of a call through the wrong
// signature.  The table only points R at the routines; it adds nothing to
// the library's exported symbols.
// Serves a pending user interrupt, and the limits of setTimeLimit(), now:
// R's evaluator checks for them only every so many steps.  The grid walk
// calls it between its native calls.
static SEXP TIRKO_CHECK_INTERRUPT(void) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

static const R_CallMethodDef call_routines[] = {
    {"TIRKO_GRID", reinterpret_cast<DL_FUNC>(&TIRKO_GRID), 13},
    // TIRKO_GRID for the start's lasso fits, serving interrupts (grid.cpp)
    {"TIRKO_START_GRID", reinterpret_cast<DL_FUNC>(&TIRKO_START_GRID), 13},
    {"Standardize", reinterpret_cast<DL_FUNC>(&Standardize), 2},
    {"TIRKO_WALK", reinterpret_cast<DL_FUNC>(&TIRKO_WALK), 13},
    // the walk under the elastic net (grid.cpp)
    {"TIRKO_WALK_ENET", reinterpret_cast<DL_FUNC>(&TIRKO_WALK_ENET), 14},
    {"TIRKO_CHECK_INTERRUPT", reinterpret_cast<DL_FUNC>(&TIRKO_CHECK_INTERRUPT), 0},
    {"TIRKO_DESIGN", reinterpret_cast<DL_FUNC>(&TIRKO_DESIGN), 4},
    {"TIRKO_DESIGN_COLUMNS", reinterpret_cast<DL_FUNC>(&TIRKO_DESIGN_COLUMNS), 5},
    // the start's row copies and M-scale (start.cpp)
    {"TIRKO_START_ROWS", reinterpret_cast<DL_FUNC>(&TIRKO_START_ROWS), 3},
    {"TIRKO_MSCALE", reinterpret_cast<DL_FUNC>(&TIRKO_MSCALE), 5},
    {"TIRKO_START_SMALLEST", reinterpret_cast<DL_FUNC>(&TIRKO_START_SMALLEST), 2},
    {"TIRKO_START_STEPS", reinterpret_cast<DL_FUNC>(&TIRKO_START_STEPS), 5},
    {"TIRKO_START_PRUNE", reinterpret_cast<DL_FUNC>(&TIRKO_START_PRUNE), 5},
    {"TIRKO_S_REFINE", reinterpret_cast<DL_FUNC>(&TIRKO_S_REFINE), 5},
    {"TIRKO_START_ROW_KTH", reinterpret_cast<DL_FUNC>(&TIRKO_START_ROW_KTH), 2},
    {"TIRKO_COLUMN_SCALES", reinterpret_cast<DL_FUNC>(&TIRKO_COLUMN_SCALES), 2},
    // x %*% v and crossprod(x, v) in a fixed order of sums (lsq.cpp)
    {"TIRKO_LANES_PRODUCT", reinterpret_cast<DL_FUNC>(&TIRKO_LANES_PRODUCT), 3},
    // .lm.fit(), qr(), qr.qy() and qr.qty() without the BLAS (lsq.cpp)
    {"TIRKO_LM_FIT", reinterpret_cast<DL_FUNC>(&TIRKO_LM_FIT), 3},
    {"TIRKO_QR", reinterpret_cast<DL_FUNC>(&TIRKO_QR), 2},
    {"TIRKO_QR_QY", reinterpret_cast<DL_FUNC>(&TIRKO_QR_QY), 5},
    {"TIRKO_UPPER_SOLVE", reinterpret_cast<DL_FUNC>(&TIRKO_UPPER_SOLVE), 4},
    {"TIRKO_CHOL", reinterpret_cast<DL_FUNC>(&TIRKO_CHOL), 1},
    // the low-dimensional start's S-estimate by fast-S (sest.cpp)
    {"TIRKO_SEST", reinterpret_cast<DL_FUNC>(&TIRKO_SEST), 3},
    {"TIRKO_SEST_MSTEP", reinterpret_cast<DL_FUNC>(&TIRKO_SEST_MSTEP), 4},
    // the weights below 1 of a walk call's points (grid.cpp)
    {"TIRKO_WALK_BELOW", reinterpret_cast<DL_FUNC>(&TIRKO_WALK_BELOW), 3},
    // the rows beyond the reach of the arithmetic (gross.cpp)
    {"TIRKO_GROSS_ROWS", reinterpret_cast<DL_FUNC>(&TIRKO_GROSS_ROWS), 3},
    {NULL, NULL, 0}};

extern "C" attribute_visible Rboolean R_init_tirko(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  return R_useDynamicSymbols(dll, FALSE);
}

namespace tirko {

// A .Call routine reads a fixed number of leading entries from each argument;
// a shorter argument would be read past its end.
void require_length(SEXP s, const char *name, R_xlen_t need) {
  R_xlen_t have = Rf_xlength(s);
  if (have < need) {
    Rf_error("%s must hold at least %.0f %s, not %.0f", name, (double)need,
             need == 1 ? "entry" : "entries", (double)have);
  }
}

// An argument that is one number: a longer one would have all but its first
// entry silently ignored, which hides a caller's mistake.
void require_single(SEXP s, const char *name) {
  R_xlen_t have = Rf_xlength(s);
  if (have != 1) Rf_error("%s must hold exactly 1 entry, not %.0f", name, (double)have);
}

// A matrix whose dim attribute claims more entries than the vector holds
// (R's own dim<- refuses one, but C code or a crafted serialization can make
// it) would be read past its end.
void require_matrix(SEXP s, const char *name, int rows, int cols) {
  const R_xlen_t need = checked_product(rows, cols);
  const R_xlen_t have = Rf_xlength(s);
  if (have < need) {
    Rf_error("%s must hold at least %.0f entries for its %d x %d dimensions, not %.0f",
             name, (double)need, rows, cols, (double)have);
  }
}

// The data of a double vector; any other type is an error that names the
// argument (an integer or logical vector is not silently reinterpreted).
const double *real_arg(SEXP s, const char *name) {
  if (TYPEOF(s) != REALSXP) {
    Rf_error("%s must be a double vector, not %s", name,
             Rf_type2char(TYPEOF(s)));
  }
  return REAL(s);
}

// The first element of a character vector, or NULL for an empty one (its
// length is checked with the other arguments).
const char *penalty_name(SEXP s, const char *name) {
  if (TYPEOF(s) != STRSXP) {
    Rf_error("%s must be a character string, not %s", name,
             Rf_type2char(TYPEOF(s)));
  }
  if (Rf_xlength(s) == 0) return NULL;
  return R_CHAR(STRING_ELT(s, 0));
}

void require_penalty(const char *value, const char *name, const char *a,
                     const char *b) {
  if (std::strcmp(value, a) != 0 && std::strcmp(value, b) != 0) {
    Rf_error("%s must be \"%s\" or \"%s\", not \"%s\"", name, a, b, value);
  }
}

// The double truncated toward zero to a 32-bit integer, tested for 1.  A NaN,
// or a value whose truncation lies outside the 32-bit range, gives 0.
int integer_flag(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return static_cast<int>(v) == 1;
}

// The row and column counts of a matrix argument, as R's nrows and ncols
// give them (a vector without dimensions is one column), but with its dim
// attribute checked first: R's own dim<- makes only non-negative integer
// extents, while C code or a crafted serialization can leave a double, NA
// or negative one, which would otherwise be read as garbage.
void matrix_extents(SEXP s, const char *name, int *rows, int *cols) {
  SEXP dim = Rf_getAttrib(s, R_DimSymbol);
  if (Rf_isNull(dim)) {
    const R_xlen_t len = Rf_xlength(s);
    if (len > INT_MAX) {
      Rf_error("%s must have at most %d entries, not %.0f", name, INT_MAX, (double)len);
    }
    *rows = static_cast<int>(len);
    *cols = 1;
    return;
  }
  if (TYPEOF(dim) != INTSXP || Rf_xlength(dim) < 1) {
    Rf_error("%s must have an integer dim attribute, not %s of length %.0f", name,
             Rf_type2char(TYPEOF(dim)), (double)Rf_xlength(dim));
  }
  const int *d = INTEGER(dim);
  const int r = d[0];
  const int c = Rf_xlength(dim) >= 2 ? d[1] : 1;
  if (r == NA_INTEGER || c == NA_INTEGER || r < 0 || c < 0) {
    char rs[16], cs[16];
    if (r == NA_INTEGER) std::snprintf(rs, sizeof rs, "NA"); else std::snprintf(rs, sizeof rs, "%d", r);
    if (c == NA_INTEGER) std::snprintf(cs, sizeof cs, "NA"); else std::snprintf(cs, sizeof cs, "%d", c);
    Rf_error("%s must have non-negative dimensions, not %s x %s", name, rs, cs);
  }
  *rows = r;
  *cols = c;
}

// The length of a vector whose entries are counted (or indexed) in 32 bits:
// a longer one is refused before its data are touched (an ALTREP sequence
// would otherwise be expanded first).
int int_count(SEXP s, const char *name) {
  const R_xlen_t len = Rf_xlength(s);
  if (len > INT_MAX) {
    Rf_error("%s must hold at most %d entries, not %.0f", name, INT_MAX, (double)len);
  }
  return static_cast<int>(len);
}

// The number of levels in a vector of levels, which counts in 32 bits.
int level_count(SEXP s, const char *name) {
  const R_xlen_t len = Rf_xlength(s);
  if (len > INT_MAX) {
    Rf_error("%s must hold at most %d levels, not %.0f", name, INT_MAX, (double)len);
  }
  return static_cast<int>(len);
}

// A tolerance or a limit: NaN and the infinities are refused.
double finite_scalar(double v, const char *name) {
  if (!std::isfinite(v)) {
    Rf_error("%s must be finite, not %s", name,
             std::isnan(v) ? "NaN" : (v > 0 ? "Inf" : "-Inf"));
  }
  return v;
}

// a * b for non-negative lengths; a product beyond R's longest vector is
// replaced by one more than that, so that R's allocator refuses it with its
// own error instead of seeing a wrapped-around length.
R_xlen_t checked_product(R_xlen_t a, R_xlen_t b) {
  R_xlen_t out;
  if (__builtin_mul_overflow(a, b, &out) || out > R_XLEN_T_MAX) {
    return R_XLEN_T_MAX + 1;
  }
  return out;
}

}  // namespace tirko
