# The selection, and what a fit keeps of its grid.

sim_data <- function(n = 80, p = 8, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(1 + x[, 1:3] %*% c(3, -2, 1.5)) + rnorm(n, sd = 0.5)
  y[1:6] <- y[1:6] + 12
  list(x = x, y = y)
}

test_that("without the weight grid the fit is the full-grid fit, less that grid", {
  cases <- list(
    list(n = 60, p = 6, seed = 1, wp = "log", intercept = TRUE),
    list(n = 80, p = 12, seed = 2, wp = "L1", intercept = FALSE),
    list(n = 25, p = 40, seed = 3, wp = "log", intercept = TRUE)
  )
  for (cs in cases) {
    d <- sim_data(n = cs$n, p = cs$p, seed = cs$seed)
    rownames(d$x) <- sprintf("r%d", seq_len(cs$n))
    lab <- sprintf("n %d, p %d", cs$n, cs$p)
    a <- tirko(d$x, d$y, weight_penalty = cs$wp, intercept = cs$intercept)
    b <- tirko(d$x, d$y, weight_penalty = cs$wp, intercept = cs$intercept,
               keep = c("path", "grid"))
    expect_null(a$weights, label = lab)
    expect_identical(dim(b$weights), c(nrow(b$path), as.integer(cs$n)), label = lab)
    for (f in c("beta", "path", "selected", "residuals", "init")) {
      expect_same_bits(a[[f]], b[[f]], label = paste(lab, f))
    }
    expect_identical(a$selected_weights, b$weights[b$selected, ], label = lab)
    expect_identical(weights(a), weights(b), label = lab)
    expect_identical(outliers(a), outliers(b), label = lab)
    expect_identical(summary(a)$outliers, summary(b)$outliers, label = lab)
    expect_identical(augment(a), augment(b), label = lab)
  }
})

test_that("the weights of other points need the weight grid, and say so", {
  d <- sim_data(n = 50, p = 5)
  fit <- tirko(d$x, d$y, nlambda = 4, nlambda_weight = 3)
  other <- if (fit$selected == 1L) 2L else 1L
  at <- list(lambda = fit$path$lambda[other], lambda_weight = fit$path$lambda_weight[other])
  msg <- 'refit with keep = c("path", "grid")'
  expect_error(do.call(weights, c(list(fit), at)), msg, fixed = TRUE)
  expect_error(do.call(outliers, c(list(fit), at)), msg, fixed = TRUE)
  expect_error(do.call(augment, c(list(fit), at)), msg, fixed = TRUE)
  # coefficients, predictions and residuals of other points need no weights
  expect_identical(do.call(coef, c(list(fit), at)), fit$beta[other, ])
  expect_silent(do.call(residuals, c(list(fit), at)))
  expect_silent(plot(fit, type = "weights"))
  expect_identical(tirko(d$x, d$y, keep = "grid")$keep, c("path", "grid"))
  for (bad in list("all", NA_character_, character(0), 1)) {
    expect_error(tirko(d$x, d$y, keep = bad), 'keep must be "path" or c("path", "grid")',
                 fixed = TRUE)
  }
})

test_that("the candidates kept during the walk hold the point select_point picks", {
  # ties, non-finite criteria and no admissible point, offered out of order
  n <- 10
  paths <- list(
    data.frame(weighted_loss = c(2, 1, 1, 3), df = c(1, 1, 1, 1), n_outliers = c(0, 0, 0, 0)),
    data.frame(weighted_loss = c(NaN, 1, Inf, 1), df = c(1, 2, 1, 1), n_outliers = c(0, 6, 0, 6)),
    data.frame(weighted_loss = c(NaN, Inf, NA, NaN), df = 1, n_outliers = 0),
    data.frame(weighted_loss = c(5, 4, 3), df = c(2, 2, 2), n_outliers = c(1, 8, 3))
  )
  for (i in seq_along(paths)) {
    path <- paths[[i]]
    G <- nrow(path)
    cand <- tirko:::selection_candidates(n, 1.5, G)
    for (g in rev(seq_len(G))) {
      w <- c(rep(0.5, path$n_outliers[g]), rep(1, n - path$n_outliers[g]))
      names(w) <- rep(g, n)
      cand$offer(g, w, path$df[g], path$weighted_loss[g])
    }
    expect_identical(cand$n_outliers(), as.numeric(path$n_outliers))
    path$criterion <- tirko:::criterion(path, n, 1.5)
    g <- tirko:::select_point(path, n)
    expect_identical(names(cand$weights(g))[1], as.character(g), label = sprintf("path %d", i))
  }
})
