# The methods of a cross-validated fit: new data, glmnet's rules and fields,
# unknown arguments, counts without the intercept.

cv_fit <- function() {
  suppressWarnings(cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
                            nlambda = 8, nlambda_weight = 4))
}

test_that("predict(cv, newdata =) predicts the new rows at the chosen point", {
  cv <- cv_fit()
  nd <- stackloss[c(2, 9, 17), ]
  for (s in c("min", "1se")) {
    b <- coef(cv, s = s)
    want <- drop(b[1] + as.matrix(nd[, 1:3]) %*% b[-1])
    expect_equal(unname(predict(cv, newdata = nd, s = s)), unname(want), label = s)
    expect_identical(predict(cv, newdata = nd, s = s), predict(cv, nd, s = s))
    expect_length(predict(cv, newdata = nd, s = s), 3L)
  }
  expect_error(predict(cv, newx = nd, newdata = nd), "not both")
})

test_that("glmnet's rule names and fields", {
  cv <- cv_fit()
  for (rule in c("min", "1se")) {
    glm_name <- paste0("lambda.", rule)
    g <- cv$index[[rule]]
    expect_identical(cv[[glm_name]], cv$path$lambda[g])
    expect_identical(cv[[paste0("lambda_weight.", rule)]], cv$path$lambda_weight[g])
    expect_identical(coef(cv, s = glm_name), coef(cv, s = rule))
    expect_identical(coef(cv, s = glm_name), cv$fit$beta[g, ])
    expect_identical(predict(cv, stackloss[1:2, ], s = glm_name),
                     predict(cv, stackloss[1:2, ], s = rule))
    expect_identical(outliers(cv, s = glm_name), outliers(cv, s = rule))
  }
  expect_identical(coef(cv), coef(cv, s = "lambda.min"))
  # nzero: the nonzero coefficients of every grid point, the intercept left out
  expect_identical(cv$nzero, unname(rowSums(cv$fit$beta[, -1, drop = FALSE] != 0)))
  expect_identical(cv$path$nzero, cv$nzero)
  expect_identical(predict(cv, type = "coefficients", s = "lambda.1se"), coef(cv, s = "1se"))
  b <- coef(cv)
  expect_identical(predict(cv, type = "nonzero"), which(b[-1] != 0))
  out <- capture.output(print(cv))
  row <- grep("^min ", out, value = TRUE)
  expect_match(row, sprintf(" %d +%d$", cv$nzero[cv$index[["min"]]],
                            cv$path$n_outliers[cv$index[["min"]]]))
  expect_error(coef(cv, s = 0.1), "names a rule|must name a rule")
  expect_error(coef(cv, s = "lambda.max"), "s must be one of")
})

test_that("every method of a cross-validated fit refuses unknown arguments", {
  cv <- cv_fit()
  methods <- list(coef = coef, predict = predict, fitted = fitted, residuals = residuals,
                  outliers = outliers, weights = weights, summary = summary, print = print,
                  tidy = tidy, glance = glance, augment = augment)
  for (nm in names(methods)) {
    expect_error(methods[[nm]](cv, new_x = stackloss), "unknown argument(s): new_x",
                 fixed = TRUE, label = nm)
  }
})
