# Cross-validation: the error surface against a hand computation from fold
# fits (their starts from the full fit's candidates, or searched afresh),
# independence of the parallel plan, no leakage of held-out rows into a
# fold's fit, bad input; and the level-by-level grid walk.

cv_data <- function(n = 36, p = 4, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", 1:p)))
  y <- drop(1 + x[, 1:2] %*% c(2, -1.5)) + rnorm(n, sd = 0.6)
  y[c(3, 14, 25)] <- y[c(3, 14, 25)] + c(12, -10, 15)
  list(x = x, y = y, foldid = rep_len(1:3, n))
}

# The full fit of a cross-validation with the candidate fits its start
# compared (coefficients in the data's units, one row each), which the
# folds' starts re-concentrate with fold_start = "shared".
fit_sharing <- function(...) {
  record <- new.env()
  fit <- tirko(..., control = tirko:::share_control(NULL, record = record))
  list(fit = fit, candidates = record$candidates)
}

# A fold's fit by hand: tirko() on its training rows, its start from the
# candidate fits B in place of a search of its own (NULL: its own search).
fold_fit <- function(B, ...) {
  if (is.null(B)) tirko(...) else tirko(..., control = tirko:::share_control(NULL, shared = B))
}

test_that("the error surface and both choices follow a hand computation from fold fits", {
  d <- cv_data()
  # 9 lambdas: the 1se rule averages over 5 of them (the plain surface
  # would give another 1se point here)
  G_args <- list(nlambda = 9, nlambda_weight = 3)
  sharing <- do.call(fit_sharing, c(list(d$x, d$y), G_args))
  full <- sharing$fit
  expect_identical(full$beta, do.call(tirko, c(list(d$x, d$y), G_args))$beta)
  expect_true(is.matrix(sharing$candidates) && nrow(sharing$candidates) >= 1L)
  G <- nrow(full$path)
  # fold fits from the full fit's candidates (the default) and searched afresh
  for (fold_start in c("shared", "local")) {
  B <- if (fold_start == "shared") sharing$candidates
  resid <- matrix(NA_real_, length(d$y), G)
  init <- list()
  for (k in 1:3) {
    test <- which(d$foldid == k)
    fk <- fold_fit(B, d$x[-test, ], d$y[-test], lambda = full$lambda,
                   lambda_weight = full$lambda_weight)
    init[[k]] <- fk$init
    for (g in seq_len(G)) {
      resid[test, g] <- d$y[test] - predict(fk, d$x[test, ], lambda = full$path$lambda[g],
                                            lambda_weight = full$path$lambda_weight[g])
    }
  }
  sizes <- tabulate(d$foldid)
  w <- sizes / sum(sizes)
  by_hand <- function(loss_of) {
    cvm <- cvsd <- numeric(G)
    fold_means <- matrix(0, 3, G)
    for (g in seq_len(G)) {
      loss <- loss_of(resid[, g])
      fold_mean <- vapply(1:3, function(k) mean(loss[d$foldid == k]), 1)
      fold_means[, g] <- fold_mean
      m <- sum(w * fold_mean)
      cvm[g] <- sqrt(m)
      cvsd[g] <- sqrt(sum(w * (fold_mean - m)^2) / 2) / (2 * cvm[g])
    }
    # each down-weighted row priced log(n) squared initial scales, among the
    # points that down-weight fewer than half the rows and leave more rows
    # than parameters
    p <- full$path
    n <- length(d$y)
    priced <- sqrt(cvm^2 + full$init$scale^2 * log(n) * p$n_outliers / n)
    ok <- which(p$n_outliers < n / 2 & p$df + p$n_outliers < n)
    best <- ok[which.min(priced[ok])]
    # the 1se rule on the folds' mean losses averaged over each point and
    # the points of its weight level at most `half` lambda levels away
    # (2 on a grid of 9 levels or more, as here), priced
    half <- min(2, (length(full$lambda) - 1) %/% 4)
    li <- match(p$lambda, full$lambda)
    level <- match(p$lambda_weight, full$lambda_weight)
    smooth <- fold_means
    for (g in seq_len(G)) {
      smooth[, g] <- rowMeans(fold_means[, level == level[g] & abs(li - li[g]) <= half, drop = FALSE])
    }
    s_priced <- sqrt(colSums(w * smooth) + full$init$scale^2 * log(n) * p$n_outliers / n)
    ref <- ok[which.min(s_priced[ok])]
    # within one standard error of the difference from the averaged
    # surface's best, from the folds' paired differences
    se_diff <- vapply(ok, function(g) {
      dk <- smooth[, g] - smooth[, ref]
      sqrt(sum(w * (dk - sum(w * dk))^2) / 2) / (2 * s_priced[ref])
    }, 1)
    within <- ok[s_priced[ok] - s_priced[ref] <= se_diff]
    # the min point among them, so that the 1se point has no more parameters
    within <- union(within, best)
    # fewest nonzero coefficients and down-weighted rows, then the largest
    # lambda, then the largest lambda_weight
    pick <- within[1]
    for (g in within[-1]) {
      key <- function(h) c(p$df[h] + p$n_outliers[h], -p$lambda[h], -p$lambda_weight[h])
      a <- key(g)
      b <- key(pick)
      first <- which(a != b)[1]
      if (!is.na(first) && a[first] < b[first]) pick <- g
    }
    list(cvm = cvm, cvsd = cvsd, index = c(min = best, `1se` = pick))
  }
  # the tau loss at one scale for every point: the full fit's initial scale
  tau_loss <- function(r) {
    s0 <- full$init$scale
    kappa <- integrate(function(z) pmin(z^2, 9) * dnorm(z), -Inf, Inf)$value
    s0^2 * pmin((r / s0)^2, 9) / kappa
  }
  trimmed_loss <- function(r, trim = 0.25) {
    N <- length(r)
    h <- N - floor(trim * N)
    cut <- sort(r^2)[h]
    a <- qnorm((1 + h / N) / 2)
    kappa <- integrate(function(z) z^2 * dnorm(z), -a, a)$value / (h / N)
    ifelse(r^2 <= cut, r^2, 0) * (N / h) / kappa
  }
  for (error in c("tau", "trimmed")) {
    label <- paste(error, fold_start)
    cv <- do.call(cv.tirko, c(list(d$x, d$y, foldid = d$foldid, error = error),
                              if (fold_start == "local") list(fold_start = "local"), G_args))
    want <- by_hand(if (error == "tau") tau_loss else trimmed_loss)
    expect_equal(cv$cvm, want$cvm, tolerance = 1e-8, label = label)
    expect_equal(cv$cvsd, want$cvsd, tolerance = 1e-6, label = label)
    expect_identical(cv$index, want$index, label = label)
    expect_identical(cv$fit$beta, full$beta)
    expect_identical(cv$fold_start, fold_start)
    for (k in 1:3) {
      expect_identical(cv$fold_init[[k]][names(init[[k]])], init[[k]], label = label)
    }
  }
  }
  # the plain root mean square would be ruled by the planted outliers; the
  # robust error at the chosen point is near the noise level
  expect_lt(cv$cvm[cv$index[["min"]]], 1.2)
})

test_that("the methods select the chosen grid points of the full fit", {
  d <- cv_data()
  cv <- cv.tirko(d$x, d$y, foldid = d$foldid, nlambda = 5, nlambda_weight = 3)
  for (s in c("min", "1se")) {
    g <- cv$index[[s]]
    expect_identical(unname(coef(cv, s = s)), unname(cv$fit$beta[g, ]))
    expect_identical(unname(weights(cv, s = s)), unname(cv$fit$weights[g, ]))
    expect_identical(unname(outliers(cv, s = s)), which(cv$fit$weights[g, ] < 1))
    expect_equal(unname(predict(cv, d$x[1:3, ], s = s)),
                 drop(cbind(1, d$x[1:3, ]) %*% cv$fit$beta[g, ]))
    sm <- summary(cv, s = s)
    expect_identical(sm$lambda, cv$path$lambda[g])
    # the residuals of the flagged observations are those of the chosen point
    expect_identical(sm$outliers$row, unname(outliers(cv, s = s)))
    expect_equal(sm$outliers$residual, unname(residuals(cv, s = s)[sm$outliers$row]))
  }
  expect_true(any(unlist(cv$index) != cv$fit$selected))
  expect_error(coef(cv, s = "max"), "s must be one of")
  out <- capture.output(print(cv), print(summary(cv, s = "1se")))
  expect_true(any(grepl("^1se", out)))
  pdf(NULL)
  on.exit(dev.off())
  # the one warning a plot may give: the minimum on an edge of this short grid
  w <- character(0)
  withCallingHandlers(expect_invisible(plot(cv)), warning = function(e) {
    w <<- c(w, conditionMessage(e))
    invokeRestart("muffleWarning")
  })
  expect_true(all(grepl("^the min point is on the edge of the grid", w)))
  # formula method: the full fit is tirko's formula fit, folds on its design
  df <- data.frame(d$x, y = d$y)
  cf <- cv.tirko(y ~ ., data = df, foldid = d$foldid, nlambda = 5, nlambda_weight = 3)
  expect_identical(cf$cvm, cv$cvm)
  expect_identical(unname(predict(cf, df[1:3, ])), predict(cv, d$x[1:3, ]))
})

test_that("both rules choose among the points the BIC admits, each down-weighted row priced", {
  # a path of hand-made points (n = 20 observations); unit scale, so each
  # down-weighted row adds log(20) / 20 = 0.15 to the squared error
  pt <- function(df, n_outliers, cvm, cvsd = 0.05, lambda = 1, lambda_weight = 1) {
    data.frame(lambda = lambda, lambda_weight = lambda_weight, df = df,
               n_outliers = n_outliers, cvm = cvm, cvsd = cvsd)
  }
  n <- 20
  cases <- list(
    # the smallest plain error down-weights half the rows: not admitted
    list("half the rows", rbind(pt(2, 10, 0.5), pt(2, 0, 1.0), pt(2, 1, 1.1)), c(2, 2)),
    # more parameters than rows left
    list("no rows left", rbind(pt(12, 8, 0.5), pt(2, 0, 1.0)), c(2, 2)),
    # no point admitted: the best finite error
    list("none admitted", rbind(pt(2, 15, 1.0), pt(2, 12, NaN), pt(2, 10, 0.9)), c(3, 3)),
    # 3 rows down-weighted for an error 0.02 lower: the price (0.45) is more
    list("priced", rbind(pt(2, 0, 1.00), pt(2, 3, 0.98)), c(1, 1)),
    # within one SE of the minimum the 1se rule counts down-weighted rows
    # as parameters, as the BIC does: 1 + 6 > 3 + 0
    list("1se counts rows", rbind(pt(3, 0, 1.00, 0.2), pt(1, 6, 0.9, 0.2, lambda = 2)), c(1, 1)),
    list("1se among equals", rbind(pt(3, 0, 1.00, 0.2), pt(1, 1, 1.1, 0.2, lambda = 2),
                                   pt(1, 1, 1.1, 0.2, lambda = 3)), c(1, 3))
  )
  for (cs in cases) {
    path <- cs[[2]]
    path$cvm_priced <- tirko:::price_rows(path, n, 1)
    expect_identical(unname(tirko:::cv_select(path, n)), as.integer(cs[[3]]), label = cs[[1]])
  }
  # a scale of 0 prices nothing
  expect_identical(tirko:::price_rows(pt(2, 3, 0.98), n, 0), 0.98)
  # with the folds' mean losses the 1se rule takes the standard error of the
  # difference from the best: the sparser point's loss is 0.3 above the
  # best's in every fold, which a fold's outliers move alike at both points;
  # each point's own standard error (0.5) would have let it in
  path <- rbind(pt(3, 0, 2, 0.5), pt(1, 0, sqrt(4.3), 0.5))
  path$cvm_priced <- path$cvm
  fm <- cbind(c(1, 4, 1), c(1.3, 4.3, 1.3))
  expect_identical(unname(tirko:::cv_select(path, n)), c(1L, 2L))
  expect_identical(unname(tirko:::cv_select(path, n, fm, rep(1 / 3, 3))), c(1L, 1L))
  # differences of 0.1, 0.3 and 0.5 in the folds: a standard error of
  # sqrt(0.08 / 3 / 2) = 0.115, 0.058 on the square root's scale at an error
  # of 1; the sparser point is let in within one standard error, not beyond
  fm <- cbind(c(1, 4, 1), c(1.1, 4.3, 1.5))
  for (gap in list(c(0.05, 2), c(0.08, 1))) {
    path <- rbind(pt(3, 0, 1, 0.5), pt(1, 0, 1 + gap[1], 0.5))
    path$cvm_priced <- path$cvm
    expect_identical(unname(tirko:::cv_select(path, n, fm, rep(1 / 3, 3))), as.integer(c(1, gap[2])),
                     label = paste("error", gap[1], "above the best"))
  }
})

test_that("on clean data neither rule down-weights rows; planted outliers are flagged", {
  # clean data on which the smallest plain error down-weighted 20 of 30
  # rows (and the 1se point 15): no row is flagged now; 3 planted outliers
  # are flagged at both rules
  set.seed(24)
  x <- matrix(rnorm(60), 30)
  y <- drop(1 + x %*% c(2, -1)) + rnorm(30)
  y_out <- replace(y, c(5, 17, 26), y[c(5, 17, 26)] + c(8, -9, 10))
  for (out in list(integer(0), c(5L, 17L, 26L))) {
    cv <- cv.tirko(x, if (length(out)) y_out else y, nfolds = 5, seed = 24,
                   nlambda = 5, nlambda_weight = 6)
    for (s in c("min", "1se")) {
      expect_identical(which(unname(weights(cv, s = s)) < 0.5), out, label = s)
      expect_true(cv$path$n_outliers[cv$index[[s]]] < 15, label = s)
    }
  }
})

test_that("results do not depend on the plan; the caller's generator is left alone", {
  skip_on_cran()
  skip_if_not_installed("future")
  d <- cv_data(n = 40)
  # case weights: the folds' arguments reach the workers with the data
  run <- function() cv.tirko(d$x, d$y, nfolds = 4, repeats = 2, seed = 7,
                             nlambda = 4, nlambda_weight = 3, weights = rep(1:2, 20))
  set.seed(99)
  state <- .Random.seed
  a <- run()
  expect_identical(.Random.seed, state)
  # the folds' starts re-concentrate the full fit's candidates, on the workers too
  expect_identical(a$fold_start, "shared")
  on.exit(future::plan(future::sequential), add = TRUE)
  keep <- c("cvm", "cvsd", "index", "foldid", "fold_init")
  plans <- list(multisession = future::multisession, multicore = future::multicore)
  if (!future::supportsMulticore()) plans$multicore <- NULL
  for (pl in names(plans)) {
    future::plan(plans[[pl]], workers = 2)
    b <- run()
    expect_identical(.Random.seed, state, info = pl)
    expect_identical(a[keep], b[keep], info = pl)
  }
  # without a seed the folds come from the caller's generator
  future::plan(future::sequential)
  set.seed(5)
  f1 <- cv.tirko(d$x, d$y, nfolds = 4, nlambda = 3, nlambda_weight = 2)$foldid
  set.seed(5)
  expect_identical(f1, sample(rep_len(1:4, 40)))
})

test_that("a seed gives the same folds under any generator, one warning at most", {
  d <- cv_data(n = 30)
  run <- function() cv.tirko(d$x, d$y, nfolds = 3, seed = 3, nlambda = 3, nlambda_weight = 2)
  kinds <- list(c("Mersenne-Twister", "Inversion", "Rejection"),
                c("L'Ecuyer-CMRG", "Inversion", "Rejection"),
                c("Wichmann-Hill", "Box-Muller", "Rejection"),
                c("Mersenne-Twister", "Inversion", "Rounding"))
  old <- RNGkind()
  on.exit(suppressWarnings(RNGkind(old[1L], old[2L], old[3L])), add = TRUE)
  folds <- list()
  for (k in kinds) {
    label <- paste(k, collapse = "/")
    suppressWarnings(RNGkind(k[1L], k[2L], k[3L]))
    set.seed(21)
    state <- .Random.seed
    warnings <- 0
    cv <- withCallingHandlers(run(), warning = function(w) {
      warnings <<- warnings + 1
      invokeRestart("muffleWarning")
    })
    expect_lte(warnings, 1, label = label)
    expect_identical(.Random.seed, state, label = label)
    expect_identical(RNGkind(), k, label = label)
    folds[[label]] <- cv$foldid
  }
  for (f in folds[-1L]) expect_identical(f, folds[[1L]])
})

test_that("held-out rows do not reach a fold's initial estimate", {
  d <- cv_data(n = 30, p = 3)
  # searched afresh in every fold; with the full fit's candidates, a fold's
  # start sees its held-out rows only through those (see the hand computation)
  fit_cv <- function(x, y) cv.tirko(x, y, foldid = d$foldid, nlambda = 3, nlambda_weight = 2,
                                    fold_start = "local")
  a <- fit_cv(d$x, d$y)
  wild <- which(d$foldid == 1)
  x2 <- d$x
  y2 <- d$y
  x2[wild, ] <- x2[wild, ] * 40 + 100
  y2[wild] <- y2[wild] * 50 - 1e3
  # with rows this wild a point of the short grid may stop at max_iter,
  # which does not matter here
  b <- withCallingHandlers(fit_cv(x2, y2), warning = function(e) {
    if (grepl("reached max_iter", conditionMessage(e))) invokeRestart("muffleWarning")
  })
  expect_identical(b$fold_init[[1]], a$fold_init[[1]])
  # the wild rows are training rows of the other folds
  expect_false(identical(b$fold_init[[2]]$beta, a$fold_init[[2]]$beta))
})

test_that("bad arguments are errors that name the argument", {
  d <- cv_data(n = 30, p = 3)
  x <- d$x
  y <- d$y
  cases <- list(
    list(quote(cv.tirko(x, y, nfolds = 2)), "nfolds must be a whole number of at least 3"),
    list(quote(cv.tirko(x, y, nfolds = 4.5)), "nfolds must be a whole number"),
    list(quote(cv.tirko(x, y, nfolds = 31)), "nfolds must not exceed the number of observations (30)"),
    list(quote(cv.tirko(x, y, repeats = 0)), "repeats must be a whole number"),
    list(quote(cv.tirko(x, y, foldid = rep(1:3, 9))), "foldid must have one entry per observation (30), not 27"),
    list(quote(cv.tirko(x, y, foldid = rep(c(1, 2, 4), 10))), "fold(s) 3 are empty"),
    list(quote(cv.tirko(x, y, foldid = rep(1:2, 15))), "foldid must number at least 3 folds"),
    list(quote(cv.tirko(x, y, foldid = c(NA, rep(1:3, 29))[1:30])), "foldid must hold fold numbers"),
    list(quote(cv.tirko(x, y, foldid = rep_len(c(1, 2, 3.5), 30))), "foldid must hold fold numbers"),
    list(quote(cv.tirko(x, y, foldid = rep_len(1:3, 30), repeats = 2)), "repeats must equal the number of columns of foldid"),
    list(quote(cv.tirko(x, y, error = "mse")), "error must be one of"),
    list(quote(cv.tirko(x, y, trim = 0.5)), "trim must be a number between 0 and 0.5"),
    list(quote(cv.tirko(x, y, seed = "a")), "seed must be one number or NULL"),
    list(quote(cv.tirko(x, y, fold_start = "full")), "fold_start must be one of"),
    # passed through to tirko()
    list(quote(cv.tirko(replace(x, 2, NA), y)), "x must not contain missing"),
    list(quote(cv.tirko(x, y[-1])), "y has 29 values but x has 30 rows"),
    list(quote(cv.tirko(x, y, penalty = "L2")), "penalty must be one of"),
    list(quote(cv.tirko(x, y, nlambda = 0)), "nlambda must be a whole number"),
    list(quote(cv.tirko(x, y, foo = 1)), "unknown argument(s): foo"),
    list(quote(cv.tirko(y ~ ., data = data.frame(x, y = y), intercept = FALSE)),
         "intercept is set by the formula"),
    list(quote(cv.tirko(y ~ ., data = data.frame(x, y = y), foldid = rep(1:3, 9))),
         "foldid must have one entry per observation (30), not 27")
  )
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = deparse(cs[[1]]))
  }
})

test_that("the folds share the full fit's start only where it searched one, and leave no trace", {
  d <- cv_data(n = 30, p = 3)
  run <- function(...) cv.tirko(d$x, d$y, foldid = d$foldid, nlambda = 3, nlambda_weight = 2, ...)
  # low dimension: "auto", the default, shares
  shared <- run()
  expect_identical(run(fold_start = "shared")[c("cvm", "fold_init")], shared[c("cvm", "fold_init")])
  local <- run(fold_start = "local")
  expect_identical(c(shared$fold_start, local$fold_start), c("shared", "local"))
  expect_match(shared$fold_init[[1]]$method, "from the full fit's candidates", fixed = TRUE)
  expect_false(grepl("full fit's candidates", local$fold_init[[1]]$method, fixed = TRUE))
  expect_identical(shared$fit, local$fit)
  expect_identical(shared$fit$control, tirko_control())
  # initial estimates of the user's: the full fit searched nothing to share
  given <- list(beta_init = shared$fit$init$beta, weight_init = shared$fit$init$weights)
  a <- do.call(run, given)
  b <- do.call(run, c(given, fold_start = "local"))
  expect_identical(a$fold_start, "local")
  expect_identical(a[c("cvm", "cvsd", "index", "fold_init")], b[c("cvm", "cvsd", "index", "fold_init")])
  # in high dimension the folds search their own unless told to share
  set.seed(4)
  xh <- matrix(rnorm(30 * 40), 30, 40)
  yh <- drop(xh[, 1:2] %*% c(3, -2)) + rnorm(30)
  # (the BIC of so short a grid may fall at its edge, which does not matter here)
  runh <- function(...) withCallingHandlers(
    cv.tirko(xh, yh, foldid = d$foldid, nlambda = 3, nlambda_weight = 2, ...),
    tirko_edge_warning = function(w) invokeRestart("muffleWarning"))
  auto <- runh()
  forced <- runh(fold_start = "shared")
  expect_identical(c(auto$fold_start, forced$fold_start), c("local", "shared"))
  expect_identical(auto[c("cvm", "fold_init")], runh(fold_start = "local")[c("cvm", "fold_init")])
  expect_match(forced$fold_init[[1]]$method, "(the full fit's candidates)", fixed = TRUE)
  # a fold that fails (its training rows all of case weight 0) leaves the
  # next fit its own start
  w <- as.numeric(d$foldid == 1)
  expect_error(suppressWarnings(run(weights = w)), "the fit of fold 1 failed")
  train <- d$foldid != 1
  expect_identical(tirko(d$x[train, ], d$y[train])$init, local$fold_init[[1]][-(1:2)])
})

test_that("a fold's start begins from the rows each shared fit does not reject", {
  d <- cv_data(n = 60, p = 3)
  planted <- c(3, 14, 25)
  B <- fit_sharing(d$x, d$y, nlambda = 3, nlambda_weight = 2)$candidates
  # the problem of a fold, its start on all its rows
  train <- setdiff(seq_len(60), 1:6)
  prob <- tirko:::new_problem(d$x[train, ], d$y[train], TRUE, TRUE, "L1", "log", 3L, 2L,
                              1e-3, 1e-8, 1000L)
  kind <- tirko:::shared_kinds(prob, seq_along(train), B)$shared
  h <- 38L
  sets <- kind$rows(list(h = h, ctrl = tirko_control()), NULL, list(), list(), 1L)
  expect_length(sets, nrow(B))
  for (rows in sets) {
    # not the h rows a fit of all the data (held-out rows included) fits
    # best: the clean rows it does not reject, so that each concentration
    # trims by the fold's own fits
    expect_gt(length(rows), h)
    expect_false(any(train[rows] %in% planted))
    expect_gte(length(rows), 0.9 * (length(train) - 2))
  }
})

test_that("progress: a hundred units per fit, the full fit's and each fold's", {
  d <- cv_data(n = 30, p = 3)
  count <- function(expr) {
    total <- 0
    withCallingHandlers(expr, progression = function(p) {
      if (identical(p$type, "update")) total <<- total + p$amount
    })
    total
  }
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  # fits report progress only where progressr is loaded (as with_progress
  # would have loaded it)
  loadNamespace("progressr")
  # the full fit, then 3 folds
  expect_equal(count(cv.tirko(d$x, d$y, nfolds = 3, nlambda = 3, nlambda_weight = 4)), 400)
  expect_equal(count(tirko(d$x, d$y, nlambda = 3, nlambda_weight = 4)), 100)
  # a walk reports to the fit under way (test-progress.R); outside a fit,
  # to nobody
  a <- grid_case(3, 9, 3, 2, 5, "L1", "log")
  expect_identical(count(do.call(tirko:::walk_grid, a)), 0)
})

test_that("the grid walked in bounded pieces is the single call, to the bit", {
  cases <- list(
    list(51, 9, 3, 3, 1, "L1", "log"),
    list(52, 9, 3, 3, 1, "RIDGE", "L1", starts = TRUE),
    list(53, 10, 4, 3, 4, "L1", "log", max_iter = 50, tol = 1e-12, intercept = 1),
    list(54, 10, 4, 2, 3, "RIDGE", "L1", max_iter = 50, starts = TRUE),
    list(55, 9, 3, 2, 3, "L1", "L1", special = TRUE, starts = TRUE),
    list(56, 8, 0, 2, 3, "L1", "log"),
    list(57, 8, 2, 1, 5, "L1", "log", max_iter = 1),
    list(58, 7, 2, 3, 2, "L1", "log", max_iter = 0),
    list(59, 6, 2, 2, 2, "L1", "L1", special = TRUE)
  )
  # pieces of one sweep and one point, of a few, and whole levels: each call
  # resumes where the last one stopped, inside a point too
  pieces <- list(c(1, 1), c(2, 2), c(3, 1), c(1e9, 1e9))
  for (cs in cases) {
    a <- do.call(grid_case, cs)
    single <- do.call(native_grid, a)
    for (lim in pieces) {
      expect_identical(do.call(tirko:::walk_grid, c(a, list(limits = lim))), single,
                       label = sprintf("case %d in pieces of %g sweeps, %g points",
                                       cs[[1]], lim[1], lim[2]))
    }
  }
  # an x with an Inf and no starting coefficients: the residuals start as y
  a <- grid_case(60, 6, 2, 2, 2, "L1", "log")
  a$x[2, 2] <- Inf
  a$weight_start <- rep(0.9, 6)
  expect_identical(do.call(tirko:::walk_grid, c(a, list(limits = c(1, 1)))),
                   do.call(native_grid, a))
  # errors of the native routine come through unchanged
  a <- grid_case(58, 6, 2, 2, 3, "L1", "log")
  a$lambda_weight <- as.integer(c(1, 2, 3))
  expect_error(do.call(tirko:::walk_grid, a), "lambda_weight must be a double vector")
  a <- grid_case(58, 6, 2, 0, 3, "L1", "log")
  a$tol <- NaN
  expect_error(do.call(tirko:::walk_grid, a), "tol must be finite")
})

test_that("the resumable walk refuses a malformed state or limits", {
  a <- grid_case(61, 5, 2, 3, 1, "L1", "log")
  walk <- function(state, limits = c(1, 1)) {
    .Call("TIRKO_WALK", a$x, a$y, a$beta_penalty, a$weight_penalty, a$lambda_beta,
          a$lambda_weight, a$beta_init, a$weight_init, a$tol, a$max_iter,
          a$intercept, state, limits, PACKAGE = "tirko")
  }
  ok <- list(c(0, 0), rep(1, 5), a$y, 0, 0)
  # one sweep does not finish the first point; unlimited sweeps finish one
  expect_identical(walk(ok)[[6]], 0)
  expect_identical(walk(ok)[[7]][4:5], list(0, 1))
  expect_identical(walk(ok, c(1e9, 1))[[7]][[4]], 1)
  bad <- list(
    list(list(1, 2), c(1, 1), "state must be NULL or a list of 5"),
    list(replace(ok, 1, list(0)), c(1, 1), "state$beta must hold at least 2 entries"),
    list(replace(ok, 2, list(1:5)), c(1, 1), "state$weight must be a double vector"),
    list(replace(ok, 4, list(4)), c(1, 1), "state$point must be a whole number from 0 to 3"),
    list(replace(ok, 4, list(0.5)), c(1, 1), "state$point must be a whole number"),
    list(replace(ok, 5, list(-1)), c(1, 1), "state$sweeps must be a non-negative count"),
    list(ok, c(0, 1), "limits[1] (sweeps) must be at least 1"),
    list(ok, c(1, NaN), "limits[2] (points) must be at least 1"),
    list(ok, 1, "limits must hold at least 2 entries")
  )
  for (b in bad) expect_error(walk(b[[1]], b[[2]]), b[[3]], fixed = TRUE, label = b[[3]])
  a$lambda_weight <- c(0.1, 0.2)
  expect_error(walk(NULL), "lambda_weight must hold at most one level, not 2")
})

test_that("a walked grid becomes the fit's matrices without a copy", {
  set.seed(12)
  n <- 5000
  x <- matrix(rnorm(n * 3), n)
  y <- drop(x %*% c(1, -1, 0.5)) + rnorm(n)
  prob <- tirko:::new_problem(x, y, intercept = TRUE, standardize = TRUE,
                              penalty = "L1", weight_penalty = "log",
                              nlambda = 4, nlambda_weight = 5,
                              lambda_min_ratio = 0.01, tol = 1e-8, max_iter = 100)
  big <- large_allocations(
    res <- tirko:::fit_grid(prob, c(0, 1, -1, 0.5), rep(0.9, n), walk = TRUE),
    threshold = 8 * n * 20)
  # the counts go block by block (here one block: the grid is small)
  big <- big[!grepl("count_rows", big)]
  expect_length(big, 1L)  # the weight grid itself, filled level by level
  expect_identical(dim(res$weights), c(20L, as.integer(n)))
})

test_that("the 1se rule breaks ties of the parameter count by lambda, then by lambda_weight", {
  # every point within one standard error of the best (point 1), the
  # parameters counted as the BIC counts them (coefficients and flagged rows)
  pt <- function(df, n_outliers, lambda, lambda_weight, cvm = 1.1) {
    data.frame(lambda = lambda, lambda_weight = lambda_weight, df = df,
               n_outliers = n_outliers, cvm_priced = cvm, cvsd = 0.5)
  }
  best <- pt(6, 0, 0.1, 0.1, cvm = 1)
  cases <- list(
    # two parameters each: the larger lambda, though its lambda_weight is smaller
    list("lambda first", rbind(best, pt(1, 1, 0.5, 0.2), pt(2, 0, 0.3, 0.9)), 2L),
    list("lambda first, other order", rbind(best, pt(2, 0, 0.3, 0.9), pt(1, 1, 0.5, 0.2)), 3L),
    # equal lambda: the larger lambda_weight (fewer rows down-weighted)
    list("then lambda_weight", rbind(best, pt(1, 1, 0.5, 0.2), pt(1, 1, 0.5, 0.7)), 3L),
    # fewer parameters before either level
    list("parameters first", rbind(best, pt(1, 0, 0.2, 0.1), pt(1, 1, 0.9, 0.9)), 2L)
  )
  for (cs in cases) {
    expect_identical(unname(tirko:::cv_select(cs[[2]], 50)), c(1L, cs[[3]]), label = cs[[1]])
  }
})
