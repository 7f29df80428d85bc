# Wrong types, special values and awkward shapes, for the .Call routines and
# for tirko(): an error that names the argument, or a documented result.

bad_types <- list(integer = 1:3, logical = c(TRUE, FALSE), character = c("a", "b"),
                  list = list(1, 2), NULL = NULL, `function` = function() 1)

test_that("every argument of the grid routine refuses every wrong type", {
  good <- grid_case(3, 5, 2, 2, 2, "L1", "L1")
  optional <- c("beta_start", "weight_start")
  for (arg in names(good)) {
    for (type in names(bad_types)) {
      if (arg %in% optional && type == "NULL") next
      if (arg %in% c("beta_penalty", "weight_penalty") && type == "character") next
      a <- good
      a[arg] <- list(bad_types[[type]])
      expect_error(do.call(native_grid, a), paste0(arg, " must"), fixed = TRUE,
                   label = paste(arg, type))
    }
  }
  for (arg in c("x", "y")) {
    for (type in names(bad_types)) {
      a <- list(x = matrix(1, 2, 2), y = c(1, 2))
      a[arg] <- list(bad_types[[type]])
      expect_error(.Call("Standardize", a$x, a$y, PACKAGE = "tirko"),
                   paste0(arg, " must"), fixed = TRUE, label = paste(arg, type))
    }
  }
})

test_that("NA, NaN and Inf in every numeric argument follow IEEE arithmetic", {
  good <- grid_case(4, 6, 2, 2, 2, "L1", "log", starts = TRUE)
  numeric_args <- c("x", "y", "lambda_beta", "lambda_weight", "beta_init",
                    "weight_init", "tol", "max_iter", "intercept", "beta_start",
                    "weight_start")
  for (arg in numeric_args) {
    for (v in c(NaN, Inf, -Inf)) {
      a <- good
      a[[arg]][1] <- v
      if (arg %in% c("tol", "max_iter")) {
        # the sweeps would not end: a NaN tolerance never stops them, an
        # infinite limit never runs out
        expect_error(do.call(native_grid, a),
                     sprintf("%s must be finite, not %s", arg, format(v)),
                     fixed = TRUE, label = paste(arg, v))
        next
      }
      expect_identical(do.call(native_grid, a), do.call(ref_grid, a),
                       label = paste(arg, v))
    }
  }
})

test_that("empty and degenerate designs", {
  # n = 0 and p = 0 are valid calls of the native routines
  r <- native_grid(matrix(0, 0, 2), numeric(0), "L1", "L1", 1, 1, c(1, 1),
                   numeric(0), 1e-8, 5, 0)
  expect_identical(lengths(r), c(2L, 0L, 1L, 1L, 1L))
  expect_identical(r[[4]], 0)
  r <- .Call("Standardize", matrix(0, 0, 0), numeric(0), PACKAGE = "tirko")
  expect_identical(lengths(r), c(0L, 0L, 0L))
  # tirko(): too few rows, zero-variance columns
  expect_error(tirko(matrix(0, 0, 3), numeric(0)), "at least 3 observations")
  set.seed(5)
  x <- cbind(a = rnorm(30), zero = 0, const = 3, b = rnorm(30))
  y <- x[, "a"] - x[, "b"] + rnorm(30, sd = 0.2)
  fit <- tirko(x, y)
  expect_identical(unname(coef(fit)[c("zero", "const")]), c(0, 0))
  expect_true(all(coef(fit)[c("a", "b")] != 0))
  fit0 <- tirko(x, y, intercept = FALSE)
  expect_identical(unname(coef(fit0)["zero"]), 0)
})

test_that("tirko() refuses wrong types of data, and new data of the wrong width", {
  set.seed(6)
  x <- matrix(rnorm(40), 20, 2)
  y <- rnorm(20)
  for (type in names(bad_types)) {
    if (type %in% c("integer", "logical")) next   # numeric, checked on length
    expect_error(tirko(bad_types[[type]], y), "x must be", label = type)
    expect_error(tirko(x, bad_types[[type]]), "y ", label = type)
  }
  expect_error(tirko(x, 1:3), "y has 3 values but x has 20 rows")
  expect_error(tirko(x, y, penalty = 1), "penalty must be one of")
  expect_error(tirko(x, y, lambda = "a"), "lambda must be")
  expect_error(tirko(x, y, lambda = NA), "lambda must be")
  fit <- tirko(x, y)
  expect_error(predict(fit, matrix(0, 2, 3)), "newx must have 2 columns, not 3")
  expect_error(predict(fit, list(1, 2)), "newx must be a numeric matrix")
  expect_identical(length(predict(fit, matrix(0, 0, 2))), 0L)
  # integer data are numeric data
  xi <- matrix(sample(1:9, 40, TRUE), 20, 2)
  expect_s3_class(tirko(xi, y), "tirko")
})

test_that("new data are matched by name only where the fit's names tell its columns apart", {
  set.seed(7)
  x <- matrix(rnorm(200), 50)
  y <- drop(x %*% c(1, 3, 0, 0)) + rnorm(50)
  named <- function(nm) `colnames<-`(x, nm)
  rev_x <- x[, 4:1]
  cases <- list(
    # fit's names, new data's names, new data, predictions wanted: fitted
    # values (the same columns in the same order) or an error
    list("repeated", c("a", "a", "b", "c"), c("a", "a", "b", "c"), x, "fitted"),
    list("NA", c("a", NA, "b", "c"), c("a", NA, "b", "c"), x, "fitted"),
    list("empty", c("a", "", "b", "c"), c("a", "", "b", "c"), x, "fitted"),
    list("made-up, new data named by them in reverse", NULL, paste0("V", 4:1), x, "fitted"),
    list("made-up, new data unnamed", NULL, NULL, x, "fitted"),
    list("user's, new data reordered", c("a", "b", "c", "d"), c("d", "c", "b", "a"),
         rev_x, "fitted"),
    list("user's named V1..V4, new data reordered", paste0("V", 1:4), paste0("V", 4:1),
         rev_x, "fitted"),
    list("user's, new data unnamed", c("a", "b", "c", "d"), NULL, x, "fitted"),
    list("user's, new data lacking one", c("a", "b", "c", "d"), c("a", "b", "c", "e"), x,
         "newx lacks the column(s) d of the fit"),
    list("user's, a name repeated in new data", c("a", "b", "c", "d"),
         c("a", "b", "c", "d", "d"), cbind(x, 0), "more than one column named d"),
    list("repeated, too many columns", c("a", "a", "b", "c"), c("a", "a", "b", "c", "e"),
         cbind(x, 0), "newx must have 4 columns, not 5")
  )
  for (cs in cases) {
    fit <- tirko(if (is.null(cs[[2]])) x else named(cs[[2]]), y)
    newx <- cs[[4]]
    colnames(newx) <- cs[[3]]
    if (identical(cs[[5]], "fitted")) {
      expect_equal(unname(predict(fit, newx)), unname(fitted(fit)), tolerance = 1e-12,
                   label = cs[[1]])
      expect_equal(augment(fit, newdata = newx)$.fitted, unname(fitted(fit)),
                   tolerance = 1e-12, label = cs[[1]])
    } else {
      expect_error(predict(fit, newx), cs[[5]], fixed = TRUE, label = cs[[1]])
    }
  }
})

test_that("a fit depends neither on the caller's generator kind nor changes it", {
  set.seed(11)
  x <- matrix(rnorm(50 * 20), 50)
  y <- drop(x[, 1:3] %*% c(2, 2, 2)) + rnorm(50)
  y[1:5] <- y[1:5] + 20
  old <- RNGkind()
  on.exit(RNGkind(old[1], old[2], old[3]), add = TRUE)
  fits <- list()
  for (kind in list(c("Mersenne-Twister", "Inversion", "Rejection"),
                    c("L'Ecuyer-CMRG", "Box-Muller", "Rejection"),
                    c("Knuth-TAOCP-2002", "Inversion", "Rounding"))) {
    suppressWarnings(RNGkind(kind[1], kind[2], kind[3]))
    set.seed(2)
    before <- .Random.seed
    fits[[kind[1]]] <- coef(tirko(x, y))
    expect_identical(RNGkind(), kind, label = kind[1])
    expect_identical(.Random.seed, before, label = kind[1])
  }
  expect_identical(fits[[2]], fits[[1]])
  expect_identical(fits[[3]], fits[[1]])
})

test_that("awkward data: no spurious warning, no overflow in what the fit uses", {
  # far more columns than rows: the start's M-scale has no degree of freedom
  # left, and the fallback that takes over says so (and no "NaNs produced")
  for (seed in 1:5) {
    set.seed(seed)
    x <- matrix(rnorm(60), 3)
    expect_warning(fit <- tirko(x, c(3, 5, 999)),
                   class = "tirko_fallback_warning", regexp = "no degree of freedom")
    expect_match(fit$init$method, "fallback: the high-breakdown start failed")
    expect_identical(unname(weights(fit)[3]), 0)
  }
  # a response near the largest doubles: the losses in squared units of the
  # response overflow (as documented), coefficients and criterion do not
  set.seed(3)
  xx <- matrix(1:7 + rnorm(7), 7)
  y <- c(1, 2, 3, 4, 5, 6, 1e5) * 1e200
  fit <- tirko(xx, y)
  expect_true(all(is.finite(coef(fit))))
  expect_true(all(is.finite(fit$path$criterion)))
  expect_identical(unname(weights(fit)[7]), 0)
  # a character matrix is named as such
  expect_error(tirko(matrix("a", 3, 2), 1:3), "x must be a numeric matrix, not a character matrix",
               fixed = TRUE)
})

test_that("wrong calls give a tirko_argument_error that names the argument", {
  set.seed(4)
  x <- matrix(rnorm(60), 20, 3, dimnames = list(NULL, c("a", "b", "c")))
  y <- drop(x %*% c(1, -1, 0)) + rnorm(20)
  d <- data.frame(y = y, x)
  fit <- tirko(y ~ ., data = d, nlambda = 4, nlambda_weight = 3)
  cv <- cv.tirko(x, y, nfolds = 3, seed = 1, nlambda = 4, nlambda_weight = 3)
  # the call, a pattern of its message
  wrong <- list(
    list(quote(tirko(matrix("1", 20, 2), y)), "^x must be a numeric matrix, not a character matrix"),
    list(quote(tirko(list(1, 2), y)), "^x must be a numeric matrix, not list"),
    list(quote(tirko(x, as.character(y))), "the response y is text holding numbers: convert it with as.numeric\\(y\\)"),
    list(quote(tirko(x, list(1, 2))), "^y must be a numeric vector"),
    list(quote(tirko(x, replace(y, 3, NA))), "^y must not contain missing.*row 3"),
    list(quote(tirko(x, factor(y > 0))), "^the response y is a factor"),
    list(quote(tirko(y ~ a, data = transform(d, y = factor(y > 0)))), "^the response y is a factor"),
    list(quote(tirko(x[, 0], y, intercept = FALSE)), "^x has no columns and intercept = FALSE"),
    list(quote(tirko(x[1:2, ], y[1:2])), "^at least 3 observations are needed, not 2"),
    list(quote(tirko(y ~ 0, data = d)), "^formula has neither an intercept nor predictors"),
    list(quote(cv.tirko(x, y, nfolds = 21)), "^nfolds must not exceed the number of observations \\(20\\), not 21"),
    list(quote(cv.tirko(x, y, nfolds = 2)), "^nfolds must be a whole number of at least 3"),
    list(quote(predict(fit, newdata = d[c("a", "c")])), "^the new data lack the variable b of the fit"),
    list(quote(predict(fit, newdata = d["y"])), "^the new data lack the variables a, b, c of the fit"),
    list(quote(predict(cv, newx = x[, -2])), "^newx must have 3 columns, not 2; it lacks the column\\(s\\) b"),
    # the errors name the argument given: newdata, s
    list(quote(predict(cv, newdata = x[, -2])), "^newdata must have 3 columns, not 2; it lacks the column\\(s\\) b"),
    list(quote(predict(cv$fit, newdata = x[, -2])), "^newdata must have 3 columns, not 2"),
    list(quote(predict(cv$fit, newdata = x[, -2], s = cv$lambda[1:2])), "^newdata must have 3 columns"),
    list(quote(predict(cv$fit, newdata = x[, -2], interval = "none")), "^newdata must have 3 columns"),
    list(quote(predict(cv$fit, newdata = x[, -2], interval = "prediction", nfolds = 3)),
         "^newdata must have 3 columns"),
    list(quote(predict(cv, newdata = x[, -2], interval = "prediction", nfolds = 3)),
         "^newdata must have 3 columns"),
    list(quote(predict(cv$fit, newdata = "a")), "^newdata must be a numeric matrix"),
    list(quote(predict(cv$fit, newdata = 1:5)), "^newdata is a vector of 5 values"),
    list(quote(predict(cv$fit, newdata = cbind(x, d = 0)[, -3])), "^newdata lacks the column\\(s\\) c of the fit"),
    list(quote(predict(cv$fit, newdata = cbind(x, a = 0))), "^newdata has more than one column named a"),
    list(quote(predict(fit, newdata = d, s = 1e6)),
         "^s = 1e\\+06 is not a level of the fit's grid \\(4 levels from .*, in \\$lambda of the fit; "),
    list(quote(predict(cv, newx = x, s = 1e6)), "^s = 1e\\+06 is not a level of the fit's grid \\(4 levels"),
    list(quote(predict(fit, newdata = d, s = c(fit$lambda[1], 1e6))), "^s = 1e\\+06 is not a level"),
    list(quote(coef(cv, s = c(cv$lambda[1], 1e6))), "^s = 1e\\+06 is not a level"),
    list(quote(coef(fit, s = TRUE)), "^s must be positive levels \\(one or several\\)"),
    list(quote(coef(fit, lambda_weight = 1e6)),
         "^lambda_weight = 1e\\+06 is not a level of the fit's grid \\(3 levels from .*, in \\$lambda_weight of the fit"),
    list(quote(tirko(x)), "^y is missing: give the response, as tirko\\(x, y\\)"),
    list(quote(cv.tirko(x, nfolds = 3)), "^y is missing: give the response, as cv.tirko\\(x, y\\)"),
    list(quote(predict(cv, newx = x, s = "max")), "^s must be one of"),
    list(quote(coef(fit, s = "min")), "^s = \"min\" names a rule of a cross-validated fit"),
    list(quote(tirko(x, y, control = list())), "^control must come from tirko_control\\(\\)"),
    list(quote(tirko_control(nsamp = 0)), "^tirko_control\\(\\): nsamp must be a whole number")
  )
  for (w in wrong) {
    e <- tryCatch(eval(w[[1]]), error = function(e) e)
    label <- deparse(w[[1]])
    expect_s3_class(e, "tirko_argument_error")
    expect_match(conditionMessage(e), w[[2]], label = label)
    expect_null(conditionCall(e))
  }
})
