# The R interface: fitting, selecting, extracting, plotting.

sim_data <- function(n = 80, p = 8, seed = 1, outliers = 6) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(1 + x[, 1:3] %*% c(3, -2, 1.5)) + rnorm(n, sd = 0.5)
  y[seq_len(outliers)] <- y[seq_len(outliers)] + 12
  list(x = x, y = y)
}

test_that("stackloss: the accepted outliers are flagged", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  out <- outliers(fit)
  expect_true(all(c(1, 3, 4, 21) %in% out))
  expect_lte(length(out), 6)
  expect_identical(names(out), as.character(unname(out)))
  expect_s3_class(fit, "tirko")
})

test_that("a simulated fit finds the outliers and the true variables", {
  d <- sim_data()
  for (wp in c("log", "L1")) {
    fit <- tirko(d$x, d$y, weight_penalty = wp)
    b <- coef(fit)
    expect_identical(names(b), c("(Intercept)", paste0("x", 1:8)))
    expect_true(all(b[2:4] != 0), label = wp)
    expect_lte(sum(b[5:9] != 0), 2)
    expect_equal(unname(b[2:4]), c(3, -2, 1.5), tolerance = 0.15)
    expect_true(all(1:6 %in% outliers(fit)), label = wp)
    expect_lte(length(outliers(fit)), 12)
  }
  fit <- tirko(d$x, d$y, penalty = "RIDGE")
  expect_equal(unname(coef(fit)[2:4]), c(3, -2, 1.5), tolerance = 0.25)
})

test_that("formula and matrix methods agree", {
  d <- sim_data(n = 40, p = 3)
  df <- data.frame(d$x, y = d$y)
  f1 <- tirko(y ~ ., data = df)
  f2 <- tirko(d$x, d$y)
  expect_identical(coef(f1), coef(f2))
  expect_identical(unname(weights(f1)), unname(weights(f2)))
  expect_equal(predict(f1, df[1:5, ]), predict(f2, d$x[1:5, ]), ignore_attr = TRUE)
  f3 <- tirko(y ~ x1 + x2 - 1, data = df)
  expect_identical(names(coef(f3)), c("x1", "x2"))
  expect_error(tirko(y ~ ., data = df, intercept = FALSE), "intercept")
  f4 <- tirko(y ~ ., data = df, subset = 1:30)
  expect_identical(f4$nobs, 30L)
})

test_that("coefficients are reported on the original scale", {
  d <- sim_data(n = 60, p = 4)
  s <- c(100, 0.01, 1, 7)
  xs <- sweep(d$x, 2, s, `*`)
  a <- tirko(d$x, d$y)
  b <- tirko(xs, d$y)
  expect_equal(unname(coef(b)[-1] * s), unname(coef(a)[-1]), tolerance = 1e-6)
  expect_equal(coef(b)[[1]], coef(a)[[1]], tolerance = 1e-6)
  expect_equal(predict(b, xs), predict(a, d$x), tolerance = 1e-6)
  expect_equal(fitted(a) + residuals(a), d$y)
  # without standardization the scale of the columns matters, but the
  # coefficients still refer to the data as given
  c0 <- tirko(d$x, d$y, standardize = FALSE)
  expect_equal(predict(c0, d$x[1:3, ]),
               drop(cbind(1, d$x[1:3, ]) %*% coef(c0)), ignore_attr = TRUE)
})

test_that("grids, levels and grid points", {
  d <- sim_data(n = 50, p = 5)
  fit <- tirko(d$x, d$y, nlambda = 7, nlambda_weight = 4, keep = c("path", "grid"))
  expect_length(fit$lambda, 7)
  expect_length(fit$lambda_weight, 4)
  expect_identical(nrow(fit$path), 28L)
  expect_identical(dim(fit$beta), c(28L, 6L))
  expect_identical(dim(fit$weights), c(28L, 50L))
  expect_true(all(diff(fit$lambda) < 0) && all(diff(fit$lambda_weight) < 0))
  expect_equal(fit$lambda[7] / fit$lambda[1], 1e-3)
  # the largest coefficient level leaves only the intercept
  top <- fit$path$lambda == max(fit$lambda)
  expect_true(all(fit$beta[top, -1] == 0))
  # other points
  b <- coef(fit, lambda = fit$lambda[7], lambda_weight = fit$lambda_weight[4])
  expect_identical(b, fit$beta[28, ])
  # a level is that of the grid up to rounding; a level off the grid is refused
  expect_identical(coef(fit, lambda = fit$lambda[2] * (1 + 1e-9)), coef(fit, lambda = fit$lambda[2]))
  expect_error(coef(fit, lambda = fit$lambda[2] * 1.01), "is not a level of the fit's grid")
  expect_identical(weights(fit, lambda_weight = fit$lambda_weight[1])[1:3],
                   fit$weights[fit$path$lambda == fit$path$lambda[fit$selected] &
                                 fit$path$lambda_weight == fit$lambda_weight[1], 1:3])
  # user grids are sorted decreasing
  g <- quiet_edge(tirko(d$x, d$y, lambda = c(0.01, 0.1), lambda_weight = c(0.001, 0.01, 0.1)))
  expect_identical(g$lambda, c(0.1, 0.01))
  expect_identical(g$lambda_weight, c(0.1, 0.01, 0.001))
  # the selected point minimises the criterion among the admissible points
  ok <- fit$path$n_outliers < 25
  expect_identical(fit$selected, which(ok)[which.min(fit$path$criterion[ok])])
})

test_that("user initial estimates, high dimension and the RNG", {
  d <- sim_data(n = 40, p = 60, outliers = 4)
  set.seed(99)
  before <- .Random.seed
  fit <- tirko(d$x, d$y)
  expect_identical(.Random.seed, before)
  b <- coef(fit)
  expect_true(all(b[2:4] != 0))
  expect_lte(sum(b[-(1:4)] != 0), 6)
  expect_true(all(1:4 %in% outliers(fit)))
  expect_match(fit$init$method, "high-breakdown start")
  # supplied estimates are used as given
  d <- sim_data(n = 30, p = 3)
  w0 <- rep(1, 30)
  w0[1:6] <- 0.1
  f <- tirko(d$x, d$y, beta_init = c(3, -2, 1.5), weight_init = w0)
  expect_identical(f$init$method, "supplied by the user")
  expect_true(all(outliers(f) %in% 1:6))
  # an omitted intercept starts at the median residual of the given slopes
  b0 <- median(d$y - d$x %*% c(3, -2, 1.5))
  expect_equal(tirko(d$x, d$y, beta_init = c(b0, 3, -2, 1.5), weight_init = w0)$beta,
               f$beta, tolerance = 1e-10)
})

test_that("high dimension: variables masked by leverage points are recovered", {
  # Six vertical outliers and three bad leverage points, far out in exactly
  # the true variables; the rank screen alone misses two of them.
  set.seed(3)
  n <- 60
  p <- 100
  beta <- c(3, -2, 1.5, 2, -1.5, rep(0, p - 5))
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(1 + x %*% beta) + rnorm(n)
  y[1:6] <- y[1:6] + 15
  x[7:9, 1:5] <- x[7:9, 1:5] + 6
  y[7:9] <- 1 + rnorm(3)
  keep <- floor((n - 2) / 4) - 1
  expect_lt(sum(1:5 %in% tirko:::rank_screen(x, y, keep)), 5)
  fit <- tirko(x, y)
  b <- coef(fit)[-1]
  expect_true(all(b[1:5] != 0))
  expect_lte(sum(b[-(1:5)] != 0), 1)
  expect_equal(unname(b[1:5]), beta[1:5], tolerance = 0.2)
  expect_true(all(1:9 %in% outliers(fit)))
  expect_lte(length(outliers(fit)), 11)
})

test_that("the largest weight level comes from the residuals the weights belong to", {
  set.seed(2)
  xs <- cbind(1, matrix(rnorm(40), 20, 2))
  ys <- rnorm(20)
  w <- runif(20, 0.2, 0.9)
  r <- rnorm(20)
  for (wp in c("log", "L1")) {
    d <- if (wp == "log") abs(log(w)) else abs(1 - w)
    prob <- list(x = xs, y = ys, intercept = TRUE, weight_penalty = wp)
    top <- tirko:::max_levels(prob, c(1, 1, 1), w, resid = r)
    expect_equal(top[["weight"]], max(r^2 * d) / 20)
    top <- tirko:::max_levels(prob, c(0.5, 1, 0), w)
    expect_equal(top[["weight"]], max(drop(ys - xs %*% c(0.5, 1, 0))^2 * d) / 20)
  }
})

test_that("print, summary and plots", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  expect_output(print(fit), "observations down-weighted")
  s <- summary(fit)
  expect_s3_class(s, "summary.tirko")
  expect_identical(s$outliers$row, unname(outliers(fit)))
  expect_output(print(s), "Down-weighted observations")
  expect_output(print(s), "BIC")
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit(unlink(f))
  for (type in c("coef", "weights", "criterion")) {
    expect_invisible(plot(fit, type))
    # the caller's title and limits replace the defaults
    expect_invisible(plot(fit, type, main = "mine", xlab = "x"))
  }
  grDevices::dev.off()
  expect_error(plot(fit, "path"), 'type must be one of "coef", "weights", "criterion"')
})

test_that("bad input is refused with an error that names the argument", {
  d <- sim_data(n = 20, p = 3)
  x <- d$x
  y <- d$y
  cases <- list(
    list(list(x = letters[1:20], y = y), "x must be a numeric matrix"),
    list(list(x = data.frame(a = letters[1:20]), y = y), "x must be a numeric matrix"),
    list(list(x = x[, 0], y = y, intercept = FALSE), "x has no columns and intercept = FALSE"),
    list(list(x = replace(x, 5, NA), y = y), "x must not contain"),
    list(list(x = replace(x, 5, Inf), y = y), "x must not contain"),
    list(list(x = x, y = y[-1]), "y has 19 values but x has 20 rows"),
    list(list(x = x, y = replace(y, 2, NaN)), "y must not contain"),
    list(list(x = x, y = as.character(y)), "the response y is text holding numbers"),
    list(list(x = x[1, , drop = FALSE], y = y[1]), "at least 3 observations are needed, not 1"),
    # of two rows either could be the outlier: both were flagged
    list(list(x = x[1:2, ], y = y[1:2]), "at least 3 observations are needed, not 2"),
    # no variable left and no intercept: all-zero coefficients, rows flagged
    list(list(x = x, y = y, exclude = 1:3, intercept = FALSE),
         "every variable is excluded (by exclude or an infinite penalty_factor) and intercept = FALSE"),
    list(list(x = x, y = y, penalty_factor = rep(Inf, 3), intercept = FALSE),
         "every variable is excluded"),
    list(list(x = x, y = rep(2, 20)), "y is constant"),
    list(list(x = x, y = y, penalty = "lasso"), 'penalty must be one of "L1", "RIDGE", not "lasso"'),
    list(list(x = x, y = y, weight_penalty = "Log"), 'weight_penalty must be one of "log", "L1"'),
    list(list(x = x, y = y, lambda = c(1, -1)), "lambda must hold positive, finite levels"),
    list(list(x = x, y = y, lambda = c(1, Inf)), "lambda must hold positive, finite levels"),
    list(list(x = x, y = y, lambda_weight = numeric(0)), "lambda_weight must be a non-empty"),
    list(list(x = x, y = y, lambda_weight = 0), "lambda_weight must hold positive"),
    list(list(x = x, y = y, nlambda = 0), "nlambda must be a whole number"),
    list(list(x = x, y = y, nlambda_weight = 2.5), "nlambda_weight must be a whole number"),
    list(list(x = x, y = y, lambda_min_ratio = 1), "lambda_min_ratio must be a positive number below 1"),
    list(list(x = x, y = y, tol = -1), "tol must be a positive number"),
    list(list(x = x, y = y, max_iter = NA), "max_iter must be a whole number"),
    list(list(x = x, y = y, intercept = NA), "intercept must be TRUE or FALSE"),
    list(list(x = x, y = y, beta_init = 1:2), "beta_init must have 4 values"),
    list(list(x = x, y = y, weight_init = rep(2, 20)), "weight_init must hold 20 weights between 0 and 1"),
    list(list(x = x, y = y, lambdaa = 1), "unknown argument")
  )
  for (cs in cases) {
    expect_error(do.call(tirko, cs[[1]]), cs[[2]], fixed = TRUE, label = cs[[2]])
  }
  # three rows are the fewest, and an intercept alone is a fit
  expect_s3_class(suppressWarnings(tirko(x[1:3, ], y[1:3])), "tirko")
  expect_s3_class(tirko(x, y, exclude = 1:3), "tirko")
  fit <- tirko(x, y)
  expect_error(predict(fit, x[, 1:2]), "newx must have 3 columns, not 2")
  expect_error(predict(fit, "a"), "newx must be a numeric matrix")
  expect_error(coef(fit, lambda = -1), "lambda must be positive levels \\(one or several\\)")
})

test_that("start coefficients below one standard error are raised, at most a share per row, the most correlated first", {
  set.seed(4)
  n <- 20
  x <- matrix(rnorm(n * 30), n, 30)
  y <- drop(x[, 1:2] %*% c(1, 1)) + rnorm(n)
  prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", "log", 20L, 10L, 1e-2, 1e-8, 1000L)
  prob$control <- tirko_control(floor_columns_per_row = 0.25)
  b0 <- numeric(31)
  b0[1:4] <- c(0.1, 0.8, 0, -1e-6)
  init <- list(beta = b0, weights = seq(0.5, 1, length.out = n), scale = 0.5)
  b <- tirko:::threshold_init(prob, init, TRUE)
  # written out: the floor of each column, the weighted residuals' correlations
  r <- prob$y - drop(prob$x %*% b0)
  lo <- z <- numeric(31)
  for (k in 2:31) {
    lo[k] <- 0.5 / sqrt(sum(prob$x[, k]^2))
    z[k] <- abs(sum(prob$x[, k] * init$weights^2 * r))
  }
  low <- which(abs(b0) < lo)
  low <- low[low > 1]
  room <- floor(0.25 * n) - sum(b0[-1] != 0)   # 5 - 2 nonzero
  raised <- low[order(-z[low])][seq_len(room)]
  expected <- b0
  expected[raised] <- ifelse(b0[raised] < 0, -1, 1) * lo[raised]
  expect_identical(b, expected)
  expect_identical(sum(b != b0), 3L)
  # the intercept and coefficients of a standard error or more stay
  expect_identical(b[1:2], b0[1:2])
  # not for coefficients the user gave, nor with start_floor = 0
  expect_identical(tirko:::threshold_init(prob, init, FALSE), b0)
  prob$control <- tirko_control(start_floor = 0)
  expect_identical(tirko:::threshold_init(prob, init, TRUE), b0)
})

test_that("a strong variable the start set to 0 enters the final fit through the floor", {
  set.seed(6)
  n <- 60
  x <- matrix(rnorm(n * 30), n, 30)
  y <- drop(x[, 1:3] %*% c(2, -1.5, 1)) + rnorm(n)
  y[1:5] <- y[1:5] + 10
  prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", "log", 20L, 10L, 1e-2, 1e-8, 1000L)
  prob$control <- tirko_control()
  init <- tirko:::initial_estimates(prob, NULL, NULL)
  expect_true(init$beta[2] != 0)
  init$beta[2] <- 0   # the start misses the first variable
  g <- tirko:::final_grid(prob, init, TRUE, NULL, NULL, NULL, NULL)
  expect_true(g$beta[g$selected, 2] != 0)
  expect_true(all(g$weights[g$selected, 1:5] < 0.5))
  # without the floor its threshold is infinite in every round
  prob$control <- tirko_control(start_floor = 0)
  g0 <- tirko:::final_grid(prob, init, TRUE, NULL, NULL, NULL, NULL)
  expect_true(all(g0$beta[, 2] == 0))
})

# p > n, three true variables, t(2) noise at signal-to-noise 2
high_t2 <- function(seed, n = 40, p = 60) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  beta <- c(2, -1, 1, rep(0, p - 3))
  e <- rt(n, 2) * qnorm(0.75) / qt(0.75, 2)
  list(x = x, y = drop(1 + x %*% beta) + sqrt(3) * e)
}

test_that("the second round is the grid fitted from the first round's selected fit", {
  d <- high_t2(1)
  one <- tirko_control(start_floor = 0, threshold_rounds = 1)
  first <- tirko(d$x, d$y, control = one)
  # its coefficients, and the bisquare weights of its residuals at their M-scale
  b <- coef(first)
  r <- residuals(first)
  s <- tirko:::m_scale(r, dof = max(1, length(r) - sum(b != 0)))
  w <- tirko:::bisquare_weights(r, s)
  from_first <- tirko(d$x, d$y, beta_init = b, weight_init = w, control = one)
  second <- tirko(d$x, d$y, control = tirko_control(start_floor = 0, threshold_rounds = 2))
  expect_false(isTRUE(all.equal(second$beta, first$beta)))
  expect_equal(second$beta, from_first$beta, tolerance = 1e-8)
  expect_identical(second$selected, from_first$selected)
  # the fit keeps the start's initial estimates
  expect_identical(second$init, first$init)
  # in low dimension (the start is the MM-estimate) there is one round
  d <- sim_data(n = 60, p = 6, seed = 3)
  expect_identical(tirko(d$x, d$y)$beta,
                   tirko(d$x, d$y, control = tirko_control(threshold_rounds = 1))$beta)
})

test_that("the rounds stop where the selected fit explains the data worse than its start", {
  d <- high_t2(14)
  one <- tirko(d$x, d$y, control = tirko_control(threshold_rounds = 1))
  two <- tirko(d$x, d$y)
  expect_identical(two$beta, one$beta)
  # the first round's M-scale is not below the start's (each corrected for
  # its nonzero coefficients)
  n <- length(d$y)
  scale_of <- function(b) {
    tirko:::m_scale(d$y - drop(cbind(1, d$x) %*% b), dof = n - sum(b != 0))
  }
  expect_gte(scale_of(coef(one)), scale_of(one$init$beta))
})

test_that("a fit that holds its design apart and walks it formed is the same fit, to the bit", {
  # formed_design_bytes = 0 forms the final grid's design wherever the rows
  # are enough for the columns; Inf keeps the copy throughout
  set.seed(41)
  n <- 300
  x <- matrix(rnorm(n * 7), n)
  y <- drop(1 + x[, 1:3] %*% c(2, -1.5, 1)) + rnorm(n)
  y[1:30] <- y[1:30] + 10
  x[31:40, 1] <- x[31:40, 1] + 5
  xc <- replace(x, cbind(1:n, 4), 2)
  cases <- list(
    default = list(x, y),
    no_intercept = list(x, y, intercept = FALSE),
    case_weights = list(x, y, weights = runif(n, 0.2, 3)),
    penalty_factors = list(x, y, penalty_factor = c(0, 1, 2, 1, 1, 0.5, 1)),
    ridge = list(x, y, penalty = "RIDGE"),
    l1_weights = list(x, y, weight_penalty = "L1"),
    not_standardized = list(x, y, standardize = FALSE),
    constant_column = list(xc, y),
    weight_grid = list(x, y, keep = c("path", "grid")),
    beta_init = list(x, y, beta_init = c(1, 2, -1.5, 1, 0, 0, 0, 0))
  )
  for (nm in names(cases)) {
    copy <- do.call(tirko, c(cases[[nm]], list(control = tirko_control(formed_design_bytes = Inf))))
    formed <- do.call(tirko, c(cases[[nm]], list(control = tirko_control(formed_design_bytes = 0))))
    # the fits differ only in the call and the control they were given
    copy$call <- formed$call <- copy$control <- formed$control <- NULL
    expect_same_bits(formed, copy, label = nm)
  }
})
