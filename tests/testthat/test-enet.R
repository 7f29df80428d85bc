# The elastic net: the walk of TIRKO_WALK_ENET against the plain reference
# (ref_grid(alpha =)), to the bit, on the SIMD and the portable builds (make
# test-portable runs this file on the latter); its screening; and the fits
# that mix the penalties.

enet_walk <- function(a, alpha, limits = c(2, 3), screen = TRUE) {
  do.call(tirko:::walk_grid, c(a, list(limits = limits, skip_zero = screen, progress = FALSE,
                                       alpha = alpha)))
}

test_that("the elastic net's walk is the reference's, to the bit", {
  kinds <- expand.grid(weight_penalty = c("L1", "log"), intercept = c(0, 1),
                       starts = c(FALSE, TRUE), special = c(FALSE, TRUE),
                       stringsAsFactors = FALSE)
  alphas <- c(0, 0.3, 0.5, 0.95)
  moved <- 0
  for (i in seq_len(nrow(kinds))) {
    k <- kinds[i, ]
    for (rep in 1:2) {
      seed <- 3900 + 10 * i + rep
      a <- grid_case(seed, n = c(11, 24)[rep], p = c(4, 7)[rep], nb = 3, nw = 2, "L1",
                     k$weight_penalty, tol = c(1e-10, 0)[rep], max_iter = c(4, 30)[rep],
                     intercept = k$intercept, starts = k$starts, special = k$special)
      if (rep == 2) a$beta_init[2] <- Inf  # an unpenalised variable: no ridge term
      for (alpha in alphas) {
        label <- sprintf("seed %d, alpha %g", seed, alpha)
        want <- do.call(ref_grid, c(a, list(alpha = alpha)))
        got <- enet_walk(a, alpha)
        expect_same_bits(got, want, label = label)
        # and the ridge term changes the fit: the reference without it differs
        if (alpha < 0.95) moved <- moved + !identical(want, do.call(ref_grid, a))
      }
    }
  }
  expect_gt(moved, 20)
})

test_that("at alpha = 1 the elastic net's walk is the lasso's walk, to the bit", {
  # the routine itself (walk_grid() sends alpha = 1 to TIRKO_WALK)
  for (seed in 1:6) {
    a <- grid_case(4000 + seed, 15, 5, 4, 1, "L1", c("L1", "log")[1 + seed %% 2],
                   max_iter = 40, intercept = seed %% 2, starts = seed > 3)
    state <- if (!is.null(a$beta_start)) list(a$beta_start, a$weight_start, NULL, 0, 0)
    args <- list(a$x, a$y, a$beta_penalty, a$weight_penalty, a$lambda_beta, a$lambda_weight,
                 a$beta_init, a$weight_init, a$tol, a$max_iter, a$intercept, state, c(1e9, 1e9))
    lasso <- do.call(.Call, c(list("TIRKO_WALK"), args, PACKAGE = "tirko"))
    enet <- do.call(.Call, c(list("TIRKO_WALK_ENET"), args, list(1), PACKAGE = "tirko"))
    expect_same_bits(enet, lasso, label = seed)
  }
})

test_that("the elastic net's walk screens, and every result stays the same", {
  skipped <- 0
  for (seed in 1:8) {
    a <- grid_case(4100 + seed, c(30, 45)[1 + seed %% 2], 9, 4, 2, "L1",
                   c("L1", "log")[1 + seed %% 2], tol = 1e-9, max_iter = 60,
                   intercept = seed %% 2)
    set.seed(seed)
    small <- sample(9, 5)
    a$beta_init[small] <- a$beta_init[small] * 10^-runif(5, 1, 3)
    a$lambda_beta <- a$lambda_beta * 10^runif(4, 0, 1)
    for (alpha in c(0.2, 0.7)) {
      counts <- tirko:::walk_counters
      old <- counts$steps
      counts$steps <- numeric(2)
      on <- enet_walk(a, alpha, screen = TRUE)
      skipped <- skipped + counts$steps[2]
      counts$steps <- old
      off <- enet_walk(a, alpha, screen = FALSE)
      label <- sprintf("seed %d, alpha %g", seed, alpha)
      expect_same_bits(on, off, label = label)
      expect_same_bits(on, do.call(ref_grid, c(a, list(alpha = alpha))), label = label)
    }
  }
  expect_gt(skipped, 100)
})

test_that("the elastic net's walk refuses a mixing outside [0, 1] and the ridge rule", {
  a <- grid_case(4200, 10, 3, 2, 1, "L1", "L1")
  args <- list(a$x, a$y, a$beta_penalty, a$weight_penalty, a$lambda_beta, a$lambda_weight,
               a$beta_init, a$weight_init, a$tol, a$max_iter, a$intercept, NULL, c(10, 10))
  call_enet <- function(alpha, bp = "L1") {
    args[[3]] <- bp
    do.call(.Call, c(list("TIRKO_WALK_ENET"), args, list(alpha), PACKAGE = "tirko"))
  }
  for (bad in list(-0.1, 1.5, NaN, NA_real_)) {
    expect_error(call_enet(bad), "alpha must lie in \\[0, 1\\]")
  }
  expect_error(call_enet(1L), "alpha must be a double vector")
  expect_error(call_enet(numeric(0)), "alpha must hold at least 1 entry")
  expect_error(call_enet(0.5, "RIDGE"), "beta_penalty must be \"L1\"")
})

# A pair of predictors at r about 0.995 with equal slopes, a third variable,
# five noise variables and six gross outliers in y: the adaptive lasso keeps
# one of the pair.
pair_data <- function(seed = 8) {
  set.seed(seed)
  n <- 60
  z <- rnorm(n)
  x <- matrix(rnorm(n * 8), n)
  x[, 1] <- z + 0.1 * rnorm(n)
  x[, 2] <- z + 0.1 * rnorm(n)
  y <- drop(x[, 1] + x[, 2] + 1.5 * x[, 3]) + rnorm(n)
  y[1:6] <- y[1:6] + 10
  list(x = x, y = y)
}

test_that("the elastic net keeps both of a correlated pair that the lasso splits", {
  d <- pair_data()
  lasso <- tirko(d$x, d$y, nlambda = 10, nlambda_weight = 5)
  enet <- tirko(d$x, d$y, alpha = 0.3, nlambda = 10, nlambda_weight = 5)
  expect_identical(sum(coef(lasso)[2:3] != 0), 1L)
  expect_identical(sum(coef(enet)[2:3] != 0), 2L)
  expect_true(all(coef(enet)[2:3] > 0.3))
  # the outliers stay flagged and no noise variable enters
  expect_true(all(enet$selected_weights[1:6] < 0.5))
  expect_true(all(coef(enet)[5:9] == 0))
  expect_identical(enet$alpha, 0.3)
  expect_null(enet$alpha_path)
})

test_that("alpha = 1 is the adaptive lasso's fit, to the bit", {
  d <- pair_data(3)
  a <- tirko(d$x, d$y, nlambda = 6, nlambda_weight = 3)
  b <- tirko(d$x, d$y, nlambda = 6, nlambda_weight = 3, alpha = 1)
  expect_same_bits(b$beta, a$beta)
  expect_same_bits(b$path, a$path)
  expect_null(b$path$edf)
})

test_that("the BIC prices an elastic-net point by its effective degrees of freedom", {
  # enet_df() against the trace of the hat matrix formed in full, at a
  # point's weights, with a free intercept column and an unpenalised one
  set.seed(11)
  n <- 30
  x <- cbind(1, matrix(rnorm(n * 5), n))
  w <- runif(n)
  b <- c(0.2, 1, 0, -0.5, 0.3, 0)
  free <- c(TRUE, FALSE, FALSE, TRUE, FALSE, FALSE)
  rho <- 0.4
  a <- which(b != 0)
  xa <- x[, a] * w
  hat <- xa %*% solve(crossprod(xa) / n + diag(ifelse(free[a], 0, rho)), t(xa)) / n
  expect_equal(tirko:::enet_df(x, w, b, rho, free), sum(diag(hat)), tolerance = 1e-12)
  # from the design's product less the rows of weight below 1, alike
  w[1:10] <- 1
  direct <- tirko:::enet_df(x, w, b, rho, free)
  expect_equal(tirko:::enet_df(x, w, b, rho, free, crossprod(x) / n), direct, tolerance = 1e-10)
  # no ridge: the count of nonzero coefficients; more ridge: fewer df
  expect_identical(tirko:::enet_df(x, w, b, 0, free), 4L)
  expect_lt(tirko:::enet_df(x, w, b, 4 * rho, free), tirko:::enet_df(x, w, b, rho, free))
  # the fit's path holds them, and its criterion uses them
  d <- pair_data()
  f <- tirko(d$x, d$y, alpha = 0.5, nlambda = 6, nlambda_weight = 3, keep = c("path", "grid"))
  p <- f$path
  expect_true(all(p$edf <= p$df + 1 + 1e-9) && any(p$edf < p$df + 1 - 0.01))
  sigma <- f$init$scale / f$scale_y
  # (the extended BIC's price for the choice among the 8 variables too: a
  # pair shrunk together pays for the share of a coefficient it adds)
  expect_equal(p$criterion, p$weighted_loss / f$scale_y^2 / sigma^2 +
                 log(60) * (p$edf + p$n_outliers) +
                 2 * tirko_control()$select_gamma * log(8) * p$edf, tolerance = 1e-10)
})

test_that("several mixings, or \"auto\", are chosen among by the BIC", {
  d <- pair_data()
  f <- tirko(d$x, d$y, alpha = c(1, 0.3), nlambda = 10, nlambda_weight = 5)
  tab <- f$alpha_path
  expect_identical(tab$alpha, c(1, 0.3))
  expect_identical(f$alpha, tab$alpha[which.min(tab$criterion)])
  one <- tirko(d$x, d$y, alpha = f$alpha, nlambda = 10, nlambda_weight = 5)
  expect_same_bits(f$beta, one$beta)
  auto <- tirko(d$x, d$y, alpha = "auto", nlambda = 6, nlambda_weight = 3)
  expect_identical(auto$alpha_path$alpha, tirko:::auto_alpha)
  expect_true(auto$alpha %in% tirko:::auto_alpha)
  # carried by the methods
  expect_match(capture.output(print(f)), "elastic net \\(alpha = 0.3\\)", all = FALSE)
  expect_match(capture.output(print(f)), "chosen by BIC among 1.0, 0.3", all = FALSE)
  expect_match(capture.output(print(summary(f))), "chosen by BIC", all = FALSE)
  expect_identical(glance(f)$alpha, f$alpha)
  expect_identical(glance(tirko(d$x, d$y, penalty = "RIDGE", nlambda = 4,
                                nlambda_weight = 2))$alpha, NA_real_)
  expect_identical(update(f, alpha = 0.6)$alpha, 0.6)
  expect_equal(predict(f, d$x[1:3, ]), drop(cbind(1, d$x[1:3, ]) %*% coef(f)),
               ignore_attr = TRUE)
  # the plots' titles name the mixing
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(tirko:::alpha_tag(f), ", alpha = 0.3")
  expect_identical(tirko:::alpha_tag(one[setdiff(names(one), "alpha")]), "")
  expect_silent(plot(f))
})

test_that("a later mixing is chosen only at the first one's rows' level", {
  # fake grids of 2 lambda x 3 weight levels (weight level fastest): the
  # first mixing selects freely, each later one within the first's level
  # (index 2 of 3 here) and count of flagged rows (2); a later mixing whose
  # best point breaks either loses, whatever its criterion
  first <- data.frame(criterion = c(9, 5, 9, 9, 7, 9), n_outliers = c(0, 2, 4, 0, 2, 4))
  cases <- list(
    list(crit = c(9, 4, 9, 9, 9, 9), out = c(0, 2, 4, 0, 2, 4), alpha = 0.5, within = TRUE),
    list(crit = c(9, 6, 1, 9, 9, 9), out = c(0, 2, 4, 0, 2, 4), alpha = 1, within = TRUE),
    list(crit = c(9, 4, 9, 9, 3, 9), out = c(0, 2, 4, 0, 1, 4), alpha = 0.5, within = TRUE),
    list(crit = c(9, 3, 9, 9, 9, 9), out = c(0, 3, 4, 0, 9, 4), alpha = 1, within = FALSE),
    list(crit = c(1, 9, 9, 9, 9, 9), out = c(0, 5, 0, 0, 5, 0), alpha = 1, within = FALSE)
  )
  n <- 20
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    seen <- list()
    grid_at <- function(alpha, within) {
      seen[length(seen) + 1L] <<- list(within)
      path <- if (alpha == 1) first else data.frame(criterion = k$crit, n_outliers = k$out)
      path$df <- 2
      path$lambda <- rep(1:2, each = 3)
      path$lambda_weight <- rep(c(0.3, 0.2, 0.1), 2)
      g <- tirko:::select_point(path, n, tirko:::within_rows(within, 1:6, path$n_outliers, 3L))
      list(path = path, selected = g, lambda_weight = c(0.3, 0.2, 0.1), id = alpha)
    }
    got <- tirko:::choose_alpha(c(1, 0.5), grid_at)
    expect_identical(got$alpha, k$alpha, label = i)
    expect_identical(got$grid$id, k$alpha, label = i)
    expect_identical(got$path$within, c(TRUE, k$within), label = i)
    expect_null(seen[[1]])
    expect_equal(seen[[2]], list(level = 2, flagged = 2), label = i)
  }
})

test_that("\"auto\" flags the rows that alpha = 1 flags on the classic data", {
  # with a few dozen rows the elastic net's smaller degrees of freedom left
  # room in the BIC for more rows flagged: 7 instead of 1 on salinity, 20
  # instead of 8 on alcohol
  quiet <- function(e) withCallingHandlers(e, warning = function(w) invokeRestart("muffleWarning"))
  sets <- list(salinity = list(Y ~ ., robustbase::salinity),
               alcohol = list(logSolubility ~ ., robustbase::alcohol))
  for (nm in names(sets)) {
    s <- sets[[nm]]
    lasso <- quiet(tirko(s[[1]], data = s[[2]]))
    auto <- quiet(tirko(s[[1]], data = s[[2]], alpha = "auto"))
    expect_identical(outliers(auto), outliers(lasso), label = nm)
    expect_true(all(auto$alpha_path$n_outliers[auto$alpha_path$within] <=
                      length(outliers(lasso))), label = nm)
  }
})

test_that("alpha is checked", {
  d <- pair_data()
  for (bad in list(-0.5, 2, NA, "lasso", numeric(0), c(0.5, NaN))) {
    expect_error(tirko(d$x, d$y, alpha = bad), "alpha must be mixings between 0 and 1",
                 label = deparse(bad))
  }
  expect_error(tirko(d$x, d$y, penalty = "RIDGE", alpha = 0.5),
               "alpha mixes the L1 penalty with a ridge")
})

test_that("cv.tirko() chooses among mixings on the same folds", {
  d <- pair_data()
  cv <- suppressWarnings(cv.tirko(d$x, d$y, alpha = c(1, 0.3), nfolds = 3, seed = 2,
                                  nlambda = 5, nlambda_weight = 2))
  tab <- cv$alpha_path
  expect_identical(tab$alpha, c(1, 0.3))
  expect_identical(cv$fit$alpha, tab$alpha[which.min(tab$cvm)])
  single <- suppressWarnings(cv.tirko(d$x, d$y, alpha = cv$fit$alpha, nfolds = 3, seed = 2,
                                      nlambda = 5, nlambda_weight = 2))
  expect_identical(cv$cvm, single$cvm)
  expect_identical(cv$foldid, single$foldid)
  expect_identical(glance(cv)$alpha, cv$fit$alpha)
  expect_match(capture.output(print(cv)), "chosen by cross-validation among", all = FALSE)
})
