// The next double above v, as std::nextafter(v, +Inf) gives it, inline: the
// skipping's bounds (skip.cpp, solver.h) round every sum and root upwards
// through it, once or twice per coefficient of the sweep, and the library
// call was a measurable part of a wide fit.  Plain C++ with no R, so that
// tests/native/test_sweep.cpp holds it to std::nextafter for every kind of
// double.
#ifndef TIRKO_UPWARD_H
#define TIRKO_UPWARD_H

#include <cstdint>
#include <cstring>
#include <limits>

namespace tirko {
namespace solver {

// On the bits of an IEEE double: for a finite v other than zero the next
// double upwards has the bits of v plus 1 where v > 0 (DBL_MAX goes to
// +Inf, the next bit pattern) and minus 1 where v < 0 (-DBL_MIN's
// neighbour is a subnormal, -denorm_min's is -0.0).  Both zeros go to the
// smallest positive subnormal, -Inf to -DBL_MAX; +Inf and NaN stay.  The
// bits are read and written through memcpy (no type punning).
inline double upward(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const std::uint64_t magnitude = bits & 0x7fffffffffffffffULL;
  if (magnitude >= 0x7ff0000000000000ULL) {  // an infinity or NaN
    if (bits == 0xfff0000000000000ULL) return -std::numeric_limits<double>::max();
    return v + v;  // +Inf; a NaN (quieted, as the library's result)
  }
  if (magnitude == 0) return std::numeric_limits<double>::denorm_min();
  bits = (bits >> 63) ? bits - 1 : bits + 1;
  std::memcpy(&v, &bits, sizeof bits);
  return v;
}

}  // namespace solver
}  // namespace tirko

#endif
