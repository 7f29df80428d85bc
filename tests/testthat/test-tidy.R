# Tidiers (tidy, glance, augment) and the diagnostic plots.

tidy_data <- function(n = 60, p = 4, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(1 + x[, 1:2] %*% c(2, -1)) + rnorm(n, sd = 0.5)
  y[1:5] <- y[1:5] + 10
  list(x = x, y = y)
}

# name and class of every column of a data frame
col_types <- function(d) {
  data.frame(name = names(d), class = vapply(d, function(v) class(v)[1L], ""),
             row.names = NULL, stringsAsFactors = FALSE)
}

types <- function(...) {
  v <- c(...)
  data.frame(name = names(v), class = unname(v), stringsAsFactors = FALSE)
}

augment_cols <- c(.fitted = "numeric", .resid = "numeric", .std.resid = "numeric",
                  .weight = "numeric", .outlier = "logical")

test_that("the tidiers return data frames with the documented columns", {
  d <- tidy_data()
  mfit <- tirko(d$x, d$y)
  lean <- tirko(d$x, d$y, keep_data = FALSE)
  sfit <- tirko(stack.loss ~ ., data = stackloss)
  df <- data.frame(y = d$y, g = factor(rep(c("a", "b", "c"), 20)), z = d$x[, 1])
  ffit <- tirko(y ~ g + z, data = df)
  x_cols <- setNames(rep("numeric", 4), paste0("x", 1:4))
  stack_cols <- c(stack.loss = "numeric", Air.Flow = "numeric",
                  Water.Temp = "numeric", Acid.Conc. = "numeric")
  cases <- list(
    list("tidy", tidy(mfit), 5L,
         types(term = "character", estimate = "numeric", selected = "logical")),
    list("tidy, path", tidy(mfit, path = TRUE), 5L * nrow(mfit$path),
         types(term = "character", estimate = "numeric", selected = "logical",
               lambda = "numeric", lambda_weight = "numeric")),
    list("glance", glance(mfit), 1L,
         types(lambda = "numeric", lambda_weight = "numeric", BIC = "numeric",
               df = "integer", n_outliers = "integer", nobs = "integer",
               sigma = "numeric", deviance = "numeric", df.residual = "integer",
               converged = "logical", penalty = "character",
               weight_penalty = "character", alpha = "numeric")),
    list("augment, matrix fit", augment(mfit), 60L, types(x_cols, y = "numeric", augment_cols)),
    list("augment, data not kept", augment(lean), 60L, types(augment_cols)),
    list("augment, formula fit", augment(sfit), 21L, types(stack_cols, augment_cols)),
    list("augment, factor in the model frame", augment(ffit), 60L,
         types(y = "numeric", g = "factor", z = "numeric", augment_cols)),
    list("augment, data", augment(sfit, data = stackloss[, 1:2]), 21L,
         types(stack_cols[2:3], augment_cols)),
    list("augment, data to a lean fit", augment(lean, data = d$x[, 1:2]), 60L,
         types(x_cols[1:2], augment_cols)),
    list("augment, newdata frame", augment(sfit, newdata = stackloss[1:4, -4]), 4L,
         types(stack_cols[2:4], .fitted = "numeric")),
    list("augment, newdata matrix", augment(mfit, newdata = d$x[1:7, ]), 7L,
         types(x_cols, .fitted = "numeric"))
  )
  for (case in cases) {
    out <- case[[2]]
    # tibbles where the tibble package is installed, as broom's
    expect_identical(class(out),
                     if (requireNamespace("tibble", quietly = TRUE))
                       c("tbl_df", "tbl", "data.frame") else "data.frame",
                     label = case[[1]])
    expect_identical(nrow(out), case[[3]], label = case[[1]])
    expect_identical(col_types(out), case[[4]], label = case[[1]])
  }
  # the generics are the ones broom extends, usable without loading broom
  expect_identical(tirko::tidy, generics::tidy)
  expect_identical(tirko::glance, generics::glance)
  expect_identical(tirko::augment, generics::augment)
})

test_that("the tidiers agree with coef, weights, outliers, residuals and predict", {
  d <- tidy_data()
  fit <- tirko(d$x, d$y, keep = c("path", "grid"))
  other <- list(lambda = fit$lambda[3], lambda_weight = fit$lambda_weight[2])
  for (at in list(list(), other)) {
    g <- do.call(tirko:::grid_index, c(list(fit), at))
    b <- do.call(coef, c(list(fit), at))
    td <- do.call(tidy, c(list(fit), at))
    expect_identical(td$term, names(b))
    expect_identical(td$estimate, unname(b))
    expect_identical(td$selected, unname(b != 0))

    gl <- do.call(glance, c(list(fit), at))
    expect_identical(gl$lambda, fit$path$lambda[g])
    expect_identical(gl$lambda_weight, fit$path$lambda_weight[g])
    expect_identical(gl$BIC, fit$path$criterion[g])
    expect_identical(gl$deviance, do.call(deviance, c(list(fit), at)))
    expect_identical(gl$df.residual, as.integer(do.call(df.residual, c(list(fit), at))))
    expect_equal(gl$df, sum(b[-1] != 0))
    expect_equal(gl$n_outliers, length(do.call(outliers, c(list(fit), at))))
    expect_identical(gl$nobs, nobs(fit))
    expect_identical(gl$sigma, fit$init$scale)

    au <- do.call(augment, c(list(fit), at))
    expect_identical(au$.weight, unname(do.call(weights, c(list(fit), at))))
    expect_identical(which(au$.outlier), unname(do.call(outliers, c(list(fit), at))))
    expect_identical(au$.fitted, unname(do.call(fitted, c(list(fit), at))))
    expect_identical(au$.resid, unname(do.call(residuals, c(list(fit), at))))
    expect_equal(au$.fitted + au$.resid, d$y)
    expect_identical(au$.std.resid, au$.resid / fit$init$scale)
    expect_identical(as.matrix(au[, 1:4]), d$x)
    nd <- do.call(augment, c(list(fit, newdata = d$x[5:9, ]), at))
    expect_identical(nd$.fitted, unname(do.call(predict, c(list(fit, d$x[5:9, ]), at))))
  }
  # the selected point is the default
  expect_false(identical(tidy(fit, lambda = other$lambda)$estimate, tidy(fit)$estimate))

  # the path: every grid point, in the order of fit$path, coefficients in order
  tp <- tidy(fit, path = TRUE)
  G <- nrow(fit$path)
  expect_identical(matrix(tp$estimate, G, byrow = TRUE), unname(fit$beta))
  expect_identical(tp$lambda[seq(1, 5 * G, by = 5)], fit$path$lambda)
  expect_identical(tp$lambda_weight[seq(1, 5 * G, by = 5)], fit$path$lambda_weight)
  expect_identical(tp$term[1:10], rep(colnames(fit$beta), 2))
  rows <- tp$lambda == other$lambda & tp$lambda_weight == other$lambda_weight
  expect_identical(tp$estimate[rows], unname(do.call(coef, c(list(fit), other))))
  expect_identical(tp$selected, tp$estimate != 0)
})

test_that("augment keeps the rows of data and pads the rows na.action left out", {
  df <- stackloss
  df$Air.Flow[c(6, 10)] <- NA
  for (na in list(na.exclude, na.omit)) {
    fit <- tirko(stack.loss ~ ., data = df, na.action = na)
    au <- augment(fit)  # the model frame: the 19 rows fitted
    expect_identical(au$.rownames, setdiff(rownames(df), c("6", "10")))
    expect_identical(au$.weight, unname(fit$selected_weights))
    full <- augment(fit, data = df)  # all 21 rows given to the fit
    expect_identical(rownames(full), rownames(df))
    expect_true(all(is.na(full[c(6, 10), c(".fitted", ".resid", ".weight", ".outlier")])))
    expect_identical(full$.resid[-c(6, 10)], unname(fit$residuals))
    expect_identical(full$.outlier[-c(6, 10)], au$.outlier)
    expect_error(augment(fit, data = df[1:20, ]),
                 "data has 20 rows, but the fit has 19 observations \\(21 rows before")
  }
  # row names of the observations, unless they repeat
  d <- tidy_data(n = 30, p = 2)
  lean <- tirko(d$x, d$y, keep_data = FALSE)
  # (row names 1, ..., n are no names: no .rownames column)
  expect_false(".rownames" %in% names(augment(lean)))
  x <- d$x
  rownames(x) <- paste0("r", 1:30)
  expect_identical(augment(tirko(x, d$y))$.rownames, rownames(x))
  expect_identical(augment(tirko(x, d$y, keep_data = FALSE))$.rownames, rownames(x))
  rownames(x) <- rep(c("a", "b"), 15)
  expect_identical(nrow(augment(tirko(x, d$y))), 30L)
  expect_identical(nrow(augment(tirko(x, d$y, keep_data = FALSE))), 30L)
})

test_that("the tidiers refuse unknown and conflicting arguments", {
  d <- tidy_data(n = 40, p = 3)
  fit <- tirko(d$x, d$y)
  lean <- tirko(d$x, d$y, keep_data = FALSE)
  cases <- list(
    list(quote(tidy(fit, lamda = 0.1)), "unknown argument\\(s\\): lamda"),
    list(quote(tidy(fit, 0.1, 0.2, FALSE, 3)), "unknown argument\\(s\\): \\(unnamed\\)"),
    list(quote(tidy(fit, path = NA)), "path must be TRUE or FALSE"),
    list(quote(tidy(fit, path = TRUE, lambda = 0.1)), "path = TRUE gives every grid point"),
    list(quote(tidy(fit, lambda = -1)), "lambda must be one positive level"),
    list(quote(glance(fit, conf.int = TRUE)), "unknown argument\\(s\\): conf.int"),
    list(quote(augment(fit, new_data = d$x)), "unknown argument\\(s\\): new_data"),
    list(quote(augment(fit, se_fit = TRUE, type.predict = "x")),
         "unknown argument\\(s\\): se_fit, type.predict"),
    list(quote(augment(fit, data = 1:40)), "data must be a data frame or a matrix"),
    list(quote(augment(fit, data = d$x[1:39, ])), "data has 39 rows, but the fit has 40"),
    list(quote(augment(fit, newdata = d$x[, 1:2])), "^newdata must have 3 columns"),
    list(quote(augment(lean, lambda = max(lean$lambda))), "refit with keep_data = TRUE")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
})

test_that("robust distances: leverage points stand out, and the cases without them", {
  set.seed(5)
  x <- matrix(rnorm(100 * 3), 100, 3)
  x[1:8, ] <- x[1:8, ] + 6
  rd <- tirko:::robust_distances(x)
  cut <- sqrt(qchisq(0.975, 3))
  expect_true(all(rd$distance[1:8] > 2 * cut))
  expect_lte(mean(rd$distance[-(1:8)] > cut), 0.1)
  # the MCD's random subsamples are seeded and leave the caller's stream alone
  set.seed(9)
  before <- .Random.seed
  expect_identical(tirko:::robust_distances(x), rd)
  expect_identical(.Random.seed, before)
  cases <- list(
    list(x[, 0, drop = FALSE], "no predictors"),
    list(x[1:6, ], "n = 6 is not above 2p = 6"),
    list(cbind(x, x[, 1] + x[, 2]), "singular"),
    list(cbind(x, rep(c(0, 0, 0, 1), 25)), "singular")  # a dummy of a small group
  )
  for (case in cases) {
    out <- tirko:::robust_distances(case[[1]])
    expect_null(out$distance)
    expect_match(out$reason, case[[2]])
  }
})

test_that("every plot type draws, and the diagnostic says what it lacks", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  sfit <- tirko(stack.loss ~ ., data = stackloss)
  for (type in c("coef", "weights", "criterion", "diagnostic", "residuals")) {
    expect_invisible(plot(sfit, type))
  }
  expect_silent(plot(sfit, "diagnostic"))
  # titles and limits of the diagnostic can be replaced
  expect_silent(plot(sfit, "diagnostic", main = "stackloss", ylim = c(-8, 8), las = 1))
  expect_silent(plot(sfit, "residuals", xlab = "fitted stack loss"))
  d <- tidy_data(n = 20, p = 12)
  expect_message(plot(tirko(d$x, d$y), "diagnostic"),
                 "n = 20 is not above 2p = 24\\): plotting the residuals against the fitted values")
  expect_message(plot(tirko(stack.loss ~ 1, data = stackloss), "diagnostic"),
                 "no predictors\\): plotting the residuals by observation")
  expect_silent(plot(tirko(stack.loss ~ 1, data = stackloss), "residuals"))
  lean <- tirko(stack.loss ~ ., data = stackloss, keep_data = FALSE)
  expect_error(plot(lean, "diagnostic"), "only with keep_data = TRUE")
  expect_invisible(plot(lean, "residuals"))
  expect_true(file.exists(f))
})

test_that("labels are placed only where they do not overlap", {
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  plot(c(0, 10), c(-10, 10), type = "n")
  # twenty points at one place: one label; points far apart: all of them,
  # up to the limit
  expect_identical(tirko:::spaced_labels(rep(5, 20), rep(5, 20), 1:20, 20L), 1L)
  h <- c(1, 5, 9, 1, 5, 9)
  r <- c(8, 8, 8, -8, -8, -8)
  expect_identical(tirko:::spaced_labels(h, r, 1:6, 20L), 1:6)
  expect_identical(tirko:::spaced_labels(h, r, 1:6, 4L), 1:4)
  # a label above a point may not cover the point just above it
  expect_identical(tirko:::spaced_labels(c(5, 5), c(0, 0.5), 1:2, 20L), 2L)
})

# broom's conformance checks (the modeltests package).  Columns with a name
# in broom's glossary use it; the few without an equivalent there are kept,
# and are set aside for the checks' strict column test: the checks then
# see exactly the rest, and the kept ones are exactly these.
own_columns <- list(
  tidy = c("selected", "lambda_weight", "n_outliers"),
  glance = c("lambda_weight", "n_outliers", "penalty", "weight_penalty",
             "lambda_weight.min", "lambda_weight.1se"),
  augment = ".outlier"
)

without_own <- function(d, method) d[setdiff(names(d), own_columns[[method]])]

test_that("the tidiers pass broom's conformance checks (modeltests)", {
  skip_if_not_installed("modeltests")
  skip_if_not_installed("tibble")
  # the checks find their glossary on the search path only
  if (!"package:modeltests" %in% search()) {
    suppressPackageStartupMessages(attachNamespace("modeltests"))
    on.exit(detach("package:modeltests"), add = TRUE)
  }
  glossary <- modeltests::column_glossary
  d <- tidy_data(n = 40, p = 3)
  mfit <- tirko(d$x, d$y)
  sfit <- tirko(stack.loss ~ ., data = stackloss)
  afit <- tirko(Ozone ~ ., data = airquality)
  cv <- suppressWarnings(cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
                                  nlambda = 6, nlambda_weight = 3))
  outputs <- list(
    list("tidy", tidy(mfit)), list("tidy", tidy(sfit, path = TRUE)), list("tidy", tidy(cv)),
    list("glance", glance(mfit)), list("glance", glance(cv)),
    list("augment", augment(afit)[-(2:7)]), list("augment", augment(mfit, newdata = d$x[1:5, ])[-(1:3)])
  )
  # the columns of the tidiers (augment's: beside those of the data)
  for (o in outputs) {
    extra <- setdiff(names(o[[2]]), glossary$column[glossary$method == o[[1]]])
    expect_true(all(extra %in% own_columns[[o[[1]]]]),
                label = paste(o[[1]], "columns outside the glossary:", paste(extra, collapse = ", ")))
  }
  modeltests::check_tidy_output(without_own(tidy(mfit), "tidy"))
  modeltests::check_tidy_output(without_own(tidy(sfit, path = TRUE), "tidy"))
  modeltests::check_tidy_output(without_own(tidy(cv), "tidy"))
  modeltests::check_glance_outputs(without_own(glance(mfit), "glance"),
                                   without_own(glance(sfit), "glance"),
                                   without_own(glance(afit, lambda = afit$lambda[2]), "glance"))
  modeltests::check_glance_outputs(without_own(glance(cv), "glance"))
  aug <- function(x, data = NULL, newdata = NULL, ...) {
    without_own(augment(x, data = data, newdata = newdata, ...), "augment")
  }
  # the data: every row the fit was given (airquality: with the rows that
  # na.omit left out), for the matrix fit x and the response y
  mdata <- data.frame(d$x, y = d$y)
  cases <- list(list(afit, airquality), list(sfit, stackloss), list(mfit, mdata),
                list(cv, stackloss))
  for (cs in cases) {
    modeltests::check_augment_function(aug, cs[[1]], data = cs[[2]], newdata = cs[[2]])
  }
})

test_that("tidiers of a cross-validated fit", {
  cv <- suppressWarnings(cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
                                  nlambda = 6, nlambda_weight = 3))
  td <- tidy(cv)
  expect_identical(nrow(td), nrow(cv$path))
  expect_identical(td$estimate, cv$cvm)
  expect_identical(td$std.error, cv$cvsd)
  expect_equal(td$conf.high - td$estimate, cv$cvsd)
  expect_equal(td$estimate - td$conf.low, cv$cvsd)
  expect_identical(td$nzero, as.integer(cv$nzero))
  expect_identical(td$lambda, cv$path$lambda)
  gl <- glance(cv)
  expect_identical(gl$lambda.min, cv$lambda.min)
  expect_identical(gl$lambda.1se, cv$lambda.1se)
  expect_identical(gl$nobs, 21L)
  for (s in c("min", "1se", "lambda.1se")) {
    au <- augment(cv, s = s)
    expect_identical(au$.fitted, unname(fitted(cv, s = s)), label = s)
    expect_identical(au$.weight, unname(weights(cv, s = s)), label = s)
    expect_identical(which(au$.outlier), unname(outliers(cv, s = s)), label = s)
    nd <- augment(cv, newdata = stackloss[1:3, ], s = s)
    expect_identical(nd$.fitted, unname(predict(cv, stackloss[1:3, ], s = s)), label = s)
  }
  expect_error(tidy(cv, s = "min"), "unknown argument")
  expect_error(augment(cv, s = "max"), "s must be one of")
})

test_that("augment of a matrix fit has the response; newdata takes precedence over data", {
  d <- tidy_data(n = 30, p = 2)
  fit <- tirko(d$x, d$y)
  au <- augment(fit)
  expect_identical(au$y, d$y)
  expect_equal(au$y, au$.fitted + au$.resid)
  # a predictor named y leaves the response its own column
  x <- d$x
  colnames(x) <- c("y", "x2")
  au2 <- augment(tirko(x, d$y))
  expect_identical(au2$y, unname(x[, "y"]))
  expect_identical(au2$.y, d$y)
  # as in broom: newdata wins over data
  expect_identical(augment(fit, data = d$x, newdata = d$x[1:4, ]),
                   augment(fit, newdata = d$x[1:4, ]))
})

test_that("without the tibble package the tidiers give plain data frames", {
  fit <- tirko(Ozone ~ ., data = airquality)
  cv <- suppressWarnings(cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
                                  nlambda = 6, nlambda_weight = 3))
  # as if tibble were not installed (testthat's mocking needs a newer testthat)
  real <- tirko:::has_tibble
  utils::assignInNamespace("has_tibble", function() FALSE, "tirko")
  on.exit(utils::assignInNamespace("has_tibble", real, "tirko"), add = TRUE)
  outs <- list(tidy(fit), tidy(fit, path = TRUE), glance(fit), augment(fit),
               augment(fit, newdata = airquality[1:3, ]), tidy(cv), glance(cv), augment(cv))
  for (o in outs) expect_identical(class(o), "data.frame")
  au <- augment(fit)
  # the row names go into .rownames all the same
  expect_identical(au$.rownames, rownames(model.frame(fit)))
})
