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
    # the scale held fixed, and each point's own scale (with a price among
    # 7 variables)
    scales <- c(0.7, 1.1, 0.9, 2, 1)[seq_len(G)]
    # and points held to a rows' level: the second of 2 weight levels,
    # at most 3 flagged
    for (rule in list(tirko:::selection_rule(1.5),
                      tirko:::selection_rule(1.5, own_scale = TRUE, p = 7, gamma = 0.25),
                      tirko:::selection_rule(1.5, within = list(level = 2L, flagged = 3)))) {
      cand <- tirko:::selection_candidates(n, rule, G, nw = 2L)
      for (g in rev(seq_len(G))) {
        w <- c(rep(0.5, path$n_outliers[g]), rep(1, n - path$n_outliers[g]))
        names(w) <- rep(g, n)
        cand$offer(g, w, path$df[g], path$weighted_loss[g], scales[g])
      }
      expect_identical(cand$n_outliers(), as.numeric(path$n_outliers))
      path$criterion <- tirko:::rule_criterion(rule, path, n, scales)
      g <- tirko:::select_point(path, n, tirko:::within_rows(rule$within, seq_len(G),
                                                              path$n_outliers, 2L))
      expect_identical(names(cand$weights(g))[1], as.character(g),
                       label = sprintf("path %d, own scale %s", i, rule$own_scale))
    }
  }
})

# The final grid's criterion, written out from ?tirko in the units of the
# data: each point's M-scale s (dof n - df) and the extended-BIC prices, or
# the earlier criterion at the start's scale.
earlier <- tirko_control(start_floor = 0, own_scale = FALSE, select_gamma = 0,
                         select_gamma_rows = 0, threshold_rounds = 1)

select_data <- function(n = 60, p = 30, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(n)
  y[1:5] <- y[1:5] + 12
  list(x = x, y = y)
}

test_that("each grid point is judged at its own M-scale with the extended-BIC prices", {
  d <- select_data()
  n <- nrow(d$x)
  p <- ncol(d$x)
  for (ctrl in list(tirko_control(), tirko_control(select_gamma = 0),
                    tirko_control(select_gamma_rows = 0), tirko_control(select_gamma_rows = 1),
                    tirko_control(rows_as_set = TRUE))) {
    f <- tirko(d$x, d$y, control = ctrl)
    pa <- f$path
    crit <- numeric(nrow(pa))
    for (g in seq_len(nrow(pa))) {
      r <- d$y - drop(cbind(1, d$x) %*% f$beta[g, ])
      s <- tirko:::m_scale(r / f$scale_y, dof = max(1, n - pa$df[g]))
      crit[g] <- n * log(s^2) + pa$weighted_loss[g] / (s * f$scale_y)^2 +
        log(n) * (pa$df[g] + pa$n_outliers[g]) + 2 * ctrl$select_gamma * log(p) * pa$df[g] +
        2 * ctrl$select_gamma_rows *
          if (ctrl$rows_as_set) lchoose(n, pa$n_outliers[g]) else log(n) * pa$n_outliers[g]
    }
    expect_equal(pa$criterion, crit, tolerance = 1e-7)
    ok <- pa$n_outliers < n / 2 & pa$df + pa$n_outliers < n
    expect_equal(crit[f$selected], min(crit[ok]), tolerance = 1e-7)
  }
  # the earlier criterion holds the start's scale
  f <- tirko(d$x, d$y, control = earlier)
  expect_equal(f$path$criterion, f$path$weighted_loss / f$init$scale^2 +
                 log(n) * (f$path$df + f$path$n_outliers), tolerance = 1e-10)
})

test_that("down-weighted rows pay for their choice among the n where the rows are few", {
  # clean data, a dense weak signal, p = 2n: at log n a row, a point that
  # down-weights clean rows buys itself a smaller scale
  set.seed(39)
  n <- 60
  p <- 120
  x <- matrix(rnorm(n * p), n, p)
  b <- c(rep(c(1, -1), 6), rep(0, p - 12))
  y <- drop(x %*% b) + rnorm(n, sd = sqrt(6))
  f0 <- tirko(x, y, control = tirko_control(select_gamma_rows = 0))
  f <- tirko(x, y)
  expect_gte(sum(weights(f0) < 0.5), 10)
  expect_identical(sum(weights(f) < 0.5), 0L)
  # with rows enough for the columns the price stays log n
  d <- select_data(n = 60, p = 4)
  expect_identical(tirko(d$x, d$y, control = tirko_control(select_gamma_rows = 1))[c("beta", "path")],
                   tirko(d$x, d$y)[c("beta", "path")])
})

test_that("rows_as_set prices a fifth of the rows shifted together as a set among the n", {
  # p = n, 10 of 50 responses shifted by 5 sigma: at 2 gamma_rows log(n) a
  # row for their choice the ten pay 19.6 on top of their log(n) each, as a
  # set 2 gamma_rows log(choose(50, 10)) = 11.5; the default fit keeps some
  # of them at full weight and drops a true variable
  set.seed(26)
  n <- 50
  x <- matrix(rnorm(n * n), n)
  y <- drop(x[, 1:3] %*% c(2, -1.5, 1)) + rnorm(n)
  y[1:10] <- y[1:10] + 5
  f <- tirko(x, y, control = tirko_control(rows_as_set = TRUE))
  w <- weights(f)
  expect_true(all(w[1:10] < 0.5))
  expect_true(all(w[-(1:10)] >= 0.5))
  expect_identical(unname(coef(f)[2:4] != 0), c(TRUE, TRUE, TRUE))
  # with rows enough for the columns there is no price among the n to change
  d <- select_data(n = 60, p = 4)
  expect_identical(tirko(d$x, d$y, control = tirko_control(rows_as_set = TRUE))[c("beta", "path")],
                   tirko(d$x, d$y)[c("beta", "path")])
})

test_that("point scales are the M-scales of each point's residuals, an exact fit held at the floor", {
  set.seed(2)
  n <- 40
  x <- cbind(1, matrix(rnorm(n * 3), n, 3))
  y <- drop(x %*% c(1, 2, 0, -1))
  y[1:4] <- y[1:4] + 5
  beta <- rbind(c(1, 2, 0, -1),        # exact on 36 of 40 rows: M-scale 0
                c(0, 0, 0, 0),
                c(0.5, 1, 0.2, 0))
  df <- rowSums(beta != 0)
  s <- vapply(1:3, function(g) tirko:::point_scale(x, y, beta[g, ], df[g], tiny = 1e-9), 0)
  ref <- vapply(1:3, function(g) {
    tirko:::m_scale_r(y - drop(x %*% beta[g, ]), dof = n - df[g])
  }, 0)
  expect_identical(s[1], 1e-9)
  expect_equal(s[-1], ref[-1], tolerance = 1e-12)
  # the criterion at such a point is a number, and the exact fit wins
  path <- data.frame(weighted_loss = c(sum(rep(0, 36)), 10, 20), df = df,
                     n_outliers = c(4, 0, 0))
  crit <- tirko:::criterion(path, n, 1, s)
  expect_true(all(is.finite(crit)))
  expect_identical(which.min(crit), 1L)
})

test_that("laplace_price: with rows enough a coefficient pays log(n / (2 pi)), a flagged row log(n)", {
  # clean, n 30, slopes (1, 0.5, 0): at log(n) a coefficient the BIC drops
  # the slope of 0.5
  set.seed(4)
  x <- matrix(rnorm(90), 30)
  y <- drop(x %*% c(1, 0.5, 0)) + rnorm(30)
  laplace <- tirko_control(laplace_price = TRUE)
  cases <- list(list(ctrl = laplace, price = log(30 / (2 * pi)), kept = c(TRUE, TRUE, FALSE)),
                list(ctrl = tirko_control(), price = log(30), kept = c(TRUE, FALSE, FALSE)))
  for (cs in cases) {
    f <- tirko(x, y, control = cs$ctrl)
    pa <- f$path
    gamma <- 2 * cs$ctrl$select_gamma * log(3)
    expect_equal(pa$criterion, pa$weighted_loss / f$init$scale^2 + (cs$price + gamma) * pa$df +
                   log(30) * pa$n_outliers, tolerance = 1e-10)
    expect_identical(unname(coef(f)[-1] != 0), cs$kept)
  }
  # where the rows are few for the columns the price stays log(n)
  d <- select_data()
  expect_identical(tirko(d$x, d$y, control = laplace)[c("beta", "path")], tirko(d$x, d$y)[c("beta", "path")])
  expect_identical(tirko:::laplace_coef_price(5), 0)
})

test_that("a point is admitted while it flags fewer than half the rows and leaves more rows than parameters", {
  # Two points: the first has the smaller criterion and is selected exactly
  # when it is admitted; the second flags nothing.  The BIC's selection and
  # both rules of the cross-validation admit alike.
  cases <- data.frame(
    n       = c(10, 10, 11, 11, 10, 10, 10, 10),
    flagged = c(4, 5, 5, 6, 0, 0, 4, 3),
    df      = c(1, 1, 1, 1, 9, 10, 6, 6),
    admitted = c(TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE, TRUE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    label <- sprintf("n %d, %d flagged, %d coefficients", cs$n, cs$flagged, cs$df)
    want <- if (cs$admitted) 1L else 2L
    path <- data.frame(n_outliers = c(cs$flagged, 0), df = c(cs$df, 1), criterion = c(1, 2),
                       lambda = c(1, 2), lambda_weight = 1, cvm_priced = c(1, 2), cvsd = 0)
    expect_identical(tirko:::select_point(path, cs$n), want, label = label)
    expect_identical(unname(tirko:::cv_select(path, cs$n)), c(want, want), label = label)
  }
})
