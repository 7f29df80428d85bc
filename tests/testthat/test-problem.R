# The solver's design: the native one-pass construction against a plain R
# construction column by column (centre, divide by the largest absolute
# value, scale to unit root mean square as Standardize does), bit for bit.

ref_design <- function(x, center, intercept, standardize) {
  n <- nrow(x)
  p <- ncol(x)
  pf <- p + intercept
  xs <- matrix(0, n, pf)
  peak <- numeric(p)
  rms <- numeric(pf)
  rms_scale <- function(v) {
    s <- 0
    for (i in seq_along(v)) s <- s + v[i] * v[i]
    sqrt(s / n)
  }
  if (intercept) {
    xs[, 1L] <- 1
    if (standardize) {
      rms[1L] <- rms_scale(rep(1, n))
      xs[, 1L] <- if (isTRUE(rms[1L] == 0)) 0 else 1 / rms[1L]
    }
  }
  for (j in seq_len(p)) {
    v <- x[, j]
    if (intercept) v <- v - center[j]
    m <- 0
    for (i in seq_len(n)) if (abs(v[i]) > m) m <- abs(v[i])
    peak[j] <- m
    if (standardize) {
      v <- v / (if (m > 0) m else 1)
      sc <- rms_scale(v)
      rms[j + intercept] <- sc
      v <- if (isTRUE(sc == 0)) rep(0, n) else v / sc
    }
    xs[, j + intercept] <- v
  }
  list(xs, peak, rms)
}

test_that("the design is built in one pass, as column by column in R", {
  set.seed(31)
  n <- 23
  x <- cbind(rnorm(n), 1e6 + rnorm(n), 0, 3, rexp(n) * 1e-200, c(-1, rep(0, n - 1)),
             round(rnorm(n), 1), 1e300 * runif(n))
  center <- apply(x, 2, median)
  for (intercept in c(TRUE, FALSE)) {
    for (standardize in c(TRUE, FALSE)) {
      got <- .Call("TIRKO_DESIGN", x, center, as.double(intercept), as.double(standardize),
                   PACKAGE = "tirko")
      want <- ref_design(x, center, intercept, standardize)
      lab <- sprintf("intercept %s, standardize %s", intercept, standardize)
      expect_identical(got[[1]], want[[1]], label = lab)
      expect_identical(got[[2]], want[[2]], label = lab)
      expect_identical(got[[3]], want[[3]], label = lab)
    }
  }
  # no rows, no columns
  for (x0 in list(matrix(0, 0, 2), matrix(0, 3, 0))) {
    got <- .Call("TIRKO_DESIGN", x0, numeric(ncol(x0)), 1, 1, PACKAGE = "tirko")
    expect_identical(got, ref_design(x0, numeric(ncol(x0)), TRUE, TRUE))
  }
  expect_error(.Call("TIRKO_DESIGN", x, center[-1], 1, 1, PACKAGE = "tirko"),
               "center must hold at least 8 entries")
  expect_error(.Call("TIRKO_DESIGN", matrix(1L, 2, 2), c(0, 0), 1, 1, PACKAGE = "tirko"),
               "x must be a double vector, not integer")
})

test_that("the design's columns alone are the design's columns, to the bit", {
  set.seed(32)
  n <- 19
  x <- cbind(rnorm(n), 1e6 + rnorm(n), 0, 3, rexp(n) * 1e-200, 1e300 * runif(n))
  center <- apply(x, 2, median)
  for (intercept in c(TRUE, FALSE)) {
    for (standardize in c(TRUE, FALSE)) {
      full <- .Call("TIRKO_DESIGN", x, center, as.double(intercept), as.double(standardize),
                    PACKAGE = "tirko")[[1]]
      cols <- c(5L, 2L, 2L, 6L)
      got <- .Call("TIRKO_DESIGN_COLUMNS", x, center, as.double(intercept),
                   as.double(standardize), cols, PACKAGE = "tirko")
      expect_same_bits(got, full[, cols + intercept, drop = FALSE],
                       label = sprintf("intercept %s, standardize %s", intercept, standardize))
    }
  }
  expect_error(.Call("TIRKO_DESIGN_COLUMNS", x, center, 1, 1, 7L, PACKAGE = "tirko"),
               "cols must hold column numbers from 1 to 6")
  expect_error(.Call("TIRKO_DESIGN_COLUMNS", x, center, 1, 1, 1, PACKAGE = "tirko"),
               "cols must be an integer vector")
})

test_that("a large design is held apart after the start and freed as the walk starts", {
  set.seed(33)
  x <- matrix(rnorm(600 * 6), 600)
  y <- drop(x[, 1:2] %*% c(2, -1)) + rnorm(600)
  prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", "log", 5L, 3L, 1e-3, 1e-8, 1000L)
  prob$control <- tirko_control(formed_design_bytes = 0)
  expect_true(tirko:::holds_design_apart(prob))
  held <- tirko:::hold_design(prob, x)
  expect_null(held$x)
  expect_identical(tirko:::design_x(held), prob$x)
  init <- tirko:::initial_estimates(prob, NULL, NULL)
  g <- tirko:::fit_grid(held, init$beta, init$weights, resid = init$resid)
  # freed for every holder of the problem
  expect_null(tirko:::design_x(held))
  expect_identical(g, tirko:::fit_grid(prob, init$beta, init$weights, resid = init$resid))
  # small designs, and few rows for the columns, keep their design
  prob$control <- tirko_control()
  expect_false(tirko:::holds_design_apart(prob))
  few <- tirko:::new_problem(x[1:20, ], y[1:20], TRUE, TRUE, "L1", "log", 5L, 3L, 1e-3, 1e-8, 1000L)
  few$control <- tirko_control(formed_design_bytes = 0)
  expect_false(tirko:::holds_design_apart(few))
})
