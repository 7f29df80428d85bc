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
  # data whose sweeps at tol = 1e-300 never reach an exact fixed point (on
  # some they do within 0.1 s, and the fit ends before the interrupt).  The
  # initial estimates are given: where the sweeps begin, and whether they
  # ever reach a fixed point, then owes nothing to the start, whose result
  # and speed change with its code.
  for (nw in c(2, 1)) {
    unlink(c(started, caught))
    run_rscript(c(
      "set.seed(2); x <- matrix(rnorm(240), 60)",
      "y <- drop(1 + x %*% c(2, -1, 0, 0.5) + rnorm(60) * 0.3)",
      sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(started)),
      "res <- tryCatch({",
      sprintf(paste0("  tirko(x, y, max_iter = 1e12, tol = 1e-300, nlambda = 2, nlambda_weight = %d,",
                     " beta_init = c(1, 2, -1, 0, 0.5), weight_init = rep(1, 60))"), nw),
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
    Sys.sleep(1.5)  # into the grid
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

# The screening of the grid walk (src/skip.cpp, "Skipping"): steps skipped
# without reading their columns, every result the same to the bit, signs of
# zero included (identical(num.eq = FALSE) compares the bit patterns).

walk_counts <- function(expr) {
  h <- tirko:::walk_counters
  old <- h$steps
  h$steps <- numeric(2)
  on.exit(h$steps <- old)
  force(expr)
  h$steps
}

screened_walk <- function(a, lim, screen) {
  do.call(tirko:::walk_grid, c(a, list(limits = lim, skip_zero = screen, progress = FALSE)))
}

# The case `a` with its beta levels moved to a share `below` under where a
# coefficient at zero enters, at the first weight level (by bisection on
# the level): its steps' working values then sit a hair above the
# threshold, where a bound or a limit that is a little too generous would
# skip a step that moves the coefficient.  Levels where no coefficient is
# at zero stay as they are.
near_threshold <- function(a, below) {
  n <- length(a$y)
  p <- length(a$beta_init)
  G <- length(a$lambda_beta) * length(a$lambda_weight)
  first_point <- function(lam, i) {
    a$lambda_beta[i] <- lam
    r <- do.call(native_grid, a)
    g <- (i - 1) * length(a$lambda_weight) + 1
    list(beta = matrix(r[[1]], G, p)[g, ], w = matrix(r[[2]], G, n)[g, ])
  }
  penalised <- seq_len(p)
  if (a$intercept >= 1) penalised <- penalised[-1]
  for (i in seq_along(a$lambda_beta)) {
    lam <- a$lambda_beta[i]
    pt <- first_point(lam, i)
    u <- pt$w^2 * drop(a$y - a$x %*% pt$beta)
    ratio <- abs(drop(crossprod(a$x, u))) * abs(a$beta_init) / (lam * n)
    zero <- penalised[pt$beta[penalised] == 0 & a$beta_init[penalised] != 0 &
                        is.finite(ratio[penalised]) & ratio[penalised] > 0]
    if (!length(zero) || !(lam > 0)) next
    k <- zero[which.max(ratio[zero])]
    hi <- lam
    lo <- lam * ratio[k] * 0.9
    for (tries in 1:30) {
      if (first_point(lo, i)$beta[k] != 0) break
      lo <- lo / 2
    }
    if (first_point(lo, i)$beta[k] == 0) next
    for (step in 1:40) {
      mid <- sqrt(lo * hi)
      if (first_point(mid, i)$beta[k] == 0) hi <- mid else lo <- mid
    }
    a$lambda_beta[i] <- hi * (1 - below)
  }
  a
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
      # and the same case at levels just past a coefficient's threshold
      levels <- list(random = a)
      if (k$beta_penalty == "L1") {
        levels$near <- near_threshold(a, 1e-5)
        levels$nearer <- near_threshold(a, 1e-8)
      }
      for (at in names(levels)) {
        b <- levels[[at]]
        single <- do.call(native_grid, b)
        for (lim in pieces) {
          label <- sprintf("seed %d, %s levels, pieces %g x %g", seed, at, lim[1], lim[2])
          n_steps <- walk_counts(on <- screened_walk(b, lim, TRUE))
          off <- screened_walk(b, lim, FALSE)
          expect_same_bits(on, off, label = label)
          expect_same_bits(on, single, label = label)
          skipped <- skipped + n_steps[2]
        }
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
    h <- tirko:::walk_switch
    h$skip_zero <- FALSE
    off <- tirko:::fit_grid(prob, init$beta, init$weights, resid = init$resid)
    h$skip_zero <- NULL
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
  expect_error(walk(replace(first[[7]], 6, list(1:3))), "state$skip must be a double vector",
               fixed = TRUE)
  expect_error(walk(replace(first[[7]], 6, list(c(1, 2)))),
               "state$skip must hold at least 12 entries", fixed = TRUE)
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
      points = function(g, w, b, loss, below) {
        expect_identical(below, as.numeric(sum(w < 1)))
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

# A formed design (R/problem.R, formed_design()): the walk forms each value
# from the data as it reads it, with the operations that made the design.

# The data x as a design (TIRKO_DESIGN), times the rows' scale, and the
# formed design of the same data, as formed_design() builds it.
formed_pair <- function(x, intercept, standardize, rows = NULL, slots = 6) {
  p <- ncol(x)
  n <- nrow(x)
  center <- if (intercept) apply(x, 2, stats::median) else numeric(p)
  d <- .Call("TIRKO_DESIGN", x, as.double(center), as.double(intercept),
             as.double(standardize), PACKAGE = "tirko")
  prob <- list(n = n, intercept = intercept, center_x = center, row_scale = rows,
               recipe = list(data = x, standardize = standardize, peak = d[[2]], rms = d[[3]]),
               control = tirko_control())
  design <- d[[1]]
  if (!is.null(rows)) design <- design * rows
  formed <- tirko:::formed_design(prob)
  formed$slots <- slots
  list(design = design, formed = formed, prob = prob)
}

test_that("a formed design walks as its copy and as the single call, to the bit", {
  # data with a zero-variance column, a constant one, an Inf or a NaN entry;
  # with and without intercept, standardization and a row scale; walked in
  # pieces and whole, with few slots (columns given up and formed again)
  # and with a slot for every column
  kinds <- expand.grid(intercept = c(TRUE, FALSE), standardize = c(TRUE, FALSE),
                       rows = c(FALSE, TRUE), special = c("none", "constant", "inf", "nan"),
                       stringsAsFactors = FALSE)
  pieces <- list(c(1, 1), c(3, 2), c(1e9, 1e9))
  formed_steps <- 0
  for (i in seq_len(nrow(kinds))) {
    k <- kinds[i, ]
    seed <- 2000 + i
    set.seed(seed)
    n <- c(9, 24, 41)[i %% 3 + 1]
    p <- c(3, 8, 11)[i %% 3 + 1]
    x <- matrix(round(rnorm(n * p), 3), n, p)
    x[, 2] <- x[, 2] * 1e3 + 1e6
    if (k$special == "constant") x[, p] <- 4
    if (k$special == "inf") x[2, 1] <- Inf
    if (k$special == "nan") x[3, p] <- NaN
    rows <- if (k$rows) sqrt(runif(n, 0.2, 3))
    y <- round(rnorm(n, sd = 2), 3)
    y[1:2] <- y[1:2] + 8
    pf <- p + k$intercept
    for (rule in list(c("L1", "log"), c("L1", "L1"), c("RIDGE", "log"))) {
      b0 <- round(rnorm(pf), 3)
      b0[sample(pf, pf %/% 3)] <- if (rule[1] == "L1") 0 else 0.01
      a <- list(y = y, beta_penalty = rule[1], weight_penalty = rule[2],
                lambda_beta = round(runif(4, 0, 0.3), 3), lambda_weight = c(0.2, 0.05),
                beta_init = b0, weight_init = round(runif(n, 0.1, 1), 3), tol = 1e-10,
                max_iter = 40, intercept = as.double(k$intercept), beta_start = NULL,
                weight_start = NULL)
      for (slots in c(6, pf + 6)) {
        fp <- formed_pair(x, k$intercept, k$standardize, rows, slots)
        single <- do.call(native_grid, c(list(x = fp$design), a))
        for (lim in pieces) {
          label <- sprintf("kind %d (%s), %s, slots %d, pieces %g x %g", i, k$special,
                           rule[1], slots, lim[1], lim[2])
          copied <- do.call(tirko:::walk_grid, c(list(x = fp$design), a,
                                                  list(limits = lim, progress = FALSE)))
          n_steps <- walk_counts(formed <- do.call(tirko:::walk_grid, c(
            list(x = fp$formed), a, list(limits = lim, progress = FALSE))))
          expect_same_bits(formed, copied, label = label)
          expect_same_bits(formed, single, label = label)
          formed_steps <- formed_steps + n_steps[1]
        }
      }
    }
  }
  expect_gt(formed_steps, 1000)
})

test_that("a formed design's columns are the design's, and its list is checked", {
  set.seed(3)
  x <- cbind(rnorm(15), 1e6 + rnorm(15), 0, 3, round(rnorm(15), 1))
  for (intercept in c(TRUE, FALSE)) {
    for (standardize in c(TRUE, FALSE)) {
      rows <- if (intercept) sqrt(runif(15, 0.5, 2))
      fp <- formed_pair(x, intercept, standardize, rows)
      lab <- sprintf("intercept %s, standardize %s", intercept, standardize)
      expect_same_bits(tirko:::design_matrix_of(fp$formed), fp$design, label = lab)
      # a subset of the columns (the intercept's always first)
      keep <- c(if (intercept) 1L, 2L + intercept, 4L + intercept)
      sub <- tirko:::formed_design(fp$prob, keep)
      expect_same_bits(tirko:::design_matrix_of(sub), unname(fp$design[, keep, drop = FALSE]),
                       label = lab)
      expect_identical(tirko:::design_cols(sub), length(keep))
    }
  }
  fp <- formed_pair(x, TRUE, TRUE)
  walk1 <- function(f) {
    .Call("TIRKO_WALK", f, rnorm(15), "L1", "log", 0.1, 0.1, rep(1, 6), rep(0.5, 15),
          1e-8, 10, 1, NULL, c(10, 1), PACKAGE = "tirko")
  }
  expect_error(walk1(unclass(fp$formed)[1:8]), "a formed design (a list of 9)", fixed = TRUE)
  expect_error(walk1(replace(fp$formed, "cols", list(c(1L, 9L)))),
               "x$cols must hold column numbers from 1 to 5", fixed = TRUE)
  expect_error(walk1(replace(fp$formed, "cols", list(c(1, 2)))),
               "x$cols must be an integer vector", fixed = TRUE)
  expect_error(walk1(replace(fp$formed, "slots", list(5))),
               "x$slots must be a whole number from 6", fixed = TRUE)
  expect_error(walk1(replace(fp$formed, "rms", list(1))),
               "x$rms must hold at least 5 entries", fixed = TRUE)
  expect_error(walk1(replace(fp$formed, "first", list(1))),
               "x$first must hold at least 15 entries", fixed = TRUE)
})

# The walk's counts of weights below 1 per point (TIRKO_WALK_BELOW), read
# from a call's block (K points by n rows, point fastest) for its first
# `done` points: R's sum(w < 1) of each point's weights, NA with a NaN.
test_that("the counts of weights below 1 are each point's, from the block's layout", {
  below <- function(block, K, done) {
    .Call("TIRKO_WALK_BELOW", block, as.double(K), as.double(done), PACKAGE = "tirko")
  }
  # weights of K = 3 points on n = 4 rows, one point per row of w
  w <- rbind(c(1, 1 - 2^-53, 0, 1),
             c(0.5, 1, 1, 1 + 2^-52),
             c(1, NaN, 0, 0))
  block <- as.vector(w)
  cases <- list(
    list(done = 3, want = c(2, 1, NA)),
    list(done = 2, want = c(2, 1)),
    list(done = 0, want = numeric(0)))
  for (cs in cases) {
    got <- below(block, 3, cs$done)
    expect_identical(got, cs$want, label = sprintf("done %g", cs$done))
    expect_identical(got, .rowSums(w < 1, 3, 4)[seq_len(cs$done)],
                     label = sprintf("done %g against R", cs$done))
  }
  expect_identical(below(c(0.2, 1, 0.9, 3), 1, 1), 2)
  expect_error(below(block, 5, 1), "block must hold K points of equal length")
  expect_error(below(block, 3, 4), "done must be a whole number from 0 to K")
  # a kept grid's G x n weights are such a block (K = G), also with G = 0
  expect_identical(below(w, 3, 3), c(2, 1, NA))
  expect_identical(below(numeric(0), 0, 0), numeric(0))
  expect_error(below(block, 0, 0), "block must hold K points of equal length")
  expect_error(below(block, -1, 0), "K must be a whole number of at least 0")
  # K and done are one number each: a longer vector is refused, not read
  # for its first entry
  bad_lengths <- list(
    list(K = c(3, 3), done = 2, arg = "K", have = 2),
    list(K = c(3, 1), done = 1, arg = "K", have = 2),
    list(K = 3, done = c(2, 3), arg = "done", have = 2),
    list(K = 3, done = c(0, 0, 0), arg = "done", have = 3),
    list(K = numeric(0), done = 0, arg = "K", have = 0))
  for (cs in bad_lengths) {
    expect_error(below(block, cs$K, cs$done),
                 sprintf("%s must hold exactly 1 entry, not %d", cs$arg, cs$have),
                 fixed = TRUE, label = sprintf("%s of length %d", cs$arg, cs$have))
  }
})
