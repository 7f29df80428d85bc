# The control of a fit (R/control.R): the table of fields and what is read from it.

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

test_that("every field of the table is checked from its row", {
  tab <- tirko:::control_table
  ctrl <- tirko_control()
  expect_identical(names(ctrl), names(tab))
  expect_true(all(vapply(tab, function(f) f$group %in% names(tirko:::control_groups), NA)))
  expect_true(all(vapply(tab, function(f) nzchar(f$reason) && !grepl("\n", f$reason), NA)))
  # each default passes its own checks unchanged, so the table's types,
  # sizes and ranges agree with its defaults
  for (k in names(tab)) {
    expect_identical(tirko:::control_value(k, ctrl[[k]]), ctrl[[k]], label = k)
  }
  # every count and number refuses a value beyond each finite end of its
  # range (at an open end, the end itself), and a count a fraction, with
  # the range in the error
  for (k in names(tirko:::control_ranges())) {
    r <- tirko:::control_ranges()[[k]]
    outside <- c(if (is.finite(r$lo)) if (r$lo_open) r$lo else r$lo - 1,
                 if (is.finite(r$hi)) if (r$hi_open) r$hi else r$hi + 1,
                 if (r$count) r$lo + 0.5)
    for (v in outside) {
      v <- rep(v, length(ctrl[[k]]))
      expect_error(do.call(tirko_control, stats::setNames(list(v), k)),
                   paste0("tirko_control(): ", k, " must be ", tirko:::range_text(r)),
                   fixed = TRUE, label = paste(k, v[1]))
    }
  }
})

test_that("update() of a control changes the fields named, checked as tirko_control() checks them", {
  ctrl <- tirko_control(nsamp_high = 50, preset = "thorough")
  up <- update(ctrl, levels = 0.2, reject_at = 4)
  expect_s3_class(up, "tirko_control")
  expect_identical(up$levels, 0.2)
  expect_identical(up$reject_at, 4)
  rest <- setdiff(names(ctrl), c("levels", "reject_at", "kinds"))
  expect_identical(unclass(up)[rest], unclass(ctrl)[rest])
  expect_identical(up$nsamp_high, 50L)
  expect_identical(update(ctrl), ctrl)
  refused <- list(
    list(list(levels = -0.2), "levels must be a number in (0, 1], not -0.2"),
    list(list(nsamp = 2.5), "nsamp must be a whole number from 1 to 2147483647, not 2.5"),
    list(list(own_scale = NA), "own_scale must be TRUE or FALSE"),
    list(list(refine_range = c(-2, 0)), "refine_range must run from a larger to a smaller power of ten"),
    list(list(nsamp_hi = 5), "unknown tirko_control() field: nsamp_hi"),
    list(list(5), "every argument of update() must be named")
  )
  for (b in refused) {
    expect_error(do.call(update, c(list(ctrl), b[[1]])), b[[2]], fixed = TRUE, label = b[[2]])
  }
})

test_that("the print shows every field under its group, marking those changed", {
  out <- capture.output(print(tirko_control(nsamp = 300, cv_tau_scales = 2.5)))
  expect_match(out[1], "tuning of the initial estimate, the final grid, the selection, the cross-validated error and memory")
  headings <- match(paste0(tirko:::control_groups, ":"), out)
  expect_false(anyNA(headings))
  expect_false(is.unsorted(headings))
  group_at <- findInterval(seq_along(out), headings)
  tab <- tirko:::control_table
  for (k in names(tab)) {
    line <- grep(paste0("^  ", k, " "), out)
    expect_length(line, 1L)
    expect_identical(names(tirko:::control_groups)[group_at[line]], tab[[k]]$group, label = k)
  }
  expect_match(out[grep("^  nsamp ", out)], "^  nsamp +\\* 300$")
  expect_match(out[grep("^  cv_tau_scales ", out)], "\\* 2.5$")
  expect_match(out[grep("^  kinds ", out)], "^  kinds +central")
  expect_identical(sum(grepl("\\*", out)), 3L)  # two fields and the note
  expect_false(any(grepl("\\*", capture.output(print(tirko_control())))))
  withr <- capture.output(print(tirko_control(), reasons = TRUE))
  expect_identical(withr[grep("^  cv_tau_scales ", withr) + 1L],
                   paste0("      ", tab$cv_tau_scales$reason))
})

test_that("the presets are valid controls that differ from the defaults in their own fields only", {
  changes <- list(default = character(), fast = c("trial_level", "mm_nsamp"),
                  thorough = c("nsamp_high", "nsamp", "mm_nsamp"))
  expect_setequal(names(tirko:::control_presets), names(changes))
  def <- tirko_control()
  for (p in names(changes)) {
    ctrl <- tirko_control(preset = p)
    expect_s3_class(ctrl, "tirko_control")
    differs <- names(def)[!vapply(names(def), function(k) {
      identical(ctrl[[k]], def[[k]], ignore.environment = TRUE)
    }, NA)]
    expect_setequal(differs, changes[[p]])
    # every field of a preset passes the checks of tirko_control()
    expect_identical(do.call(tirko_control, unclass(ctrl)[changes[[p]]]), ctrl, ignore_attr = FALSE,
                     label = p)
  }
  # fields given with a preset are set after it
  expect_identical(tirko_control(preset = "fast", mm_nsamp = 400)$mm_nsamp, 400L)
  expect_identical(tirko_control(preset = "fast")$trial_level, 2L)
  expect_error(tirko_control(preset = "quick"),
               'preset must be one of "default", "fast", "thorough", not "quick"', fixed = TRUE)
})

test_that("the constants of the screens, the fallback, the tau error and the progress are read from the control", {
  # the fallback's screened rounds on a high-dimensional problem with a
  # leverage cluster in a true variable: each field moves the fit
  set.seed(3)
  n <- 40
  x <- matrix(rnorm(n * 60), n, 60)
  y <- drop(x[, 1:4] %*% c(3, -2, 2, 1.5)) + rnorm(n)
  x[1:4, 2] <- x[1:4, 2] + 8
  y[1:4] <- y[1:4] + 10
  prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", "log", 5L, 3L, 1e-2, 1e-8, 100L)
  rounds <- function(...) {
    prob$control <- tirko_control(...)
    tirko:::mm_rounds(prob)$beta
  }
  default <- rounds()
  expect_identical(rounds(screen_trim_scales = 3, screen_min_rows = 3, fallback_keep = 0.5), default)
  for (changed in list(list(screen_trim_scales = 100), list(screen_min_rows = 100),
                       list(fallback_keep = 1))) {
    expect_false(identical(do.call(rounds, changed), default), label = names(changed))
  }
  # the second screen of the start needs screen_min_rows trusted rows
  st <- list(beta = c(1, 0), resid = rnorm(n), weights = rep(1, n), scale = 1, method = "test")
  expect_null(tirko:::start_rescreen(x, y, seq_len(n), 1:2, 1:60, st, TRUE,
                                     tirko_control(screen_min_rows = n + 1)))
  # the tau error bounds squared residuals at cv_tau_scales scales, and is
  # consistent at the normal for every bound
  z <- stats::qnorm(stats::ppoints(1e5))
  for (c in c(2, 3, 4.5)) {
    ctrl <- tirko_control(cv_tau_scales = c)
    # at scale 2: a residual of 1 is within the bound, one of 20 beyond it
    loss <- tirko:::robust_loss(c(1, 20), "tau", 0.25, scale = 2, ctrl)
    expect_equal(loss[2] / loss[1], 4 * c^2)
    expect_equal(mean(tirko:::robust_loss(z, "tau", 0.25, scale = 1, ctrl)), 1, tolerance = 1e-3,
                 label = paste("tau at", c))
  }
  expect_false(identical(tirko:::robust_loss(10, "tau", 0.25, 1, tirko_control(cv_tau_scales = 2)),
                         tirko:::robust_loss(10, "tau", 0.25, 1, tirko_control())))
  # the progress estimate tells low from high dimension by the control's rule
  secs <- function(...) tirko:::stage_seconds(200, 20, 10, tirko_control(...))[["start"]]
  expect_identical(secs(), 0.5)
  expect_gt(secs(mm_max_columns = 10), 0.5)
  expect_gt(secs(mm_rows_per_column = 10), 0.5)
})

test_that("the help page names every field of the table and every preset", {
  rd <- tools::Rd_db("tirko", lib.loc = dirname(system.file(package = "tirko")))
  text <- paste(capture.output(tools::Rd2txt(rd[["tirko_control.Rd"]], options = list(underline_titles = FALSE))),
                collapse = " ")
  for (k in c(names(tirko:::control_table), names(tirko:::control_presets))) {
    expect_true(grepl(paste0("(?<![[:alnum:]_])", k, "(?![[:alnum:]_])"), text, perl = TRUE), label = k)
  }
})

test_that("a control saved before some fields existed is completed from the defaults", {
  ctrl <- tirko_control(nsamp = 300, fallback_rounds = 4, preset = "fast")
  # a control (or a fit's) of an earlier version: some fields missing, one
  # field since dropped
  older <- function(drop, extra = list()) {
    v <- c(unclass(ctrl)[setdiff(names(ctrl), drop)], extra)
    structure(v, class = "tirko_control", start_share = list(shared = "kept"))
  }
  cases <- list(
    c("screen_trim_scales", "fallback_keep", "mm_native"),
    c("mm_fast_steps", "mm_best", "mm_tol", "mm_redraws", "laplace_price"),
    "kinds",
    names(ctrl)
  )
  want <- ctrl
  attr(want, "start_share") <- list(shared = "kept")
  for (drop in cases) {
    done <- tirko:::check_control(older(drop))
    # the defaults fill the fields missing, the others keep their values
    # (the preset's, those given), in the table's order
    expect_identical(names(done), names(tirko:::control_table), label = drop[1])
    kept <- setdiff(names(ctrl), drop)
    expect_identical(unclass(done)[kept], unclass(ctrl)[kept], label = drop[1])
    def <- tirko_control()
    expect_true(identical(unclass(done)[drop], unclass(def)[drop], ignore.environment = TRUE),
                label = drop[1])
    expect_identical(attr(done, "start_share"), list(shared = "kept"))
    expect_s3_class(done, "tirko_control")
  }
  expect_identical(tirko:::check_control(older(c("mm_native", "fallback_keep"))), want)
  # a field of an earlier version is carried along, unread
  done <- tirko:::check_control(older("mm_native", list(old_field = 3)))
  expect_identical(done$old_field, 3)
  expect_identical(done$mm_native, TRUE)
  # a value an earlier version allowed and this one does not fails here,
  # naming its field
  bad <- older("mm_native")
  bad$nsamp <- 2.5
  expect_error(tirko:::check_control(bad),
               "tirko_control(): nsamp must be a whole number from 1 to 2147483647, not 2.5",
               fixed = TRUE)
  # the fit with the completed control is that with the whole one
  set.seed(2)
  x <- matrix(rnorm(30 * 3), 30, 3)
  y <- drop(x %*% c(1, 0.5, 0)) + rnorm(30)
  y[1:3] <- y[1:3] + 8
  old <- structure(unclass(tirko_control())[setdiff(names(ctrl), c("mm_native", "mm_best",
                                                                  "screen_trim_scales"))],
                   class = "tirko_control")
  fit <- tirko(x, y, control = old, nlambda = 5, nlambda_weight = 3)
  expect_identical(fit[setdiff(names(fit), "call")],
                   tirko(x, y, nlambda = 5, nlambda_weight = 3)[setdiff(names(fit), "call")])
})

test_that("the defaults that the help page and the vignette state are the table's", {
  defaults <- tirko:::control_defaults()
  # each "field (default v" of a text: the field, its values, a unit
  stated <- function(text, pattern) {
    m <- regmatches(text, gregexpr(pattern, text, perl = TRUE))[[1L]]
    lapply(m, function(s) regmatches(s, regexec(pattern, s, perl = TRUE))[[1L]][-1L])
  }
  agree <- function(found, where) {
    for (f in found) {
      label <- paste(where, f[1L])
      expect_true(f[1L] %in% names(defaults), label = label)
      v <- as.numeric(strsplit(f[2L], ",\\s*")[[1L]])
      if (length(f) > 2L && grepl("GiB", f[3L])) v <- v * 2^30
      expect_identical(unname(as.double(defaults[[f[1L]]])), v, label = label)
    }
  }
  num <- "([0-9.]+(?:e-?[0-9]+)?(?:,\\s*[0-9.]+)*)"
  rd <- tools::Rd_db("tirko", lib.loc = dirname(system.file(package = "tirko")))
  text <- gsub("\\s+", " ", paste(as.character(rd[["tirko_control.Rd"]]), collapse = ""))
  found <- stated(text, paste0("\\\\code\\{([a-z_]+)\\} \\(default ", num, "( GiB)?"))
  expect_gte(length(found), 15L)
  agree(found, "tirko_control.Rd:")
  vignette <- file.path("..", "..", "vignettes", "tirko.Rmd")
  skip_if_not(file.exists(vignette), "not in the source tree")
  text <- gsub("\\s+", " ", paste(readLines(vignette, encoding = "UTF-8"), collapse = " "))
  found <- c(stated(text, paste0("`([a-z_]+)` \\(default ", num, "\\)")),
             stated(text, paste0("`([a-z_]+) = ", num, "` \\(the default\\)")))
  expect_gte(length(found), 4L)
  agree(found, "vignette:")
})
