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
  # a NULL given is no rows given, as predict.lm reads newdata = NULL
  expect_identical(f(NULL), list())
  expect_identical(f(NULL, NULL), list())
  expect_identical(held(f(NULL, m)), list(list(rows = m, arg = "newdata")))
  expect_identical(held(f(m, NULL)), list(list(rows = m, arg = "newx")))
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

test_that("predict() without new rows, missing or NULL, gives the fitted values at the level asked", {
  fit <- tirko(stack.loss ~ ., data = stackloss, nlambda = 5, nlambda_weight = 3,
               keep_data = TRUE)
  cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 3, seed = 1, nlambda = 5,
                 nlambda_weight = 3, keep_data = TRUE)
  l <- fit$lambda[2]
  lw <- fit$lambda_weight[1]
  two <- fit$lambda[c(1, 3)]
  cases <- list(
    # call, what it must give
    list(quote(predict(fit, NULL)), quote(fitted(fit))),
    list(quote(predict(fit, newdata = NULL)), quote(fitted(fit))),
    list(quote(predict(fit, newx = NULL, newdata = NULL)), quote(fitted(fit))),
    list(quote(predict(fit, newdata = NULL, s = l)), quote(fitted(fit, lambda = l))),
    list(quote(predict(fit, NULL, lambda = l, lambda_weight = lw)),
         quote(fitted(fit, lambda = l, lambda_weight = lw))),
    list(quote(predict(fit, newdata = NULL, type = "link")), quote(fitted(fit))),
    list(quote(predict(fit, newdata = NULL, s = two)),
         quote(cbind(`s=` = fitted(fit, lambda = two[1]), fitted(fit, lambda = two[2])))),
    list(quote(predict(fit, newdata = NULL, s = l, type = "coefficients")),
         quote(coef(fit, s = l))),
    list(quote(predict(fit, newdata = NULL, type = "nonzero")),
         quote(predict(fit, type = "nonzero"))),
    list(quote(predict(fit, newdata = NULL, interval = "none")), quote(fitted(fit))),
    list(quote(predict(cv, NULL)), quote(fitted(cv))),
    list(quote(predict(cv, newdata = NULL, s = "1se")), quote(fitted(cv, s = "1se"))),
    list(quote(predict(cv, newdata = NULL, s = l)),
         quote(fitted(fit, lambda = l, lambda_weight = cv$lambda_weight.min))),
    list(quote(predict(cv, newdata = NULL, s = "1se", type = "coefficients")),
         quote(coef(cv, s = "1se"))),
    list(quote(predict(cv, newx = NULL, interval = "none")), quote(fitted(cv)))
  )
  for (case in cases) {
    want <- eval(case[[2]])
    if (is.matrix(want)) colnames(want) <- paste0("s=", format(two, digits = 7))
    expect_equal(eval(case[[1]]), want, label = deparse(case[[1]]))
  }
  # a band is for new observations: no rows fitted stand in for them
  for (call in list(quote(predict(fit, newdata = NULL, interval = "prediction")),
                    quote(predict(cv, NULL, interval = "prediction")))) {
    expect_error(eval(call), 'needs new rows: give newx or newdata',
                 class = "tirko_argument_error", label = deparse(call))
  }
})

test_that("levels of s or lambda that are not positive numbers are refused as such, one or several", {
  fit <- tirko(stack.loss ~ ., data = stackloss, nlambda = 5, nlambda_weight = 3)
  cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 3, seed = 1, nlambda = 5,
                 nlambda_weight = 3)
  l <- fit$lambda[1]
  cases <- list(
    list(quote(coef(fit, s = c(l, NA))), "s"),
    list(quote(coef(fit, s = c(l, -1))), "s"),
    list(quote(coef(fit, s = NA_real_)), "s"),
    list(quote(coef(fit, s = numeric())), "s"),
    list(quote(predict(fit, stackloss, s = c(l, Inf))), "s"),
    list(quote(coef(cv, s = c(l, NA))), "s"),
    list(quote(predict(cv, stackloss, s = c(NA, l))), "s"),
    list(quote(coef(fit, lambda = c(l, NA))), "lambda"),
    list(quote(predict(fit, lambda = c(l, 0))), "lambda")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), paste0("^", case[[2]], " must be positive levels \\(one or several\\)$"),
                 class = "tirko_argument_error", label = deparse(case[[1]]))
  }
})
