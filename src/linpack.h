// Least squares in the project's own arithmetic: the Householder QR with
// limited column pivoting that R's .lm.fit() and qr() use (LINPACK's
// dqrdc2, dqrsl and dqrls, as R ships them), with their vector operations
// written here instead of called from the BLAS R loads: dot products in one
// strict chain (row order from +0), axpy and scaling entry by entry, and the
// Euclidean norm as the reference BLAS computes it (three accumulators of
// squares for tiny, ordinary and huge magnitudes, each in index order).
// Those are the reference BLAS's own orders, so under the reference BLAS
// every result has the bits of .lm.fit() and qr(); under any other BLAS it
// still has them.  Also the triangular solve and the rank-k update the
// start takes from R's backsolve() and tcrossprod(), in the reference
// BLAS's order.  No R headers: native tests run the routines directly.
#ifndef TIRKO_LINPACK_H
#define TIRKO_LINPACK_H

#include <cmath>
#include <cstddef>

#include "lanes.h"

#pragma STDC FP_CONTRACT OFF

namespace tirko {
namespace lsq {

typedef std::ptrdiff_t idx;

inline double ddot(idx n, const double *x, const double *y) {
  double s = 0.0;
  for (idx i = 0; i < n; ++i) s = s + x[i] * y[i];
  return s;
}

// y + a x and a x entry by entry (two entries per SSE2 register where the
// build has it: each entry's operations are the same IEEE ones); x and y do
// not overlap.
inline void daxpy(idx n, double a, const double *x, double *y) {
  if (n <= 0 || a == 0.0) return;
  lanes::axpy(n, a, x, y);
}

inline void dscal(idx n, double a, double *x) {
  idx i = 0;
#if TIRKO_LANES_SSE2
  const __m128d va = _mm_set1_pd(a);
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(x + i, _mm_mul_pd(va, _mm_loadu_pd(x + i)));
#endif
  for (; i < n; ++i) x[i] = a * x[i];
}

// The Euclidean norm with the scaling of the reference BLAS: squares of
// magnitudes above 2^486 are summed scaled by 2^-538, below 2^-511 scaled by
// 2^537 (while no huge one was met), the others as they are.
inline double dnrm2(idx n, const double *x) {
  if (n <= 0) return 0.0;
  const double tsml = std::ldexp(1.0, -511), tbig = std::ldexp(1.0, 486);
  const double ssml = std::ldexp(1.0, 537), sbig = std::ldexp(1.0, -538);
  const double maxn = 1.7976931348623157e308;
  bool notbig = true;
  double asml = 0.0, amed = 0.0, abig = 0.0;
  for (idx i = 0; i < n; ++i) {
    const double ax = std::fabs(x[i]);
    if (ax > tbig) {
      const double s = ax * sbig;
      abig = abig + s * s;
      notbig = false;
    } else if (ax < tsml) {
      if (notbig) {
        const double s = ax * ssml;
        asml = asml + s * s;
      }
    } else {
      amed = amed + ax * ax;
    }
  }
  double scl = 1.0, sumsq;
  if (abig > 0.0) {
    if (amed > 0.0 || amed > maxn || amed != amed) abig = abig + (amed * sbig) * sbig;
    scl = 1.0 / sbig;
    sumsq = abig;
  } else if (asml > 0.0) {
    if (amed > 0.0 || amed > maxn || amed != amed) {
      amed = std::sqrt(amed);
      asml = std::sqrt(asml) / ssml;
      const double ymin = asml > amed ? amed : asml;
      const double ymax = asml > amed ? asml : amed;
      const double q = ymin / ymax;
      scl = 1.0;
      sumsq = ymax * ymax * (1.0 + q * q);
    } else {
      scl = 1.0 / ssml;
      sumsq = asml;
    }
  } else {
    sumsq = amed;
  }
  return scl * std::sqrt(sumsq);
}

// Entries l, ..., p (1-based) of v at stride `stride`, moved one to the
// left, entry l to the end: the cycle of a negligible column in dqrdc2.
template <typename T>
inline void rotate_left(T *v, idx stride, idx l, idx p) {
  const T t = v[(l - 1) * stride];
  for (idx j = l + 1; j <= p; ++j) v[(j - 2) * stride] = v[(j - 1) * stride];
  v[(p - 1) * stride] = t;
}

// dqrdc2: the QR decomposition of the n x p matrix x (leading dimension
// ldx, overwritten by it), columns whose norm falls below tol times their
// first one moved to the end; *k the rank, jpvt (1-based, set by the
// caller) the order of the columns, qraux and work (2p) scratch as in R.
inline void dqrdc2(double *x, idx ldx, idx n, idx p, double tol, int *k, double *qraux,
                   int *jpvt, double *work) {
  double *w1 = work, *w2 = work + p;
  for (idx j = 0; j < p; ++j) {
    qraux[j] = dnrm2(n, x + j * ldx);
    w1[j] = qraux[j];
    w2[j] = qraux[j];
    if (w2[j] == 0.0) w2[j] = 1.0;
  }
  const idx lup = n < p ? n : p;
  idx kk = p + 1;
  for (idx l = 1; l <= lup; ++l) {
    // cycle negligible columns to the end (1-based l as in LINPACK)
    while (!(l >= kk || qraux[l - 1] >= w2[l - 1] * tol)) {
      for (idx i = 0; i < n; ++i) rotate_left(x + i, ldx, l, p);
      rotate_left(jpvt, 1, l, p);
      rotate_left(qraux, 1, l, p);
      rotate_left(w1, 1, l, p);
      rotate_left(w2, 1, l, p);
      kk = kk - 1;
    }
    if (l == n) break;
    double *xll = x + (l - 1) + (l - 1) * ldx;
    const idx len = n - l + 1;
    double nrmxl = dnrm2(len, xll);
    if (nrmxl == 0.0) continue;
    if (*xll != 0.0) nrmxl = std::copysign(std::fabs(nrmxl), *xll);
    dscal(len, 1.0 / nrmxl, xll);
    *xll = 1.0 + *xll;
    for (idx j = l + 1; j <= p; ++j) {
      double *xlj = x + (l - 1) + (j - 1) * ldx;
      const double t = -ddot(len, xll, xlj) / *xll;
      daxpy(len, t, xll, xlj);
      if (qraux[j - 1] == 0.0) continue;
      const double r = std::fabs(*xlj) / qraux[j - 1];
      double tt = 1.0 - r * r;
      if (tt < 0.0) tt = 0.0;
      if (std::fabs(tt) < 1e-6) {
        qraux[j - 1] = dnrm2(n - l, xlj + 1);
        w1[j - 1] = qraux[j - 1];
      } else {
        qraux[j - 1] = qraux[j - 1] * std::sqrt(tt);
      }
    }
    qraux[l - 1] = *xll;
    *xll = -nrmxl;
  }
  kk = kk - 1;
  *k = static_cast<int>(kk < n ? kk : n);
}

// The Householder reflection j (1-based) of the decomposition (x, qraux)
// applied to v, as dqrsl applies it: its diagonal entry borrowed from qraux
// and restored.  None where qraux[j - 1] is 0.
inline void reflect(double *x, idx ldx, idx n, idx j, const double *qraux, double *v) {
  if (qraux[j - 1] == 0.0) return;
  double *xjj = x + (j - 1) + (j - 1) * ldx;
  const double temp = *xjj;
  *xjj = qraux[j - 1];
  const double t = -ddot(n - j + 1, xjj, v + j - 1) / *xjj;
  daxpy(n - j + 1, t, xjj, v + j - 1);
  *xjj = temp;
}

// dqrsl for the jobs R uses: from the decomposition (x, qraux) of rank k,
// qy = Q y (qy non-NULL), qty = Q'y, b the coefficients, rsd the
// residuals (each NULL where not wanted; b and rsd need qty).  Returns
// LINPACK's info (0, or the first zero diagonal entry met).
inline int dqrsl(double *x, idx ldx, idx n, idx k, const double *qraux, const double *y,
                 double *qy, double *qty, double *b, double *rsd) {
  int info = 0;
  const idx ju = k < n - 1 ? k : n - 1;
  if (ju == 0) {
    if (qy) qy[0] = y[0];
    if (qty) qty[0] = y[0];
    if (b) {
      if (x[0] != 0.0) {
        b[0] = y[0] / x[0];
      } else {
        info = 1;
      }
    }
    if (rsd) rsd[0] = 0.0;
    return info;
  }
  if (qy) {
    for (idx i = 0; i < n; ++i) qy[i] = y[i];
    for (idx jj = 1; jj <= ju; ++jj) reflect(x, ldx, n, ju - jj + 1, qraux, qy);
  }
  if (qty) {
    for (idx i = 0; i < n; ++i) qty[i] = y[i];
    for (idx j = 1; j <= ju; ++j) reflect(x, ldx, n, j, qraux, qty);
  }
  if (b) for (idx i = 0; i < k; ++i) b[i] = qty[i];
  if (rsd) {
    for (idx i = k; i < n; ++i) rsd[i] = qty[i];
    for (idx i = 0; i < k; ++i) rsd[i] = 0.0;
  }
  if (b) {
    for (idx jj = 1; jj <= k; ++jj) {
      const idx j = k - jj + 1;
      const double d = x[(j - 1) + (j - 1) * ldx];
      if (d == 0.0) {
        info = static_cast<int>(j);
        break;
      }
      b[j - 1] = b[j - 1] / d;
      if (j > 1) daxpy(j - 1, -b[j - 1], x + (j - 1) * ldx, b);
    }
  }
  if (rsd) {
    for (idx jj = 1; jj <= ju; ++jj) reflect(x, ldx, n, ju - jj + 1, qraux, rsd);
  }
  return info;
}

// dqrls for one response: the decomposition of x (n x p, overwritten), the
// coefficients b (p, 0 beyond the rank), residuals rsd and effects qty;
// returns the rank.  jpvt (1-based) is set by the caller.
inline int dqrls(double *x, idx n, idx p, const double *y, double tol, double *b, double *rsd,
                 double *qty, int *jpvt, double *qraux, double *work) {
  int k = 0;
  dqrdc2(x, n, n, p, tol, &k, qraux, jpvt, work);
  if (k > 0) {
    dqrsl(x, n, n, k, qraux, y, nullptr, qty, b, rsd);
  } else {
    for (idx i = 0; i < n; ++i) rsd[i] = y[i];
  }
  for (idx j = k; j < p; ++j) b[j] = 0.0;
  return k;
}

// R's backsolve(r, b, k) of the upper triangle of the k x k leading block
// of r (leading dimension ldr) into the k x m matrix b (overwritten), in
// the reference BLAS's order (dtrsm, left, upper, no transpose).
inline void upper_solve(const double *r, idx ldr, idx k, double *b, idx m) {
  for (idx j = 0; j < m; ++j) {
    double *bj = b + j * k;
    for (idx kk = k - 1; kk >= 0; --kk) {
      if (bj[kk] == 0.0) continue;
      bj[kk] = bj[kk] / r[kk + kk * ldr];
      const double t = bj[kk];
      const double *rk = r + kk * ldr;
      for (idx i = 0; i < kk; ++i) bj[i] = bj[i] - t * rk[i];
    }
  }
}

// R's backsolve(r, b, k, transpose = TRUE): the solution z of r' z = b for
// the upper triangle of the leading k x k block of r, into b (k x m,
// overwritten), in the reference BLAS's order (dtrsm, left, upper,
// transposed): each entry from its b, less the products of the entries
// above it in row order, then divided by the diagonal.
inline void upper_solve_t(const double *r, idx ldr, idx k, double *b, idx m) {
  for (idx j = 0; j < m; ++j) {
    double *bj = b + j * k;
    for (idx i = 0; i < k; ++i) {
      double t = bj[i];
      const double *ri = r + i * ldr;
      for (idx kk = 0; kk < i; ++kk) t = t - ri[kk] * bj[kk];
      bj[i] = t / ri[i];
    }
  }
}

// The Cholesky factor (upper, r' r = a) of the k x k symmetric matrix a,
// column by column: r[j, j] the root of a[j, j] less the squares above it,
// r[i, j] (i < j) a[i, j] less the products of columns i and j above row
// i, divided by r[i, i]; each sum a strict chain in row order.  False where
// a is not positive definite to rounding (a pivot not above 0).  r's lower
// triangle is 0.
inline bool cholesky(const double *a, idx k, double *r) {
  for (idx q = 0; q < k * k; ++q) r[q] = 0.0;
  for (idx j = 0; j < k; ++j) {
    double *rj = r + j * k;
    for (idx i = 0; i < j; ++i) {
      const double *ri = r + i * k;
      double t = a[i + j * k];
      for (idx l = 0; l < i; ++l) t = t - ri[l] * rj[l];
      rj[i] = t / ri[i];
    }
    double s = a[j + j * k];
    for (idx l = 0; l < j; ++l) s = s - rj[l] * rj[l];
    if (!(s > 0.0)) return false;
    rj[j] = std::sqrt(s);
  }
  return true;
}

// R's tcrossprod(a) of the k x m matrix a into the k x k matrix z, in the
// reference BLAS's order (dsyrk, upper, then mirrored as R does).
inline void tcross(const double *a, idx k, idx m, double *z) {
  for (idx j = 0; j < k; ++j) {
    for (idx i = 0; i <= j; ++i) z[i + j * k] = 0.0;
    for (idx l = 0; l < m; ++l) {
      const double t = a[j + l * k];
      if (t == 0.0) continue;
      for (idx i = 0; i <= j; ++i) z[i + j * k] = z[i + j * k] + t * a[i + l * k];
    }
  }
  for (idx j = 0; j < k; ++j) {
    for (idx i = j + 1; i < k; ++i) z[i + j * k] = z[j + i * k];
  }
}

}  // namespace lsq
}  // namespace tirko

#endif
