# Case weights: weight 0 drops a row exactly, whole weights count copies,
# held-out weights at 1 and no penalty give weighted least squares, and the
# solver still matches the plain reference bit for bit on the rows it sees.

weights_data <- function(n = 40, p = 3, seed = 4) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(1 + x %*% c(2, -1, rep(0, p - 2))) + rnorm(n, sd = 0.5)
  y[1:3] <- y[1:3] + 8
  list(x = x, y = y, w = runif(n, 0.3, 3))
}

test_that("a case weight of 0 is the same fit as dropping the row", {
  d <- weights_data()
  w <- rep(1, 40)
  zero <- c(2, 17, 30)
  w[zero] <- 0
  varying <- w
  varying[-zero] <- d$w[-zero]
  # weights of the full data, those of the data without the rows, other arguments
  cases <- list(
    list("0 and 1", w, NULL, list()),
    list("0 and 1, ridge and L1 weights", w, NULL,
         list(penalty = "RIDGE", weight_penalty = "L1")),
    list("0 and others", varying, varying[-zero], list())
  )
  for (cs in cases) {
    fw <- suppressWarnings(do.call(tirko, c(list(d$x, d$y, weights = cs[[2]]), cs[[4]])))
    fd <- suppressWarnings(do.call(tirko, c(list(d$x[-zero, ], d$y[-zero], weights = cs[[3]]),
                                            cs[[4]])))
    expect_identical(fw$beta, fd$beta, label = cs[[1]])
    expect_identical(fw$path, fd$path, label = cs[[1]])
    expect_identical(unname(fw$weights[, -zero]), unname(fd$weights), label = cs[[1]])
    expect_true(all(is.na(fw$weights[, zero])), label = cs[[1]])
    # the rows left out still have residuals and fitted values, as in lm
    expect_identical(unname(residuals(fw)[-zero]), unname(residuals(fd)), label = cs[[1]])
    expect_equal(unname(fitted(fw)[zero]), unname(predict(fd, d$x[zero, ])), label = cs[[1]])
    expect_identical(nobs(fw), 37L, label = cs[[1]])
  }
  ww <- varying
  expect_identical(weights(fw, type = "prior"), ww)
  expect_false(any(zero %in% outliers(fw)))
})

test_that("weights held at 1 and no penalty: the fit is lm(weights =)'s", {
  d <- weights_data()
  df <- data.frame(d$x, y = d$y, cw = d$w)
  lmw <- lm(y ~ ., data = df[, 1:4], weights = df$cw)
  cases <- list(
    list("matrix", tirko(d$x, d$y, weights = d$w, weight_init = rep(1, 40),
                         penalty_factor = c(0, 0, 0), tol = 1e-14)),
    list("formula", tirko(y ~ x1 + x2 + x3, data = df, weights = cw, weight_init = rep(1, 40),
                          penalty_factor = c(0, 0, 0), tol = 1e-14))
  )
  for (cs in cases) {
    fit <- cs[[2]]
    expect_equal(coef(fit), coef(lmw), tolerance = 1e-7, label = cs[[1]])
    expect_true(all(weights(fit) == 1), label = cs[[1]])
    # the loss of the criterion is the weighted residual sum of squares
    expect_equal(deviance(fit), sum(d$w / mean(d$w) * residuals(lmw)^2), tolerance = 1e-7,
                 label = cs[[1]])
  }
  # scaling every weight by a constant changes nothing; equal weights are no weights
  f1 <- tirko(d$x, d$y, weights = d$w)
  expect_identical(coef(tirko(d$x, d$y, weights = 4 * d$w)), coef(f1))
  expect_identical(coef(tirko(d$x, d$y, weights = rep(2, 40))), coef(tirko(d$x, d$y)))
})

test_that("case weights reach the estimated weights, the selection and update()", {
  d <- weights_data()
  f0 <- tirko(d$x, d$y)
  # the weighted fit's loss and criterion see the case weights (in the loss
  # a whole-number weight counts as copies would; the criterion's n and its
  # price of a down-weighted row count rows)
  w <- rep(1, 40)
  w[5:8] <- 3
  fw <- tirko(d$x, d$y, weights = w)
  expect_false(identical(fw$beta, f0$beta))
  sel <- fw$path[fw$selected, ]
  r <- residuals(fw)
  cw <- w / mean(w)
  expect_equal(sel$weighted_loss, sum(cw * weights(fw)^2 * r^2), tolerance = 1e-10)
  # (the criterion with the scale held at the start's, written out)
  fx <- tirko(d$x, d$y, weights = w, control = tirko_control(own_scale = FALSE,
                                                            select_gamma = 0))
  sx <- fx$path[fx$selected, ]
  expect_equal(sx$criterion, sx$weighted_loss / fx$init$scale^2 +
                 log(40) * (sx$df + sx$n_outliers))
  # the planted outliers are still found
  expect_true(all(1:3 %in% outliers(fw)))
  # the formula interface takes weights from the data; update() keeps them
  df <- data.frame(d$x, y = d$y, cw = w)
  ff <- tirko(y ~ x1 + x2 + x3, data = df, weights = cw)
  expect_identical(coef(ff), coef(fw))
  expect_identical(coef(update(ff, . ~ . - x3)),
                   coef(tirko(y ~ x1 + x2, data = df, weights = cw)))
  expect_identical(unname(weights(ff, type = "prior")), w)
})

test_that("the solver sees the rows times sqrt(c): bit for bit against the reference", {
  d <- weights_data(n = 15, p = 3)
  c <- tirko:::scaled_case_weights(d$w[1:15])
  for (wp in c("log", "L1")) {
    w0 <- c(0.2, 1, 0.5, 0, rep(0.9, 11))
    w0c <- tirko:::fold_case_weights(w0, c, wp)
    # each threshold grows by c (log: its square), exactly as the squared
    # residual the rule compares it with
    lam <- 0.3
    thr <- function(w) if (wp == "L1") (lam / abs(1 - w)) * 15 else (lam / abs(log(w))) * 15
    finite <- is.finite(thr(w0)) & thr(w0) > 0
    expect_equal(thr(w0c)[finite], (c * thr(w0))[finite], tolerance = 1e-12)
    expect_identical(w0c[c == 1], w0[c == 1])
    xs <- cbind(1, d$x[1:15, ]) * sqrt(c)
    ys <- d$y[1:15] * sqrt(c)
    args <- list(xs, ys, "L1", wp, c(0.5, 0.1), c(0.2, 0.02), c(1, 0.5, Inf, 0),
                 w0c, 1e-10, 50, 1, NULL, NULL)
    expect_identical(do.call(native_grid, args), do.call(ref_grid, args), label = wp)
  }
})

test_that("case weights in cross-validation and bad weights", {
  d <- weights_data()
  w <- d$w
  w[c(4, 9)] <- 0
  cv <- suppressWarnings(cv.tirko(d$x, d$y, weights = w, nfolds = 4, seed = 2,
                                  nlambda = 5, nlambda_weight = 3))
  expect_identical(cv$fit$beta, suppressWarnings(tirko(d$x, d$y, weights = w, nlambda = 5,
                                                       nlambda_weight = 3))$beta)
  expect_true(all(is.finite(cv$cvm)))
  # a fold fit is the fit of its training rows with their weights
  fold <- tirko:::cv_fold(list(repeat_ = 1L, fold = 1L, test = which(cv$foldid == 1)),
                          d$x, d$y, list(lambda = cv$lambda, lambda_weight = cv$lambda_weight),
                          cv$fit$path[, c("lambda", "lambda_weight")], RNGkind(),
                          function(...) NULL, cw = w)
  tr <- cv$foldid != 1
  direct <- tirko(d$x[tr, ], d$y[tr], weights = w[tr], lambda = cv$lambda,
                  lambda_weight = cv$lambda_weight)
  expect_equal(fold$resid[, 1], d$y[!tr] - drop(cbind(1, d$x[!tr, ]) %*% direct$beta[1, ]))
  x <- d$x
  cases <- list(
    list(quote(tirko(x, d$y, weights = rep(1, 39))), "one case weight per observation (40), not 39"),
    list(quote(tirko(x, d$y, weights = c(-1, rep(1, 39)))), "finite and non-negative: weight -1 in row 1"),
    list(quote(tirko(x, d$y, weights = c(NA, rep(1, 39)))), "finite and non-negative: a missing value"),
    list(quote(tirko(x, d$y, weights = c(1, rep(0, 39)))), "positive for at least 3 observations, not 1"),
    list(quote(tirko(x, d$y, weights = c(1, 1, rep(0, 38)))), "positive for at least 3 observations, not 2"),
    list(quote(tirko(x, d$y, weights = letters[1:40])), "numeric vector of case weights")
  )
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = cs[[2]])
})

test_that("plots and tables of a fit with rows of case weight 0", {
  d <- weights_data()
  w <- rep(1, 40)
  w[c(2, 17)] <- 0
  fit <- tirko(d$x, d$y, weights = w)
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  on.exit({
    grDevices::dev.off()
    unlink(f)
  })
  for (type in c("coef", "weights", "criterion", "diagnostic", "residuals")) {
    expect_invisible(plot(fit, type))
  }
  au <- augment(fit)
  expect_true(all(is.na(au$.weight[c(2, 17)])))
  expect_identical(glance(fit)$nobs, 38L)
  expect_identical(summary(fit)$nobs, 38L)
  expect_false(any(c(2, 17) %in% summary(fit)$outliers$row))
})
