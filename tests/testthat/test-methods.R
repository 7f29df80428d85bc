# The methods of a fit as an lm or glmnet user calls them: rows of the data,
# levels of the grid, update(), the accessors of lm, glmnet's names, counts
# without the intercept, labels and messages.

air <- function() {
  d <- airquality
  # row 5 is left out (Ozone and Solar.R missing), so positions shift after it
  d
}

test_that("outliers() gives rows of the data, as weights() under na.exclude", {
  d <- air()
  omit <- tirko(Ozone ~ ., data = d)
  excl <- tirko(Ozone ~ ., data = d, na.action = na.exclude)
  expect_gt(length(omit$na.action), 0L)
  rows <- outliers(omit)
  expect_gt(length(rows), 0L)
  cases <- list(
    list("na.omit", omit),
    list("na.exclude", excl)
  )
  for (cs in cases) {
    fit <- cs[[2]]
    o <- outliers(fit)
    # the rows of the data that carry the down-weighted observations
    expect_identical(unname(o), unname(which(weights(excl) < 1)), label = cs[[1]])
    expect_false(anyNA(d$Ozone[o]), label = cs[[1]])
    expect_identical(names(o), rownames(d)[o], label = cs[[1]])
    # the flagged residuals are those of these rows
    r <- residuals(excl)
    expect_identical(unname(summary(fit)$outliers$row), unname(o), label = cs[[1]])
    expect_equal(unname(summary(fit)$outliers$residual), unname(r[o]), label = cs[[1]])
  }
  # without missing values, the positions are those of the observations
  m <- tirko(as.matrix(stackloss[, 1:3]), stackloss$stack.loss)
  expect_identical(unname(outliers(m)), unname(which(weights(m) < 1)))
})

test_that("levels off the grid are refused; s is glmnet's name of lambda", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  lb <- fit$lambda[3]
  lw <- fit$lambda_weight[2]
  g <- which(fit$path$lambda == lb & fit$path$lambda_weight == lw)
  expect_identical(coef(fit, s = lb, lambda_weight = lw), fit$beta[g, ])
  expect_identical(predict(fit, stackloss[1:3, ], s = lb, lambda_weight = lw),
                   predict(fit, stackloss[1:3, ], lambda = lb, lambda_weight = lw))
  expect_error(coef(fit, lambda = lb, s = lb), "not both")
  # a level printed to seven digits still finds its point
  expect_identical(coef(fit, lambda = signif(lb, 7)), coef(fit, lambda = lb))
  off <- list(
    list(quote(coef(fit, lambda = 1e3)), "lambda = 1000 is not a level"),
    list(quote(coef(fit, s = mean(fit$lambda[1:2]))), "is not a level of the fit's grid"),
    list(quote(predict(fit, stackloss, lambda = 1e-9)), "refit with lambda = 1e-09"),
    list(quote(weights(fit, lambda_weight = 5)), "lambda_weight = 5 is not a level"),
    list(quote(residuals(fit, lambda_weight = 5)), "lambda_weight = 5 is not a level"),
    list(quote(tidy(fit, lambda = 1e3)), "lambda = 1000 is not a level")
  )
  for (cs in off) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]]))
})

test_that("update() and the printed call: the call is tirko(...)", {
  fit <- tirko(Ozone ~ ., data = airquality)
  expect_identical(fit$call[[1]], quote(tirko))
  out <- capture.output(print(fit))
  expect_true(any(grepl("Call:  tirko(formula = Ozone ~ .", out, fixed = TRUE)))
  u <- update(fit, . ~ . - Wind)
  expect_false("Wind" %in% names(coef(u)))
  expect_identical(names(coef(u)), c("(Intercept)", "Solar.R", "Temp", "Month", "Day"))
  expect_identical(coef(u), coef(tirko(Ozone ~ . - Wind, data = airquality)))
  x <- as.matrix(stackloss[, 1:3])
  y <- stackloss$stack.loss
  m <- tirko(x, y)
  expect_identical(m$call[[1]], quote(tirko))
  expect_identical(coef(update(m, nlambda = 5)), coef(tirko(x, y, nlambda = 5)))
})

test_that("the accessors of lm: sigma, deviance, df.residual, model.frame, model.matrix", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  lean <- tirko(stack.loss ~ ., data = stackloss, keep_data = FALSE)
  x <- as.matrix(stackloss[, 1:3])
  m <- tirko(x, stackloss$stack.loss)
  m0 <- suppressWarnings(tirko(x, stackloss$stack.loss, intercept = FALSE))
  sel <- fit$path[fit$selected, ]
  expect_identical(sigma(fit), fit$init$scale)
  expect_identical(sigma(fit), glance(fit)$sigma)
  expect_identical(deviance(fit), sel$weighted_loss)
  w <- weights(fit)
  expect_equal(deviance(fit), sum(w^2 * residuals(fit)^2))
  expect_identical(df.residual(fit), 21 - sel$df - sel$n_outliers)
  g <- 7L
  expect_identical(deviance(fit, lambda = fit$path$lambda[g], lambda_weight = fit$path$lambda_weight[g]),
                   fit$path$weighted_loss[g])
  mm <- model.matrix(lm(stack.loss ~ ., data = stackloss))
  cases <- list(
    list("formula fit", model.matrix(fit), mm),
    list("formula fit without its data", model.matrix(lean), mm),
    list("matrix fit", model.matrix(m), mm),
    list("matrix fit, no intercept", model.matrix(m0), mm[, -1])
  )
  for (cs in cases) {
    expect_equal(c(cs[[2]]), c(cs[[3]]), label = cs[[1]])
    expect_identical(dim(cs[[2]]), dim(cs[[3]]), label = cs[[1]])
    expect_identical(colnames(cs[[2]]), colnames(cs[[3]]), label = cs[[1]])
  }
  expect_identical(dim(model.frame(lean)), dim(stackloss))
  expect_error(model.matrix(tirko(x, stackloss$stack.loss, keep_data = FALSE)),
               "needs its data")
  expect_error(sigma(fit, use.fallback = TRUE), "unknown argument")
})

test_that("predict types and the counts without the intercept", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  b <- coef(fit)
  expect_identical(predict(fit, type = "coefficients"), b)
  expect_identical(predict(fit, type = "nonzero"), which(b[-1] != 0))
  expect_identical(predict(fit, stackloss[1:4, ], type = "link"),
                   predict(fit, stackloss[1:4, ], type = "response"))
  expect_error(predict(fit, type = "class"), "type must be one of")
  k <- sum(b[-1] != 0)
  expect_identical(glance(fit)$df, k)
  out <- capture.output(print(fit))
  expect_true(any(grepl(sprintf("^%d of 3 variables nonzero \\(intercept not counted\\)", k), out)))
  # without an intercept every coefficient counts
  m0 <- suppressWarnings(tirko(as.matrix(stackloss[, 1:3]), stackloss$stack.loss,
                              intercept = FALSE))
  expect_identical(glance(m0)$df, sum(coef(m0) != 0))
  expect_identical(predict(m0, type = "nonzero"), which(coef(m0) != 0))
})

test_that("labels say what the fit is", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  # (the ridge grid's far corner stops at the sweep limit: not the point here)
  ridge <- suppressWarnings(tirko(stack.loss ~ ., data = stackloss, penalty = "RIDGE",
                                  weight_penalty = "L1"))
  cases <- list(
    list(capture.output(print(fit)), "Robust adaptive lasso with estimated observation weights (log weight penalty)"),
    list(capture.output(print(summary(fit))), "Robust adaptive lasso with estimated observation weights"),
    list(capture.output(print(ridge)), "Robust adaptive ridge regression with estimated observation weights (L1 weight penalty)")
  )
  for (cs in cases) expect_true(any(grepl(cs[[2]], cs[[1]], fixed = TRUE)), label = cs[[2]])
  for (f in list(fit, ridge)) {
    out <- capture.output(print(f), print(summary(f)))
    expect_false(any(grepl("Robust L1 regression|Robust RIDGE regression", out)))
    expect_false(any(grepl("MM-estimate from MM-estimate", out)))
  }
})

test_that("messages name what is wrong: text responses, missing columns, infinite values", {
  d <- stackloss
  d$level <- ifelse(d$stack.loss > 15, "high", "low")
  d$text <- as.character(d$stack.loss)
  d$none <- NA_real_
  x <- as.matrix(stackloss[, 1:3])
  x_inf <- x
  x_inf[5, 2] <- Inf
  y_inf <- stackloss$stack.loss
  y_inf[4] <- -Inf
  rownames(x) <- paste0("r", 1:21)
  x_na <- x
  x_na[7, "Acid.Conc."] <- NA
  cases <- list(
    list(quote(tirko(level ~ Air.Flow, data = d)),
         'the response level is text (values such as "high", "low")'),
    list(quote(tirko(factor(level) ~ Air.Flow, data = d)),
         "the response factor(level) is a factor"),
    list(quote(tirko(text ~ Air.Flow, data = d)),
         "the response text is text holding numbers: convert it with as.numeric(text)"),
    list(quote(tirko(x, d$level)), "the response y is text"),
    list(quote(tirko(stack.loss ~ Air.Flow + none, data = d)),
         "variable(s) none of the formula are missing (NA) in every row"),
    list(quote(tirko(x_inf, stackloss$stack.loss)), "the value Inf in row 5, column Water.Temp"),
    list(quote(tirko(x_na, stackloss$stack.loss)),
         'a missing value (NA) in row 7 ("r7"), column Acid.Conc.'),
    list(quote(tirko(x, y_inf)), "y must not contain missing, NaN or infinite values: the value -Inf in row 4"),
    list(quote(tirko(matrix(letters[1:6], 3), 1:3)), "x must be a numeric matrix, not a character matrix")
  )
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]]))
  }
  d$Air.Flow <- as.character(d$Air.Flow)
  expect_warning(tirko(stack.loss ~ Air.Flow + Water.Temp, data = d),
                 "variable Air.Flow holds numbers as text")
})

test_that("predict() names a numeric variable given as text and the type it was fitted with", {
  d <- stackloss
  x <- as.matrix(d[, 1:3])
  fits <- quiet_edge(list(formula = tirko(stack.loss ~ ., data = d, nlambda = 3, nlambda_weight = 2),
                          matrix = tirko(x, d$stack.loss, nlambda = 3, nlambda_weight = 2)))
  text <- d[1:4, ]
  text$Water.Temp <- as.character(text$Water.Temp)
  fac <- d[1:4, ]
  fac$Water.Temp <- factor(fac$Water.Temp)
  cases <- list(
    list(text, "variable Water.Temp of the new data is text (character) but was numeric in the fit: convert it with as.numeric(Water.Temp)"),
    list(fac, "variable Water.Temp of the new data is a factor but was numeric in the fit: convert it with as.numeric(as.character(Water.Temp))")
  )
  for (nm in names(fits)) {
    for (cs in cases) {
      expect_error(predict(fits[[nm]], newdata = cs[[1]]), cs[[2]], fixed = TRUE, label = nm)
    }
  }
  # a matrix fit takes the data frame's columns by the fit's names: an
  # identifier held as text is left out
  ided <- cbind(id = letters[1:4], d[1:4, 3:1], stringsAsFactors = FALSE)
  expect_equal(unname(predict(fits$matrix, newdata = ided)),
               unname(predict(fits$matrix, newx = x[1:4, ])))
})

test_that("summary(refit = TRUE): least squares on the selection, labelled as conditional", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  s <- summary(fit, refit = TRUE)
  b <- coef(fit)
  sel <- names(b)[b != 0]
  w <- weights(fit)^2
  X <- model.matrix(fit)[, sel, drop = FALSE]
  ref <- coef(summary(lm(stackloss$stack.loss ~ X - 1, weights = w)))
  expect_identical(rownames(s$refit), sel)
  expect_equal(unname(s$refit), unname(ref))
  out <- capture.output(print(s))
  expect_true(any(grepl("CONDITIONAL ON THE SELECTION", out, fixed = TRUE)))
  expect_true(any(grepl("Std. Error", out, fixed = TRUE)))
  # without refit: no standard errors, as before
  expect_null(summary(fit)$refit)
  expect_false(any(grepl("Std. Error", capture.output(print(summary(fit))), fixed = TRUE)))
  # case weights enter the refit's weights
  cw <- rep(1:3, 7)
  fw <- tirko(stack.loss ~ ., data = stackloss, weights = cw)
  bw <- coef(fw)
  Xw <- model.matrix(fw)[, bw != 0, drop = FALSE]
  expect_equal(unname(summary(fw, refit = TRUE)$refit),
               unname(coef(summary(lm(stackloss$stack.loss ~ Xw - 1,
                                      weights = cw * weights(fw)^2)))))
  expect_error(summary(tirko(stack.loss ~ ., data = stackloss, keep_data = FALSE), refit = TRUE),
               "needs the data")
  expect_error(summary(fit, refit = NA), "refit must be TRUE or FALSE")
})

test_that("outliers() and the summary give rows of the data under subset, na.action and case weights", {
  aq <- airquality[1:60, c("Ozone", "Wind", "Temp")]
  aq$Ozone[c(5, 10)] <- NA
  aq$Ozone[c(20, 40)] <- aq$Ozone[c(20, 40)] + 150
  w <- rep(1, 60)
  w[30] <- 0
  cases <- list(
    list(args = list(subset = 11:60)),
    list(args = list(subset = quote(Temp > 60))),
    list(args = list(na.action = na.exclude)),
    list(args = list(subset = 3:60, na.action = na.exclude)),
    list(args = list(weights = w, subset = 2:60))
  )
  for (cs in cases) {
    fit <- do.call(tirko, c(list(Ozone ~ Wind + Temp, data = aq), cs$args))
    rows <- outliers(fit)
    label <- deparse(cs$args)
    # the rows are rows of aq, and named by its row names
    expect_identical(names(rows), rownames(aq)[rows], label = label)
    expect_true(all(c(20L, 40L) %in% rows), label = label)
    s <- summary(fit)
    expect_identical(s$outliers$row, unname(rows), label = label)
  }
})

test_that("lm's reporting generics work on a fit, or say why not and what to use", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  r <- residuals(fit)
  w <- weights(fit)
  expect_identical(residuals(fit, type = "working"), r)
  expect_identical(residuals(fit, type = "deviance"), r * w)
  # weighted.residuals() leaves out the rows of weight 0
  expect_identical(weighted.residuals(fit), (r * w)[w != 0])
  expect_error(residuals(fit, type = "partial"), "type must be one of")
  # with case weights the deviance residuals' squares sum to the deviance
  cw <- rep(c(1, 2, 0.5), 7)
  fw <- tirko(stack.loss ~ ., data = stackloss, weights = cw)
  expect_equal(sum(residuals(fw, type = "deviance")^2), deviance(fw))
  refused <- list(
    list(quote(logLik(fit)), "has no likelihood"),
    list(quote(AIC(fit)), "has no likelihood"),
    list(quote(BIC(fit)), "fit\\$path\\$criterion"),
    list(quote(vcov(fit)), "vcov\\(\\) is not available.*confint\\(fit\\)"),
    list(quote(plot(fit, which = 2)), "which = 1 .* which = 5")
  )
  for (cs in refused) expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))
  pdf(NULL)
  on.exit(dev.off())
  expect_no_warning(plot(fit, which = 1))
  expect_no_warning(plot(fit, which = 5))
})

test_that("predict() and coef() take glmnet's forms: a vector for one row, several levels", {
  x <- as.matrix(stackloss[, 1:3])
  fits <- list(matrix = tirko(x, stackloss$stack.loss),
               formula = tirko(stack.loss ~ ., data = stackloss))
  for (nm in names(fits)) {
    fit <- fits[[nm]]
    # a vector is one row, by name where it has names, else by position
    expect_identical(predict(fit, x[3, ]), unname(predict(fit, x[3, , drop = FALSE])),
                     label = nm)
    expect_identical(predict(fit, rev(x[3, ])), predict(fit, x[3, ]), label = nm)
    expect_identical(predict(fit, unname(x[3, ])), predict(fit, x[3, ]), label = nm)
    expect_error(predict(fit, x[3, 1:2]), "vector of 2 values: as one row .* 3 variables",
                 label = nm)
    # several levels: one column (or list element) per level, named as glmnet does
    l <- fit$lambda[c(4, 12)]
    heads <- paste0("s=", c(format(l[1], digits = 7), format(l[2], digits = 7)))
    b <- coef(fit, s = l)
    expect_identical(dimnames(b), list(names(coef(fit)), heads), label = nm)
    expect_identical(b[, 2], coef(fit, lambda = l[2]), label = nm)
    p <- predict(fit, x[1:5, ], s = l)
    expect_identical(dim(p), c(5L, 2L), label = nm)
    expect_identical(unname(p[, 1]), unname(predict(fit, x[1:5, ], s = l[1])), label = nm)
    expect_identical(unname(predict(fit, s = l)[, 2]), unname(fitted(fit, lambda = l[2])),
                     label = nm)
    expect_identical(predict(fit, s = l, type = "nonzero")[[heads[1]]],
                     predict(fit, s = l[1], type = "nonzero"), label = nm)
    expect_error(coef(fit, s = c(l[1], 1e3)), "s = 1000 is not a level", label = nm)
  }
})

test_that("errors that list columns name at most ten, with the count", {
  set.seed(1)
  x <- matrix(rnorm(40 * 400), 40, 400, dimnames = list(NULL, sprintf("g%03d", 1:400)))
  y <- x[, 1] + rnorm(40)
  fit <- quiet_edge(tirko(x, y, nlambda = 3, nlambda_weight = 2))
  cases <- list(
    list(quote(predict(fit, x[, -(1:30)])),
         "lacks the column(s) g001, g002, g003, g004, g005, g006, g007, g008, g009, g010, ... (30 in all) of the fit"),
    list(quote(predict(fit, cbind(x[, -(1:30)], matrix(0, 40, 30, dimnames = list(NULL, paste0("h", 1:30)))))),
         "newx lacks the column(s) g001, g002, g003, g004, g005, g006, g007, g008, g009, g010, ... (30 in all) of the fit"),
    list(quote(tirko(x, y, exclude = paste0("z", 1:12))),
         "not in the model: z1, z2, z3, z4, z5, z6, z7, z8, z9, z10, ... (12 in all)")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]]))
})

test_that("every place that names a row names the row of the data", {
  aq <- airquality[1:60, c("Ozone", "Wind", "Temp")]
  rownames(aq) <- paste0("d", 1:60)
  aq$Ozone[c(5, 10)] <- NA
  aq$Ozone[c(20, 40)] <- aq$Ozone[c(20, 40)] + 150
  w <- rep(1, 60)
  w[30] <- 0
  cases <- list(
    list(subset = 11:60),
    list(subset = quote(Temp > 60)),
    list(na.action = na.exclude),
    list(subset = 3:60, na.action = na.exclude),
    list(weights = w, subset = 2:60),
    list(weights = w, na.action = na.exclude)
  )
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (args in cases) {
    label <- deparse(args)
    fit <- do.call(tirko, c(list(Ozone ~ Wind + Temp, data = aq), args))
    rows <- outliers(fit)
    expect_true(all(c(20L, 40L) %in% rows), label = label)
    expect_identical(names(rows), rownames(aq)[rows], label = label)
    # the summary's table
    s <- summary(fit)$outliers
    expect_identical(rownames(aq)[s$row], s$name, label = label)
    # the weights plot: each point at its row of the data, labelled by its name
    drawn <- tirko:::plot_weights(fit, list())
    expect_identical(drawn$label, rownames(aq)[drawn$at], label = label)
    expect_true(all(drawn$at[drawn$labelled] %in% rows), label = label)
    # augment() of the whole data: each observation's weight on its own row
    a <- augment(fit, data = aq)
    expect_identical(nrow(a), 60L, label = label)
    flagged <- which(a$.outlier)
    expect_identical(flagged, unname(rows), label = label)
    expect_identical(a$.weight[flagged], unname(weights(fit)[names(rows)]), label = label)
    # a value the fit refuses, named by its row of the data
    for (col in c("Temp", "Ozone")) {
      bad <- aq
      bad[47, col] <- Inf
      expect_error(do.call(tirko, c(list(Ozone ~ Wind + Temp, data = bad), args)),
                   'Inf in row 47 of the data ("d47")', fixed = TRUE, label = label)
    }
    if (!is.null(args$weights)) {
      neg <- replace(w, 50, -1)
      expect_error(do.call(tirko, c(list(Ozone ~ Wind + Temp, data = aq),
                                    utils::modifyList(args, list(weights = neg)))),
                   'weight -1 in row 50 of the data ("d50")', fixed = TRUE, label = label)
    }
  }
})

test_that("print() and summary() say where the selected point lies, and a fit cut short by its grid warns", {
  fit <- tirko(stack.loss ~ ., data = stackloss)
  expect_match(capture.output(print(fit)), "The selected point lies inside the grid.",
               fixed = TRUE, all = FALSE)
  expect_match(capture.output(print(summary(fit))), "The selected point lies inside the grid.",
               fixed = TRUE, all = FALSE)
  set.seed(1)
  n <- 60
  x <- matrix(rnorm(n * 8), n, 8)
  y <- drop(x %*% c(3, 2, 1, 1, 0.5, 0.5, 0, 0)) + rnorm(n)
  y[1:5] <- y[1:5] + 10
  # a grid that stops at a fifth of its top: the BIC falls steeply onto its end
  expect_warning(short <- tirko(x, y, lambda_min_ratio = 0.2),
                 "chose the smallest lambda of the grid, where it still falls",
                 class = "tirko_edge_warning")
  out <- capture.output(print(short))
  expect_match(paste(out, collapse = " "),
               "on the edge of the grid \\(smallest lambda.*\\), where the BIC still falls")
  # the default grid holds the minimum inside
  expect_no_warning(tirko(x, y))
  # real data where the default grid is too short: the alcohol data's BIC
  # still falls at the smallest lambda, and a longer grid finds a smaller one
  expect_warning(alc <- tirko(logSolubility ~ ., data = robustbase::alcohol),
                 "smallest lambda", class = "tirko_edge_warning")
  # (a longer grid, converged at every point, that still ends falling)
  expect_warning(longer <- tirko(logSolubility ~ ., data = robustbase::alcohol,
                                 lambda_min_ratio = 3e-4, max_iter = 20000),
                 "smallest lambda", class = "tirko_edge_warning")
  expect_true(all(longer$path$sweeps < 20000))
  expect_lt(longer$path$criterion[longer$selected], alc$path$criterion[alc$selected] - 50)
  # a grid cut just above the selected level: on the edge, but with the
  # same variables and outliers as the level before, and the BIC nearly flat
  sel <- fit$path[fit$selected, ]
  expect_no_warning(flat <- tirko(stack.loss ~ ., data = stackloss,
                                  lambda = fit$lambda[fit$lambda >= 1.5 * sel$lambda]))
  expect_match(paste(capture.output(print(summary(flat))), collapse = " "),
               "on the edge of the grid (smallest lambda), where the BIC changes little", fixed = TRUE)
  # cross-validation warns once, for the full fit, not for each fold
  got <- character(0)
  cv <- withCallingHandlers(cv.tirko(x, y, lambda_min_ratio = 0.2, nfolds = 3, seed = 1),
                            warning = function(w) {
                              got <<- c(got, conditionMessage(w))
                              invokeRestart("muffleWarning")
                            })
  expect_length(got, 1L)
  expect_match(got, "^the BIC chose the smallest lambda")
  # the summary of cross-validation's point at the edge does not judge it by the BIC
  out <- paste(capture.output(print(summary(cv, s = "min"))), collapse = " ")
  expect_match(out, "on the edge of the grid (smallest lambda): plot(cv) shows", fixed = TRUE)
  expect_no_match(out, "where the BIC", fixed = TRUE)
})
