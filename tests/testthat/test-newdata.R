# New rows of a prediction (R/newdata.R): given as newx or newdata, to
# predict() of fits and of cross-validations, with or without an interval.

test_that("new_rows() takes newx or newdata, not both, and says where neither is given", {
  f <- function(newx, newdata) tirko:::new_rows(newx, newdata)
  m <- matrix(1:4, 2)
  # the rows, with the name of the argument that gave them
  held <- function(rows) lapply(rows, function(r) list(rows = r$rows, arg = r$arg))
  expect_identical(f(), list())
  expect_identical(held(f(m)), list(list(rows = m, arg = "newx")))
  expect_identical(held(f(newdata = m)), list(list(rows = m, arg = "newdata")))
  # a NULL given is a value given (new_design() refuses it), not a missing one
  expect_identical(held(f(NULL)), list(list(rows = NULL, arg = "newx")))
  # rows passed on keep the name they were given by
  expect_identical(held(f(f(newdata = m)[[1]])), list(list(rows = m, arg = "newdata")))
  expect_error(f(m, m), "give newx or newdata, not both", class = "tirko_argument_error")
  expect_error(tirko:::interval_rows(list()),
               'interval = "prediction" needs new rows: give newx or newdata',
               fixed = TRUE, class = "tirko_argument_error")
  expect_identical(tirko:::interval_rows(list(m)), m)
})

test_that("the interval hooks of fits and of cross-validations take the new rows by either name", {
  fit <- tirko(stack.loss ~ ., data = stackloss, nlambda = 5, nlambda_weight = 3)
  cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 3, seed = 1, nlambda = 5,
                 nlambda_weight = 3)
  nd <- stackloss[1:3, ]
  for (nm in c("fit", "cv")) {
    obj <- list(fit = fit, cv = cv)[[nm]]
    want <- predict(obj, nd)
    expect_identical(predict(obj, newdata = nd, interval = "none"), want, label = nm)
    expect_identical(predict(obj, newx = nd, interval = "none"), want, label = nm)
    expect_identical(predict(obj, interval = "none"), predict(obj), label = nm)
    for (interval in c("none", "prediction")) {
      expect_error(predict(obj, newx = nd, newdata = nd, interval = interval),
                   "give newx or newdata, not both", class = "tirko_argument_error", label = nm)
    }
    expect_error(predict(obj, interval = "prediction"), "needs new rows",
                 class = "tirko_argument_error", label = nm)
  }
  # the settings of the band are refused before the missing rows
  expect_error(predict(fit, lambda = fit$lambda[1], interval = "prediction"),
               "leave lambda, lambda_weight and s unset")
  expect_error(predict(cv, lambda_weight = cv$lambda_weight[1], interval = "prediction"),
               "not lambda_weight")
  # newdata reaches the band as newx does
  expect_identical(predict(fit, newdata = nd, interval = "prediction", nfolds = 3),
                   predict(fit, nd, interval = "prediction", nfolds = 3))
})
