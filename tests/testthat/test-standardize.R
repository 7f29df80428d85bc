standardize <- function(x, y) .Call("Standardize", x, y, PACKAGE = "tirko")

test_that("column scaling matches the scalar reference bit for bit", {
  set.seed(1)
  x <- matrix(rnorm(40), 8, 5)
  x[, 2] <- 0
  x[, 3] <- 0.1
  x[3, 4] <- NaN
  x[5, 5] <- Inf
  cases <- list(
    list(x, rnorm(8)),
    list(x, rnorm(12)),                        # only the first 8 are copied
    list(matrix(c(3, 4), 2), c(1, 2)),
    list(matrix(c(1e200, 1, -1e200, 2), 2), c(0, 0)),  # overflow to Inf
    list(matrix(c(1e-200, -1e-200), 2), c(0, 0)),      # underflow to 0
    list(matrix(0, 0, 3), numeric(0)),
    list(matrix(0, 4, 0), 1:4 + 0.5)
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    got <- standardize(cs[[1]], cs[[2]])
    expect_identical(got[[1]], `dim<-`(ref_standardize(cs[[1]], cs[[2]])[[1]], dim(cs[[1]])),
                     label = i)
    expect_identical(got[-1], ref_standardize(cs[[1]], cs[[2]])[-1], label = i)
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
