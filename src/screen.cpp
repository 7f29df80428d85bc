// The screening of zero coefficients: the proof that a step leaves its
// coefficient at +0, and the bounds it keeps.
#include "solver.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace tirko {
namespace solver {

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

inline void set_rsize(Problem &P, double rsize) {
  Screen &S = P.screen;
  S.rsize = rsize;
  S.tiny = kEta * (2.0 * std::sqrt(P.dn) * rsize + P.dn + 1.0) * kMargin;
}

// Whether step k can be skipped (see above).
bool screened(const Problem &P, std::ptrdiff_t k) {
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
void note_read(Problem &P, std::ptrdiff_t k, const ColumnSums &sums) {
  const Screen &S = P.screen;
  const double error = S.gamma * S.norm[k] * S.size + S.tiny;
  S.bound[k] = (std::fabs(sums.work) + error) * kMargin;
  S.mark[k] = S.drift;
}

// The residuals moved by delta x_j at the weights of the sweep (scale sum of
// column j from sums).
void note_move(Problem &P, std::ptrdiff_t j, double delta, const ColumnSums &sums) {
  Screen &S = P.screen;
  const double weighted = chain_root(S, sums.scale, P.dn);
  const double extra = kEta * (P.dn + 1.0);
  const double d = (std::fabs(delta) * weighted + kUnit * S.size + extra) * kMargin;
  S.drift = upward(S.drift + d);
  S.size = upward(S.size + d);
  set_rsize(P, upward((S.rsize + std::fabs(delta) * S.norm[j] + kUnit * S.rsize + extra) *
                      kMargin));
}

// The weight pass ended with the sums t.
void note_weights(Problem &P, const tirko::sweep::TrackSums &t) {
  Screen &S = P.screen;
  set_rsize(P, chain_root(S, t.resid, P.dn));
  const double extra = kEta * (S.rsize + P.dn) * kMargin;
  S.size = upward(chain_root(S, t.size, P.dn) + extra);
  S.drift = upward(S.drift + upward(chain_root(S, t.change, P.dn) + extra));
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

// Screening off, its counts at zero; the cache block (P's scratch) is kept
// for the next solve.
void stop_screen(Screen &S) {
  double *cache = S.cache;
  std::memset(&S, 0, sizeof S);
  S.cache = cache;
}

}  // namespace solver
}  // namespace tirko
