# The tuning of the initial estimate (R/control.R).

test_that("tirko_control() changes the fields named and checks them", {
  ctrl <- tirko_control(alpha = 0.75, nsamp_high = 50, levels = c(0.3, 0.1),
                        coarse_grid = c(8, 4), refine_consistency = FALSE)
  expect_s3_class(ctrl, "tirko_control")
  expect_identical(ctrl$alpha, 0.75)
  expect_identical(ctrl$nsamp_high, 50L)
  expect_identical(ctrl$levels, c(0.3, 0.1))
  expect_identical(ctrl$coarse_grid, c(nb = 8L, nw = 4L))
  expect_false(ctrl$refine_consistency)
  expect_identical(ctrl$seed, tirko_control()$seed)
  bad <- list(
    list(list(foo = 1), "unknown tirko_control\\(\\) field: foo"),
    list(list(1), "must be named"),
    list(list(alpha = "a"), "alpha must be finite numbers"),
    list(list(coarse_grid = 5), "coarse_grid must be 2 finite numbers"),
    list(list(nsamp = NA), "nsamp must be 1 finite number"),
    list(list(refine_consistency = NA), "TRUE or FALSE"),
    list(list(sensitivity_ends = "middle"), "some of \"upper\", \"lower\", \"both\""),
    list(list(kinds = list(1)), "start_kind"),
    list(list(robust_efficiency = 1), "robust_efficiency must be a number in [0.1, 0.99]"),
    list(list(robust_efficiency = 0.05), "robust_efficiency must be a number in [0.1, 0.99]")
  )
  for (b in bad) expect_error(do.call(tirko_control, b[[1]]), b[[2]], fixed = grepl("[", b[[2]], fixed = TRUE))
  expect_error(tirko(matrix(rnorm(40), 20), rnorm(20), control = list()),
               "control must come from tirko_control")
  out <- capture.output(print(tirko_control()))
  expect_match(out[1], "tuning of the initial estimate")
  expect_true(any(grepl("^  kinds +central inlying", out)))
  expect_true(any(grepl("^  coarse_grid +nb=10 nw=5$", out)))
})

test_that("formed_design_bytes takes a number of bytes or Inf", {
  expect_identical(tirko_control(formed_design_bytes = Inf)$formed_design_bytes, Inf)
  expect_identical(tirko_control(formed_design_bytes = 0)$formed_design_bytes, 0)
  for (v in list(NA_real_, -Inf, c(1, 2), "a")) {
    expect_error(tirko_control(formed_design_bytes = v),
                 "formed_design_bytes must be a number (Inf: no limit)", fixed = TRUE)
  }
})

test_that("the control reaches the start of tirko() and of every fold of cv.tirko()", {
  set.seed(5)
  x <- matrix(rnorm(60 * 4), 60, 4)
  y <- drop(x %*% c(2, 1, 0, 0)) + rnorm(60)
  y[1:6] <- y[1:6] + 10
  default <- tirko(x, y)
  expect_identical(tirko(x, y, control = tirko_control())[-1], default[-1])
  # without the S-estimate and the MM-estimate the low-dimensional start
  # draws its own elemental subsets
  kinds <- tirko_control()$kinds
  ctrl <- tirko_control(kinds = kinds[setdiff(names(kinds), c("mm", "s_estimate"))])
  fit <- tirko(x, y, control = ctrl)
  expect_false(identical(fit$init$beta, default$init$beta))
  expect_match(fit$init$method, "concentrated candidates")
  # the folds start from the same control
  foldid <- rep(1:3, 20)
  cv <- cv.tirko(x, y, control = ctrl, foldid = foldid, fold_start = "local")
  expect_identical(cv$fit$init, fit$init)
  train <- foldid != 1
  expect_identical(cv$fold_init[[1]]$beta,
                   tirko(x[train, ], y[train], control = ctrl)$init$beta)
  expect_false(identical(cv$fold_init[[1]]$beta, tirko(x[train, ], y[train])$init$beta))
})

test_that("tirko_control() refuses values outside each field's range, naming it", {
  # field, a refused value, the range as the error gives it
  refused <- list(
    list("start_rows", 0, "a whole number from 10 to 2147483647, not 0"),
    list("mm_nsamp", 0.5, "a whole number from 1 to 2147483647, not 0.5"),
    list("start_columns", -1, "a whole number from 1 to 2147483647, not -1"),
    list("concentration_steps", 2.5, "a whole number from 1 to 2147483647, not 2.5"),
    list("lasso_max_iter", 2^31, "a whole number from 1 to 2147483647, not 2147483648"),
    list("seed", 1.5, "a whole number from -2147483647 to 2147483647, not 1.5"),
    list("alpha", 2, "a number in [0.5, 1], not 2"),
    list("alpha", c(0.7, 0.4), "a number in [0.5, 1] (each of its values), not 0.7, 0.4"),
    list("levels", -1, "a number in (0, 1], not -1"),
    list("trim_scales", -1, "a number in [1, Inf], not -1"),
    list("reject_at", 0, "a number in [1, Inf], not 0"),
    list("trial_tol", -1, "a number in [0, Inf], not -1"),
    list("s_refine_tol", -1, "a number in [0, Inf], not -1"),
    list("formed_design_bytes", -1, "a number in [0, Inf], not -1"),
    list("trusted_weight", 1, "a number in (0, 1), not 1"),
    list("same_digits", 17, "a whole number from 1 to 16, not 17"),
    list("coarse_grid", c(1e10, 5), "a whole number from 1 to 2147483647 (each of its values)")
  )
  for (r in refused) {
    args <- stats::setNames(list(r[[2]]), r[[1]])
    expect_error(do.call(tirko_control, args),
                 paste0("tirko_control(): ", r[[1]], " must be ", r[[3]]), fixed = TRUE,
                 label = r[[1]])
  }
  expect_error(tirko_control(refine_range = c(-2, 0)),
               "refine_range must run from a larger to a smaller power of ten")
  # the ends of the ranges are accepted, and counts are stored as integers
  ok <- tirko_control(alpha = c(0.5, 1), reject_at = 1, trial_tol = 0, lasso_tol = 0,
                      lasso_max_iter = .Machine$integer.max, formed_design_bytes = 0,
                      reweight = 0, leverage_level = 0, seed = -5)
  expect_identical(ok$lasso_max_iter, .Machine$integer.max)
  expect_identical(ok$seed, -5L)
  # every numeric field has a range, and every default lies in it
  ctrl <- tirko_control()
  numeric_fields <- names(ctrl)[vapply(ctrl, is.numeric, NA)]
  ranges <- tirko:::control_ranges()
  expect_setequal(names(ranges), numeric_fields)
  for (k in numeric_fields) expect_true(tirko:::in_range(ctrl[[k]], ranges[[k]]), label = k)
})
