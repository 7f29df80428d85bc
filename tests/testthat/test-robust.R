# The robust building blocks (R/robust.R).

test_that("the native M-scale gives the bits of the plain R one", {
  set.seed(21)
  gens <- list(
    normal = function(n) rnorm(n),
    half_zero = function(n) c(rnorm(n), numeric(n)),
    heavy = function(n) 10^runif(1, -100, 100) * rt(n, 1),
    ties = function(n) round(rnorm(n)),
    outliers = function(n) c(rnorm(n), rnorm(ceiling(n / 3), 20))
  )
  for (name in names(gens)) {
    for (n in c(1, 2, 3, 4, 7, 50, 301)) {
      r <- gens[[name]](n)
      for (dof in unique(c(length(r), max(1L, length(r) - 3L)))) {
        expect_identical(m_scale(r, dof = dof), m_scale_r(r, dof = dof),
                         label = sprintf("%s, n %d, dof %d", name, n, dof))
      }
    }
  }
  expect_identical(m_scale(numeric(6)), 0)
  expect_identical(m_scale(c(0, 0, 0, 2)), m_scale_r(c(0, 0, 0, 2)))
  # residuals that are not all finite take the R code
  expect_identical(m_scale(c(1, Inf, 2, 3)), m_scale_r(c(1, Inf, 2, 3)))
  expect_error(.Call("TIRKO_MSCALE", c(1, NaN), 1.5, 0.5, 1e-8, 2, PACKAGE = "tirko"),
               "r must be finite")
  expect_error(.Call("TIRKO_MSCALE", 1:3, 1.5, 0.5, 1e-8, 2, PACKAGE = "tirko"),
               "r must be a double vector, not integer")
  expect_error(.Call("TIRKO_MSCALE", 1, 1.5, numeric(0), 1e-8, 2, PACKAGE = "tirko"),
               "b must hold at least 1 entry, not 0")
})

test_that("bisquare rho and weights vanish and saturate at cc scales", {
  cc <- bisquare_efficiency_95()
  r <- c(-2, -1, 0, 0.5, 1, 3) * cc
  expect_equal(bisquare_rho(r, 1), c(1, 1, 0, 1 - (1 - 0.25)^3, 1, 1))
  expect_equal(bisquare_weights(r, 1), c(0, 0, 1, (1 - 0.25)^2, 0, 0))
  expect_identical(bisquare_weights(c(0, 1), 0), c(1, 0))
})

test_that("the bisquare constant of an efficiency has that efficiency by quadrature", {
  efficiency <- function(cc) {
    e <- function(f) integrate(function(u) f(u) * dnorm(u), -cc, cc, rel.tol = 1e-12)$value
    e(function(u) robustbase::Mpsi(u, cc, "bisquare", deriv = 1))^2 /
      e(function(u) robustbase::Mpsi(u, cc, "bisquare")^2)
  }
  for (eff in c(0.1, 0.5, 0.7, 0.85, 0.9, 0.99)) {
    expect_equal(efficiency(bisquare_efficiency_constant(eff)), eff, tolerance = 1e-8,
                 label = paste("efficiency", eff))
  }
  # robustbase's own constant at 95%; at 85% the 3.44 of the literature
  expect_identical(bisquare_efficiency_constant(0.95), bisquare_efficiency_95())
  expect_equal(bisquare_efficiency_constant(0.85), 3.4437, tolerance = 1e-4)
  # found once per efficiency: asked again, the same root as found afresh
  for (eff in c(0.85, 0.7)) {
    expect_identical(bisquare_efficiency_constant(eff), bisquare_efficiency_root(eff))
  }
})

test_that("the robustbase controls of the MM-estimates are made once, as asked", {
  # each set of limits and psi constant gets its own control, also after
  # another was made: the S-estimate's limits, the M-step's alone
  ctrl <- tirko_control()
  other <- tirko_control(mm_k_max = 30L, mm_max_it = 20L, mm_nsamp = 50L)
  psi85 <- bisquare_efficiency_constant(0.85)
  for (again in 1:2) for (c0 in list(ctrl, other)) for (psi in c(bisquare_efficiency_95(), psi85)) {
    full <- lmrob_control(c0, TRUE, psi)
    expect_identical(full[c("k.max", "max.it", "nResample", "tuning.psi")],
                     list(k.max = c0$mm_k_max, max.it = c0$mm_max_it, nResample = c0$mm_nsamp,
                          tuning.psi = psi))
    m <- lmrob_control(c0, FALSE, psi)
    expect_identical(m[c("max.it", "tuning.psi")], list(max.it = c0$mm_max_it, tuning.psi = psi))
    expect_identical(m$nResample, robustbase::lmrob.control()$nResample)
  }
})

test_that("the native column scales are robust_scale() of every column", {
  # odd and even rows, ties, columns mostly constant (the mean absolute
  # deviation) or constant (otherwise), column names kept; a column that is
  # not finite goes to robust_scale(), which fails on a missing value
  set.seed(6)
  for (i in 1:150) {
    n <- sample(1:12, 1)
    p <- sample(1:6, 1)
    x <- matrix(sample(c(round(rnorm(n * p)), 0, 0, 1, 2.5), n * p, TRUE), n, p)
    if (i %% 3 == 0) x[, 1] <- 3
    if (i %% 4 == 0 && n > 2) x[-1, p] <- 0
    if (i %% 7 == 0) colnames(x) <- letters[seq_len(p)]
    expect_identical(column_scales(x, 1), apply(x, 2L, robust_scale, otherwise = 1))
  }
  x <- cbind(c(1, 2, Inf, 4), c(1, 1, 1, 1))
  expect_identical(column_scales(x, 2), apply(x, 2L, robust_scale, otherwise = 2))
  expect_error(column_scales(cbind(c(1, NA, 3)), 1), "missing value")
})

test_that("robustbase's S-estimate's subsets are mm_nsamp of the control", {
  set.seed(8)
  x1 <- cbind(1, matrix(rnorm(60 * 3), 60, 3))
  y <- drop(x1 %*% c(1, 2, 0, -1)) + rnorm(60)
  y[1:12] <- y[1:12] + 8
  fit_with <- function(k) {
    with_seed(1, lmrob_run(x1, y, tirko_control(mm_nsamp = k, mm_native = FALSE)))
  }
  default <- with_seed(1, lmrob_run(x1, y, tirko_control(mm_native = FALSE)))
  expect_identical(default$init.S$coefficients, fit_with(500)$init.S$coefficients)
  ref <- with_seed(1, robustbase::lmrob.fit(x1, y, control = robustbase::lmrob.control(
    k.max = 1000, max.it = 500, nResample = 3, seed = NULL, cov = "none")))
  expect_identical(fit_with(3)$init.S$coefficients, ref$init.S$coefficients)
  expect_false(identical(fit_with(3)$init.S$coefficients, default$init.S$coefficients))
})

test_that("lmrob_run() gives lmrob.fit()'s estimates to the bit, without its extras", {
  # (robustbase's steps, mm_native = FALSE; the native ones: test-sest.R)
  set.seed(11)
  fields <- c("coefficients", "residuals", "rweights", "scale", "converged")
  ctrl <- tirko_control(mm_native = FALSE)
  reference <- function(x1, y, init = NULL, psi = bisquare_efficiency_95(), ...) {
    control <- robustbase::lmrob.control(max.it = ctrl$mm_max_it, seed = NULL, cov = "none", ...)
    control$tuning.psi <- psi
    if (!is.null(init)) control$method <- "M"
    suppressWarnings(robustbase::lmrob.fit(x1, y, control = control, init = init))
  }
  cases <- list(
    list(n = 60, p = 3, shift = 8), list(n = 200, p = 8, shift = 15),
    list(n = 25, p = 2, shift = 0))
  for (cs in cases) {
    x1 <- cbind(1, matrix(rnorm(cs$n * cs$p), cs$n, cs$p))
    y <- drop(x1 %*% seq_len(cs$p + 1L)) + rnorm(cs$n)
    y[seq_len(cs$n %/% 6)] <- y[seq_len(cs$n %/% 6)] + cs$shift
    got <- with_seed(3, lmrob_run(x1, y, ctrl))
    ref <- with_seed(3, reference(x1, y, k.max = ctrl$mm_k_max, nResample = ctrl$mm_nsamp))
    expect_identical(got[fields], ref[fields])
    expect_identical(got$init.S[fields], ref$init.S[fields])
    expect_null(got$qr)
    expect_null(got$ostats)
    # the M-step alone, at 95% and at 85% efficiency
    b <- 0.9 * ref$coefficients
    for (psi in c(bisquare_efficiency_95(), bisquare_efficiency_constant(0.85))) {
      init <- list(coefficients = b, scale = ref$scale)
      expect_identical(lmrob_run(x1, y, ctrl, init = init, psi = psi)[fields],
                       reference(x1, y, init = init, psi = psi)[fields])
    }
  }
  # an S-estimate stopped short is returned as lmrob.fit() returns it
  x1 <- cbind(1, matrix(rnorm(80 * 4), 80, 4))
  y <- rnorm(80)
  short <- tirko_control(mm_k_max = 1L, mm_native = FALSE)
  got <- with_seed(2, lmrob_run(x1, y, short))
  ref <- with_seed(2, reference(x1, y, k.max = 1L, nResample = short$mm_nsamp))
  expect_false(ref$converged)
  expect_identical(got[fields], ref[fields])
  # where the weights are not finite, both fail
  expect_null(lmrob_run(x1, y, ctrl, init = list(coefficients = rep(NaN, 5), scale = 1)))
  expect_error(reference(x1, y, init = list(coefficients = rep(NaN, 5), scale = 1)))
})

test_that("once_per_beta() evaluates once per coefficient vector", {
  calls <- 0
  f <- once_per_beta(function(b) {
    calls <<- calls + 1
    if (b[1] > 0) sum(b) else NULL
  })
  expect_identical(f(c(1, 2)), 3)
  expect_null(f(c(-1, 2)))
  expect_identical(f(c(1, 2)), 3)
  expect_null(f(c(-1, 2)))
  expect_identical(f(c(1, 2 + 1e-15)), 3 + 1e-15)
  expect_identical(calls, 3)
})
