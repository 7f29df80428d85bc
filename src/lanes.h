// Products in a fixed order of sums, for the R layer's and the start's
// arithmetic (what would otherwise be R's %*% and crossprod(), whose order
// of sums is the BLAS's own and differs between BLAS libraries).  Internal
// to the library; no R headers, so that native tests run the kernels
// directly.
//
// A dot product of length n runs over eight lanes: lane k sums the products
// of the entries i with i % 8 == k, in increasing i, from +0.0; the lanes are
// then added as ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)).  Every
// product is rounded to a double before it is added.  With SSE2 the eight
// lanes are four registers, without it (TIRKO_NO_SIMD) eight doubles: each
// lane's operations are the same IEEE ones, so the results are the same bit
// for bit on every instruction set, and whether the compiler vectorises the
// scalar loop or not.
//
// A matrix-vector product x b sums each row's products in column order,
// from +0.0 (one chain per row; the rows are independent, so any vector
// width gives the same bits); a column whose coefficient is 0 is passed
// over, which changes no bit (a chain from +0.0 never holds -0.0, and
// adding a signed zero to any other value leaves it as it is).
#ifndef TIRKO_LANES_H
#define TIRKO_LANES_H

#include <cstddef>

#pragma STDC FP_CONTRACT OFF

#if defined(__SSE2__) && !defined(TIRKO_NO_SIMD)
#define TIRKO_LANES_SSE2 1
#include <emmintrin.h>
#else
#define TIRKO_LANES_SSE2 0
#endif

namespace tirko {
namespace lanes {

constexpr int kLanes = 8;

// Eight lane sums side by side, the lanes of eight consecutive entries: with
// SSE2 four registers (lanes 0-1, 2-3, 4-5, 6-7), else eight doubles; each
// lane's operation is the one IEEE double operation either way.  Kernels
// that form several sums in one pass over the rows (sweep.h's lane kernels)
// keep one Octet per sum, and end each with total().
#if TIRKO_LANES_SSE2
struct Octet {
  __m128d v0, v1, v2, v3;
};
inline Octet oct_zero() {
  return Octet{_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
}
inline Octet oct_set1(double a) {
  const __m128d v = _mm_set1_pd(a);
  return Octet{v, v, v, v};
}
inline Octet oct_load(const double *p) {
  return Octet{_mm_loadu_pd(p), _mm_loadu_pd(p + 2), _mm_loadu_pd(p + 4), _mm_loadu_pd(p + 6)};
}
inline void oct_store(double *p, Octet a) {
  _mm_storeu_pd(p, a.v0);
  _mm_storeu_pd(p + 2, a.v1);
  _mm_storeu_pd(p + 4, a.v2);
  _mm_storeu_pd(p + 6, a.v3);
}
inline Octet oct_add(Octet a, Octet b) {
  return Octet{_mm_add_pd(a.v0, b.v0), _mm_add_pd(a.v1, b.v1), _mm_add_pd(a.v2, b.v2),
               _mm_add_pd(a.v3, b.v3)};
}
inline Octet oct_sub(Octet a, Octet b) {
  return Octet{_mm_sub_pd(a.v0, b.v0), _mm_sub_pd(a.v1, b.v1), _mm_sub_pd(a.v2, b.v2),
               _mm_sub_pd(a.v3, b.v3)};
}
inline Octet oct_mul(Octet a, Octet b) {
  return Octet{_mm_mul_pd(a.v0, b.v0), _mm_mul_pd(a.v1, b.v1), _mm_mul_pd(a.v2, b.v2),
               _mm_mul_pd(a.v3, b.v3)};
}
#else
struct Octet {
  double v[kLanes];
};
inline Octet oct_zero() { return Octet{{0, 0, 0, 0, 0, 0, 0, 0}}; }
inline Octet oct_set1(double a) { return Octet{{a, a, a, a, a, a, a, a}}; }
inline Octet oct_load(const double *p) {
  Octet o;
  for (int k = 0; k < kLanes; ++k) o.v[k] = p[k];
  return o;
}
inline void oct_store(double *p, Octet a) {
  for (int k = 0; k < kLanes; ++k) p[k] = a.v[k];
}
inline Octet oct_add(Octet a, Octet b) {
  for (int k = 0; k < kLanes; ++k) a.v[k] = a.v[k] + b.v[k];
  return a;
}
inline Octet oct_sub(Octet a, Octet b) {
  for (int k = 0; k < kLanes; ++k) a.v[k] = a.v[k] - b.v[k];
  return a;
}
inline Octet oct_mul(Octet a, Octet b) {
  for (int k = 0; k < kLanes; ++k) a.v[k] = a.v[k] * b.v[k];
  return a;
}
#endif

// The lanes' sum ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)), in
// registers where the build has SSE2.
inline double oct_sum(Octet a) {
#if TIRKO_LANES_SSE2
  // (l0 + l1, l2 + l3) and (l4 + l5, l6 + l7), then their pairs' sums
  const __m128d lo = _mm_add_pd(_mm_unpacklo_pd(a.v0, a.v1), _mm_unpackhi_pd(a.v0, a.v1));
  const __m128d hi = _mm_add_pd(_mm_unpacklo_pd(a.v2, a.v3), _mm_unpackhi_pd(a.v2, a.v3));
  const __m128d s = _mm_add_pd(_mm_unpacklo_pd(lo, hi), _mm_unpackhi_pd(lo, hi));
  return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
#else
  const double *l = a.v;
  return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
#endif
}

// The lanes' sums of a and of b (each as oct_sum adds it) into *sa and *sb,
// the two reduced side by side in registers where the build has SSE2.
inline void oct_sum2(Octet a, Octet b, double *sa, double *sb) {
#if TIRKO_LANES_SSE2
  // (a0 + a1, b0 + b1), (a2 + a3, b2 + b3), ...
  const __m128d p01 = _mm_add_pd(_mm_unpacklo_pd(a.v0, b.v0), _mm_unpackhi_pd(a.v0, b.v0));
  const __m128d p23 = _mm_add_pd(_mm_unpacklo_pd(a.v1, b.v1), _mm_unpackhi_pd(a.v1, b.v1));
  const __m128d p45 = _mm_add_pd(_mm_unpacklo_pd(a.v2, b.v2), _mm_unpackhi_pd(a.v2, b.v2));
  const __m128d p67 = _mm_add_pd(_mm_unpacklo_pd(a.v3, b.v3), _mm_unpackhi_pd(a.v3, b.v3));
  const __m128d s = _mm_add_pd(_mm_add_pd(p01, p23), _mm_add_pd(p45, p67));
  *sa = _mm_cvtsd_f64(s);
  *sb = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
#else
  *sa = oct_sum(a);
  *sb = oct_sum(b);
#endif
}

// The entries after the last full eight, t < 8 of them, in lanes 0 .. t - 1
// and +0 in the others (built in registers: no entry past p + t is read).
// Terms of +0 from the other lanes leave a lane sum as it is: a sum from
// +0 is never -0, and adding +0 to any other value changes no bit.
#if TIRKO_LANES_SSE2
// lanes k and k + 1 of the t
inline __m128d pair_tail(const double *p, int k, int t) {
  if (k + 1 < t) return _mm_loadu_pd(p + k);
  if (k < t) return _mm_load_sd(p + k);  // the high lane +0
  return _mm_setzero_pd();
}
inline void pair_store_tail(double *p, __m128d a, int k, int t) {
  if (k + 1 < t) {
    _mm_storeu_pd(p + k, a);
  } else if (k < t) {
    _mm_store_sd(p + k, a);
  }
}
// lanes k and k + 1 of a, +0 from lane t on
inline __m128d pair_keep(__m128d a, int k, int t) {
  if (k + 1 < t) return a;
  if (k < t) return _mm_move_sd(_mm_setzero_pd(), a);
  return _mm_setzero_pd();
}
inline Octet oct_load_tail(const double *p, int t) {
  return Octet{pair_tail(p, 0, t), pair_tail(p, 2, t), pair_tail(p, 4, t), pair_tail(p, 6, t)};
}
inline void oct_store_tail(double *p, Octet a, int t) {
  pair_store_tail(p, a.v0, 0, t);
  pair_store_tail(p, a.v1, 2, t);
  pair_store_tail(p, a.v2, 4, t);
  pair_store_tail(p, a.v3, 6, t);
}
inline Octet oct_keep(Octet a, int t) {
  return Octet{pair_keep(a.v0, 0, t), pair_keep(a.v1, 2, t), pair_keep(a.v2, 4, t),
               pair_keep(a.v3, 6, t)};
}
#else
inline Octet oct_load_tail(const double *p, int t) {
  Octet o = oct_zero();
  for (int k = 0; k < t; ++k) o.v[k] = p[k];
  return o;
}
inline void oct_store_tail(double *p, Octet a, int t) {
  for (int k = 0; k < t; ++k) p[k] = a.v[k];
}
inline Octet oct_keep(Octet a, int t) {
  for (int k = t; k < kLanes; ++k) a.v[k] = 0.0;
  return a;
}
#endif

// The sum of the products a[i] b[i], i < n, over the eight lanes.
inline double dot(const double *a, const double *b, std::ptrdiff_t n) {
  const std::ptrdiff_t full = n - n % kLanes;
#if TIRKO_LANES_SSE2
  __m128d s0 = _mm_setzero_pd(), s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(),
          s3 = _mm_setzero_pd();
  for (std::ptrdiff_t i = 0; i < full; i += kLanes) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(a + i + 4), _mm_loadu_pd(b + i + 4)));
    s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(a + i + 6), _mm_loadu_pd(b + i + 6)));
  }
  double l[kLanes];
  _mm_storeu_pd(l, s0);
  _mm_storeu_pd(l + 2, s1);
  _mm_storeu_pd(l + 4, s2);
  _mm_storeu_pd(l + 6, s3);
#else
  double l[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (std::ptrdiff_t i = 0; i < full; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) l[k] = l[k] + a[i + k] * b[i + k];
  }
#endif
  // the last n % 8 entries go to the lanes of their index
  for (std::ptrdiff_t i = full; i < n; ++i) l[i - full] = l[i - full] + a[i] * b[i];
  return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

// y[i] = y[i] + x[i] a, i < n, entry by entry (two entries per SSE2
// register where the build has it: the same IEEE operations); x and y do
// not overlap.
inline void axpy(std::ptrdiff_t n, double a, const double *x, double *y) {
  std::ptrdiff_t i = 0;
#if TIRKO_LANES_SSE2
  const __m128d va = _mm_set1_pd(a);
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i), _mm_mul_pd(_mm_loadu_pd(x + i), va)));
  }
#endif
  for (; i < n; ++i) y[i] = y[i] + x[i] * a;
}

// out[i] = sum over j < p of x[i + j ldx] b[j], in column order, i < n.
inline void xb(const double *x, std::ptrdiff_t ldx, std::ptrdiff_t n, std::ptrdiff_t p,
               const double *b, double *out) {
  for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = 0.0;
  for (std::ptrdiff_t j = 0; j < p; ++j) {
    const double bj = b[j];
    if (bj == 0.0) continue;
    axpy(n, bj, x + j * ldx, out);
  }
}

// out[j] = dot(column j of x, v), j < p.
inline void xtv(const double *x, std::ptrdiff_t ldx, std::ptrdiff_t n, std::ptrdiff_t p,
                const double *v, double *out) {
  for (std::ptrdiff_t j = 0; j < p; ++j) out[j] = dot(x + j * ldx, v, n);
}

}  // namespace lanes
}  // namespace tirko

#endif
