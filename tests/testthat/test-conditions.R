# Which conditions the fit catches (R/conditions.R): only a failed
# candidate; everything of the session or of the code reaches the user.

test_that("only a failed candidate is caught; errors of the session pass", {
  why <- NULL
  expect_null(tirko:::try_candidate(tirko:::candidate_failed("no candidate"),
                                    reason = function(r) why <<- r))
  expect_identical(why, "no candidate")
  # a plain error, an interrupt and a time limit are not a failed candidate
  expect_error(tirko:::try_candidate(stop("a fault in the code")), "a fault in the code")
  interrupt <- structure(class = c("interrupt", "condition"), list(message = "", call = NULL))
  expect_condition(tirko:::try_candidate(signalCondition(interrupt)), class = "interrupt")
  # robustbase's numerical failures are NULL; the session's errors pass
  session <- c(gettext("reached elapsed time limit", domain = "R"),
               "reached CPU time limit",
               sprintf(gettext("cannot allocate vector of size %0.1f %s", domain = "R"), 7.5, "Gb"),
               "vector memory exhausted (limit reached?)",
               "evaluation nested too deeply: infinite recursion / options(expressions=)?")
  for (msg in session) {
    expect_error(tirko:::numerical_attempt(stop(msg, call. = FALSE)), msg, fixed = TRUE)
  }
  expect_null(tirko:::numerical_attempt(stop("'x' is singular")))
  expect_null(tirko:::numerical_attempt(chol(matrix(c(1, 2, 2, 1), 2))))
})

test_that("a time limit ends a fit with its error instead of a fallback fit", {
  skip_on_cran()
  dir <- tempfile("limit")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- file.path(dir, "out")
  # a fit of a few seconds whose time goes to the high-breakdown start
  run_rscript(c(
    "set.seed(1); x <- matrix(rnorm(300 * 50), 300); y <- x[, 1] + rnorm(300)",
    "y[1:30] <- y[1:30] + 10",
    "t0 <- proc.time()[[3]]",
    "res <- tryCatch({setTimeLimit(elapsed = 0.3, transient = TRUE); tirko(x, y); 'a fit'},",
    "                error = function(e) conditionMessage(e))",
    "setTimeLimit()",
    sprintf("writeLines(c(res, proc.time()[[3]] - t0), %s)", deparse(out))
  ), dir)
  res <- readLines(out)
  expect_match(res[1], gettext("reached elapsed time limit", domain = "R"), fixed = TRUE)
  expect_lt(as.numeric(res[2]), 10)
})

test_that("a start that fails is announced, and its reason is in the summary", {
  set.seed(2)
  x <- matrix(rnorm(60), 3)
  expect_warning(fit <- tirko(x, c(3, 5, 999)), class = "tirko_fallback_warning")
  out <- capture.output(print(summary(fit)))
  expect_true(any(grepl("fallback: the high-breakdown start failed: no degree of freedom",
                        out, fixed = TRUE)))
})

test_that("a response whose majority is one value is announced as an exact fit", {
  # counts with 59 zeros in 100: the robust scale of the residuals is 0 and
  # the nonzero counts are all rejected, which must not pass in silence
  set.seed(1)
  x <- matrix(rnorm(500), 100)
  y <- rpois(100, exp(-0.6 + 0.6 * x[, 1] + 0.3 * x[, 2]))
  expect_gt(mean(y == 0), 0.5)
  expect_warning(tirko(x, y), class = "tirko_exact_fit_warning", regexp = "59 of the 100")
  # exactly half at one value leaves the MAD positive: no warning; nor on a
  # continuous response, nor where the majority's value is not 0
  cases <- list(half = c(rep(0, 50), y[y > 0][1:41], 1:9 + 0.5), continuous = y + rnorm(100),
                shifted = y + 7)
  warned <- vapply(cases, function(v) {
    got <- FALSE
    withCallingHandlers(tirko(x, v), tirko_exact_fit_warning = function(w) {
      got <<- TRUE
      invokeRestart("muffleWarning")
    })
    got
  }, NA)
  expect_identical(warned, c(half = FALSE, continuous = FALSE, shifted = TRUE))
})
