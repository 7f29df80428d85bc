# The grid solver against the scalar reference, bit for bit.

# One row per case: the arguments of grid_case().
grid_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
 seed  n p nb nw beta_penalty weight_penalty   tol max_iter intercept starts special
    1  8 3  3  2 L1           L1             1e-10        3       0   FALSE   FALSE
    2  8 3  3  2 L1           log            1e-10        3       0   FALSE   FALSE
    3  8 3  2  3 RIDGE        L1             1e-10        3       0   FALSE   FALSE
    4  8 3  2  3 RIDGE        log            1e-10        3       0   FALSE   FALSE
    5 10 4  2  2 L1           L1             1e-10        3       1   FALSE   FALSE
    6 10 4  2  2 RIDGE        log            1e-10        3     1.9    TRUE   FALSE
    7  9 3  2  2 L1           log            1e-10        3       0    TRUE    TRUE
    8  9 3  2  3 RIDGE        L1             1e-10        3       0   FALSE    TRUE
    9  9 3  2  3 L1           L1             1e-10        3       1   FALSE    TRUE
   10  7 2  3  2 L1           L1                 0        3       0   FALSE   FALSE
   11  7 2  3  2 RIDGE        log            1e-10      0.5       0   FALSE   FALSE
   12  7 2  3  2 L1           log            1e-10        0       0    TRUE   FALSE
   13  7 2  2  2 L1           L1             1e-10       -1       0   FALSE   FALSE
   14  7 2  2  2 RIDGE        L1             1e-10      NaN       0   FALSE   FALSE
   15  6 5  2  2 L1           log              NaN        3       0   FALSE   FALSE
   16 12 6  4  3 L1           L1             1e-12       50       0   FALSE   FALSE
   17 12 6  4  3 L1           log            1e-12       50       1   FALSE   FALSE
   18  5 0  2  2 L1           L1             1e-10        3       0   FALSE   FALSE
   19  4 6  2  2 L1           log            1e-10        3       0    TRUE   FALSE
   20  1 1  1  1 RIDGE        L1             1e-10        3       0   FALSE   FALSE
   21  9 1  3  2 L1           log            1e-10        4       0   FALSE    TRUE
   22 11 1  2  3 L1           L1             1e-12        3       1   FALSE   FALSE
")

test_that("the grid solver matches the scalar reference bit for bit", {
  for (i in seq_len(nrow(grid_cases))) {
    args <- do.call(grid_case, as.list(grid_cases[i, ]))
    label <- sprintf("case %d", grid_cases$seed[i])
    if (is.nan(args$tol) || is.nan(args$max_iter)) {
      # a NaN tolerance never stops the sweeps: refused, as is a NaN limit
      expect_error(do.call(native_grid, args), "must be finite, not NaN", label = label)
      next
    }
    got <- do.call(native_grid, args)
    want <- do.call(ref_grid, args)
    expect_identical(got, want, label = label)
  }
})

test_that("zero, NaN and infinite data entries follow IEEE arithmetic", {
  args <- grid_case(30, 8, 3, 2, 2, "L1", "L1", max_iter = 3)
  variants <- list(
    "NaN in x" = function(a) { a$x[2, 2] <- NaN; a },
    "Inf in x" = function(a) { a$x[4, 1] <- Inf; a },
    "-Inf in y" = function(a) { a$y[5] <- -Inf; a },
    "NaN initial coefficient" = function(a) { a$beta_init[3] <- NaN; a },
    "initial weights Inf and negative" = function(a) { a$weight_init[c(2, 6)] <- c(Inf, -0.5); a },
    "infinite coefficient level" = function(a) { a$lambda_beta[1] <- Inf; a },
    "NaN weight level" = function(a) { a$lambda_weight[2] <- NaN; a$weight_penalty <- "log"; a },
    "signed zero and NA starts" = function(a) { a$beta_start <- c(0, -0, NA); a$x[1, 1] <- 0; a },
    # the starting residuals take every column: 0 * Inf is NaN
    "Inf in x where the starting coefficient is 0" = function(a) {
      a$beta_start <- c(1, 0, 0.5); a$x[3, 2] <- Inf; a
    },
    # a coefficient held at 0 by an infinite threshold still spreads the
    # NaN of 0 * Inf through the residuals
    "Inf in a column held at zero" = function(a) { a$x[2, 3] <- Inf; a$beta_init[3] <- 0; a },
    "NaN in a column held at zero" = function(a) {
      a$x[5, 2] <- NaN; a$beta_init[2] <- 0; a$y[6] <- -0; a
    }
  )
  for (name in names(variants)) {
    a <- variants[[name]](args)
    expect_identical(do.call(native_grid, a), do.call(ref_grid, a), label = name)
  }
})

test_that("points are visited weight level first and warm-start each other", {
  # nw = 2, nb = 3: visiting order g = 0, 2, 4, 1, 3, 5.  One sweep per
  # point, so each point is one sweep from the state its predecessor left.
  a <- grid_case(40, 9, 3, 3, 2, "L1", "L1", tol = 0, max_iter = 1)
  res <- do.call(native_grid, a)
  G <- 6
  state <- function(g) {
    list(beta = res[[1]][g + 1 + (0:2) * G], weight = res[[2]][g + 1 + (0:8) * G])
  }
  one_step <- function(from, j, i) {
    b <- a
    b$lambda_weight <- a$lambda_weight[j + 1]
    b$lambda_beta <- a$lambda_beta[i + 1]
    b$beta_start <- from$beta
    b$weight_start <- from$weight
    r <- do.call(native_grid, b)
    list(beta = r[[1]], weight = r[[2]])
  }
  order <- c(0, 2, 4, 1, 3, 5)
  for (s in 2:6) {
    g <- order[s]
    expect_equal(one_step(state(order[s - 1]), g %% 2, g %/% 2), state(g),
                 tolerance = 1e-12)
  }
  # point 1 does not follow point 0 in the walk
  expect_false(isTRUE(all.equal(one_step(state(0), 1, 0), state(1),
                                tolerance = 1e-12)))
})

test_that("sweep limits and the stop test", {
  a <- grid_case(50, 8, 3, 2, 2, "L1", "log", tol = 0, max_iter = 3)
  expect_identical(do.call(native_grid, a)[[5]], rep(3, 4))
  a$max_iter <- 0.5
  expect_identical(do.call(native_grid, a)[[5]], rep(1, 4))
  a$max_iter <- 1000
  a$tol <- 1e-8
  counts <- do.call(native_grid, a)[[5]]
  expect_true(all(counts >= 1 & counts < 1000))
  # a squared change exactly equal to tol does not stop: p = 0, one
  # observation with residual 2 and threshold 2, so its weight moves from 1
  # to 0.5 in the first sweep (change^2 = 0.25), then stays put
  x <- matrix(0, 1, 0)
  res <- native_grid(x, 2, "L1", "L1", 1, 2, numeric(0), 0, 0.25, 10, 0)
  expect_identical(res[[2]], 0.5)
  expect_identical(res[[5]], 2)
  res <- native_grid(x, 2, "L1", "L1", 1, 2, numeric(0), 0, 0.2500001, 10, 0)
  expect_identical(res[[5]], 1)
  # a squared residual equal to its threshold keeps weight 1
  res <- native_grid(x, 2, "L1", "L1", 1, 4, numeric(0), 0, 0, 1, 0)
  expect_identical(res[[2]], 1)
})

test_that("no sweep leaves the starting state in the grid cells", {
  a <- grid_case(60, 6, 2, 2, 2, "RIDGE", "L1", max_iter = 0, starts = TRUE)
  res <- do.call(native_grid, a)
  expect_identical(res[[1]], rep(a$beta_start, each = 4))
  expect_identical(res[[2]], rep(a$weight_start, each = 4))
  expect_identical(res[[5]], rep(0, 4))
  # the losses of the starting state: lm with the starting fit as an offset
  start <- lm(a$y ~ 0 + offset(drop(a$x %*% a$beta_start)), weights = a$weight_start^2)
  expect_equal(res[[3]], rep(deviance(start), 4))
  expect_equal(res[[4]], rep(sum(residuals(start)^2), 4))
})

test_that("empty grids give five empty vectors", {
  a <- grid_case(70, 5, 2, 0, 2, "L1", "L1")
  expect_identical(do.call(native_grid, a), rep(list(numeric(0)), 5))
  a <- grid_case(70, 5, 2, 2, 0, "L1", "L1")
  expect_identical(do.call(native_grid, a), rep(list(numeric(0)), 5))
})

test_that("the intercept flag is the value truncated to 1", {
  # beta_init[1] = 0 gives the first coefficient an infinite threshold unless
  # the intercept flag clears it
  a <- grid_case(80, 8, 2, 1, 1, "L1", "L1", max_iter = 5)
  a$beta_init[1] <- 0
  first_coef <- function(v) { a$intercept <- v; do.call(native_grid, a)[[1]][1] }
  for (v in c(1, 1.9, 1.0000001)) expect_false(first_coef(v) == 0, label = v)
  for (v in c(0.99, 2, -1, 0, NaN, Inf, -Inf, 1e10, -3e9, 2^31 + 1)) {
    expect_identical(first_coef(v), 0, label = v)
  }
  # with the flag on and no column, nothing is written past the empty vector
  res <- native_grid(matrix(0, 3, 0), c(1, 2, 3), "L1", "L1", 1, 1,
                     numeric(0), rep(0.5, 3), 1e-8, 3, 1)
  expect_identical(res[[1]], numeric(0))
})

test_that("weight thresholds of the worked example", {
  # p = 0 and |residual| = 10: one sweep gives weight u / 100 ("L1") or
  # u / 10 ("log"), and 1 where the threshold is infinite or NaN
  w0 <- c(0.5, 1, 0, 0.25, -0.5)
  x <- matrix(0, 5, 0)
  l1 <- native_grid(x, rep(10, 5), "L1", "L1", 1, 0.03, numeric(0), w0, 1, 1, 0)[[2]]
  lg <- native_grid(x, rep(-10, 5), "L1", "log", 1, 0.03, numeric(0), w0, 1, 1, 0)[[2]]
  expect_identical(round(l1 * 100, 3), c(0.3, 100, 0.15, 0.2, 0.1))
  expect_identical(round(lg * 10, 3), c(0.465, 10, 0, 0.329, 10))
  expect_identical(lg[c(2, 3, 5)], c(1, 0, 1))
})

test_that("the result list: no names, no attributes, arguments left as they were", {
  a <- grid_case(90, 8, 3, 2, 2, "L1", "L1", max_iter = 20)
  before <- a
  expect_silent(res <- do.call(native_grid, a))
  expect_identical(a, before)
  expect_null(attributes(res))
  expect_length(res, 5)
  for (el in res) expect_null(attributes(el))
})

# Least squares as the oracle.  At a coefficient level too small to shrink
# anything, a converged point is the weighted least-squares fit with weights
# w^2 at the weights it reports (the sweep is coordinate descent for
# sum w^2 (y - x b)^2); where every weight is 1 that is the ordinary fit.
test_that("converged points are least-squares fits: lm.fit and lm with weights", {
  set.seed(3)
  n <- 30
  p <- 4
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x %*% c(1, -2, 0.5, 3)) + rnorm(n)
  y[1:3] <- y[1:3] + 12  # three gross outliers
  ols <- lm.fit(x, y)
  ols$coefficients <- unname(ols$coefficients)
  point <- function(res, g, G) {
    list(beta = res[[1]][g + (0:(p - 1)) * G], weight = res[[2]][g + (0:(n - 1)) * G],
         weighted_loss = res[[3]][g], rss = res[[4]][g])
  }
  rules <- expand.grid(beta_penalty = c("L1", "RIDGE"), weight_penalty = c("L1", "log"),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(rules))) {
    rule <- rules[i, ]
    label <- paste(rule$beta_penalty, rule$weight_penalty)
    # all initial weights 1: every weight threshold is infinite
    res <- native_grid(x, y, rule$beta_penalty, rule$weight_penalty, 1e-12,
                       c(0.5, 0.01), rep(1, p), rep(1, n), 1e-30, 5000, 0)
    for (g in 1:2) {
      pt <- point(res, g, 2)
      expect_identical(pt$weight, rep(1, n), label = label)
      expect_equal(pt$beta, ols$coefficients, tolerance = 1e-9, label = label)
      expect_equal(pt$rss, sum(ols$residuals^2), tolerance = 1e-9, label = label)
      expect_equal(pt$weighted_loss, sum(ols$residuals^2), tolerance = 1e-9, label = label)
    }
    # initial weights below 1: at the top weight level every weight is 1 and
    # the point is the ordinary fit; at a low level the outliers lose weight
    # and the point is the fit weighted by the squared weights, whose
    # weighted residual sum of squares (lm's deviance) stands at position 3
    # and the plain one at position 4
    res <- native_grid(x, y, rule$beta_penalty, rule$weight_penalty, 1e-12,
                       c(1e6, 0.02), rep(1, p), rep(0.5, n), 1e-30, 5000, 0)
    top <- point(res, 1, 2)
    expect_identical(top$weight, rep(1, n), label = label)
    expect_equal(top$beta, ols$coefficients, tolerance = 1e-9, label = label)
    low <- point(res, 2, 2)
    expect_true(all(low$weight[1:3] < 0.2), label = label)
    expect_true(all(low$weight > 0 & low$weight <= 1), label = label)
    wls <- lm(y ~ x - 1, weights = low$weight^2)
    expect_equal(low$beta, unname(coef(wls)), tolerance = 1e-9, label = label)
    expect_equal(low$weighted_loss, deviance(wls), tolerance = 1e-9, label = label)
    expect_equal(low$rss, sum(residuals(wls)^2), tolerance = 1e-9, label = label)
    expect_lt(low$weighted_loss, low$rss / 2, label = label)
  }
})

test_that("routines are found by their exact names only", {
  expect_error(.Call("tirko_grid", PACKAGE = "tirko"))
  expect_error(.Call("standardize", matrix(1), 1, PACKAGE = "tirko"))
  a <- grid_case(95, 5, 2, 1, 1, "L1", "L1")
  for (bad in list(c(beta_penalty = "l1"), c(beta_penalty = "L1 "),
                   c(beta_penalty = "Ridge"), c(weight_penalty = "LOG"),
                   c(weight_penalty = "log "), c(weight_penalty = "L"))) {
    b <- a
    b[[names(bad)]] <- unname(bad)
    expect_error(do.call(native_grid, b), names(bad), fixed = TRUE)
  }
})

test_that("sparse paths match the reference: coefficients leaving and entering zero", {
  # Decreasing coefficient levels over many columns, most of them at zero:
  # runs of zero coefficients next to ones that start or stop moving.
  sparse_cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    seed  n  p weight_penalty   tol
      31 41 30 L1             1e-12
      32 40 30 log            1e-12
      33 13 25 L1                 0
  ")
  for (i in seq_len(nrow(sparse_cases))) {
    cs <- sparse_cases[i, ]
    a <- grid_case(cs$seed, cs$n, cs$p, 6, 2, "L1", cs$weight_penalty,
                   tol = cs$tol, max_iter = 25)
    a$lambda_beta <- sort(a$lambda_beta, decreasing = TRUE) / 2
    a$beta_init[c(3, 9)] <- 0
    expect_identical(do.call(native_grid, a), do.call(ref_grid, a),
                     label = sprintf("case %d", cs$seed))
    # a non-finite entry in a column that sits at zero among zeros
    a$x[5, 9] <- Inf
    a$x[2, 4] <- NaN
    expect_identical(do.call(native_grid, a), do.call(ref_grid, a),
                     label = sprintf("case %d with Inf and NaN", cs$seed))
  }
})

test_that("a grid solved without the columns of zero initial coefficients is the full solve", {
  set.seed(21)
  n <- 60
  x <- matrix(rnorm(n * 40), n)
  x[, 7] <- x[, 3]  # a kept column and a dropped one alike
  y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(n)
  y[1:6] <- y[1:6] + 12
  beta_init <- numeric(41)
  beta_init[c(1, 2, 3, 4, 9)] <- c(0.1, 2, -1, 1, 0.05)
  for (cs in list(list(TRUE, "log", FALSE), list(TRUE, "L1", TRUE), list(FALSE, "log", TRUE))) {
    intercept <- cs[[1]]
    prob <- tirko:::new_problem(x, y, intercept = intercept, standardize = TRUE,
                                penalty = "L1", weight_penalty = cs[[2]], nlambda = 6,
                                nlambda_weight = 4, lambda_min_ratio = 0.01, tol = 1e-10,
                                max_iter = 500)
    b0 <- if (intercept) beta_init else beta_init[-1L]
    w0 <- c(rep(0.2, 6), rep(0.95, n - 6))
    expect_length(tirko:::solver_columns(prob, b0, "L1", 24), if (intercept) 5L else 4L)
    got <- tirko:::fit_grid(prob, b0, w0, walk = cs[[3]])
    solve <- if (cs[[3]]) tirko:::walk_grid else native_grid
    full <- solve(prob$x, prob$y, "L1", cs[[2]], got$lambda, got$lambda_weight, b0, w0,
                  prob$tol, as.double(prob$max_iter), as.double(intercept), NULL, NULL)
    G <- length(got$lambda) * length(got$lambda_weight)
    expect_identical(as.vector(got$beta), full[[1]])
    expect_identical(sign(1 / as.vector(got$beta)), sign(1 / full[[1]]))  # the zeros' signs
    expect_identical(as.vector(got$weights), full[[2]])
    expect_identical(got$path$weighted_loss, full[[3]])
    expect_identical(got$path$rss, full[[4]])
    expect_identical(got$path$sweeps, full[[5]])
  }
  # under the ridge penalty, or where the copy of the columns in use would
  # be more than a fifth of the design and the results, every column is solved
  prob <- tirko:::new_problem(x, y, TRUE, TRUE, "RIDGE", "log", 3, 2, 0.01, 1e-8, 100)
  expect_null(tirko:::solver_columns(prob, beta_init, "RIDGE", 6))
  many <- c(1, rep(0.5, 20), rep(0, 20))
  expect_null(tirko:::solver_columns(prob, many, "L1", 6))
  expect_length(tirko:::solver_columns(prob, many, "L1", 200), 21L)
  expect_null(tirko:::solver_columns(prob, rep(1, 41), "L1", 200))
})

test_that("rows the weight grid's top passes over start the walk at weight 0", {
  # a row whose weight level lies beyond the grid's span above the others'
  # (initial weights 0.9, one row's residual 1e4 times theirs) keeps a weight below the span's ratio at every level: the walk starts it
  # at 0 (at 1 its residual would swamp the first sweep), and a fit of the
  # grid is the walk from those weights.  An initial weight of 0 under the
  # log penalty gives an infinite level, which is not passed over.
  set.seed(8)
  n <- 30
  x <- matrix(rnorm(n * 3), n)
  y <- drop(x %*% c(1, -1, 0.5)) + rnorm(n)
  y[5] <- y[5] + 1e4
  cases <- list(list(penalty = "L1", w5 = 0, start = replace(rep(1, n), 5, 0)),
                list(penalty = "log", w5 = 0.5, start = replace(rep(1, n), 5, 0)),
                list(penalty = "log", w5 = 0, start = NULL))
  for (cs in cases) {
    prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", cs$penalty, 5, 4, 0.01, 1e-10, 500)
    b0 <- c(unname(stats::lm.fit(prob$x[-5, ], prob$y[-5])$coefficients))
    w0 <- replace(rep(0.9, n), 5, cs$w5)
    resid <- prob$y - drop(prob$x %*% b0)
    levels <- tirko:::grid_levels(prob, b0, w0, resid, NULL, NULL, 5, 4)
    expect_identical(levels$weight_start, cs$start, label = paste(cs$penalty, cs$w5))
    got <- tirko:::fit_grid(prob, b0, w0, resid = resid, nb = 5, nw = 4)
    walk <- tirko:::walk_grid(prob$x, prob$y, "L1", cs$penalty, got$lambda, got$lambda_weight,
                              b0, w0, prob$tol, as.double(prob$max_iter), 1, NULL, cs$start)
    expect_identical(as.vector(got$beta), walk[[1]], label = paste(cs$penalty, cs$w5))
  }
})
