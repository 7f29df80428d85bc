# A fit can be stopped: the grid is walked in bounded native calls, and an
# interrupt between them is served, whatever the grid's shape and limits.

test_that("an interrupt stops a fit whose sweeps would run for hours", {
  skip_on_cran()
  skip_on_os("windows")
  dir <- tempfile("tirko-interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  started <- file.path(dir, "started")
  caught <- file.path(dir, "caught")
  for (nw in c(2, 1)) {
    unlink(c(started, caught))
    run_rscript(c(
      "set.seed(1); x <- matrix(rnorm(240), 60)",
      "y <- drop(1 + x %*% c(2, -1, 0, 0.5) + rnorm(60) * 0.3)",
      sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(started)),
      "res <- tryCatch({",
      sprintf("  tirko(x, y, max_iter = 1e12, tol = 1e-300, nlambda = 2, nlambda_weight = %d)", nw),
      "  'finished'",
      "}, interrupt = function(e) 'interrupted')",
      sprintf("writeLines(c(res, format(as.numeric(Sys.time()), digits = 15)), %s)",
              deparse(caught))
    ), dir, wait = FALSE)
    wait_for <- function(path, seconds) {
      limit <- Sys.time() + seconds
      while (!file.exists(path) && Sys.time() < limit) Sys.sleep(0.05)
      file.exists(path) && length(readLines(path)) > 0
    }
    expect_true(wait_for(started, 60), label = "the child started")
    pid <- as.integer(readLines(started))
    Sys.sleep(1.5)  # into the fit (the start, or already the grid)
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
    ok <- wait_for(caught, 30)
    if (!ok) tools::pskill(pid, tools::SIGKILL)
    expect_true(ok, label = sprintf("nlambda_weight = %d: the fit was stopped", nw))
    if (ok) {
      out <- readLines(caught)
      expect_identical(out[1], "interrupted")
      # served within about a second (a generous bound for a loaded machine)
      expect_lt(as.numeric(out[2]) - sent, 5)
    }
  }
})

# The screening of the grid walk (src/grid.cpp, "Screening"): steps skipped
# without reading their columns, every result the same to the bit, signs of
# zero included (identical(num.eq = FALSE) compares the bit patterns).

walk_counts <- function(expr) {
  h <- tirko:::walk_hook
  old <- h$counts
  h$counts <- numeric(2)
  on.exit(h$counts <- old)
  force(expr)
  h$counts
}

screened_walk <- function(a, lim, screen) {
  do.call(tirko:::walk_grid, c(a, list(limits = lim, screen = screen, progress = FALSE)))
}

test_that("screened walks are the unscreened walk and the single call, to the bit", {
  # random problems whose thresholds hold many coefficients at zero: large
  # levels, some tiny initial coefficients (huge thresholds), some exact
  # zeros (infinite thresholds); the table of grid_case() kinds below, each
  # with several seeds and walked in pieces and whole
  kinds <- expand.grid(beta_penalty = c("L1", "RIDGE"), weight_penalty = c("L1", "log"),
                       intercept = c(0, 1), starts = c(FALSE, TRUE), special = c(FALSE, TRUE),
                       stringsAsFactors = FALSE)
  pieces <- list(c(1, 1), c(2, 3), c(1e9, 1e9))
  skipped <- 0
  for (i in seq_len(nrow(kinds))) {
    for (rep in 1:3) {
      seed <- 1000 + 10 * i + rep
      k <- kinds[i, ]
      a <- grid_case(seed, n = c(9, 23, 40)[rep], p = c(3, 6, 9)[rep], nb = 4, nw = 2,
                     k$beta_penalty, k$weight_penalty, tol = c(1e-10, 1e-4, 0)[rep],
                     max_iter = c(3, 40, 200)[rep], intercept = k$intercept,
                     starts = k$starts, special = k$special)
      set.seed(seed)
      p <- length(a$beta_init)
      small <- sample(p, max(1, p %/% 2))
      a$beta_init[small] <- a$beta_init[small] * 10^-runif(length(small), 1, 4)
      if (rep == 2) a$beta_init[p] <- 0
      a$lambda_beta <- a$lambda_beta * 10^runif(4, 0, 1.5)
      single <- do.call(native_grid, a)
      for (lim in pieces) {
        label <- sprintf("seed %d, pieces %g x %g", seed, lim[1], lim[2])
        n_steps <- walk_counts(on <- screened_walk(a, lim, TRUE))
        off <- screened_walk(a, lim, FALSE)
        expect_same_bits(on, off, label = label)
        expect_same_bits(on, single, label = label)
        skipped <- skipped + n_steps[2]
      }
    }
  }
  # the comparisons above are not vacuous: many steps were skipped
  expect_gt(skipped, 1000)
})

test_that("a fit's final grid is the same with and without screening", {
  set.seed(5)
  n <- 400
  p <- 30
  x <- matrix(rnorm(n * p), n)
  y <- drop(x[, 1:4] %*% c(3, -2, 1.5, 1)) + rnorm(n)
  y[1:40] <- y[1:40] + 12
  for (wp in c("log", "L1")) {
    prob <- tirko:::new_problem(x, y, TRUE, TRUE, "L1", wp, 20L, 10L, 1e-3, 1e-8, 1000L)
    init <- tirko:::initial_estimates(prob, NULL, NULL)
    h <- tirko:::walk_hook
    h$screen <- FALSE
    off <- tirko:::fit_grid(prob, init$beta, init$weights, resid = init$resid)
    h$screen <- NULL
    n_steps <- walk_counts(on <- tirko:::fit_grid(prob, init$beta, init$weights,
                                                  resid = init$resid))
    expect_same_bits(on, off, label = wp)
    expect_gt(n_steps[2] / n_steps[1], 0.3)
  }
})

test_that("screening stands aside where its bounds do not hold", {
  a <- grid_case(71, 12, 4, 3, 2, "L1", "L1", max_iter = 50)
  a$beta_init[2] <- 1e-4
  cases <- list(
    inf_column = within(a, x[3, 2] <- Inf),
    nan_column = within(a, x[5, 4] <- NaN),
    weights_above_one = within(a, { weight_start <- rep(1.5, 12); beta_start <- rep(0, 4) }),
    nan_weight = within(a, { weight_start <- replace(rep(1, 12), 2, NaN); beta_start <- rep(0, 4) }),
    negative_threshold = within(a, lambda_weight <- c(-0.2, 0.1)),
    ridge = within(a, beta_penalty <- "RIDGE"),
    # a finite threshold whose t n overflows, and sums that overflow: no
    # bound is finite, and the step (a NaN here) is taken
    overflow = within(a, {
      x[, 2] <- 1e200
      y <- y * 1e200
      beta_init <- c(1, 1, 1, 1)
      lambda_beta <- c(1.5e308, 1e308, 1)
    })
  )
  for (nm in names(cases)) {
    b <- cases[[nm]]
    n_steps <- walk_counts(on <- screened_walk(b, c(2, 2), TRUE))
    expect_same_bits(on, do.call(native_grid, b), label = nm)
    # a call whose columns are not all finite, or under the ridge rule,
    # reads every column; weights outside [0, 1] and negative thresholds
    # keep only the calls that start from them from screening
    if (nm %in% c("inf_column", "nan_column", "ridge")) {
      expect_identical(n_steps[2], 0, label = nm)
    }
  }
})

test_that("the walk's state carries the screening's bounds from call to call", {
  a <- grid_case(72, 10, 3, 3, 1, "L1", "log", max_iter = 30)
  a$beta_init[3] <- 1e-4
  walk <- function(state, limits = c(1e9, 1, 1)) {
    .Call("TIRKO_WALK", a$x, a$y, a$beta_penalty, a$weight_penalty, a$lambda_beta,
          a$lambda_weight, a$beta_init, a$weight_init, a$tol, a$max_iter,
          a$intercept, state, limits, PACKAGE = "tirko")
  }
  first <- walk(NULL)
  expect_length(first[[7]], 6L)
  expect_length(first[[7]][[6]], 3L * 3L + 3L)
  # without it (a state of 5) the next call starts the bounds afresh, with
  # it they continue; the results are the same
  again <- walk(first[[7]][1:5])
  carried <- walk(first[[7]])
  expect_same_bits(carried[1:6], again[1:6])
  expect_same_bits(carried[[7]][1:5], again[[7]][1:5])
  expect_null(walk(first[[7]], c(1e9, 1, 0))[[7]][[6]])
  expect_error(walk(replace(first[[7]], 6, list(1:3))), "state$screen must be a double vector",
               fixed = TRUE)
  expect_error(walk(replace(first[[7]], 6, list(c(1, 2)))),
               "state$screen must hold at least 12 entries", fixed = TRUE)
})

test_that("without the weight grid each point's weights reach points() as the walk goes", {
  a <- grid_case(73, 11, 4, 5, 3, "L1", "log", max_iter = 40)
  full <- do.call(native_grid, a)
  G <- 15
  n <- 11
  p <- 4
  for (lim in list(c(1, 1), c(3, 2), c(1e9, 1e9))) {
    seen <- matrix(NA_real_, G, n)
    coefs <- matrix(NA_real_, G, p)
    losses <- rep(NA_real_, G)
    got <- do.call(tirko:::walk_grid, c(a, list(limits = lim, progress = FALSE,
      points = function(g, w, b, loss) {
        seen[g, ] <<- w
        coefs[g, ] <<- b
        losses[g] <<- loss
      })))
    label <- sprintf("pieces %g x %g", lim[1], lim[2])
    expect_null(got[[2]])
    expect_same_bits(got[-2], full[-2], label = label)
    expect_same_bits(as.vector(seen), full[[2]], label = label)
    expect_same_bits(as.vector(coefs), full[[1]], label = label)
    expect_same_bits(losses, full[[3]], label = label)
  }
})
