# Every R object the routines allocate is protected while it must be: with
# gctorture on, each allocation runs the garbage collector, so an object left
# unprotected is collected and its memory reused before the call ends.

# Evaluates expr with gctorture on, and turns it off again however expr ends.
under_gctorture <- function(expr) {
  gctorture(TRUE)
  on.exit(gctorture(FALSE))
  force(expr)
}

test_that("the .Call routines hold up under gctorture", {
  skip_on_cran()
  cases <- list(
    grid_case(1, 6, 2, 2, 2, "L1", "L1", starts = TRUE),
    grid_case(2, 5, 3, 1, 2, "RIDGE", "log"),
    grid_case(3, 4, 0, 2, 1, "L1", "log")
  )
  for (a in cases) {
    want <- do.call(ref_grid, a)
    expect_identical(under_gctorture(do.call(native_grid, a)), want)
  }
  x <- matrix(c(3, 4, 0, 0, 1, 1), 2)
  expect_identical(under_gctorture(.Call("Standardize", x, c(1, 2), PACKAGE = "tirko")),
                   ref_standardize(x, c(1, 2)))
  expect_false(gctorture(FALSE))  # off again after each call
})

test_that("the start's native routines hold up under gctorture", {
  skip_on_cran()
  set.seed(3)
  x1 <- cbind(1, matrix(rnorm(12 * 4), 12, 4))
  y <- drop(x1 %*% c(1, 2, 0, 0, -1)) + rnorm(12)
  sc <- list(x1 = x1, y = y, n = 12L, pf = 5L, low = FALSE, intercept = TRUE, penalised = 2:5,
             h = 9L, lambda = 0.05, df_cost = log(12), ctrl = tirko_control())
  want <- search_steps_r(sc, 1:6, 3L, FALSE, 1e-7, 100)
  expect_identical(under_gctorture(search_steps(sc, 1:6, 3L, FALSE, 1e-7, 100)), want)
  b <- c(0.5, 1, 0.2, -0.1, 0)
  expect_identical(under_gctorture(search_relax_prune(sc, b, 1:12)),
                   search_prune(sc, search_relaxed_fit(sc, b, 1:12), 1:12))
  expect_identical(under_gctorture(column_scales(x1, 1)),
                   apply(x1, 2L, robust_scale, otherwise = 1))
  d2 <- as.matrix(stats::dist(x1))
  expect_identical(under_gctorture(.Call("TIRKO_START_ROW_KTH", d2, 2, PACKAGE = "tirko")),
                   apply(d2, 1L, function(v) sort.int(v, partial = 2)[2], simplify = TRUE),
                   ignore_attr = TRUE)
})

test_that("an allocation error after a result vector exists leaves R intact", {
  skip_on_cran()
  # p = 0 and G = 2^40 grid points: the coefficient grid (G * 0 cells) is
  # allocated and protected, then the weight grid (2 * 2^40 cells) cannot be
  levels <- numeric(2^20)
  x <- matrix(0, 2, 0)
  err <- tryCatch(
    under_gctorture(native_grid(x, c(1, 2), "L1", "L1", levels, levels, numeric(0),
                                c(0.5, 0.5), 1e-8, 1, 0)),
    error = conditionMessage)
  expect_type(err, "character")
  expect_match(err, "cannot allocate|too large")
  expect_false(gctorture(FALSE))  # turned off although the call failed
  # the protection stack is balanced again: later calls, still under
  # gctorture, give the reference's results
  a <- grid_case(4, 5, 2, 2, 2, "L1", "L1", starts = TRUE)
  expect_identical(under_gctorture(do.call(native_grid, a)), do.call(ref_grid, a))
})
