// Native-only checks of the exported kernels: the library is loaded with
// dlopen and each kernel resolved by its exported name.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <R_ext/RS.h>

// These signatures repeat the extern "C" declarations in tirko.h by hand. dlsym returns an untyped
// pointer, so the compiler can't notice when the two drift apart; change them together.
typedef double (*vector_product_t)(const double *, const double *, int);
typedef double *(*cross_product_t)(const double *, const double *, int, int, int);
typedef double (*update_beta_t)(double, double, double);
typedef int (*has_intercept_t)(const double *, int);

static int failures = 0, passes = 0;

// Bitwise equality, except that any NaN matches any NaN. A plain == would accept -0.0 for 0.0 and
// reject NaN against NaN.
static bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;  // signed zeros differ
}

// A failure is counted and printed but doesn't stop the run, so one run reports every failing
// check; main turns the count into the exit status.
static void check(bool ok, const char *what) {
  if (ok) {
    ++passes;
  } else {
    ++failures;
    std::printf("FAIL: %s\n", what);
  }
}

// Exit status: 2 when the library can't be loaded or no path is given, 1 when a kernel is missing
// or a check fails, 0 otherwise.
int main(int argc, char **argv) {
  if (argc < 2) {
    std::printf("usage: %s path/to/tirko.so\n", argv[0]);
    return 2;
  }
  // RTLD_NOW binds undefined symbols here, so an unresolved one is reported by dlerror instead of
  // ending the run at a later call.
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("dlopen: %s\n", dlerror());
    return 2;
  }
  vector_product_t VectorProduct = (vector_product_t)dlsym(lib, "VectorProduct");
  cross_product_t CrossProduct = (cross_product_t)dlsym(lib, "CrossProduct");
  update_beta_t UpdateBeta = (update_beta_t)dlsym(lib, "UpdateBeta");
  has_intercept_t HasIntercept = (has_intercept_t)dlsym(lib, "HasIntercept");
  if (!VectorProduct || !CrossProduct || !UpdateBeta || !HasIntercept) {
    std::printf("FAIL: a kernel is not exported\n");
    return 1;
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();

  // VectorProduct: strict order, counts of zero and below
  {
    // In order, 1 + 1e16 rounds to 1e16 and subtracting 1e16 leaves 0; cancelling the large pair
    // first would give 1.
    double a[] = {1, 1e16, -1e16}, ones[] = {1, 1, 1};
    check(same(VectorProduct(a, ones, 3), 0.0), "VectorProduct(1, 1e16, -1e16) is 0");
    check(same(VectorProduct(a, ones, 0), 0.0), "VectorProduct n = 0 is +0");
    check(same(VectorProduct(a, ones, -4), 0.0), "VectorProduct n < 0 is +0");
    // The only product is -0.0. Added to +0.0 it gives +0.0, whereas a sum seeded with the first
    // product would stay -0.0.
    double m0[] = {-0.0}, p1[] = {1};
    check(same(VectorProduct(m0, p1, 1), 0.0), "VectorProduct starts from +0");
    double v[] = {3, 4};
    check(same(VectorProduct(v, v, 2), 25.0), "VectorProduct squared length");
    double w[] = {0, inf};
    check(std::isnan(VectorProduct(w, v, 2) * 0 + VectorProduct(w, w, 2) - inf),
          "VectorProduct with Inf");
    // 0 * inf is NaN, so a kernel that skipped zero entries would return 1 here.
    double z[] = {0, 1}, q[] = {inf, 1};
    check(std::isnan(VectorProduct(z, q, 2)), "VectorProduct NaN product");
  }

  // UpdateBeta table
  {
    // Expected values follow the formula of soft_threshold: (3 - 1) / 2 = 1. With threshold -1, z
    // = -1 fails the strict z > t and takes the lower branch, (-1 - 1) / 1 = -2. Inside the band
    // nothing is divided, so scale 0 still gives 0.
    struct { double z, t, s, want; const char *what; } cases[] = {
        {3, 1, 2, 1, "UpdateBeta(3, 1, 2) = 1"},
        {-3, 1, 2, -1, "UpdateBeta(-3, 1, 2) = -1"},
        {1, 1, 2, 0, "UpdateBeta(1, 1, 2) = 0"},
        {-1, 1, 2, 0, "UpdateBeta(-1, 1, 2) = 0"},
        {0.5, 1, 2, 0, "UpdateBeta inside the band"},
        {2, 1, 0.0, inf, "UpdateBeta scale 0 above"},
        {-2, 1, 0.0, -inf, "UpdateBeta scale 0 below"},
        {0.5, 1, 0.0, 0, "UpdateBeta scale 0 between"},
        {0, -1, 1, 1, "UpdateBeta(0, -1, 1) = 1"},
        {-1, -1, 1, -2, "UpdateBeta z = negative threshold"},
        {nan, 1, 2, 0, "UpdateBeta NaN z"},
        {3, nan, 2, 0, "UpdateBeta NaN threshold"},
        {3, 1, nan, nan, "UpdateBeta NaN scale is only divided by"},
        {3, inf, 2, 0, "UpdateBeta infinite threshold"},
    };
    for (auto &c : cases) check(same(UpdateBeta(c.z, c.t, c.s), c.want), c.what);
    check(std::signbit(UpdateBeta(-0.5, 1, 2)) == 0, "UpdateBeta zero is +0");
  }

  // HasIntercept
  {
    double ones[] = {1, 1, 1}, withnan[] = {1, 1, nan};
    // The second entry exceeds 1 by one unit in the last place, which rules out a comparison with
    // a tolerance.
    double next[] = {1, std::nextafter(1.0, 2.0)};
    check(HasIntercept(ones, 0) == 1, "HasIntercept n = 0");
    check(HasIntercept(ones, -1) == 1, "HasIntercept n < 0");
    check(HasIntercept(ones, 3) == 1, "HasIntercept ones");
    check(HasIntercept(withnan, 3) == 0, "HasIntercept NaN");
    check(HasIntercept(next, 2) == 0, "HasIntercept next double above 1");
    // a first entry of 2 is decided without reading the second: the second
    // lies past the end of a one-entry heap block (a sanitizer sees a read)
    double *one = new double[1];
    one[0] = 2;
    check(HasIntercept(one, 2) == 0, "HasIntercept stops at the first entry");
    delete[] one;
  }

  // CrossProduct
  {
    // Three columns of three rows, stored column after column: {1, 2, 3}, {1, 1, 1} and {4, 5, 6}.
    double x[] = {1, 2, 3, 1, 1, 1, 4, 5, 6};
    double y[] = {1, 2, 4};
    // first and last are zero-based and inclusive, and each entry is a column's dot product with y
    // divided by n. The sums are small integers, held exactly, so only the division rounds and a
    // bitwise comparison is fair.
    double *b = CrossProduct(x, y, 0, 2, 3);
    check(same(b[0], (1 + 4 + 12) / 3.0), "CrossProduct column 0");
    check(same(b[1], 7 / 3.0), "CrossProduct ones column gives the mean of y");
    check(same(b[2], (4 + 10 + 24) / 3.0), "CrossProduct column 2");
    // The caller owns each returned block and must release it through R's allocator before b is
    // reused.
    R_chk_free(b);
    // Results are indexed from first, so column 1 lands in b[0].
    b = CrossProduct(x, y, 1, 1, 3);
    check(same(b[0], 7 / 3.0), "CrossProduct one column from the middle");
    R_chk_free(b);
    b = CrossProduct(x, y, 2, 1, 3);  // zero-length block, nothing written
    check(b != NULL, "CrossProduct zero-length block");
    R_chk_free(b);
    b = CrossProduct(x, y, 0, 1, 0);  // n = 0: 0/0
    check(std::isnan(b[0]) && std::isnan(b[1]), "CrossProduct n = 0 gives NaN");
    R_chk_free(b);
  }

  std::printf("kernels: %d passed, %d failed\n", passes, failures);
  // The kernel pointers dangle once the library is closed, so this follows the last call.
  dlclose(lib);
  return failures == 0 ? 0 : 1;
}
