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
  expect_error(coef(cv, s = "lambda.max"), "s must be one of")
})

test_that("coef() and predict() of a cross-validated fit take levels of lambda as numbers", {
  cv <- cv_fit()
  fit <- cv$fit
  lw_min <- cv$lambda_weight.min
  lw <- cv$lambda_weight[1]
  at <- function(l, w) fit$beta[which(fit$path$lambda == l & fit$path$lambda_weight == w), ]
  nd <- stackloss[c(3, 11), ]
  cases <- list(
    list(s = cv$lambda[3], lw = NULL, want = at(cv$lambda[3], lw_min)),
    list(s = cv$lambda[3], lw = lw, want = at(cv$lambda[3], lw)),
    list(s = cv$lambda.1se, lw = cv$lambda_weight.1se, want = coef(cv, s = "1se")),
    list(s = cv$lambda[c(2, 5)], lw = lw,
         want = cbind(at(cv$lambda[2], lw), at(cv$lambda[5], lw)))
  )
  for (cs in cases) {
    b <- coef(cv, s = cs$s, lambda_weight = cs$lw)
    expect_equal(unname(b), unname(cs$want), label = format(cs$s))
    p <- predict(cv, nd, s = cs$s, lambda_weight = cs$lw)
    expect_equal(unname(p), unname(drop(cbind(1, as.matrix(nd[, 1:3])) %*% cs$want)),
                 label = format(cs$s))
  }
  expect_identical(coef(cv, s = cv$lambda[c(2, 5)]),
                   coef(fit, s = cv$lambda[c(2, 5)], lambda_weight = lw_min))
  expect_error(coef(cv, s = 0.5 * min(cv$lambda)), "is not a level of the fit's grid")
  expect_error(coef(cv, s = "min", lambda_weight = lw), "lambda_weight goes with levels")
  expect_error(summary(cv, s = cv$lambda[3]), "must name a rule")
  expect_error(residuals(cv, s = cv$lambda[3]), "must name a rule")
})

test_that("every method of a cross-validated fit refuses unknown arguments", {
  cv <- cv_fit()
  methods <- list(coef = coef, predict = predict, fitted = fitted, residuals = residuals,
                  outliers = outliers, weights = weights, summary = summary, print = print,
                  tidy = tidy, glance = glance, augment = augment, nobs = nobs,
                  sigma = sigma, deviance = deviance, df.residual = df.residual,
                  model.frame = model.frame, model.matrix = model.matrix, terms = terms,
                  formula = formula)
  for (nm in names(methods)) {
    expect_error(methods[[nm]](cv, new_x = stackloss), "unknown argument(s): new_x",
                 fixed = TRUE, label = nm)
  }
})

test_that("a cross-validated fit answers as its full fit at the chosen point", {
  cvs <- list(
    formula = cv_fit(),
    matrix = suppressWarnings(cv.tirko(as.matrix(stackloss[, 1:3]), stackloss$stack.loss,
                                       nfolds = 5, seed = 1, nlambda = 8, nlambda_weight = 4))
  )
  # generics whose answer depends on the point, given by the levels to a
  # fit of tirko(); for these fixtures the two rules choose other points
  # than the full fit's own (BIC), so the point matters
  by_point <- list(deviance = deviance, df.residual = df.residual, residuals = residuals,
                   fitted = fitted, weights = weights, coef = coef, outliers = outliers)
  # generics that answer for the data and the model, whatever the point
  same <- list(nobs = nobs, sigma = sigma, model.matrix = model.matrix, terms = terms,
               formula = formula, model.frame = model.frame)
  answer <- function(f, ...) tryCatch(f(...), error = function(e) conditionMessage(e))
  for (kind in names(cvs)) {
    cv <- cvs[[kind]]
    fit <- cv$fit
    expect_false(cv$index[["min"]] == cv$index[["1se"]])
    for (s in c("min", "1se")) {
      g <- cv$index[[s]]
      expect_false(g == fit$selected)
      for (nm in names(by_point)) {
        expect_identical(by_point[[nm]](cv, s = s),
                         by_point[[nm]](fit, lambda = fit$path$lambda[g],
                                        lambda_weight = fit$path$lambda_weight[g]),
                         label = paste(kind, nm, s))
      }
      expect_identical(deviance(cv, s = s), fit$path$weighted_loss[g])
    }
    expect_identical(deviance(cv), deviance(cv, s = "lambda.min"))
    expect_identical(df.residual(cv), df.residual(cv, s = "min"))
    for (nm in names(same)) {
      expect_identical(answer(same[[nm]], cv), answer(same[[nm]], fit),
                       label = paste(kind, nm))
    }
    expect_identical(nobs(cv), 21L)
    expect_equal(model.matrix(cv), model.matrix(lm(stack.loss ~ ., data = stackloss)),
                 ignore_attr = kind == "matrix")
  }
  expect_identical(formula(cvs$formula),
                   stack.loss ~ Air.Flow + Water.Temp + Acid.Conc., ignore_attr = TRUE)
  expect_identical(model.frame(cvs$formula), model.frame(cvs$formula$fit))
  expect_s3_class(terms(cvs$formula), "terms")
  expect_error(model.frame(cvs$matrix), "needs a fit of the formula interface")
  expect_error(deviance(cvs$formula, s = 0.1), "must name a rule")
})

test_that("the folds' warnings are given once per message, naming the folds", {
  fit_cv <- function(max_iter, repeats = 1) {
    caught <- list()
    withCallingHandlers(
      cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1, nlambda = 6,
               nlambda_weight = 3, max_iter = max_iter, repeats = repeats),
      warning = function(w) {
        caught[[length(caught) + 1L]] <<- w
        invokeRestart("muffleWarning")
      })
    caught
  }
  unconverged <- "grid points reached max_iter = %d sweeps"
  inner <- function(w) sub("^the fits? of folds? .*? warned: ", "", conditionMessage(w))
  # one sweep per point: every fit of every fold stops at max_iter alike
  cases <- list(
    list(repeats = 1L, folds = "folds 1, 2, 3, 4 and 5"),
    list(repeats = 2, folds = paste0("folds ", paste(sprintf("%d (repeat 1)", 1:5), collapse = ", "),
                                     ", ", paste(sprintf("%d (repeat 2)", 1:4), collapse = ", "),
                                     " and 5 (repeat 2)"))
  )
  for (cs in cases) {
    caught <- fit_cv(1, cs$repeats)
    folds <- Filter(function(w) inherits(w, "tirko_fold_warning"), caught)
    # the full fit's own warning, then one for all the folds
    expect_length(caught, 2L)
    expect_length(folds, 1L)
    w <- folds[[1L]]
    expect_s3_class(w, "warning")
    expect_identical(conditionMessage(w),
                     paste0("the fits of ", cs$folds, " warned: ", conditionMessage(caught[[1L]])))
    expect_identical(nrow(w$folds), as.integer(5 * cs$repeats))
  }
  # four sweeps: the folds stop at different numbers of points; each message
  # is given once, with the folds that gave it, and every fold is named once
  caught <- fit_cv(4)
  folds <- Filter(function(w) inherits(w, "tirko_fold_warning"), caught)
  msgs <- vapply(folds, inner, "")
  expect_gt(length(folds), 1L)
  expect_false(anyDuplicated(msgs) > 0)
  expect_true(all(grepl(sprintf(unconverged, 4L), msgs)))
  named <- unlist(lapply(folds, function(w) w$folds$fold))
  expect_setequal(named, 1:5)
  expect_false(anyDuplicated(named) > 0)
  for (w in folds) {
    k <- nrow(w$folds)
    listed <- if (k == 1L) w$folds$fold else
      paste(paste(w$folds$fold[-k], collapse = ", "), "and", w$folds$fold[k])
    expect_match(conditionMessage(w),
                 sprintf("^the fits? of folds? %s warned: ", listed))
  }
})

test_that("counts of one are printed in the singular", {
  set.seed(3)
  d <- data.frame(x = rnorm(30))
  d$y <- 2 * d$x + rnorm(30, sd = 0.3)
  d$y[7] <- 40
  fit <- tirko(y ~ x, data = d, lambda = 0.01, lambda_weight = 0.1)
  expect_identical(fit$path$n_outliers[fit$selected], 1)
  cv <- cv.tirko(y ~ x, data = d, nfolds = 3, seed = 1, lambda = 0.01, lambda_weight = 0.1)
  outs <- list(fit = capture.output(print(fit)), summary = capture.output(print(summary(fit))),
               cv = capture.output(print(cv)), cv_summary = capture.output(print(summary(cv))))
  plural_of_one <- "\\b1 (variables|observations|coefficient levels|weight levels|levels)\\b"
  for (nm in names(outs)) {
    out <- paste(outs[[nm]], collapse = "\n")
    expect_no_match(out, plural_of_one, label = nm)
    expect_match(out, "\\b1 variable\\b", label = nm)
  }
  expect_match(paste(outs$fit, collapse = "\n"), "Grid: 1 coefficient level x 1 weight level")
  expect_match(paste(outs$fit, collapse = "\n"), "1 observation down-weighted")
  expect_match(paste(outs$cv, collapse = "\n"), "over 1 x 1 level;")
})
