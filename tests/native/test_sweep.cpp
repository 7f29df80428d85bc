// The sweep's row kernels, and the products of lanes.h, against plain
// scalar loops, bit for bit.  Compiled by the Makefile as the library is
// built (SSE2 packets on x86-64), with TIRKO_NO_SIMD (the portable packets)
// and, where the compiler and machine have it, with -mavx2 (the compiler
// free to vectorise the scalar loops wider), so that every definition of
// the packet operations is held to the same loops.  Also upward.h's next
// double against std::nextafter.
#include "sweep.h"
#include "lanes.h"
#include "upward.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace sw = tirko::sweep;
typedef std::vector<double> Vec;

static int failures = 0, passes = 0;

static void check(bool ok, const char *what, int a = -1, int b = -1, int c = -1) {
  if (ok) {
    ++passes;
    return;
  }
  ++failures;
  std::printf("FAIL: %s", what);
  if (a >= 0) std::printf(" [%d", a);
  if (b >= 0) std::printf(", %d", b);
  if (c >= 0) std::printf(", %d", c);
  if (a >= 0) std::printf("]");
  std::printf("\n");
}

// Same bit patterns, signed zeros told apart.  Any NaN matches any NaN: the
// sign and payload of a NaN depend on which operand of a commutative
// operation the compiler puts first, and R's identical() does not see them.
static bool same_bits(const double *a, const double *b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    if (std::memcmp(a + i, b + i, sizeof(double)) != 0) return false;
  }
  return true;
}
static bool same_bits(double a, double b) { return same_bits(&a, &b, 1); }
static bool same_bits(const Vec &a, const Vec &b) {
  return a.size() == b.size() && same_bits(a.data(), b.data(), a.size());
}

// Deterministic values of widely varying magnitude and both signs, so that
// a sum taken in another order differs in its last bits.
struct Values {
  std::uint64_t state;
  explicit Values(std::uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double unit() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  double next() {
    const double scale[] = {1e-3, 0.1, 1.0, 3.0, 1e2, 1e4};
    return (unit() - 0.5) * scale[static_cast<int>(unit() * 6) % 6];
  }
  Vec vec(std::size_t count) {
    Vec v(count);
    for (double &e : v) e = next();
    return v;
  }
  Vec weights(std::size_t count) {  // in (0, 1], some exactly 1
    Vec v(count);
    for (double &e : v) e = unit() < 0.3 ? 1.0 : unit();
    return v;
  }
};

// ---------------------------------------------------------------------------
// Plain scalar loops: what each kernel computes, one row at a time

static void ref_column_sums(int C, bool update, const double *xk, double delta,
                            const double *xj, std::ptrdiff_t n, const double *w,
                            double *r, sw::ColumnSums *out) {
  if (update) {
    for (std::ptrdiff_t m = 0; m < n; ++m) r[m] = r[m] - delta * xk[m];
  }
  for (int c = 0; c < C; ++c) {
    const double *x = xj + c * n;
    double work = 0.0, scale = 0.0;
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      const double xw = x[m] * w[m];
      work = work + (w[m] * xw) * r[m];
    }
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      const double xw = x[m] * w[m];
      scale = scale + xw * xw;
    }
    out[c].work = work;
    out[c].scale = scale;
  }
}

static double ref_weight(bool l1, double r, double u) {
  const double size = l1 ? r * r : std::fabs(r);
  if (size > u) return u / size;
  return 1.0;
}

static double ref_weight_pass(bool l1, bool moves, std::ptrdiff_t n,
                              const double *xl, double delta, const double *u,
                              double *r, double *w, const double *x0,
                              double change2, sw::ColumnSums *first) {
  if (moves) {
    for (std::ptrdiff_t m = 0; m < n; ++m) r[m] = r[m] - delta * xl[m];
  }
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const double wnew = ref_weight(l1, r[m], u[m]);
    const double dw = wnew - w[m];
    change2 = change2 + dw * dw;
    w[m] = wnew;
  }
  if (x0) ref_column_sums(1, false, nullptr, 0.0, x0, n, w, r, first);
  return change2;
}

static sw::LossSums ref_loss_sums(std::ptrdiff_t n, const double *r, const double *w) {
  sw::LossSums out{0.0, 0.0};
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    out.weighted_loss = out.weighted_loss + w[m] * (r[m] * (r[m] * w[m]));
  }
  for (std::ptrdiff_t m = 0; m < n; ++m) out.rss = out.rss + r[m] * r[m];
  return out;
}

static bool ref_all_finite(const double *x, std::ptrdiff_t n) {
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    if (!std::isfinite(x[m])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Kernel dispatch by run-time arguments

template <int C>
static void run_column_sums(bool update, const double *xk, double delta,
                            const double *xj, std::ptrdiff_t n, const double *w,
                            double *r, sw::ColumnSums *out) {
  if (update) {
    sw::column_sums<C, true>(xk, delta, xj, n, w, r, out);
  } else {
    sw::column_sums<C, false>(xk, delta, xj, n, w, r, out);
  }
}

static void column_sums(int C, bool update, const double *xk, double delta,
                        const double *xj, std::ptrdiff_t n, const double *w,
                        double *r, sw::ColumnSums *out) {
  switch (C) {
    case 1: run_column_sums<1>(update, xk, delta, xj, n, w, r, out); break;
    case 2: run_column_sums<2>(update, xk, delta, xj, n, w, r, out); break;
    case 3: run_column_sums<3>(update, xk, delta, xj, n, w, r, out); break;
    default: run_column_sums<4>(update, xk, delta, xj, n, w, r, out); break;
  }
}

static double weight_pass(bool l1, bool moves, std::ptrdiff_t n, const double *xl,
                          double delta, const double *u, double *r, double *w,
                          const double *x0, double change2, sw::ColumnSums *first) {
  if (l1) {
    return moves ? sw::weight_pass<sw::WEIGHT_L1, true>(n, xl, delta, u, r, w, x0, change2, first)
                 : sw::weight_pass<sw::WEIGHT_L1, false>(n, xl, delta, u, r, w, x0, change2, first);
  }
  return moves ? sw::weight_pass<sw::WEIGHT_LOG, true>(n, xl, delta, u, r, w, x0, change2, first)
               : sw::weight_pass<sw::WEIGHT_LOG, false>(n, xl, delta, u, r, w, x0, change2, first);
}

static bool same_sums(const sw::ColumnSums &a, const sw::ColumnSums &b) {
  return same_bits(a.work, b.work) && same_bits(a.scale, b.scale);
}

// Runs the weight pass and its scalar loop on the same input and compares
// residuals, weights, the change sum and the first column's sums.
static void compare_weight_pass(bool l1, bool moves, const Vec &x0, const Vec &xl,
                                double delta, const Vec &u, const Vec &r,
                                const Vec &w, double change2, const char *what,
                                int tag) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(r.size());
  Vec r1 = r, w1 = w, r2 = r, w2 = w;
  sw::ColumnSums got{-1.0, -1.0}, want{-1.0, -1.0};
  const double *first = x0.empty() ? nullptr : x0.data();
  const double c1 = weight_pass(l1, moves, n, xl.data(), delta, u.data(), r1.data(),
                                w1.data(), first, change2, &got);
  const double c2 = ref_weight_pass(l1, moves, n, xl.data(), delta, u.data(), r2.data(),
                                    w2.data(), first, change2, &want);
  check(same_bits(r1, r2) && same_bits(w1, w2) && same_bits(c1, c2) &&
            same_sums(got, want),
        what, tag, l1, moves);

  // The pass with the skipping's sums leaves the same results, and its
  // sums are the scalar loops' over the new weights, the old ones and the
  // residuals it leaves.
  Vec r3 = r, w3 = w;
  sw::ColumnSums got3{-1.0, -1.0};
  sw::TrackSums track{-1.0, -1.0, -1.0};
  double c3;
  if (l1) {
    c3 = moves ? sw::weight_pass_tracked<sw::WEIGHT_L1, true, true>(
                     n, xl.data(), delta, u.data(), r3.data(), w3.data(), first, change2, &got3, &track)
               : sw::weight_pass_tracked<sw::WEIGHT_L1, false, true>(
                     n, xl.data(), delta, u.data(), r3.data(), w3.data(), first, change2, &got3, &track);
  } else {
    c3 = moves ? sw::weight_pass_tracked<sw::WEIGHT_LOG, true, true>(
                     n, xl.data(), delta, u.data(), r3.data(), w3.data(), first, change2, &got3, &track)
               : sw::weight_pass_tracked<sw::WEIGHT_LOG, false, true>(
                     n, xl.data(), delta, u.data(), r3.data(), w3.data(), first, change2, &got3, &track);
  }
  // each in two partial sums (even and odd rows of the pairs), then the
  // last row of an odd count
  double e2p[3] = {0.0, 0.0, 0.0}, f2p[3] = {0.0, 0.0, 0.0}, q2p[3] = {0.0, 0.0, 0.0};
  for (std::ptrdiff_t m = 0; m < n; ++m) {
    const int part = (n % 2 == 1 && m == n - 1) ? 2 : static_cast<int>(m % 2);
    const double e = ((w2[m] - w[m]) * (w2[m] + w[m])) * r2[m];
    const double f = (w2[m] * w2[m]) * r2[m];
    e2p[part] = e2p[part] + e * e;
    f2p[part] = f2p[part] + f * f;
    q2p[part] = q2p[part] + r2[m] * r2[m];
  }
  const double e2 = (e2p[0] + e2p[1]) + e2p[2], f2 = (f2p[0] + f2p[1]) + f2p[2],
               q2 = (q2p[0] + q2p[1]) + q2p[2];
  check(same_bits(r3, r2) && same_bits(w3, w2) && same_bits(c3, c2) &&
            (first == nullptr || same_sums(got3, want)) && same_bits(track.change, e2) &&
            same_bits(track.size, f2) && same_bits(track.resid, q2),
        "tracked weight pass: the same results, and its sums [n, L1, moves]", tag, l1, moves);
}

// The kernels with every weight 1 against the weighted ones at weights 1
// and weight thresholds +Inf: the same residuals, sums, change and tracked
// sums, the weights left at 1.
template <int C, bool Update>
static bool unit_sums_match(const double *xk, double delta, const double *const *cols,
                            std::ptrdiff_t n, const Vec &w, const Vec &r) {
  Vec r1 = r, r2 = r;
  sw::ColumnSums got[4], want[4];
  sw::column_sums_at<C, Update, true>(xk, delta, cols, n, nullptr, r1.data(), got);
  sw::column_sums_at<C, Update, false>(xk, delta, cols, n, w.data(), r2.data(), want);
  bool ok = same_bits(r1, r2);
  for (int c = 0; c < C; ++c) ok = ok && same_sums(got[c], want[c]);
  return ok;
}

template <bool Moves, bool Track>
static bool unit_pass_matches(std::ptrdiff_t n, const double *xl, double delta,
                              const Vec &u, const Vec &r, const Vec &w, const double *x0,
                              double change2) {
  Vec r1 = r, w1 = w, r2 = r, w2 = w;
  sw::ColumnSums got{-1.0, -1.0}, want{-1.0, -1.0};
  sw::TrackSums t1{-1.0, -1.0, -1.0}, t2{-1.0, -1.0, -1.0};
  const double c1 = sw::weight_pass_tracked<sw::WEIGHT_L1, Moves, Track, true>(
      n, xl, delta, nullptr, r1.data(), nullptr, x0, change2, &got, &t1);
  const double c2 = sw::weight_pass_tracked<sw::WEIGHT_L1, Moves, Track, false>(
      n, xl, delta, u.data(), r2.data(), w2.data(), x0, change2, &want, &t2);
  return same_bits(r1, r2) && same_bits(w1, w2) && same_bits(w2, w) && same_bits(c1, c2) &&
         same_sums(got, want) && same_bits(t1.change, t2.change) &&
         same_bits(t1.size, t2.size) && same_bits(t1.resid, t2.resid);
}

// The start's lane-order kernels: every sum over eight lanes (term i in
// lane i % 8, in increasing i, from +0), the lanes added
// ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)).
static double ref_lane_sum(const Vec &terms) {
  double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < terms.size(); ++i) lane[i % 8] = lane[i % 8] + terms[i];
  return ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
}

static void ref_lane_column_sums(int C, bool update, const double *xk, double delta,
                                 const double *const *cols, std::ptrdiff_t n, double *r,
                                 sw::ColumnSums *out) {
  if (update) {
    for (std::ptrdiff_t m = 0; m < n; ++m) r[m] = r[m] - delta * xk[m];
  }
  for (int c = 0; c < C; ++c) {
    Vec work(n), scale(n);
    for (std::ptrdiff_t m = 0; m < n; ++m) {
      work[m] = cols[c][m] * r[m];
      scale[m] = cols[c][m] * cols[c][m];
    }
    out[c].work = ref_lane_sum(work);
    out[c].scale = ref_lane_sum(scale);
  }
}

template <int C, bool Update>
static bool lane_sums_match(const double *xk, double delta, const double *const *cols,
                            std::ptrdiff_t n, const Vec &r) {
  Vec r1 = r, r2 = r;
  sw::ColumnSums got[4], want[4];
  sw::lane_column_sums_at<C, Update>(xk, delta, cols, n, r1.data(), got);
  ref_lane_column_sums(C, Update, xk, delta, cols, n, r2.data(), want);
  bool ok = same_bits(r1, r2);
  for (int c = 0; c < C; ++c) ok = ok && same_sums(got[c], want[c]);
  // x r alone: the same work sums, the scales left as they were
  Vec r3 = r;
  sw::ColumnSums work[4] = {{-1.0, -2.0}, {-1.0, -2.0}, {-1.0, -2.0}, {-1.0, -2.0}};
  sw::lane_column_sums_at<C, Update, false>(xk, delta, cols, n, r3.data(), work);
  ok = ok && same_bits(r3, r2);
  for (int c = 0; c < C; ++c) {
    ok = ok && same_bits(work[c].work, want[c].work) && work[c].scale == -2.0;
  }
  return ok;
}

template <bool Moves, bool Track>
static bool lane_pass_matches(std::ptrdiff_t n, const double *xl, double delta, const Vec &r,
                              const double *x0, double change2) {
  Vec r1 = r, r2 = r;
  sw::ColumnSums got{-1.0, -1.0}, want{-1.0, -1.0};
  sw::TrackSums t{-1.0, -1.0, -1.0};
  const double c = sw::lane_unit_pass<Moves, Track>(n, xl, delta, r1.data(), x0, change2,
                                                    &got, &t);
  if (Moves) {
    for (std::ptrdiff_t m = 0; m < n; ++m) r2[m] = r2[m] - delta * xl[m];
  }
  if (x0) ref_lane_column_sums(1, false, nullptr, 0.0, &x0, n, r2.data(), &want);
  Vec sq(n);
  for (std::ptrdiff_t m = 0; m < n; ++m) sq[m] = r2[m] * r2[m];
  const double resid = ref_lane_sum(sq);
  bool ok = same_bits(r1, r2) && same_bits(c, change2) && same_sums(got, want);
  if (Track) {
    ok = ok && same_bits(t.resid, resid) && same_bits(t.size, resid) &&
         same_bits(t.change, 0.0 * resid);
  } else {
    ok = ok && t.resid == -1.0 && t.size == -1.0 && t.change == -1.0;
  }
  return ok;
}

// upward(v) against std::nextafter(v, +Inf), bit for bit (a NaN for a NaN).
static bool same_upward(double v) {
  const double got = tirko::solver::upward(v);
  const double want = std::nextafter(v, std::numeric_limits<double>::infinity());
  if (std::isnan(want)) return std::isnan(got);
  return std::memcmp(&got, &want, sizeof got) == 0;
}

static double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

static void check_upward() {
  typedef std::numeric_limits<double> lim;
  const double cases[] = {
      lim::quiet_NaN(), -lim::quiet_NaN(), lim::signaling_NaN(), lim::infinity(),
      -lim::infinity(), 0.0, -0.0, lim::denorm_min(), -lim::denorm_min(),
      2.0 * lim::denorm_min(), -2.0 * lim::denorm_min(), lim::min(), -lim::min(),
      lim::min() - lim::denorm_min(), -(lim::min() - lim::denorm_min()), lim::max(),
      -lim::max(), 1.0, -1.0, 1.0 - lim::epsilon() / 2, -(1.0 - lim::epsilon() / 2),
      0.5, -0.5, 2.0, -2.0, 1e300, -1e-300, 3.0, -3.0, 0.1, -0.1};
  int k = 0;
  for (double v : cases) check(same_upward(v), "upward of a listed double", k++);
  // the neighbours of every power of two, both signs, where the exponent
  // field changes (the step halves or doubles on one side)
  for (int e = -1074; e <= 1023; ++e) {
    const double t = std::ldexp(1.0, e);
    const double near[] = {t, -t, std::nextafter(t, 0.0), -std::nextafter(t, 0.0),
                           std::nextafter(t, lim::infinity()), -std::nextafter(t, lim::infinity())};
    bool ok = true;
    for (double v : near) ok = ok && same_upward(v);
    check(ok, "upward about a power of two", e + 1074);
  }
  // random bit patterns: every exponent, both signs, NaN payloads among them
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  bool ok = true;
  int first_bad = -1;
  for (int i = 0; i < 1000000; ++i) {
    state += 0x9e3779b97f4a7c15ULL;  // splitmix64
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    if (!same_upward(from_bits(z)) && first_bad < 0) {
      ok = false;
      first_bad = i;
    }
  }
  check(ok, "upward of random bit patterns (first failing draw)", first_bad);
  // random mantissas at the extreme exponents: subnormals and the top binade
  ok = true;
  first_bad = -1;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t sign = (state >> 63) << 63;
    const std::uint64_t mant = (state >> 7) & 0x000fffffffffffffULL;
    const std::uint64_t expo = (i % 4 == 0) ? 0 : (i % 4 == 1) ? 1 : (i % 4 == 2) ? 0x7fe : 0x7ff;
    if (!same_upward(from_bits(sign | (expo << 52) | mant)) && first_bad < 0) {
      ok = false;
      first_bad = i;
    }
  }
  check(ok, "upward of random subnormals, smallest and largest binades, NaNs", first_bad);
}

int main() {
  check_upward();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::ptrdiff_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 33, 64};

  // Column sums for one to four columns, with and without the residual
  // update, over odd and even row counts.
  for (std::ptrdiff_t n : sizes) {
    for (int C = 1; C <= 4; ++C) {
      for (int update = 0; update <= 1; ++update) {
        Values val(100 * n + 10 * C + update);
        const Vec x = val.vec(static_cast<std::size_t>((C + 1) * n));
        const Vec w = val.weights(static_cast<std::size_t>(n));
        const Vec r = val.vec(static_cast<std::size_t>(n));
        const double delta = val.next();
        const double *xk = x.data() + C * n;  // the column that moved
        Vec r1 = r, r2 = r;
        sw::ColumnSums got[4], want[4];
        column_sums(C, update, xk, delta, x.data(), n, w.data(), r1.data(), got);
        ref_column_sums(C, update, xk, delta, x.data(), n, w.data(), r2.data(), want);
        bool ok = same_bits(r1, r2);
        for (int c = 0; c < C; ++c) ok = ok && same_sums(got[c], want[c]);
        check(ok, "column sums match the scalar loops [n, C, update]",
              static_cast<int>(n), C, update);
      }
    }
  }

  // Non-finite entries pass through the same operations in both forms.
  {
    const Vec x = {1.0, inf, -2.0, nan, 0.5, -inf, 3.0};
    const Vec w = {1.0, 0.5, 0.0, 1.0, 0.25, 1.0, 0.75};
    const Vec r = {0.5, -1.0, inf, 2.0, -0.0, 1.0, nan};
    Vec r1 = r, r2 = r;
    sw::ColumnSums got[1], want[1];
    column_sums(1, true, x.data(), 0.0, x.data(), 7, w.data(), r1.data(), got);
    ref_column_sums(1, true, x.data(), 0.0, x.data(), 7, w.data(), r2.data(), want);
    check(same_bits(r1, r2) && same_sums(got[0], want[0]),
          "column sums with Inf and NaN entries");
  }

  // The weight pass over random rows, for both rules, with and without the
  // last column's update and the first column's sums.
  for (std::ptrdiff_t n : sizes) {
    for (int l1 = 0; l1 <= 1; ++l1) {
      for (int moves = 0; moves <= 1; ++moves) {
        Values val(7000 + 10 * n + 2 * l1 + moves);
        const Vec r = val.vec(static_cast<std::size_t>(n));
        Vec u = val.vec(static_cast<std::size_t>(n));
        for (double &e : u) e = std::fabs(e) * (l1 ? 1.0 : 0.1);
        const Vec w = val.weights(static_cast<std::size_t>(n));
        const Vec xl = val.vec(static_cast<std::size_t>(n));
        const Vec x0 = val.vec(static_cast<std::size_t>(n));
        compare_weight_pass(l1, moves, x0, xl, val.next(), u, r, w, val.next(),
                            "weight pass matches the scalar loops [n, L1, moves]",
                            static_cast<int>(n));
        compare_weight_pass(l1, moves, Vec(), xl, val.next(), u, r, w, 0.0,
                            "weight pass without column sums [n, L1, moves]",
                            static_cast<int>(n));
      }
    }
  }

  // Ties of the weight rule: a residual size equal to its threshold keeps
  // weight 1.  Only zero against zero and infinity against infinity tell a
  // strict comparison from a non-strict one (u / size is then NaN, where a
  // finite tie gives u / size = 1 either way).  n = 1 runs the single-row
  // code, n = 2 the paired code, n = 3 both; a tie row sits next to a row
  // whose weight drops, so that the paired code forms the quotient.
  {
    struct Tie {
      double r, u;
      const char *what;
    };
    const Tie ties[] = {
        {0.0, 0.0, "zero residual, zero threshold"},
        {-0.0, 0.0, "negative zero residual, zero threshold"},
        {inf, inf, "infinite residual, infinite threshold"},
        {-inf, inf, "negative infinite residual, infinite threshold"},
    };
    for (const Tie &t : ties) {
      for (int l1 = 0; l1 <= 1; ++l1) {
        for (int layout = 0; layout < 4; ++layout) {
          // layout 0: the tie alone (n = 1); 1: tie then a dropping row;
          // 2: a dropping row then the tie; 3: two rows, then the tie last
          Vec r, u;
          if (layout == 2 || layout == 3) {
            r.push_back(8.0);
            u.push_back(2.0);
          }
          if (layout == 3) {
            r.push_back(1.0);
            u.push_back(4.0);
          }
          r.push_back(t.r);
          u.push_back(t.u);
          if (layout == 1) {
            r.push_back(8.0);
            u.push_back(2.0);
          }
          const std::size_t n = r.size();
          const std::size_t tie = layout == 1 ? 0 : n - 1;
          const Vec w(n, 0.5), xl(n, 1.0), x0(n, 1.0);
          Vec r1 = r, w1 = w;
          sw::ColumnSums sums;
          weight_pass(l1, false, static_cast<std::ptrdiff_t>(n), xl.data(), 0.0,
                      u.data(), r1.data(), w1.data(), x0.data(), 0.0, &sums);
          check(w1[tie] == 1.0, t.what, l1, layout);
          const std::size_t drop = layout == 1 ? 1 : 0;
          if (layout != 0) {
            check(w1[drop] < 1.0, "the row beside the tie gets a weight below 1",
                  l1, layout);
          }
          compare_weight_pass(l1, false, x0, xl, 0.0, u, r, w, 0.0, t.what, layout);
        }
      }
    }
    // NaN on either side gives 1, a size just above the threshold drops
    for (int l1 = 0; l1 <= 1; ++l1) {
      const Vec r = {nan, 2.0, std::nextafter(2.0, 3.0), 0.0, 2.0};
      const Vec u = {1.0, nan, l1 ? 4.0 : 2.0, -1.0, l1 ? 4.0 : 2.0};
      const Vec w(5, 0.5), xl(5, 0.0);
      Vec r1 = r, w1 = w;
      weight_pass(l1, false, 5, xl.data(), 0.0, u.data(), r1.data(), w1.data(),
                  nullptr, 0.0, nullptr);
      check(w1[0] == 1.0 && w1[1] == 1.0, "a NaN residual or threshold gives weight 1", l1);
      check(w1[2] < 1.0, "a size just above its threshold gives a weight below 1", l1);
      check(w1[3] == -inf, "a negative threshold over a zero residual gives -1 / 0", l1);
      check(w1[4] == 1.0, "a finite tie keeps weight 1", l1);
      compare_weight_pass(l1, false, Vec(), xl, 0.0, u, r, w, 0.0,
                          "weight pass with NaN and near ties", 0);
    }
  }

  // Every weight 1: the unit kernels against the weighted ones, on values
  // with signed zeros, infinities and NaNs among them.
  for (std::ptrdiff_t n : sizes) {
    Values val(7000 + n);
    Vec x = val.vec(static_cast<std::size_t>(5 * n));
    Vec r = val.vec(static_cast<std::size_t>(n));
    const double special[] = {-0.0, 0.0, inf, -inf, nan};
    for (std::ptrdiff_t i = 0; i < 5 * n; i += 3) x[i] = special[(i / 3) % 5];
    for (std::ptrdiff_t m = 1; m < n; m += 4) r[m] = special[(m / 4 + 2) % 5];
    const Vec ones(static_cast<std::size_t>(n), 1.0), u(static_cast<std::size_t>(n), inf);
    const double *cols[4] = {x.data(), x.data() + n, x.data() + 2 * n, x.data() + 3 * n};
    const double *xk = x.data() + 4 * n;
    // with and without the moved column's update, and a zero change
    for (double delta : {val.next(), 0.0}) {
      const int tag = static_cast<int>(n);
      check(unit_sums_match<1, false>(xk, delta, cols, n, ones, r) &&
                unit_sums_match<2, true>(xk, delta, cols, n, ones, r) &&
                unit_sums_match<3, false>(xk, delta, cols, n, ones, r) &&
                unit_sums_match<4, true>(xk, delta, cols, n, ones, r),
            "unit column sums are those at weights 1 [n]", tag);
      for (double change2 : {0.0, 2.5, nan}) {
        check(unit_pass_matches<true, true>(n, xk, delta, u, r, ones, cols[0], change2) &&
                  unit_pass_matches<false, true>(n, xk, delta, u, r, ones, cols[1], change2) &&
                  unit_pass_matches<true, false>(n, xk, delta, u, r, ones, cols[2], change2) &&
                  unit_pass_matches<false, false>(n, xk, delta, u, r, ones, nullptr, change2),
              "unit weight pass is the pass at weights 1 and thresholds +Inf [n]", tag);
      }
    }
    const sw::LossSums got = sw::unit_loss_sums(n, r.data());
    const sw::LossSums want = sw::loss_sums(n, r.data(), ones.data());
    check(same_bits(got.weighted_loss, want.weighted_loss) && same_bits(got.rss, want.rss),
          "unit losses are the losses at weights 1 [n]", static_cast<int>(n));
  }

  // The start's lane-order kernels against eight scalar lanes, on values of
  // many binades with signed zeros, infinities and NaNs among them, for row
  // counts below, on and past multiples of eight.  A column's sums do not
  // depend on the columns that share its pass.
  const std::ptrdiff_t lane_sizes[] = {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 23, 64, 67};
  for (std::ptrdiff_t n : lane_sizes) {
    for (int special_on = 0; special_on <= 1; ++special_on) {
      Values val(11000 + 2 * n + special_on);
      Vec x = val.vec(static_cast<std::size_t>(5 * n));
      Vec r = val.vec(static_cast<std::size_t>(n));
      if (special_on) {
        const double special[] = {-0.0, 0.0, inf, -inf, nan};
        for (std::ptrdiff_t i = 0; i < 5 * n; i += 7) x[i] = special[(i / 7) % 5];
        for (std::ptrdiff_t m = 2; m < n; m += 5) r[m] = special[(m / 5 + 1) % 5];
      }
      const double *cols[4] = {x.data(), x.data() + n, x.data() + 2 * n, x.data() + 3 * n};
      const double *xk = x.data() + 4 * n;
      const int tag = static_cast<int>(n);
      for (double delta : {val.next(), 0.0}) {
        check(lane_sums_match<1, false>(xk, delta, cols, n, r) &&
                  lane_sums_match<1, true>(xk, delta, cols, n, r) &&
                  lane_sums_match<2, false>(xk, delta, cols, n, r) &&
                  lane_sums_match<2, true>(xk, delta, cols, n, r) &&
                  lane_sums_match<3, false>(xk, delta, cols, n, r) &&
                  lane_sums_match<3, true>(xk, delta, cols, n, r) &&
                  lane_sums_match<4, true>(xk, delta, cols, n, r),
              "lane column sums are the eight scalar lanes [n, specials]", tag, special_on);
        for (double change2 : {0.0, 2.5, nan}) {
          check(lane_pass_matches<true, true>(n, xk, delta, r, cols[0], change2) &&
                    lane_pass_matches<false, true>(n, xk, delta, r, cols[1], change2) &&
                    lane_pass_matches<true, false>(n, xk, delta, r, cols[2], change2) &&
                    lane_pass_matches<false, false>(n, xk, delta, r, nullptr, change2) &&
                    lane_pass_matches<true, true>(n, xk, delta, r, nullptr, change2),
                "lane unit pass is the eight scalar lanes [n, specials]", tag, special_on);
        }
      }
      Vec sq(n);
      for (std::ptrdiff_t m = 0; m < n; ++m) sq[m] = r[m] * r[m];
      const sw::LossSums losses = sw::lane_unit_loss_sums(n, r.data());
      check(same_bits(losses.rss, ref_lane_sum(sq)) &&
                same_bits(losses.weighted_loss, ref_lane_sum(sq)),
            "lane unit losses are the eight scalar lanes [n, specials]", tag, special_on);
    }
  }
  // The lanes are not the chain.  With A = 9 * 2^52 (spacing 8, A / 8
  // even) in row 0 and 4 in rows 1 and 9: the chain's A + 4 ties and rounds
  // to A twice, A; the lanes hold A and 4 + 4 = 8 (rows 1 and 9 share lane
  // 1), and A + 8 is exact.
  {
    const double root = 3.0 * 67108864.0;
    const double A = root * root;
    Vec x(10, 0.0), r(10, 1.0);
    x[0] = A;
    x[1] = 4.0;
    x[9] = 4.0;
    const double *cols[1] = {x.data()};
    sw::ColumnSums lane_got[1], chain_got[1];
    sw::lane_column_sums_at<1, false>(nullptr, 0.0, cols, 10, r.data(), lane_got);
    sw::column_sums_at<1, false, true>(nullptr, 0.0, cols, 10, nullptr, r.data(), chain_got);
    check(lane_got[0].work == A + 8.0 && chain_got[0].work == A,
          "lane and chain sums follow their own orders");
  }

  // Losses and the finiteness scan.
  for (std::ptrdiff_t n : sizes) {
    Values val(9000 + n);
    const Vec r = val.vec(static_cast<std::size_t>(n));
    const Vec w = val.weights(static_cast<std::size_t>(n));
    const sw::LossSums got = sw::loss_sums(n, r.data(), w.data());
    const sw::LossSums want = ref_loss_sums(n, r.data(), w.data());
    check(same_bits(got.weighted_loss, want.weighted_loss) && same_bits(got.rss, want.rss),
          "losses match the scalar loops [n]", static_cast<int>(n));
    for (std::ptrdiff_t at = 0; at < n; ++at) {
      for (double bad : {inf, -inf, nan}) {
        Vec x = r;
        x[static_cast<std::size_t>(at)] = bad;
        check(!sw::all_finite(x.data(), n) && !ref_all_finite(x.data(), n),
              "a non-finite entry is found [n, at]", static_cast<int>(n),
              static_cast<int>(at));
      }
    }
    check(sw::all_finite(r.data(), n), "finite entries pass the scan [n]",
          static_cast<int>(n));
  }

  // Rows enter every chain in row order, also within a pair.  With
  // A = (3 * 2^26)^2 = 9 * 2^52 (spacing 8) and terms 4 then 9: A + 4 ties
  // and rounds to A, then + 9 gives A + 8; in the other order A + 9 gives
  // A + 8, then + 4 ties and rounds to A + 16.
  {
    const double root = 3.0 * 67108864.0;  // 3 * 2^26
    const double A = root * root;
    check((A + 4.0) + 9.0 != (A + 9.0) + 4.0, "the order fixture tells the orders apart");
    const Vec ones = {1.0, 1.0, 1.0, 1.0};
    // column sums: work terms (w (x w)) r = x with unit weights and residuals
    const Vec x = {A, 0.0, 4.0, 9.0};
    Vec r1 = ones;
    sw::ColumnSums got[1];
    column_sums(1, false, nullptr, 0.0, x.data(), 4, ones.data(), r1.data(), got);
    check(got[0].work == A + 8.0, "column sums add the rows of a pair in row order");
    // losses: terms r^2 (and w (r (r w)) = r^2)
    const Vec r = {root, 0.0, 2.0, 3.0};
    const sw::LossSums losses = sw::loss_sums(4, r.data(), ones.data());
    check(losses.rss == A + 8.0 && losses.weighted_loss == A + 8.0,
          "losses add the rows of a pair in row order");
    // weight changes: every new weight is 1 (infinite thresholds), so the
    // changes from -1 and -2 are 2 and 3 and their squares 4 and 9, added
    // to the coefficients' share A
    for (int l1 = 0; l1 <= 1; ++l1) {
      const Vec u = {inf, inf}, w = {-1.0, -2.0}, xl = {0.0, 0.0};
      Vec r2 = {1.0, 1.0}, w2 = w;
      const double c = weight_pass(l1, false, 2, xl.data(), 0.0, u.data(), r2.data(),
                                   w2.data(), nullptr, A, nullptr);
      check(c == A + 8.0, "weight changes enter the sum in row order", l1);
    }
  }

  // lanes.h: the eight-lane dot product against eight scalar accumulators
  // (entry i in lane i % 8, in increasing i), added ((0+1)+(2+3))+((4+5)+(6+7)).
  // The entries span many binades, so that another order gives other bits.
  {
    const double root = 3.0 * 67108864.0;
    const double A = root * root;
    for (std::ptrdiff_t n = 0; n <= 67; ++n) {
      Vec a(n), b(n);
      for (std::ptrdiff_t i = 0; i < n; ++i) {
        a[i] = (i % 5 == 0 ? A : 1.0) * std::ldexp(1.0 + 0.37 * i, static_cast<int>(i % 7) - 3);
        b[i] = (i % 3 == 0 ? -1.0 : 1.0) * (1.0 + 0.11 * i);
      }
      double lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
      for (std::ptrdiff_t i = 0; i < n; ++i) lane[i % 8] = lane[i % 8] + a[i] * b[i];
      const double want = ((lane[0] + lane[1]) + (lane[2] + lane[3])) +
                          ((lane[4] + lane[5]) + (lane[6] + lane[7]));
      const double got = tirko::lanes::dot(a.data(), b.data(), n);
      check(same_bits(&got, &want, 1), "lanes::dot is the eight-lane sum [n]", static_cast<int>(n));
    }
    // x b: each row's products in column order from +0, zero coefficients passed over
    const std::ptrdiff_t n = 13, p = 5;
    Vec x(n * p), bb = {A, 0.0, -1.5, 4.0, 9.0}, got(n), want(n);
    for (std::ptrdiff_t k = 0; k < n * p; ++k) x[k] = std::ldexp(1.0 + 0.29 * k, static_cast<int>(k % 9) - 4);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (std::ptrdiff_t j = 0; j < p; ++j) s = s + x[i + j * n] * bb[j];
      want[i] = s;
    }
    tirko::lanes::xb(x.data(), n, n, p, bb.data(), got.data());
    check(same_bits(got.data(), want.data(), n), "lanes::xb sums each row in column order");
  }

#if TIRKO_SSE2 && defined(__AVX2__)
  const char *build = "SSE2, AVX2 allowed";
#elif TIRKO_SSE2
  const char *build = "SSE2";
#else
  const char *build = "portable";
#endif
  std::printf("sweep kernels (%s): %d passed, %d failed\n", build, passes, failures);
  return failures == 0 ? 0 : 1;
}
