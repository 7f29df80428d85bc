// The skipping of zero coefficients: the proof that a step leaves its
// coefficient at +0, and the bounds it keeps.
#include "solver.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace tirko {
namespace solver {

// ---------------------------------------------------------------------------
// Skipping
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
// The start's unit-weight fits sum in lane order (sweep.h), which the same
// E bounds: the error of a sum is at most gamma_d times the sum of the
// terms' sizes, d the most roundings one term meets, and a term meets at
// most its lane's additions and the three of the lanes' sum, and never
// more than n - 1 additions of two nonzero values (an addition of an exact
// +-0 is exact): d is at most that of the chain, and tiny is unchanged (an
// addition never underflows inexactly; only products do, one to three per
// term in either order).  The same holds for the scale sums that bound the
// moves below (chain_root).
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
// be finite; otherwise a call does not skip.
//
// Skipping decides only which columns are read: every result is the same
// to the bit, the sweep counts included.

// The constants and the per-step tests of the proof (skippable(),
// note_read(), note_move()) are inline in solver.h: the sweep takes them
// at every coefficient.

// The weight pass ended with the sums t.
void note_weights(Problem &P, const tirko::sweep::TrackSums &t) {
  Skip &S = P.skip;
  set_rsize(P, chain_root(S, t.resid, P.dn));
  const double extra = kEta * (S.rsize + P.dn) * kMargin;
  S.size = upward(chain_root(S, t.size, P.dn) + extra);
  S.drift = upward(S.drift + upward(chain_root(S, t.change, P.dn) + extra));
}


// Whether the skipping's proof holds for a call: the L1 rule, finite
// columns, weights in [0, 1], and no negative weight threshold at any level
// of the call (which keeps every weight pass's weights in [0, 1]): a
// threshold is negative only at a negative level.
bool skip_allowed(const Problem &P, const double *lambda_weight, int nw) {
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

// Turns skipping on, from the cache block that a previous call left with
// this very state, or else from the design (one pass over x for the column
// norms, one over the rows for the sizes; no column is known yet).
void start_skip(Problem &P, const double *cache) {
  Skip &S = P.skip;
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

// Skipping off, its counts at zero; the cache block (P's scratch) is kept
// for the next solve.
void stop_skip(Skip &S) {
  double *cache = S.cache;
  std::memset(&S, 0, sizeof S);
  S.cache = cache;
}

}  // namespace solver
}  // namespace tirko
