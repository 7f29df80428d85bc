# The elastic net: the walk of TIRKO_WALK_ENET against the plain reference
# (ref_grid(alpha =)), to the bit, on the SIMD and the portable builds (make
# test-portable runs this file on the latter); its screening; and the fits
# that mix the penalties.

enet_walk <- function(a, alpha, limits = c(2, 3), screen = TRUE) {
  do.call(tirko:::walk_grid, c(a, list(limits = limits, screen = screen, progress = FALSE,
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
      counts <- tirko:::walk_hook
      old <- counts$counts
      counts$counts <- numeric(2)
      on <- enet_walk(a, alpha, screen = TRUE)
      skipped <- skipped + counts$counts[2]
      counts$counts <- old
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
