# The low-dimensional start's own MM-estimate (R/sest.R, src/sest.cpp).

sest_data <- function(n, p, seed, shift = 8, dummy = FALSE) {
  set.seed(seed)
  x1 <- cbind(1, matrix(rnorm(n * (p - 1)), n, p - 1))
  # a column that is mostly 0: many elemental subsets are singular
  if (dummy) x1[, p] <- as.double(seq_len(n) %% 7 == 0)
  y <- drop(x1 %*% seq_len(p)) + rnorm(n)
  bad <- seq_len(n %/% 8)
  y[bad] <- y[bad] + shift
  list(x = x1, y = y)
}

test_that("fast-S natively takes the steps of its R form, to the bit", {
  # contaminated and clean data, singular subsets drawn again, few
  # subsets, a refinement stopped short (not converged)
  cases <- list(
    list(d = sest_data(40, 3, 1), ctrl = tirko_control()),
    list(d = sest_data(120, 6, 2, shift = 0), ctrl = tirko_control()),
    list(d = sest_data(60, 4, 3, dummy = TRUE), ctrl = tirko_control(mm_nsamp = 40L)),
    list(d = sest_data(80, 5, 4), ctrl = tirko_control(mm_nsamp = 3L)),
    list(d = sest_data(80, 5, 5), ctrl = tirko_control(mm_k_max = 1L)),
    # the search's own tuning from the control
    list(d = sest_data(60, 4, 6), ctrl = tirko_control(mm_fast_steps = 3L, mm_best = 4L,
                                                       mm_tol = 1e-4, mm_nsamp = 60L)),
    list(d = sest_data(60, 4, 3, dummy = TRUE), ctrl = tirko_control(mm_nsamp = 40L,
                                                                     mm_redraws = 1L))
  )
  converged <- logical()
  for (cs in cases) {
    native <- with_seed(7, sest_fast_s(cs$d$x, cs$d$y, cs$ctrl))
    plain <- with_seed(7, sest_fast_s_r(cs$d$x, cs$d$y, cs$ctrl))
    expect_identical(native, plain)
    converged <- c(converged, native$converged)
    # the generator moved on as far as R's own draws took it
    after <- with_seed(7, {
      sest_fast_s(cs$d$x, cs$d$y, cs$ctrl)
      stats::runif(1)
    })
    expect_identical(after, with_seed(7, {
      sest_fast_s_r(cs$d$x, cs$d$y, cs$ctrl)
      stats::runif(1)
    }))
  }
  expect_identical(converged, c(TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE))
  # each field reaches the search: a change of it changes the S-estimate
  # (refinements cut short, where the subsets' own steps and count matter)
  d <- sest_data(60, 4, 2)
  fields <- list(list(mm_fast_steps = 4L, mm_k_max = 2L), list(mm_best = 1L, mm_k_max = 2L),
                 list(mm_tol = 1e-2))
  for (field in fields) {
    short <- field[names(field) == "mm_k_max"]
    base <- do.call(tirko_control, c(list(mm_nsamp = 10L), short))
    ctrl <- do.call(tirko_control, c(list(mm_nsamp = 10L), field))
    expect_false(identical(with_seed(7, sest_fast_s(d$x, d$y, ctrl))$coefficients,
                           with_seed(7, sest_fast_s(d$x, d$y, base))$coefficients),
                 label = names(field)[1])
  }
  # no fit: fewer rows than columns beside one, values that are not finite
  d <- sest_data(40, 3, 1)
  expect_null(sest_fast_s(d$x[1:3, ], d$y[1:3], tirko_control()))
  y <- d$y
  y[2] <- NaN
  expect_null(sest_fast_s(d$x, y, tirko_control()))
})

test_that("the M-step natively takes the steps of its R form, to the bit", {
  ctrl <- tirko_control()
  cases <- list(
    list(d = sest_data(40, 3, 1), psi = bisquare_efficiency_95(), max_it = 500L),
    list(d = sest_data(120, 6, 2), psi = bisquare_efficiency_constant(0.85), max_it = 500L),
    list(d = sest_data(60, 4, 3, dummy = TRUE), psi = bisquare_efficiency_95(), max_it = 2L)
  )
  for (cs in cases) {
    s <- with_seed(1, sest_fast_s(cs$d$x, cs$d$y, ctrl))
    c1 <- tirko_control(mm_max_it = cs$max_it)
    b <- 0.9 * s$coefficients
    native <- sest_m_step(cs$d$x, cs$d$y, b, s$scale, c1, cs$psi)
    expect_identical(native, sest_m_step_r(cs$d$x, cs$d$y, b, s$scale, c1, cs$psi))
    expect_identical(native$converged, cs$max_it > 2L)
  }
})

test_that("the own MM-estimate is robustbase's where both find the same minimum", {
  # the same S-criterion (bisquare, 50% breakdown, n - p degrees of
  # freedom) and M-step: on data with one clear minimum both searches end
  # there, to their tolerances
  fields <- c("coefficients", "scale")
  # a fifth of the rows shifted in y and far out in x: the subset that
  # ranks first after its one step refines to a larger scale (1.489) than
  # the second (1.474), the S-estimate's and robustbase's
  set.seed(25)
  lever <- list(x = cbind(1, matrix(rnorm(240), 60)))
  lever$y <- drop(lever$x %*% 1:5) + rnorm(60)
  lever$x[1:12, 2] <- lever$x[1:12, 2] + 5
  lever$y[1:12] <- lever$y[1:12] + 4
  for (d in list(sest_data(60, 3, 11), sest_data(200, 8, 12, shift = 15),
                 sest_data(100, 4, 13, dummy = TRUE), lever)) {
    own <- with_seed(1, lmrob_run(d$x, d$y, tirko_control()))
    ref <- with_seed(1, lmrob_run(d$x, d$y, tirko_control(mm_native = FALSE)))
    expect_true(own$converged)
    expect_equal(own$init.S$scale, ref$init.S$scale, tolerance = 1e-6)
    expect_equal(unname(own$init.S$coefficients), unname(ref$init.S$coefficients),
                 tolerance = 1e-5)
    expect_equal(unname(own$coefficients), unname(ref$coefficients), tolerance = 1e-5)
    expect_equal(unname(own$rweights), unname(ref$rweights), tolerance = 1e-4)
  }
})

test_that("where the S-estimate does not converge, the MM-estimate is that S-estimate", {
  # as lmrob.fit() returns it: no M-step from an unconverged S-estimate,
  # whose converged FALSE keeps it from the start's candidates
  d <- sest_data(80, 5, 5)
  for (native in c(TRUE, FALSE)) {
    ctrl <- tirko_control(mm_k_max = 1L, mm_native = native)
    fit <- with_seed(1, lmrob_run(d$x, d$y, ctrl))
    expect_false(fit$converged, label = paste("native", native))
    expect_null(fit$init.S, label = paste("native", native))
  }
  expect_identical(with_seed(1, lmrob_run(d$x, d$y, tirko_control(mm_k_max = 1L))),
                   with_seed(1, sest_fast_s(d$x, d$y, tirko_control(mm_k_max = 1L))))
})

test_that("a default low-dimensional fit runs none of robustbase's S- and M-steps", {
  # those go through LAPACK and the BLAS; with mm_native = FALSE they run
  d <- sest_data(80, 4, 21)
  calls <- 0
  count <- function(...) {
    calls <<- calls + 1
    stop("robustbase called")
  }
  real <- mget(c("lmrob.S", "lmrob..M..fit"), envir = asNamespace("robustbase"))
  on.exit(for (nm in names(real)) utils::assignInNamespace(nm, real[[nm]], "robustbase"),
          add = TRUE)
  for (nm in names(real)) utils::assignInNamespace(nm, count, "robustbase")
  fit <- tirko(d$x[, -1], d$y)
  expect_identical(calls, 0)
  expect_true(all(weights(fit)[seq_len(10)] < 0.25))
  suppressWarnings(tirko(d$x[, -1], d$y, control = tirko_control(mm_native = FALSE)))
  expect_gt(calls, 0)
})

test_that("the sensitivity rankings do not depend on the SVD's signs", {
  # reversing the rows changes the signs LAPACK gives the singular vectors;
  # the rankings of each end are those of the rows reversed
  for (case in list(c(60, 4), c(40, 30), c(100, 8))) {
    set.seed(case[1])
    n <- case[1]
    p <- case[2]
    x <- matrix(rnorm(n * p), n, p)
    y <- drop(x[, 1:2] %*% c(2, -1)) + rnorm(n)
    y[1:5] <- y[1:5] + 8
    ctrl <- tirko_control(sensitivity_ends = "upper")
    o <- rev(seq_len(n))
    b <- c(0.1, 2, -1, rep(0, p - 2))
    forward <- sensitivity_sets(start_setup(x, y, TRUE, ctrl), b, seq_len(n))
    back <- sensitivity_sets(start_setup(x[o, ], y[o], TRUE, ctrl), b, seq_len(n))
    expect_equal(lapply(forward, `[`, o), back)
  }
  # the rule itself: v and -v signed alike, by the sum or (a sum that is
  # only rounding) by the largest entry
  cases <- list(list(v = c(0.1, 0.2, -0.9), want = c(-0.1, -0.2, 0.9)),
                list(v = c(-0.5, 0.4, 0.3), want = c(-0.5, 0.4, 0.3)),
                list(v = c(0.5, -0.5 + 1e-12, 0.1, -0.1), want = c(0.5, -0.5 + 1e-12, 0.1, -0.1)))
  for (cs in cases) {
    expect_identical(signed_vector(cs$v), cs$want)
    expect_identical(signed_vector(-cs$v), cs$want)
  }
})
