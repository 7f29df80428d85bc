// Row kernels of the grid solver's sweep: the passes over the rows of the
// design that form column sums, update residuals and weights, and sum the
// losses.  Internal to the library (nothing here is exported); the header
// needs no R headers, so that native tests can run the kernels directly.
//
// Every sum runs strictly left to right from +0.0 and every product is
// rounded to a double before it is added.  The passes still treat two rows
// at once: the products of a row do not depend on those of other rows, so
// they are formed for rows m and m + 1 together, and then enter each strict
// chain in row order.  A chain never receives partial sums.
//
// Packets.  A kernel is written once, as a body over a packet of rows: Pair
// (rows m and m + 1) or Single (row m, the last row of an odd count).  The
// operations on packets (pk_load, pk_mul, pk_select, ...) are defined per
// instruction set: with SSE2, a Pair is one register and each lane's
// operation is the ordinary IEEE double operation; without it (or with
// TIRKO_NO_SIMD defined), a Pair is two doubles and every operation is the
// plain scalar one.  The results are the same bit for bit.
#ifndef TIRKO_SWEEP_H
#define TIRKO_SWEEP_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lanes.h"

#pragma STDC FP_CONTRACT OFF

#if defined(__SSE2__) && !defined(TIRKO_NO_SIMD)
#define TIRKO_SSE2 1
#include <emmintrin.h>
#else
#define TIRKO_SSE2 0
#endif

#if defined(__GNUC__)
#define TIRKO_INLINE __attribute__((always_inline))
#else
#define TIRKO_INLINE
#endif

namespace tirko {
namespace sweep {

enum WeightRule { WEIGHT_LOG, WEIGHT_L1 };

// ---------------------------------------------------------------------------
// Packets of rows and their operations

// Row m alone.
struct Single {
  double v;
};
struct SingleMask {
  bool v;
};

template <class P> P pk_load(const double *p);
template <class P> P pk_set1(double a);

template <> inline Single pk_load<Single>(const double *p) { return Single{*p}; }
template <> inline Single pk_set1<Single>(double a) { return Single{a}; }
inline void pk_store(double *p, Single a) { *p = a.v; }
inline Single pk_add(Single a, Single b) { return Single{a.v + b.v}; }
inline Single pk_sub(Single a, Single b) { return Single{a.v - b.v}; }
inline Single pk_mul(Single a, Single b) { return Single{a.v * b.v}; }
inline Single pk_div(Single a, Single b) { return Single{a.v / b.v}; }
inline Single pk_abs(Single a) { return Single{std::fabs(a.v)}; }
// a > b, false when either is NaN
inline SingleMask pk_greater(Single a, Single b) { return SingleMask{a.v > b.v}; }
inline SingleMask pk_is_nan(Single a) { return SingleMask{a.v != a.v}; }
inline Single pk_select(SingleMask m, Single a, Single b) { return m.v ? a : b; }
inline bool pk_any(SingleMask m) { return m.v; }
// The bitwise or of the two bit patterns.
inline Single pk_or_bits(Single a, Single b) {
  std::uint64_t ua, ub;
  std::memcpy(&ua, &a.v, sizeof ua);
  std::memcpy(&ub, &b.v, sizeof ub);
  ua |= ub;
  Single out;
  std::memcpy(&out.v, &ua, sizeof ua);
  return out;
}

#if TIRKO_SSE2
// Rows m (low lane) and m + 1 (high lane) in one SSE2 register.
struct Pair {
  __m128d v;
};
struct PairMask {
  __m128d v;  // all ones in a lane where the comparison holds
};

template <> inline Pair pk_load<Pair>(const double *p) { return Pair{_mm_loadu_pd(p)}; }
template <> inline Pair pk_set1<Pair>(double a) { return Pair{_mm_set1_pd(a)}; }
inline void pk_store(double *p, Pair a) { _mm_storeu_pd(p, a.v); }
inline Pair pk_add(Pair a, Pair b) { return Pair{_mm_add_pd(a.v, b.v)}; }
inline Pair pk_sub(Pair a, Pair b) { return Pair{_mm_sub_pd(a.v, b.v)}; }
inline Pair pk_mul(Pair a, Pair b) { return Pair{_mm_mul_pd(a.v, b.v)}; }
inline Pair pk_div(Pair a, Pair b) { return Pair{_mm_div_pd(a.v, b.v)}; }
inline Pair pk_abs(Pair a) { return Pair{_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline PairMask pk_greater(Pair a, Pair b) { return PairMask{_mm_cmpgt_pd(a.v, b.v)}; }
inline PairMask pk_is_nan(Pair a) { return PairMask{_mm_cmpunord_pd(a.v, a.v)}; }
inline Pair pk_select(PairMask m, Pair a, Pair b) {
  return Pair{_mm_or_pd(_mm_and_pd(m.v, a.v), _mm_andnot_pd(m.v, b.v))};
}
inline bool pk_any(PairMask m) { return _mm_movemask_pd(m.v) != 0; }
inline Pair pk_or_bits(Pair a, Pair b) { return Pair{_mm_or_pd(a.v, b.v)}; }
// The lanes in row order (by register moves: going through memory here
// makes the compiler keep a loop's accumulator in memory).
inline double pk_low(Pair a) { return _mm_cvtsd_f64(a.v); }
inline double pk_high(Pair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
#else
// Rows m and m + 1 as two doubles.
struct Pair {
  double lo, hi;
};
struct PairMask {
  bool lo, hi;
};

template <> inline Pair pk_load<Pair>(const double *p) { return Pair{p[0], p[1]}; }
template <> inline Pair pk_set1<Pair>(double a) { return Pair{a, a}; }
inline void pk_store(double *p, Pair a) {
  p[0] = a.lo;
  p[1] = a.hi;
}
inline Pair pk_add(Pair a, Pair b) { return Pair{a.lo + b.lo, a.hi + b.hi}; }
inline Pair pk_sub(Pair a, Pair b) { return Pair{a.lo - b.lo, a.hi - b.hi}; }
inline Pair pk_mul(Pair a, Pair b) { return Pair{a.lo * b.lo, a.hi * b.hi}; }
inline Pair pk_div(Pair a, Pair b) { return Pair{a.lo / b.lo, a.hi / b.hi}; }
inline Pair pk_abs(Pair a) { return Pair{std::fabs(a.lo), std::fabs(a.hi)}; }
inline PairMask pk_greater(Pair a, Pair b) { return PairMask{a.lo > b.lo, a.hi > b.hi}; }
inline PairMask pk_is_nan(Pair a) { return PairMask{a.lo != a.lo, a.hi != a.hi}; }
inline Pair pk_select(PairMask m, Pair a, Pair b) {
  return Pair{m.lo ? a.lo : b.lo, m.hi ? a.hi : b.hi};
}
inline bool pk_any(PairMask m) { return m.lo || m.hi; }
inline Pair pk_or_bits(Pair a, Pair b) {
  const Single lo = pk_or_bits(Single{a.lo}, Single{b.lo});
  const Single hi = pk_or_bits(Single{a.hi}, Single{b.hi});
  return Pair{lo.v, hi.v};
}
inline double pk_low(Pair a) { return a.lo; }
inline double pk_high(Pair a) { return a.hi; }
#endif

// Runs body(Pair(), m) for m = 0, 2, 4, ... while two rows remain, then
// body(Single(), n - 1) for the last row of an odd n.  The body is a generic
// lambda that takes the packet type from its first argument.
template <class Body>
inline TIRKO_INLINE void for_rows(std::ptrdiff_t n, Body &&body) {
  std::ptrdiff_t m = 0;
  for (; m + 1 < n; m += 2) body(Pair(), m);
  if (m < n) body(Single(), m);
}

// ---------------------------------------------------------------------------
// Strict chains

// One strict sum: a packet's rows enter it in row order.
inline double chain_add(double acc, Single a) { return acc + a.v; }
inline double chain_add(double acc, Pair a) {
  acc = acc + pk_low(a);
  return acc + pk_high(a);
}

// Two independent strict sums side by side (with SSE2 in the two lanes of
// one register, each lane an ordinary IEEE double addition), so that a pass
// costs about one dependent addition per row.  chains_add adds a packet of
// terms to each: row m's two terms, then row m + 1's.
#if TIRKO_SSE2
struct Chains {
  __m128d v;  // low lane the first sum, high lane the second
};
inline Chains chains_zero() { return Chains{_mm_setzero_pd()}; }
inline Chains chains_add(Chains acc, Single first, Single second) {
  return Chains{_mm_add_pd(acc.v, _mm_set_pd(second.v, first.v))};
}
inline Chains chains_add(Chains acc, Pair first, Pair second) {
  acc.v = _mm_add_pd(acc.v, _mm_unpacklo_pd(first.v, second.v));  // row m
  acc.v = _mm_add_pd(acc.v, _mm_unpackhi_pd(first.v, second.v));  // row m + 1
  return acc;
}
inline double chains_first(Chains c) { return _mm_cvtsd_f64(c.v); }
inline double chains_second(Chains c) { return _mm_cvtsd_f64(_mm_unpackhi_pd(c.v, c.v)); }
#else
struct Chains {
  double first, second;
};
inline Chains chains_zero() { return Chains{0.0, 0.0}; }
inline Chains chains_add(Chains acc, Single first, Single second) {
  return Chains{acc.first + first.v, acc.second + second.v};
}
inline Chains chains_add(Chains acc, Pair first, Pair second) {
  acc = chains_add(acc, Single{first.lo}, Single{second.lo});  // row m
  return chains_add(acc, Single{first.hi}, Single{second.hi});  // row m + 1
}
inline double chains_first(Chains c) { return c.first; }
inline double chains_second(Chains c) { return c.second; }
#endif

// ---------------------------------------------------------------------------
// The per-row formulas, each written once

// A residual after its coefficient moved by delta: r - delta x.
template <class P> inline P moved_residual(P r, P delta, P x) {
  return pk_sub(r, pk_mul(delta, x));
}

// Sums of one column for its coordinate step, at weights w and residuals r:
// the working-value sum (w (x w)) r and the scale sum (x w)^2.
struct ColumnSums {
  double work, scale;
};
template <class P> inline Chains add_column_terms(Chains acc, P x, P w, P r) {
  const P xw = pk_mul(x, w);
  return chains_add(acc, pk_mul(pk_mul(w, xw), r), pk_mul(xw, xw));
}
// The same terms where every weight is exactly 1: x 1 is x and 1 x is x (to
// the bit, a NaN included), so the terms are x r and x x.
template <class P> inline Chains add_unit_terms(Chains acc, P x, P r) {
  return chains_add(acc, pk_mul(x, r), pk_mul(x, x));
}
template <bool Unit, class P> inline Chains add_terms(Chains acc, P x, P w, P r) {
  return Unit ? add_unit_terms(acc, x, r) : add_column_terms(acc, x, w, r);
}
inline ColumnSums column_sums_of(Chains acc) {
  return ColumnSums{chains_first(acc), chains_second(acc)};
}

// The size of a residual that its weight threshold is compared with: the
// squared residual under "L1", the absolute value under "log".
template <WeightRule Rule, class P> inline P residual_size(P r) {
  return Rule == WEIGHT_L1 ? pk_mul(r, r) : pk_abs(r);
}

// The weight of an observation: below 1 only when the size of its residual
// exceeds its threshold u strictly, and then u over that size; a NaN on
// either side gives 1.  The quotient is formed only where some row needs it.
template <WeightRule Rule, class P> inline P new_weight(P r, P u) {
  const P size = residual_size<Rule>(r);
  const auto above = pk_greater(size, u);
  const P one = pk_set1<P>(1.0);
  if (!pk_any(above)) return one;
  return pk_select(above, pk_div(u, size), one);
}

// ---------------------------------------------------------------------------
// Kernels

// Sums of C columns (C from 1 to 4), the c-th at cols[c], at weights w and
// residuals r; with Update, the residuals first move with the coefficient of
// column xk (r -= delta xk) in the same pass.  Each column has its own pair of
// chains; a row's terms for the C columns are independent, so the chains run
// side by side.  The accumulators are named, not an array, so that they stay
// in registers (the tests on C are resolved at compile time).  With Unit
// every weight is 1 and w is not read.
template <int C, bool Update, bool Unit = false>
void column_sums_at(const double *xk, double delta, const double *const *cols,
                    std::ptrdiff_t n, const double *w, double *r,
                    ColumnSums *out) {
  static_assert(C >= 1 && C <= 4, "one to four columns");
  const double *x0 = cols[0];
  const double *x1 = C > 1 ? cols[1] : x0, *x2 = C > 2 ? cols[2] : x0,
               *x3 = C > 3 ? cols[3] : x0;
  Chains a0 = chains_zero(), a1 = chains_zero(), a2 = chains_zero(),
         a3 = chains_zero();
  for_rows(n, [&](auto rows, std::ptrdiff_t m) TIRKO_INLINE {
    typedef decltype(rows) P;
    P rm = pk_load<P>(r + m);
    if (Update) {
      rm = moved_residual(rm, pk_set1<P>(delta), pk_load<P>(xk + m));
      pk_store(r + m, rm);
    }
    const P wm = Unit ? pk_set1<P>(1.0) : pk_load<P>(w + m);
    a0 = add_terms<Unit>(a0, pk_load<P>(x0 + m), wm, rm);
    if (C > 1) a1 = add_terms<Unit>(a1, pk_load<P>(x1 + m), wm, rm);
    if (C > 2) a2 = add_terms<Unit>(a2, pk_load<P>(x2 + m), wm, rm);
    if (C > 3) a3 = add_terms<Unit>(a3, pk_load<P>(x3 + m), wm, rm);
  });
  out[0] = column_sums_of(a0);
  if (C > 1) out[1] = column_sums_of(a1);
  if (C > 2) out[2] = column_sums_of(a2);
  if (C > 3) out[3] = column_sums_of(a3);
}

// The same for C consecutive columns, the first at xj and each n entries
// after the one before.
template <int C, bool Update>
void column_sums(const double *xk, double delta, const double *xj,
                 std::ptrdiff_t n, const double *w, double *r,
                 ColumnSums *out) {
  const double *cols[4] = {xj, xj + n, xj + 2 * n, xj + 3 * n};
  column_sums_at<C, Update>(xk, delta, cols, n, w, r, out);
}

// Sums that the skipping of a sweep's coefficients needs from its weight
// pass (see skip.cpp), over the rows at the new weights wn, the old weights
// wo and the residuals r: sum ((wn - wo) (wn + wo) r)^2, the squared length
// of the change of the vector wn^2 r; sum (wn^2 r)^2, its squared length;
// and sum r^2.  Only bounds are taken from them, so their order is free: each
// is summed in two interleaved partial sums (rows m and m + 1 in the two
// lanes of a Pair, a last odd row apart), which are then added.  They are
// not part of any result.
struct TrackSums {
  double change, size, resid;
};

// A sum over rows in the lanes of a packet, in any order.
struct LaneSum {
  Pair pairs = pk_set1<Pair>(0.0);
  double single = 0.0;
  void add(Pair v) { pairs = pk_add(pairs, v); }
  void add(Single v) { single = single + v.v; }
  double total() const { return (pk_low(pairs) + pk_high(pairs)) + single; }
};

// The last pass of a sweep, over the n rows: with Moves, the residual update
// of the last column xl (r -= delta xl); every weight w[m] from the residual
// and its threshold u[m]; the squared weight changes added to change2 (which
// holds the coefficients' share of the change vector's squared length); and,
// when x0 is not null, the sums of the column x0 at the new weights and
// residuals into *first; with Track, the sums of *track.  Returns the squared
// length of the change vector.
//
// With Unit every weight is 1 and every threshold +Inf (or at least above
// every residual's size), so that each new weight is 1 again (a NaN size
// gives 1 too): w and u are not read nor written, the weight changes add +0
// to change2 (which leaves it as it is: it is +0, positive or NaN), and the
// terms are those of add_unit_terms; the tracked sums take the same values
// as with the weights (the change (0 2) r is formed as 0 r).
template <WeightRule Rule, bool Moves, bool Track, bool Unit = false>
double weight_pass_tracked(std::ptrdiff_t n, const double *xl, double delta,
                           const double *u, double *r, double *w,
                           const double *x0, double change2, ColumnSums *first,
                           TrackSums *track) {
  const bool sums = x0 != nullptr;
  Chains acc = chains_zero();
  LaneSum change_sum, size_sum, resid_sum;
  for_rows(n, [&](auto rows, std::ptrdiff_t m) TIRKO_INLINE {
    typedef decltype(rows) P;
    P rm = pk_load<P>(r + m);
    if (Moves) {
      rm = moved_residual(rm, pk_set1<P>(delta), pk_load<P>(xl + m));
      pk_store(r + m, rm);
    }
    if (Unit) {
      if (sums) acc = add_unit_terms(acc, pk_load<P>(x0 + m), rm);
      if (Track) {
        const P e = pk_mul(pk_set1<P>(0.0), rm);
        const P f = rm;
        change_sum.add(pk_mul(e, e));
        size_sum.add(pk_mul(f, f));
        resid_sum.add(pk_mul(rm, rm));
      }
      return;
    }
    const P wnew = new_weight<Rule>(rm, pk_load<P>(u + m));
    const P wold = pk_load<P>(w + m);
    const P dw = pk_sub(wnew, wold);
    change2 = chain_add(change2, pk_mul(dw, dw));
    pk_store(w + m, wnew);
    if (sums) acc = add_column_terms(acc, pk_load<P>(x0 + m), wnew, rm);
    if (Track) {
      const P e = pk_mul(pk_mul(dw, pk_add(wnew, wold)), rm);
      const P f = pk_mul(pk_mul(wnew, wnew), rm);
      change_sum.add(pk_mul(e, e));
      size_sum.add(pk_mul(f, f));
      resid_sum.add(pk_mul(rm, rm));
    }
  });
  if (sums) *first = column_sums_of(acc);
  if (Track) *track = TrackSums{change_sum.total(), size_sum.total(), resid_sum.total()};
  return change2;
}

template <WeightRule Rule, bool Moves, bool Unit = false>
double weight_pass(std::ptrdiff_t n, const double *xl, double delta,
                   const double *u, double *r, double *w, const double *x0,
                   double change2, ColumnSums *first) {
  return weight_pass_tracked<Rule, Moves, false, Unit>(n, xl, delta, u, r, w, x0,
                                                       change2, first, nullptr);
}

// The two losses of a grid point, in one pass over the n rows, each its own
// strict chain.
struct LossSums {
  double weighted_loss;  // sum of w (r (r w))
  double rss;            // sum of r r
};
inline LossSums loss_sums(std::ptrdiff_t n, const double *r, const double *w) {
  Chains acc = chains_zero();
  for_rows(n, [&](auto rows, std::ptrdiff_t m) TIRKO_INLINE {
    typedef decltype(rows) P;
    const P rm = pk_load<P>(r + m), wm = pk_load<P>(w + m);
    acc = chains_add(acc, pk_mul(wm, pk_mul(rm, pk_mul(rm, wm))), pk_mul(rm, rm));
  });
  return LossSums{chains_first(acc), chains_second(acc)};
}
// The same where every weight is 1: w (r (r w)) is r r, so both losses are
// the one chain of r r.
inline LossSums unit_loss_sums(std::ptrdiff_t n, const double *r) {
  double acc = 0.0;
  for_rows(n, [&](auto rows, std::ptrdiff_t m) TIRKO_INLINE {
    typedef decltype(rows) P;
    const P rm = pk_load<P>(r + m);
    acc = chain_add(acc, pk_mul(rm, rm));
  });
  return LossSums{acc, acc};
}

// ---------------------------------------------------------------------------
// The start's unit-weight fits in lane order
//
// The start's short lasso fits (Problem::unit: every weight 1, see the unit
// kernels above) sum their column terms and losses in lanes.h's order
// rather than in strict chains: the term of row m goes to lane m % 8, each
// lane summed in increasing m from +0.0, and the lanes are added as
// lanes::dot adds them, ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).
// The terms are the unit kernels' (x r, x x, r r, each product rounded
// before it is added) and the residual updates the same r - delta x; only
// the order of the sums differs.  Eight lanes side by side (an Octet) take
// a pass below one dependent addition per row, and the bits are the same on
// every instruction set (SSE2, wider ones the compiler may use, and the
// portable build).  The solver's own paths (TIRKO_GRID, the walk) keep the
// strict chains.

// Row m's terms of one column into its lane sums (x x only with Squares).
template <bool Squares = true>
inline void lane_terms(lanes::Octet &work, lanes::Octet &scale, lanes::Octet x,
                       lanes::Octet r) {
  work = lanes::oct_add(work, lanes::oct_mul(x, r));
  if (Squares) scale = lanes::oct_add(scale, lanes::oct_mul(x, x));
}

// A column's sums from its lanes into *out (its scale sum only with Squares).
template <bool Squares = true>
inline void lane_sums_of(lanes::Octet work, lanes::Octet scale, ColumnSums *out) {
  if (Squares) {
    lanes::oct_sum2(work, scale, &out->work, &out->scale);
  } else {
    out->work = lanes::oct_sum(work);
  }
}

// column_sums_at<C, Update, true> in lane order: the sums x r and x x of C
// columns (C from 1 to 4), the c-th at cols[c], at the residuals r, which
// with Update first move with the coefficient of column xk (r -= delta xk)
// in the same pass.  Without Squares only x r, each out[c].scale left as
// it is: x x does not move while the weights stay 1, so the solver keeps it
// from a column's first read (the same lanes give the same bits), and a
// pass then holds twice the columns in registers.
template <int C, bool Update, bool Squares = true>
void lane_column_sums_at(const double *xk, double delta, const double *const *cols,
                         std::ptrdiff_t n, double *r, ColumnSums *out) {
  static_assert(C >= 1 && C <= 4, "one to four columns");
  using namespace tirko::lanes;
  const double *x0 = cols[0];
  const double *x1 = C > 1 ? cols[1] : x0, *x2 = C > 2 ? cols[2] : x0,
               *x3 = C > 3 ? cols[3] : x0;
  const std::ptrdiff_t full = n - n % kLanes;
  const Octet d = oct_set1(delta);
  Octet w0 = oct_zero(), q0 = oct_zero(), w1 = oct_zero(), q1 = oct_zero(),
        w2 = oct_zero(), q2 = oct_zero(), w3 = oct_zero(), q3 = oct_zero();
  for (std::ptrdiff_t m = 0; m < full; m += kLanes) {
    Octet rm = oct_load(r + m);
    if (Update) {
      rm = oct_sub(rm, oct_mul(d, oct_load(xk + m)));
      oct_store(r + m, rm);
    }
    lane_terms<Squares>(w0, q0, oct_load(x0 + m), rm);
    if (C > 1) lane_terms<Squares>(w1, q1, oct_load(x1 + m), rm);
    if (C > 2) lane_terms<Squares>(w2, q2, oct_load(x2 + m), rm);
    if (C > 3) lane_terms<Squares>(w3, q3, oct_load(x3 + m), rm);
  }
  // the last n % 8 rows in their lanes, +0 terms in the others
  const int t = static_cast<int>(n - full);
  if (t > 0) {
    Octet rt = oct_load_tail(r + full, t);
    if (Update) {
      // the other lanes back to +0 (0 - delta 0 is NaN for a delta that is not finite)
      rt = oct_keep(oct_sub(rt, oct_mul(d, oct_load_tail(xk + full, t))), t);
      oct_store_tail(r + full, rt, t);
    }
    lane_terms<Squares>(w0, q0, oct_load_tail(x0 + full, t), rt);
    if (C > 1) lane_terms<Squares>(w1, q1, oct_load_tail(x1 + full, t), rt);
    if (C > 2) lane_terms<Squares>(w2, q2, oct_load_tail(x2 + full, t), rt);
    if (C > 3) lane_terms<Squares>(w3, q3, oct_load_tail(x3 + full, t), rt);
  }
  lane_sums_of<Squares>(w0, q0, out);
  if (C > 1) lane_sums_of<Squares>(w1, q1, out + 1);
  if (C > 2) lane_sums_of<Squares>(w2, q2, out + 2);
  if (C > 3) lane_sums_of<Squares>(w3, q3, out + 3);
}

// weight_pass_tracked<Rule, Moves, Track, true> in lane order: with Moves
// the residual update of the last column xl (r -= delta xl); when x0 is not
// null, the sums of the column x0 at the residuals it leaves into *first;
// with Track, the sums of *track.  The weights stay 1, so change2 is
// returned as it is.  The tracked sums only bound (see skip.cpp): resid and
// size are both the lanes' sum of r r (wn^2 r is r), and change, whose
// terms ((0 2) r)^2 are +0 for every finite r and NaN otherwise, is taken
// as 0 resid: +0 where every r is finite and their sum does not overflow,
// else NaN, which only keeps a later step from being skipped.
template <bool Moves, bool Track>
double lane_unit_pass(std::ptrdiff_t n, const double *xl, double delta, double *r,
                      const double *x0, double change2, ColumnSums *first,
                      TrackSums *track) {
  using namespace tirko::lanes;
  const bool sums = x0 != nullptr;
  const std::ptrdiff_t full = n - n % kLanes;
  const Octet d = oct_set1(delta);
  Octet w = oct_zero(), q = oct_zero(), s = oct_zero();
  for (std::ptrdiff_t m = 0; m < full; m += kLanes) {
    Octet rm = oct_load(r + m);
    if (Moves) {
      rm = oct_sub(rm, oct_mul(d, oct_load(xl + m)));
      oct_store(r + m, rm);
    }
    if (sums) lane_terms(w, q, oct_load(x0 + m), rm);
    if (Track) s = oct_add(s, oct_mul(rm, rm));
  }
  const int t = static_cast<int>(n - full);
  if (t > 0) {
    Octet rt = oct_load_tail(r + full, t);
    if (Moves) {
      rt = oct_keep(oct_sub(rt, oct_mul(d, oct_load_tail(xl + full, t))), t);
      oct_store_tail(r + full, rt, t);
    }
    if (sums) lane_terms(w, q, oct_load_tail(x0 + full, t), rt);
    if (Track) s = oct_add(s, oct_mul(rt, rt));
  }
  if (sums) lane_sums_of(w, q, first);
  if (Track) {
    const double resid = oct_sum(s);
    *track = TrackSums{0.0 * resid, resid, resid};
  }
  return change2;
}

// unit_loss_sums in lane order: both losses are lanes::dot(r, r).
inline LossSums lane_unit_loss_sums(std::ptrdiff_t n, const double *r) {
  const double rss = lanes::dot(r, r, n);
  return LossSums{rss, rss};
}

// Whether the n entries at x are all finite: x - x is +0 for a finite x and
// NaN for an Inf or NaN, and or-ing the bit patterns keeps any NaN a NaN.
inline bool all_finite(const double *x, std::ptrdiff_t n) {
  Pair pairs = pk_set1<Pair>(0.0);
  Single single = pk_set1<Single>(0.0);
  struct {
    Pair &pairs;
    Single &single;
    void add(Pair d) { pairs = pk_or_bits(pairs, d); }
    void add(Single d) { single = pk_or_bits(single, d); }
  } bits{pairs, single};
  for_rows(n, [&](auto rows, std::ptrdiff_t m) TIRKO_INLINE {
    typedef decltype(rows) P;
    const P v = pk_load<P>(x + m);
    bits.add(pk_sub(v, v));
  });
  return !pk_any(pk_is_nan(pairs)) && !pk_any(pk_is_nan(single));
}

}  // namespace sweep
}  // namespace tirko

#endif
