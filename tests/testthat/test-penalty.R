# Penalty factors and excluded variables (glmnet's penalty.factor and
# exclude), and glmnet's names of tirko's arguments.

penalty_data <- function(n = 60, p = 6, seed = 8) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(x %*% c(2, -1, 0.5, 0, 0, 0.3)) + rnorm(n)
  list(x = x, y = y)
}

test_that("a factor of 0 leaves the coefficient unpenalised; exclude drops the variable", {
  d <- penalty_data()
  f0 <- tirko(d$x, d$y)
  pf <- c(1, 1, 1, 0, 1, 1)
  fp <- tirko(d$x, d$y, penalty_factor = pf)
  # x4 has no effect: the plain fit drops it somewhere, the unpenalised one never
  expect_true(any(f0$beta[, "x4"] == 0))
  expect_true(all(fp$beta[, "x4"] != 0))
  # also when its initial estimate is 0 (a threshold of 0, not 0 / 0)
  b0 <- c(coef(f0)[-1][1:3], 0, 0, 0)
  fb <- tirko(d$x, d$y, beta_init = b0, penalty_factor = pf)
  expect_true(all(fb$beta[, "x4"] != 0))
  expect_true(all(fb$beta[, c("x5", "x6")] == 0))
  # exclude: coefficients 0 everywhere, the fit of the other columns
  cases <- list(list("names", c("x2", "x5")), list("positions", c(2, 5)),
                list("infinite factors", NULL))
  drop_fit <- tirko(d$x[, -c(2, 5)], d$y)
  for (cs in cases) {
    fe <- if (is.null(cs[[2]])) tirko(d$x, d$y, penalty_factor = c(1, Inf, 1, 1, Inf, 1)) else
      tirko(d$x, d$y, exclude = cs[[2]])
    expect_true(all(fe$beta[, c("x2", "x5")] == 0), label = cs[[1]])
    expect_identical(fe$beta[, -c(3, 6)], drop_fit$beta, label = cs[[1]])
    expect_identical(names(coef(fe)), c("(Intercept)", colnames(d$x)), label = cs[[1]])
    expect_identical(fe$exclude, c("x2", "x5"), label = cs[[1]])
    expect_identical(predict(fe, d$x[1:3, ]), predict(drop_fit, d$x[1:3, -c(2, 5)]),
                     label = cs[[1]])
  }
  # named factors: by name, the others at 1; update() can drop a variable
  df <- data.frame(d$x, y = d$y)
  fn <- tirko(y ~ ., data = df, penalty_factor = c(x4 = 0))
  expect_identical(fn$beta, tirko(y ~ ., data = df, penalty_factor = pf)$beta)
  expect_identical(coef(update(fn, . ~ . - x6)),
                   coef(tirko(y ~ . - x6, data = df, penalty_factor = pf[-6])))
  expect_error(tirko(d$x, d$y, penalty_factor = c(x9 = 0)),
               "penalty_factor names variable(s) that are not in the model: x9", fixed = TRUE)
  # factors that are all equal are no factors (they are scaled to mean 1)
  expect_identical(tirko(d$x, d$y, penalty_factor = rep(3, 6))$beta, f0$beta)
  # a larger factor shrinks harder: the variable leaves the path earlier
  heavy <- tirko(d$x, d$y, penalty_factor = c(1, 1, 8, 1, 1, 1))
  expect_lt(sum(heavy$beta[, "x3"] != 0), sum(f0$beta[, "x3"] != 0))
})

test_that("with the weights held at 1 the factors agree with glmnet(penalty.factor =)", {
  skip_if_not_installed("glmnet")
  d <- penalty_data(n = 80)
  n <- 80
  cases <- list(
    list("some factors", c(0, 1, 2, 1, 0.5, 1)),
    list("an excluded variable", c(1, 1, 1, Inf, 1, 0)),
    list("equal factors", rep(1, 6))
  )
  lam <- c(0.3, 0.1, 0.03, 0.01)
  for (cs in cases) {
    pf <- cs[[2]]
    # the plain lasso: the same initial estimate for every coefficient,
    # weights that stay 1, the columns as they are
    fit <- tirko(d$x, d$y, lambda = lam, lambda_weight = 1, beta_init = rep(1, 6),
                 weight_init = rep(1, n), penalty_factor = pf, standardize = FALSE,
                 tol = 1e-16, max_iter = 1e5)
    expect_true(all(fit$weights == 1))
    # the solver's loss is in units of the scaled response: glmnet's level
    # is lambda scale_y^2
    g <- glmnet::glmnet(d$x, d$y, lambda = fit$lambda * fit$scale_y^2, penalty.factor = pf,
                        standardize = FALSE, control = list(thresh = 1e-14))
    ref <- t(as.matrix(stats::coef(g)))
    expect_equal(unname(fit$beta), unname(ref), tolerance = 1e-6, label = cs[[1]])
  }
})

test_that("glmnet's names are aliases; its other arguments are refused with tirko's", {
  d <- penalty_data()
  pf <- c(1, 1, 1, 0, 1, 1)
  expect_identical(tirko(d$x, d$y, penalty.factor = pf)$beta,
                   tirko(d$x, d$y, penalty_factor = pf)$beta)
  expect_identical(tirko(d$x, d$y, lambda.min.ratio = 0.05)$lambda,
                   tirko(d$x, d$y, lambda_min_ratio = 0.05)$lambda)
  df <- data.frame(d$x, y = d$y)
  expect_identical(coef(tirko(y ~ ., data = df, penalty.factor = pf)),
                   coef(tirko(y ~ ., data = df, penalty_factor = pf)))
  cases <- list(
    list(quote(tirko(d$x, d$y, penalty.factor = pf, penalty_factor = pf)),
         "give penalty_factor or penalty.factor (its glmnet name), not both"),
    list(quote(tirko(d$x, d$y, thresh = 1e-7)), "thresh: tirko's tolerance is tol"),
    list(quote(tirko(d$x, d$y, maxit = 10)), "maxit: tirko's sweep limit is max_iter"),
    list(quote(tirko(d$x, d$y, alpha = 0.5, foo = 1)), "unknown argument(s): foo"),
    list(quote(tirko(d$x, d$y, family = "binomial")), "unknown argument(s): family (family:"),
    list(quote(tirko(d$x, d$y, penalty_factor = 1:5)), "penalty_factor must hold 6 non-negative factors"),
    list(quote(tirko(d$x, d$y, penalty_factor = c(-1, rep(1, 5)))), "penalty_factor must hold 6"),
    list(quote(tirko(d$x, d$y, exclude = "z")), "exclude names variable(s) that are not in the model: z"),
    list(quote(tirko(d$x, d$y, exclude = 7)), "exclude must hold positions 1..6")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = cs[[2]])
})

test_that("the largest automatic level zeroes every penalised coefficient beside an unpenalised one", {
  # x3 is uncorrelated with y, but strongly with what x1 leaves of it: a top
  # level from the intercept-only residuals would be too small for x3 (the
  # weights held at 1, at which the level is exact)
  set.seed(21)
  n <- 80
  x1 <- rnorm(n)
  e <- rnorm(n)
  x <- cbind(x1 = x1, x2 = rnorm(n), x3 = x1 + e, x4 = rnorm(n))
  y <- drop(2 * x1 - x[, "x3"]) + rnorm(n, sd = 0.3)
  for (intercept in c(TRUE, FALSE)) {
    fit <- tirko(x, y, penalty_factor = c(0, 1, 1, 1), intercept = intercept,
                 weight_init = rep(1, n))
    # the first point of the walk (the largest levels; later weight levels
    # start warm from the denser end of the path, and at a level on the
    # boundary come back to 0 only up to the tolerance)
    expect_true(all(fit$beta[1, c("x2", "x3", "x4")] == 0), label = paste("intercept", intercept))
    expect_true(fit$beta[1, "x1"] != 0)
    expect_true(any(fit$beta[, "x3"] != 0))
  }
})

test_that("the formula interface takes a term of the formula for all its columns", {
  d <- penalty_data(n = 48)
  df <- data.frame(d$x[, 1:3], g = factor(rep(c("a", "b", "c"), 16)), y = d$y)
  df$y <- df$y + c(a = 0, b = 1.5, c = -1)[as.character(df$g)]
  form <- y ~ x1 + x2 + g + x3:g
  dummies <- c("gb", "gc")
  products <- c("ga:x3", "gb:x3", "gc:x3")
  fit_with <- function(fun, args) {
    do.call(fun, c(list(form, data = quote(df), nlambda = 5, nlambda_weight = 3), args))
  }
  # each: the arguments by term, the same by column
  cases <- list(
    list("exclude a factor", list(exclude = "g"), list(exclude = dummies)),
    list("exclude an interaction and a variable", list(exclude = c("g:x3", "x1")),
         list(exclude = c(products, "x1"))),
    list("exclude a factor and one of its dummies", list(exclude = c("g", "gb")),
         list(exclude = dummies)),
    list("a factor by term", list(penalty_factor = c(g = 0, x2 = 3)),
         list(penalty_factor = c(gb = 0, gc = 0, x2 = 3))),
    list("glmnet's name, an interaction's variables in another order",
         list(penalty.factor = c(`x3:g` = Inf)),
         list(penalty_factor = setNames(rep(Inf, 3), products))),
    list("a dummy by its own name", list(penalty_factor = c(gc = 0, g = 2)),
         NULL)
  )
  for (cs in cases[-6]) {
    a <- fit_with(tirko, cs[[2]])
    b <- fit_with(tirko, cs[[3]])
    expect_identical(a$beta, b$beta, label = cs[[1]])
    expect_identical(a$exclude, b$exclude, label = cs[[1]])
    if (!is.null(cs[[2]]$exclude)) {
      expect_true(all(a$beta[, cs[[3]]$exclude] == 0), label = cs[[1]])
    }
  }
  # a column named by its term and by itself is refused
  expect_error(fit_with(tirko, cases[[6]][[2]]),
               "penalty_factor names column(s) gc more than once", fixed = TRUE)
  expect_error(fit_with(tirko, list(exclude = "h")),
               "exclude names variable(s) that are not in the model: h", fixed = TRUE)
  # cv.tirko: the full fit and every fold leave out the factor's columns
  cv_with <- function(args) {
    fit_with(cv.tirko, c(args, list(nfolds = 3, seed = 1)))
  }
  for (cs in cases[c(1, 4)]) {
    a <- cv_with(cs[[2]])
    b <- cv_with(cs[[3]])
    expect_identical(a$cvm, b$cvm, label = cs[[1]])
    expect_identical(a$fit$beta, b$fit$beta, label = cs[[1]])
    expect_identical(a$fold_init, b$fold_init, label = cs[[1]])
  }
})
