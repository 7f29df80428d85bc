standardize <- function(x, y) .Call("Standardize", x, y, PACKAGE = "tirko")

test_that("column scaling matches the scalar reference bit for bit", {
  set.seed(1)
  x <- matrix(rnorm(40), 8, 5)
  x[, 2] <- 0
  x[, 3] <- 0.1
  x[3, 4] <- NaN
  x[5, 5] <- Inf
  cases <- list(
    list(what = "zero, constant, NaN and Inf columns", x = x, y = rnorm(8)),
    list(what = "a longer y: only its first 8 entries are copied", x = x, y = rnorm(12)),
    list(what = "one column (3, 4)", x = matrix(c(3, 4), 2), y = c(1, 2)),
    list(what = "sum of squares overflows to Inf", x = matrix(c(1e200, 1, -1e200, 2), 2),
         y = c(0, 0)),
    list(what = "squares underflow to 0", x = matrix(c(1e-200, -1e-200), 2), y = c(0, 0)),
    list(what = "no rows", x = matrix(0, 0, 3), y = numeric(0)),
    list(what = "no columns", x = matrix(0, 4, 0), y = 1:4 + 0.5)
  )
  for (cs in cases) {
    got <- standardize(cs$x, cs$y)
    want <- ref_standardize(cs$x, cs$y)
    expect_identical(got[[1]], `dim<-`(want[[1]], dim(cs$x)), label = cs$what)
    expect_identical(got[-1], want[-1], label = cs$what)
  }
})

test_that("worked examples of the column scales", {
  r <- standardize(matrix(c(3, 4), 2), c(1, 2))
  expect_identical(r[[3]], sqrt(12.5))
  expect_equal(r[[1]][, 1], c(0.85, 1.13), tolerance = 0.01)
  x <- cbind(1, 2, -2, 0, rep(0.1, 10)[1:4])
  r <- standardize(x, numeric(4))
  expect_identical(r[[3]][1:4], c(1, 2, 2, 0))
  expect_identical(r[[1]][, 1:4], cbind(rep(1, 4), 1, -1, 0))
  x10 <- matrix(0.1, 10, 1)
  r <- standardize(x10, numeric(10))
  expect_identical(r[[3]], nextafter_up(0.1))
  expect_identical(r[[1]][, 1], rep(1 - 2^-53, 10))
  r <- standardize(matrix(c(-1, Inf), 2), c(0, 0))
  expect_identical(r[[3]], Inf)
  expect_identical(1 / r[[1]][1, 1], -Inf)              # a zero that keeps its sign
  expect_true(is.nan(r[[1]][2, 1]))
  expect_true(all(is.nan(standardize(matrix(0, 0, 2), numeric(0))[[3]])))
})

test_that("the result list and the arguments", {
  x <- matrix(c(1, 2, 3, 4), 2, dimnames = list(c("a", "b"), c("u", "v")))
  y <- c(a = 1, b = 2)
  x0 <- x
  y0 <- y
  expect_silent(r <- standardize(x, y))
  expect_identical(x, x0)
  expect_identical(y, y0)
  expect_null(attributes(r))
  expect_identical(attributes(r[[1]]), list(dim = c(2L, 2L)))
  expect_null(attributes(r[[2]]))
})

test_that("the solver's design is built beside x without a second copy", {
  set.seed(3)
  x <- matrix(rnorm(2000 * 300, mean = 5), 2000)  # three column blocks
  y <- rnorm(2000)
  big <- large_allocations(
    prob <- tirko:::new_problem(x, y, intercept = TRUE, standardize = TRUE,
                                penalty = "L1", weight_penalty = "log",
                                nlambda = 4, nlambda_weight = 5,
                                lambda_min_ratio = 0.01, tol = 1e-8, max_iter = 100),
    threshold = 4 * length(x))  # half of x
  expect_length(big, 1L)  # the design itself, filled block by block
  # each column scaled on its own, as the whole matrix would be
  xc <- cbind(1, sweep(x, 2, apply(x, 2, median)))
  xc[, -1] <- xc[, -1] / rep(apply(abs(xc[, -1]), 2, max), each = 2000)
  expect_identical(prob$x, .Call("Standardize", xc, y, PACKAGE = "tirko")[[1L]])
})
