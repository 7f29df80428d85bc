# Inference after selection: multi-sample splitting (tirko_splits(),
# confint(), summary(inference = ), tidy(conf.int = TRUE)), CV+ prediction
# intervals, the stability plot; their contracts (shape, names, level, seed,
# the same results on every plan) and checks of the method itself.

inf_data <- function(n = 60, p = 6, seed = 3, out = 6) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  y <- drop(1 + x[, 1:3] %*% c(2, -1.5, 1)) + rnorm(n)
  if (out) y[seq_len(out)] <- y[seq_len(out)] + 12
  list(x = x, y = y)
}

inf_fit <- local({
  cache <- NULL
  function() {
    if (is.null(cache)) {
      d <- inf_data()
      f <- tirko(d$x, d$y)
      cache <<- list(d = d, fit = f, splits = tirko_splits(f, splits = 10, seed = 4))
    }
    cache
  }
})

test_that("confint has confint.lm's shape, names and levels, and follows parm", {
  fx <- inf_fit()
  f <- fx$fit
  s <- fx$splits
  ci <- confint(f, splits = s)
  expect_true(is.matrix(ci))
  expect_identical(dimnames(ci), list(names(coef(f)), c("2.5 %", "97.5 %")))
  expect_true(all(ci[, 1] <= ci[, 2]))
  expect_identical(colnames(confint(f, level = 0.9, splits = s)), c("5 %", "95 %"))
  expect_identical(confint(f, c("x3", "x1"), splits = s), ci[c("x3", "x1"), ])
  expect_identical(confint(f, 2:3, splits = s), ci[2:3, ])
  # a higher level gives intervals that hold the lower level's
  ci80 <- confint(f, level = 0.8, splits = s)
  expect_true(all(ci[, 1] <= ci80[, 1] & ci80[, 2] <= ci[, 2]))
  # the true variables' intervals hold their coefficients; the noise
  # variables, never selected, have no test and an infinite interval
  expect_true(all(ci[c("x1", "x2", "x3"), 1] < c(2, -1.5, 1) &
                  c(2, -1.5, 1) < ci[c("x1", "x2", "x3"), 2]))
  never <- names(which(s$selection_frequency == 0))
  expect_gt(length(never), 0)
  expect_true(all(ci[never, 1] == -Inf & ci[never, 2] == Inf))
  expect_error(confint(f, "zz", splits = s), "names no coefficient")
  expect_error(confint(f, level = 1.5, splits = s), "level must be")
  expect_error(vcov(f), "confint")
})

test_that("tirko_splits: a seed gives the same splits, the caller's generator untouched, on any plan", {
  fx <- inf_fit()
  f <- fx$fit
  set.seed(99)
  state <- .Random.seed
  a <- tirko_splits(f, splits = 10, seed = 4)
  expect_identical(.Random.seed, state)
  expect_identical(a, fx$splits)
  b <- tirko_splits(f, splits = 10, seed = 5)
  expect_false(identical(a$rows, b$rows))
  expect_identical(dim(a$selected), c(10L, 6L))
  expect_identical(names(a$selection_frequency), colnames(fx$d$x))
  expect_length(a$flag_frequency, nrow(fx$d$x))
  # every split's halves: disjoint, together all rows
  expect_true(all(vapply(a$rows, length, 1L) == 30L))
  nd <- fx$d$x[1:4, ] + 0.5
  p1 <- predict(f, nd, interval = "prediction", level = 0.8, nfolds = 4, seed = 2)
  on.exit(future::plan(future::sequential), add = TRUE)
  future::plan(future::multisession, workers = 2)
  expect_identical(tirko_splits(f, splits = 10, seed = 4), a)
  expect_identical(predict(f, nd, interval = "prediction", level = 0.8, nfolds = 4, seed = 2), p1)
  expect_identical(.Random.seed, state)
})

test_that("a split is the selection on one half and an MM-refit of its variables on the other", {
  fx <- inf_fit()
  f <- fx$fit
  d <- fx$d
  s <- fx$splits
  b <- 3
  rows <- s$rows[[b]]
  fb <- tirko(d$x[rows, ], d$y[rows])
  sel <- which(coef(fb)[-1] != 0)
  expect_identical(which(s$selected[b, ]), sel)
  # the refit's seed is the split's, drawn from the seed of the splits
  seeds <- tirko:::with_seed(4, {
    for (k in seq_len(b)) {
      sample.int(60L, 30L)
      sd <- sample.int(.Machine$integer.max, 1L)
    }
    sd
  })
  test <- setdiff(seq_len(60), rows)
  X <- cbind(1, d$x[test, sel, drop = FALSE])
  ctrl <- tirko_control()
  m <- tirko:::with_seed(seeds, robustbase::lmrob(
    d$y[test] ~ 0 + X, control = robustbase::lmrob.control(
      k.max = ctrl$mm_k_max, max.it = ctrl$mm_max_it, nResample = ctrl$mm_nsamp, seed = NULL)))
  expect_equal(unname(s$estimate[b, c(1, sel + 1)]), unname(coef(m)))
  expect_equal(unname(s$se[b, c(1, sel + 1)]), unname(sqrt(diag(m$cov))))
  # rows 1 to 6 are flagged by every fit on a half that holds them
  expect_true(all(s$flag_frequency[1:6] == 1))
})

test_that("the aggregated p-values and intervals follow the quantile rule by brute force", {
  s <- inf_fit()$splits
  B <- s$splits
  gmin <- s$gamma_min
  gam <- sort(unique(c(seq(gmin, 1, length.out = 400), seq_len(B) / B)))
  gam <- gam[gam >= gmin - 1e-12]
  # the empirical gamma-quantile: the smallest value with a share gamma at
  # or below it
  by_gamma <- function(v) {
    v <- sort(v)
    q <- vapply(gam, function(g) v[which(seq_along(v) / length(v) >= g - 1e-12)[1]], 1)
    min(1, (1 - log(gmin)) * min(q / gam))
  }
  P <- matrix(c(runif(40), rep(1, 20)), B)
  expect_equal(tirko:::aggregate_p(P, gmin), apply(P, 2, by_gamma))
  # the p-values of the slopes: in each split the refit's t-test times the
  # number of variables it refitted (Bonferroni within the split)
  est <- s$estimate[, -1]
  size <- rowSums(!is.na(est))
  raw <- 2 * pt(-abs(est / s$se[, -1]), s$df)
  by_hand <- apply(ifelse(is.na(raw), 1, pmin(1, raw * size)), 2, by_gamma)
  expect_equal(tirko:::split_pvalues(s), by_hand)
  expect_identical(summary(inf_fit()$fit, inference = s)$inference$table$p.value[-1],
                   unname(tirko:::split_pvalues(s)))
  # the intervals: the values c whose aggregated p-value exceeds 1 - level
  p_at <- function(j, c) {
    est <- s$estimate[, j]
    pb <- ifelse(is.na(est), 1, 2 * pt(-abs(est - c) / s$se[, j], s$df))
    by_gamma(pb)
  }
  # (the inversion gives the intervals of variables that fewer than half of
  # the splits refitted)
  for (j in c("x1", "x3", "(Intercept)")) {
    ci <- tirko:::inverted_interval(s, match(j, s$coefnames), 0.9)
    grid <- seq(ci[1] - 0.3, ci[2] + 0.3, length.out = 300)
    kept <- grid[vapply(grid, function(c) p_at(j, c) > 0.1, NA)]
    expect_true(min(kept) >= ci[1] && max(kept) <= ci[2], info = j)
    expect_lt(min(kept) - ci[1], 0.01 + diff(grid[1:2]))
    expect_lt(ci[2] - max(kept), 0.01 + diff(grid[1:2]))
  }
})

test_that("a variable most splits refit has the median of the held-out estimates, with the precision of all rows", {
  s <- inf_fit()$splits
  ci <- confint(inf_fit()$fit, level = 0.9, splits = s)
  for (j in c("(Intercept)", "x1", "x2")) {
    k <- match(j, s$coefnames)
    est <- s$partial_estimate[, k]
    expect_false(anyNA(est), info = j)
    half <- median(s$partial_se[, k]) * sqrt(s$n_test / s$n_used) *
      qt(0.95, median(s$partial_df[, k]) + s$n_used - s$n_test)
    expect_equal(unname(ci[j, ]), median(est) + c(-1, 1) * half, info = j)
  }
  # fewer than half of the splits refitted it: the inversion of the test
  rare <- which(colSums(!is.na(s$estimate)) < s$splits / 2)
  expect_gt(length(rare), 0)
  for (k in rare) {
    expect_identical(unname(ci[k, ]), tirko:::inverted_interval(s, k, 0.9))
  }
})

test_that("every held-out refit carries the common set, whose variables get the smoothed interval", {
  # y = 1 + 2 x1 - 1.5 x2 + b3 x3 with 6 vertical outliers: the halves miss
  # x3 in most of the 10 splits; at b3 = 0.5 its adjusted p-value (0.012)
  # puts it in the common set although 3 splits refitted it, at b3 = 0.4
  # (2 splits, p 0.11) it stays out
  cases <- list(list(b3 = 0.5, common = 1:3), list(b3 = 0.4, common = 1:2))
  seeds <- tirko:::with_seed(4, vapply(1:10, function(b) {
    sample.int(60L, 30L)
    sample.int(.Machine$integer.max, 1L)
  }, 1L))
  for (cs in cases) {
    set.seed(2)
    x <- matrix(rnorm(60 * 6), 60, dimnames = list(NULL, paste0("x", 1:6)))
    y <- drop(1 + x[, 1:3] %*% c(2, -1.5, cs$b3)) + rnorm(60)
    y[1:6] <- y[1:6] + 12
    f <- tirko(x, y)
    s <- tirko_splits(f, splits = 10, seed = 4)
    expect_lt(sum(s$refitted[, 3]), 5)
    expect_identical(s$common, cs$common)
    # each split's refit on its held-out half: its own variables and the
    # common set (a split that selected all of the common set keeps its own)
    for (b in which(s$ok)) {
      cols <- sort(union(which(s$refitted[b, ]), cs$common))
      test <- setdiff(1:60, s$rows[[b]])
      r <- tirko:::robust_refit(x[test, cols, drop = FALSE], y[test], NULL, TRUE, seeds[b],
                                tirko_control())
      at <- c(1, match(cs$common, cols) + 1)
      expect_equal(unname(s$partial_estimate[b, c(1, cs$common + 1)]), r$estimate[at],
                   info = paste(cs$b3, b))
      expect_equal(unname(s$partial_se[b, c(1, cs$common + 1)]), r$se[at],
                   info = paste(cs$b3, b))
    }
    ci <- confint(f, splits = s)
    for (k in cs$common + 1) {
      half <- median(s$partial_se[, k]) * sqrt(s$n_test / s$n_used) *
        qt(0.975, median(s$partial_df[, k]) + s$n_used - s$n_test)
      expect_equal(unname(ci[k, ]), median(s$partial_estimate[, k]) + c(-1, 1) * half,
                   info = paste(cs$b3, k))
    }
    expect_true(ci[4, 1] <= cs$b3 && cs$b3 <= ci[4, 2])
    if (!3 %in% cs$common) expect_identical(unname(ci[4, ]), tirko:::inverted_interval(s, 4, 0.95))
  }
})

test_that("the intervals of the true variables hold them, about as wide as an MM-fit's on all clean rows, bad leverage points or not", {
  # 80 rows, y = 1 + x1 - x2 + e; with `lev`, rows 1 to 12 moved to
  # x1 + 4, x2 - 4 with responses off the plane (bad leverage points that
  # pull an MM-fit of a half); the width is against lmrob on the clean rows
  cases <- data.frame(seed = c(1, 2, 3, 1, 3), lev = c(FALSE, FALSE, FALSE, TRUE, TRUE))
  ratio <- numeric()
  for (i in seq_len(nrow(cases))) {
    set.seed(cases$seed[i])
    x <- matrix(rnorm(80 * 6), 80, dimnames = list(NULL, paste0("x", 1:6)))
    y <- drop(1 + x[, 1:2] %*% c(1, -1)) + rnorm(80)
    good <- seq_len(80)
    if (cases$lev[i]) {
      x[1:12, 1:2] <- x[1:12, 1:2] + rep(c(4, -4), each = 12)
      y[1:12] <- 1 + rnorm(12)
      good <- -(1:12)
    }
    ci <- confint(tirko(x, y), 2:3, splits = 20, seed = 1)
    expect_true(all(ci[, 1] <= c(1, -1) & c(1, -1) <= ci[, 2]), info = i)
    m <- robustbase::lmrob(y[good] ~ x[good, 1:2])
    ratio <- c(ratio, (ci[, 2] - ci[, 1]) / diff(t(confint(m)[-1, ])))
  }
  # a single half's interval would be sqrt(2) times as wide
  expect_lt(mean(ratio), 1.15)
})

test_that("on a response of pure noise the adjusted p-values and the intervals hold where a refit that ignores the selection does not", {
  set.seed(10)
  x <- matrix(rnorm(60 * 10), 60, dimnames = list(NULL, paste0("x", 1:10)))
  y <- rnorm(60)
  f <- tirko(x, y)
  sel <- which(coef(f)[-1] != 0)
  expect_gt(length(sel), 0)
  # the refit of the variables chosen from the same rows finds an effect
  naive <- robustbase::lmrob(y ~ x[, sel, drop = FALSE])
  expect_lt(min(coef(summary(naive))[-1, 4]), 0.01)
  expect_false(all(confint(naive)[-1, 1] < 0 & 0 < confint(naive)[-1, 2]))
  s <- tirko_splits(f, splits = 10, seed = 1)
  sm <- summary(f, inference = s)
  tab <- sm$inference$table
  expect_true(all(tab$p.value[-1] >= 0.05))
  expect_true(all(tab$conf.low[-1] <= 0 & 0 <= tab$conf.high[-1]))
})

test_that("summary(inference = ) and tidy(conf.int = TRUE) carry the splits' table", {
  fx <- inf_fit()
  f <- fx$fit
  s <- fx$splits
  sm <- summary(f, inference = s, level = 0.9)
  tab <- sm$inference$table
  expect_identical(rownames(tab), names(coef(f)))
  expect_identical(names(tab), c("estimate", "conf.low", "conf.high", "p.value",
                                 "selection_frequency"))
  ci <- confint(f, level = 0.9, splits = s)
  expect_identical(unname(as.matrix(tab[, 2:3])), unname(ci))
  expect_true(all(tab$p.value[-1] >= 0 & tab$p.value[-1] <= 1))
  expect_lt(max(tab[c("x1", "x2", "x3"), "p.value"]), 1e-4)
  expect_output(print(sm), "multi-sample splitting \\(10 splits")
  expect_null(summary(f)$inference)
  td <- tidy(f, conf.int = TRUE, conf.level = 0.9, splits = s)
  expect_identical(names(td), c("term", "estimate", "selected", "conf.low", "conf.high",
                                "p.value", "selection_frequency"))
  expect_identical(td$conf.low, unname(ci[, 1]))
  expect_identical(td$p.value, tab$p.value)
  expect_error(tidy(f, conf.int = TRUE, path = TRUE, splits = s), "leave path")
  expect_error(summary(f, inference = s, level = 2), "level must be")
})

test_that("prediction intervals: predict.lm's columns, nested in the level, covering clean new rows", {
  fx <- inf_fit()
  f <- fx$fit
  set.seed(8)
  m <- 2000L
  nx <- matrix(rnorm(m * 6), m, dimnames = list(NULL, paste0("x", 1:6)))
  ny <- drop(1 + nx[, 1:3] %*% c(2, -1.5, 1)) + rnorm(m)
  pr <- predict(f, nx, interval = "prediction", level = 0.8, nfolds = 5, seed = 1)
  expect_identical(colnames(pr), c("fit", "lwr", "upr"))
  expect_identical(nrow(pr), m)
  expect_identical(pr[, "fit"], predict(f, nx))
  expect_true(all(pr[, "lwr"] < pr[, "fit"] & pr[, "fit"] < pr[, "upr"]))
  # the six outliers of the data do not widen the intervals for clean rows:
  # calibrated on every row's held-out residual they would cover about 95%
  cover <- mean(pr[, "lwr"] <= ny & ny <= pr[, "upr"])
  expect_gt(cover, 0.75)
  expect_lt(cover, 0.86)
  p95 <- predict(f, nx[1:20, ], interval = "prediction", level = 0.95, nfolds = 5, seed = 1)
  expect_true(all(p95[, "lwr"] <= pr[1:20, "lwr"] & pr[1:20, "upr"] <= p95[, "upr"]))
  expect_identical(predict(f, nx[1:3, ], interval = "none"), predict(f, nx[1:3, ]))
  expect_error(predict(f, nx, interval = "confidence"), "not available")
  expect_error(predict(f, interval = "prediction"), "needs new rows")
  g <- tirko(fx$d$x, fx$d$y, keep_data = FALSE)
  expect_error(predict(g, nx, interval = "prediction"), "keep_data = TRUE")
})

test_that("the stability plots draw", {
  s <- inf_fit()$splits
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(s), s)
  expect_identical(plot(s, type = "rows"), s)
  expect_error(plot(s, type = "cols"), "type")
  expect_output(print(s), "10 splits")
})

test_that("the splits report to one bar, each split naming itself", {
  f <- inf_fit()$fit
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  ev <- list()
  progressr::with_progress(withCallingHandlers(
    tirko_splits(f, splits = 3, seed = 1),
    progression = function(c) {
      ev[[length(ev) + 1L]] <<- list(type = c$type, amount = c$amount,
                                     message = paste(c$message, collapse = ""))
    }), handlers = progressr::handler_void())
  type <- vapply(ev, `[[`, "", "type")
  expect_identical(sum(type == "initiate"), 1L)
  upd <- ev[type == "update"]
  expect_equal(sum(vapply(upd, `[[`, 0, "amount")), 300)
  msg <- unique(vapply(upd, `[[`, "", "message"))
  for (k in 1:3) {
    expect_true(any(startsWith(msg, sprintf("tirko_splits (3 splits): repetition %d: ", k))),
                info = k)
  }
})

test_that("a cross-validated fit: intervals, p-values and prediction intervals at the point a rule chooses", {
  d <- inf_data()
  cv <- cv.tirko(d$x, d$y, nfolds = 4, seed = 1)
  s <- tirko_splits(cv, splits = 6, seed = 2, s = "lambda.1se")
  expect_identical(s$procedure, "cv 1se")
  # a split's half walks the full fit's grid and answers at the levels
  # cross-validation chose on all rows
  b <- 2
  rows <- s$rows[[b]]
  fb <- tirko(d$x[rows, ], d$y[rows], lambda = cv$fit$lambda, lambda_weight = cv$fit$lambda_weight)
  l <- tirko:::cv_levels(cv, "1se")
  bb <- coef(fb, lambda = l$lambda, lambda_weight = l$lambda_weight)
  expect_identical(which(s$selected[b, ]), which(bb[-1] != 0))
  ci <- confint(cv, s = "lambda.1se", splits = s, level = 0.9)
  expect_identical(dimnames(ci), list(names(coef(cv)), c("5 %", "95 %")))
  expect_identical(ci, tirko:::split_intervals(s, seq_len(7), 0.9))
  expect_identical(confint(cv, "x2", s = "1se", splits = s, level = 0.9), ci["x2", , drop = FALSE])
  sm <- summary(cv, s = "1se", inference = s, level = 0.9)
  expect_identical(sm$inference$table$estimate, unname(coef(cv, s = "1se")))
  expect_identical(unname(as.matrix(sm$inference$table[, 2:3])), unname(ci))
  expect_output(print(sm), 'the levels cross-validation \\(s = "lambda.1se"\\) chose')
  expect_null(summary(cv)$inference)
  td <- tidy(cv, conf.int = TRUE, conf.level = 0.9, s = "1se", splits = s)
  expect_identical(names(td), c("term", "estimate", "selected", "conf.low", "conf.high",
                                "p.value", "selection_frequency"))
  expect_identical(td$estimate, unname(coef(cv, s = "1se")))
  expect_identical(td$p.value, sm$inference$table$p.value)
  expect_identical(names(tidy(cv)), names(tidy(cv, conf.int = FALSE)))
  nd <- d$x[1:3, ] + 0.2
  pr <- predict(cv, nd, s = "1se", interval = "prediction", level = 0.8, nfolds = 3)
  expect_identical(colnames(pr), c("fit", "lwr", "upr"))
  expect_identical(pr[, "fit"], predict(cv, nd, s = "1se"))
  # the numeric levels of a cv object reach predict() through the hook
  expect_identical(predict(cv, nd, s = cv$lambda[2], lambda_weight = cv$lambda_weight[1],
                           interval = "none"),
                   predict(cv, nd, s = cv$lambda[2], lambda_weight = cv$lambda_weight[1]))
  expect_true(all(pr[, "lwr"] < pr[, "fit"] & pr[, "fit"] < pr[, "upr"]))
  # splits of one point are refused for another, with the fit's own
  # criterion or another rule
  errs <- list(
    list(quote(confint(cv, splits = s)), "not by cross-validation \\(s = \"lambda.min\"\\)"),
    list(quote(confint(cv$fit, splits = s)), "not by the fit's criterion"),
    list(quote(summary(cv, inference = inf_fit()$splits)), "splits are those of another fit|not by cross-validation"),
    list(quote(confint(cv, s = 0.1, splits = s)), "s must name a rule"),
    list(quote(predict(cv, nd, interval = "confidence")), "not available"),
    list(quote(predict(cv, interval = "prediction")), "needs new rows"),
    list(quote(predict(cv, nd, s = cv$lambda[2], lambda_weight = cv$lambda_weight[1],
                       interval = "prediction")), "not lambda_weight"),
    list(quote(vcov(cv)), "confint"))
  for (e in errs) expect_error(eval(e[[1]]), e[[2]], info = deparse(e[[1]]))
  on.exit(future::plan(future::sequential), add = TRUE)
  future::plan(future::multisession, workers = 2)
  expect_identical(tirko_splits(cv, splits = 6, seed = 2, s = "lambda.1se"), s)
})

test_that("a fit whose control lacks fields (an earlier version's) refits as with the whole control", {
  fx <- inf_fit()
  f <- fx$fit
  d <- fx$d
  args <- tirko:::refit_arguments(f)
  task <- list(index = 1L, fit_rows = fx$splits$rows[[1]],
               test_rows = setdiff(seq_len(60), fx$splits$rows[[1]]), seed = 11L)
  split <- function(a) tirko:::split_task(task, d$x, d$y, a, NULL, RNGkind(), NULL)
  whole <- split(args)
  expect_gt(length(whole$refit_cols), 0)
  # the fields of the held-out refit's row budget, which caps its variables
  cases <- list("mm_spare_rows", "mm_rows_per_column", c("mm_spare_rows", "mm_rows_per_column"))
  for (lack in cases) {
    old <- f
    old$control <- structure(unclass(f$control)[setdiff(names(f$control), lack)],
                             class = "tirko_control")
    expect_identical(tirko:::refit_arguments(old), args, label = lack[1])
    a <- args
    a$control <- old$control
    expect_identical(split(a), whole, label = lack[1])
  }
  # and the whole procedure, whose partial refits of the common variables
  # read the same budget (x3 is common, refitted by 3 of the 10 splits)
  set.seed(2)
  x <- matrix(rnorm(60 * 6), 60, dimnames = list(NULL, paste0("x", 1:6)))
  y <- drop(1 + x[, 1:3] %*% c(2, -1.5, 0.5)) + rnorm(60)
  y[1:6] <- y[1:6] + 12
  f <- tirko(x, y)
  old <- f
  old$control <- structure(unclass(f$control)[setdiff(names(f$control), cases[[3]])],
                           class = "tirko_control")
  whole <- tirko_splits(f, splits = 10, seed = 4)
  expect_identical(whole$common, 1:3)
  expect_identical(tirko_splits(old, splits = 10, seed = 4)[c("partial_estimate", "partial_se")],
                   whole[c("partial_estimate", "partial_se")])
})
