// Formed columns: the columns of a design formed from the data as the walk
// reads them, kept in a few slots.
#include "solver.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace tirko {
namespace solver {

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

// Design column k of a formed design (see column() in solver.h), from its
// slot or formed into one.
const double *formed_column(Problem &P, std::ptrdiff_t k) {
  Formed &F = P.formed;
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


// Every slot free, no column held.
void formed_reset(Formed &F, std::ptrdiff_t p) {
  for (std::ptrdiff_t t = 0; t < F.slots; ++t) F.holder[t] = -1.0;
  for (std::ptrdiff_t k = 0; k < p; ++k) F.slot_of[k] = -1.0;
  F.tick = 0.0;
  F.used = 0;
}

}  // namespace solver
}  // namespace tirko
