# Fits that must not be silently wrong: equivariance, convergence, extreme
# scales and counts, and the habits of R's model objects (missing values,
# new data, unknown arguments).

trust_data <- function(n = 60, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3, dimnames = list(NULL, c("a", "b", "c")))
  y <- drop(2 + x %*% c(2, -1, 0)) + rnorm(n, sd = 0.3)
  y[1:5] <- y[1:5] + 10
  list(x = x, y = y)
}

test_that("a predictor far from zero gets its coefficient (the year effect)", {
  set.seed(4)
  d <- data.frame(year = sample(1990:2020, 80, TRUE), z = rnorm(80))
  d$y <- 3 + 0.5 * (d$year - 2000) + d$z + rnorm(80, sd = 0.3)
  d$y[1:4] <- d$y[1:4] + 20
  fit <- tirko(y ~ year + z, data = d)
  expect_equal(unname(coef(fit)["year"]), 0.5, tolerance = 0.02)
  expect_true(all(1:4 %in% outliers(fit)))
  expect_true(all(fit$path$sweeps < 1000))  # the default limit
})

test_that("shifts and rescalings of x and y move the coefficients, not the weights", {
  d <- trust_data()
  x <- d$x
  y <- d$y
  w0 <- rep(1, 60)
  w0[1:5] <- 0.05
  b0 <- c(2, 2, -1, 0.1)
  # transformation of the data and the coefficients it implies
  cases <- list(
    list(name = "y + 1000", x = x, y = y + 1000,
         map = function(b) b + c(1000, 0, 0, 0)),
    list(name = "y * 1e4", x = x, y = y * 1e4, map = function(b) b * 1e4),
    list(name = "-y", x = x, y = -y, map = function(b) -b),
    list(name = "a + 1e6", x = cbind(a = x[, 1] + 1e6, x[, 2:3]), y = y,
         map = function(b) b - c(b[2] * 1e6, 0, 0, 0)),
    list(name = "b * 1e-3", x = cbind(x[, 1], b = x[, 2] * 1e-3, x[, 3]), y = y,
         map = function(b) b * c(1, 1, 1e3, 1)),
    list(name = "c * -7", x = cbind(x[, 1:2], c = x[, 3] * -7), y = y,
         map = function(b) b * c(1, 1, 1, -1 / 7))
  )
  for (start in c("default", "user")) {
    fit_of <- function(x, y, map) {
      if (start == "default") tirko(x, y) else
        tirko(x, y, beta_init = map(b0), weight_init = w0)
    }
    ref <- fit_of(x, y, identity)
    for (cs in cases) {
      lab <- paste(start, cs$name)
      got <- fit_of(cs$x, cs$y, cs$map)
      expect_identical(outliers(got), outliers(ref), label = lab)
      expect_equal(got$weights, ref$weights, tolerance = 1e-6, label = lab)
      expect_equal(unname(coef(got)), unname(cs$map(coef(ref))),
                   tolerance = 1e-6, label = lab)
      expect_equal(got$lambda_weight, ref$lambda_weight, tolerance = 1e-6, label = lab)
    }
  }
  # permuted rows: permuted weights
  perm <- c(60:31, 1:30)
  a <- tirko(x, y)
  b <- tirko(x[perm, ], y[perm])
  expect_equal(unname(weights(b)), unname(weights(a))[perm], tolerance = 1e-6)
  expect_equal(coef(b), coef(a), tolerance = 1e-6)
})

test_that("columns whose squares overflow or underflow are fitted, not dropped", {
  d <- trust_data()
  ref <- coef(tirko(d$x, d$y))
  for (s in c(1e154, 1e-162)) {
    x <- d$x
    x[, 1] <- x[, 1] * s
    b <- coef(tirko(x, d$y))
    expect_equal(unname(b[2] * s), unname(ref[2]), tolerance = 1e-6, label = format(s))
    expect_equal(b[-2], ref[-2], tolerance = 1e-6, label = format(s))
    expect_error(tirko(x, d$y, standardize = FALSE), "column(s) a of x are too",
                 fixed = TRUE)
  }
})

test_that("the classic data sets converge at every grid point", {
  sets <- list(
    list(stack.loss ~ ., datasets::stackloss),
    list(Y ~ ., robustbase::hbk), list(log.light ~ log.Te, robustbase::starsCYG),
    list(y ~ ., robustbase::wood), list(Y ~ ., robustbase::salinity),
    list(Calls ~ Year, robustbase::telef), list(Y ~ ., robustbase::coleman),
    list(delTime ~ ., robustbase::delivery),
    list(Y ~ Region + X1 + X2 + X3, robustbase::education),
    list(Y ~ ., robustbase::aircraft), list(plant ~ inorg + organic, robustbase::phosphor),
    list(clength ~ ., robustbase::heart), list(logSolubility ~ ., robustbase::alcohol)
  )
  # (the warning that the BIC still falls at the grid's edge, which alcohol's
  # default grid gives, is another matter: test-methods.R)
  for (s in sets) {
    fit <- expect_silent(quiet_edge(tirko(s[[1]], data = s[[2]])))
    expect_true(all(fit$path$sweeps < 1000), label = deparse(s[[1]]))  # the default limit
  }
})

test_that("points that reach the sweep limit are reported", {
  d <- trust_data()
  expect_warning(tirko(d$x, d$y, max_iter = 2),
                 "^200 of 200 grid points reached max_iter = 2 sweeps.*the selected point among them")
  # ridge with every coefficient free and p > n needs many sweeps
  set.seed(8)
  x <- matrix(rnorm(30 * 60), 30, 60)
  y <- x[, 1] + rnorm(30)
  expect_warning(tirko(x, y, penalty = "RIDGE", beta_init = rep(1, 60), max_iter = 30,
                       nlambda = 5, nlambda_weight = 2), "grid points reached max_iter = 30")
  # a limit beyond the integer range is a limit, not zero sweeps
  big <- tirko(d$x, d$y, max_iter = 1e10)
  expect_identical(big$beta, tirko(d$x, d$y)$beta)
})

test_that("counts out of range and impossible inputs are refused up front", {
  d <- trust_data()
  cases <- data.frame(
    arg = c("nlambda", "nlambda", "nlambda_weight", "max_iter"),
    value = c(1e10, 1e8, 3e9, Inf),
    message = c("nlambda must be at most 2,147,483,647",
                "nlambda and nlambda_weight give 1e+09 grid points, whose results would need",
                "nlambda_weight must be at most",
                "max_iter must be a whole number"),
    stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    args <- list(d$x, d$y)
    args[[cases$arg[i]]] <- cases$value[i]
    expect_error(do.call(tirko, args), cases$message[i], fixed = TRUE, label = cases$arg[i])
  }
  old <- options(tirko.max_grid_memory = 1e5)
  on.exit(options(old))
  expect_error(tirko(d$x, d$y, keep = c("path", "grid")),
               "give 200 grid points, whose results would need 106 KB")
  # without the weight grid, 8 bytes per point and coefficient (and 4 more)
  options(tirko.max_grid_memory = 1e4)
  expect_error(tirko(d$x, d$y), "give 200 grid points, whose results would need 12.5 KB")
  options(old)
  expect_error(tirko(d$x, d$y, penalty = "RIDGE", weight_init = rep(0, 60)),
               "weight_init must be positive for at least one observation")
})

test_that("the initial estimates' grids are held to the final grid's memory rule", {
  # Each of these grew R by gigabytes (the start's tryCatch turned a failed
  # allocation into a silent fallback); each is refused up front, the field
  # named, from the sizes alone.  High dimension: the start reweights and
  # cross-validates its lasso, and its plain L1 refit fits coarse grids.
  set.seed(3)
  x <- matrix(rnorm(40 * 60), 40, 60)
  y <- x[, 1] + rnorm(40)
  cases <- list(
    list(list(reweight_nlambda = 1e9), "reweight_nlambda = 1,000,000,000 gives the start's reweighting"),
    list(list(refine_nlambda = 1e9), "refine_nlambda = 1,000,000,000 gives the start's cross-validated lasso"),
    list(list(refine_folds = 1e9), "refine_folds = 1,000,000,000 gives"),
    list(list(coarse_grid = c(nb = 1e9, nw = 5)), "coarse_grid = c(nb = 1,000,000,000, nw = 5) gives"),
    list(list(nsamp_high = 1e9), "nsamp_high = 1,000,000,000 gives"),
    list(list(nsamp = 1e9), "nsamp = 1,000,000,000 gives")
  )
  for (cs in cases) {
    expect_error(tirko(x, y, control = do.call(tirko_control, cs[[1]])),
                 paste0("tirko_control(): ", cs[[2]]), fixed = TRUE, label = cs[[2]])
  }
  # the start's distances between its rows (start_rows^2 of them, three
  # matrices), here beyond a lowered limit that the final grid keeps to
  set.seed(4)
  x <- matrix(rnorm(300 * 400), 300, 400)
  y <- x[, 1] + rnorm(300)
  old <- options(tirko.max_grid_memory = 1.5 * 2^20)
  on.exit(options(old))
  expect_error(tirko(x, y, control = tirko_control(start_rows = 300L)),
               "tirko_control(): start_rows = 300 gives the start's tight groups the distances between 300 rows, whose results would need 2.06 MB; the limit is 1.5 MB",
               fixed = TRUE)
  expect_identical(tirko:::check_control_grids(tirko_control(start_rows = 200L), 300, 400, TRUE),
                   NULL)
  # the fallback's coarse grids are on all the rows: checked as they are fitted
  options(old)
  prob <- tirko:::new_problem(x[1:40, 1:60], y[1:40], TRUE, TRUE, "L1", "log", 5L, 3L, 1e-2,
                              1e-8, 100L)
  prob$control <- tirko_control(coarse_grid = c(nb = 1e9, nw = 5))
  expect_error(tirko:::mm_rounds(prob),
               "tirko_control(): coarse_grid = c(nb = 1,000,000,000, nw = 5) gives coarse grids of 5,000,000,000 points on 40 rows",
               fixed = TRUE)
})

test_that("the initial estimate ignores the final penalty and has no NaN", {
  set.seed(9)
  x <- matrix(rnorm(40 * 60), 40, 60)
  y <- drop(x[, 1:3] %*% c(3, -2, 2)) + rnorm(40)
  l1 <- tirko(x, y)
  ridge <- tirko(x, y, penalty = "RIDGE")
  expect_identical(ridge$init, l1$init)
  expect_gt(sum(ridge$init$beta == 0), 30)
  d <- trust_data()
  fit <- tirko(cbind(d$x, zero = 0), d$y)
  expect_true(all(is.finite(fit$init$beta)))
  expect_identical(unname(fit$init$beta["zero"]), 0)
})

test_that("missing values: na.omit, na.exclude, na.fail and NA in new data", {
  d <- trust_data()
  df <- data.frame(d$x, y = d$y)
  df$a[7] <- NA
  df$y[9] <- NA
  om <- tirko(y ~ ., data = df)
  expect_identical(om$nobs, 58L)
  expect_length(residuals(om), 58)
  ex <- tirko(y ~ ., data = df, na.action = na.exclude)
  expect_identical(coef(ex), coef(om))
  for (f in list(residuals, fitted, weights)) {
    v <- f(ex)
    expect_length(v, 60)
    expect_true(all(is.na(v[c(7, 9)])))
    expect_identical(unname(v[-c(7, 9)]), unname(f(om)))
  }
  expect_length(predict(ex), 60)
  expect_error(tirko(y ~ ., data = df, na.action = na.fail), "missing values")
  nd <- df[1:4, ]
  nd$b[2] <- NA
  p <- predict(om, newdata = nd)
  expect_true(is.na(p[[2]]) && !is.na(p[[1]]))
  expect_length(p, 4)
  expect_true(is.na(predict(om, nd)[2]))
})

test_that("methods: newdata, names, unknown arguments, weights types and nobs", {
  d <- trust_data()
  fit <- tirko(d$x, d$y)
  nd <- d$x[1:5, ] + 1
  # newdata is new data, not a way to get the training fit
  expect_identical(predict(fit, newdata = nd), predict(fit, nd))
  expect_false(isTRUE(all.equal(unname(predict(fit, newdata = nd)), unname(fitted(fit)[1:5]))))
  # columns are matched by name
  expect_identical(predict(fit, nd[, 3:1]), predict(fit, nd))
  expect_error(predict(fit, cbind(a = 1, b = 2, d = 3)), "newx lacks the column(s) c", fixed = TRUE)
  bad <- list(
    list(f = weights, msg = "unknown argument(s): s"),
    list(f = outliers, msg = "unknown argument(s): s"),
    list(f = fitted, msg = "unknown argument(s): s"),
    list(f = residuals, msg = "unknown argument(s): s"),
    list(f = summary, msg = "unknown argument(s): s"),
    list(f = nobs, msg = "unknown argument(s): s")
  )
  for (b in bad) expect_error(b$f(fit, s = "min"), b$msg, fixed = TRUE)
  # coef and predict take s as glmnet's name of lambda, not the rules of cv.tirko
  for (f in list(coef, predict)) {
    expect_error(f(fit, s = "min"), "names a rule of a cross-validated fit")
    expect_error(f(fit, ss = 1), "unknown argument(s): ss", fixed = TRUE)
  }
  expect_error(predict(fit, newx = nd, newdata = nd), "not both")
  expect_identical(unname(weights(fit, type = "prior")), rep(1, 60))
  expect_identical(weights(fit, "robustness"), weights(fit))
  expect_identical(nobs(fit), 60L)
})

test_that("formula corner cases: offset, location only, a stray x", {
  d <- trust_data()
  df <- data.frame(d$x, y = d$y)
  expect_error(tirko(y ~ a + offset(b), data = df), "offset() terms are not supported",
               fixed = TRUE)
  loc <- tirko(y ~ 1, data = df)
  expect_identical(names(coef(loc)), "(Intercept)")
  expect_true(all(1:5 %in% outliers(loc)) || length(outliers(loc)) > 0)
  expect_equal(unname(predict(loc, df[1:2, ])), rep(unname(coef(loc)), 2))
  expect_error(tirko(y ~ ., data = df, x = 1), "x = is not an argument of the formula interface")
  expect_error(tirko(y ~ 0, data = df), "neither an intercept nor predictors")
})

test_that("summary shows the nonzero coefficients and an unambiguous outlier table", {
  set.seed(12)
  x <- matrix(rnorm(80 * 30), 80, 30, dimnames = list(paste0("obs", 1:80), paste0("x", 1:30)))
  y <- drop(x[, 1:2] %*% c(3, -2)) + rnorm(80)
  y[c(3, 50)] <- y[c(3, 50)] + 15
  fit <- tirko(x, y)
  s <- summary(fit)
  expect_length(s$coefficients, 31)
  out <- capture.output(print(s))
  nz <- names(which(coef(fit) != 0))
  zero <- setdiff(names(coef(fit)), nz)
  # the count leaves the intercept out, as glmnet's do
  expect_true(any(grepl(sprintf("Coefficients, %d of 30 variables nonzero",
                                length(setdiff(nz, "(Intercept)"))), out)))
  expect_false(any(grepl(paste0("\\b", zero[1], "\\b"), out)))
  expect_true(all(c("name", "row") %in% names(s$outliers)))
  expect_identical(s$outliers$name[s$outliers$row == 3], "obs3")
})

test_that("keep_data = FALSE keeps no copy of the data", {
  d <- trust_data()
  full <- tirko(d$x, d$y)
  lean <- tirko(d$x, d$y, keep_data = FALSE)
  expect_null(lean$x)
  expect_null(lean$y)
  expect_identical(residuals(lean), residuals(full))
  expect_identical(fitted(lean), fitted(full))
  expect_identical(predict(lean, d$x[1:3, ]), predict(full, d$x[1:3, ]))
  expect_error(residuals(lean, lambda = max(lean$lambda)), "need the data: refit with keep_data = TRUE")
  expect_identical(residuals(full, lambda = max(full$lambda)),
                   d$y - predict(full, d$x, lambda = max(full$lambda)))
})
