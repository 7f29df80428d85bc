# The high-breakdown start (R/start.R).

# Linear data whose rows `bad` form a tight cluster of bad leverage points
# at `center`, responses `gap` below the plane there; the first `nv` rows are
# vertical outliers.  The design is AR(1) with correlation `rho` between
# neighbouring columns.
cluster_data <- function(n, beta, nv, nl, center, gap, seed, rho = 0) {
  set.seed(seed)
  p <- length(beta)
  x <- matrix(rnorm(n * p), n, p)
  if (rho != 0) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * x[, j]
  y <- drop(1 + x %*% beta) + rnorm(n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 + rnorm(nv)
  lev <- nv + seq_len(nl)
  x[lev, ] <- rep(center, each = nl) + 0.1 * matrix(rnorm(nl * p), nl, p)
  y[lev] <- 1 + sum(center * beta) - gap + 0.1 * rnorm(nl)
  list(x = x, y = y, bad = seq_len(nv + nl), beta = beta)
}

# 120 rows, 200 AR(1) columns (correlation 0.5) of which 8 are true, 15%
# vertical outliers and a 10% tight cluster at distance 6 along the true
# coefficients, 25 below the plane.
ar1_cluster_data <- function(seed) {
  beta <- numeric(200)
  beta[c(1, 2, 40, 41, 100, 133, 160, 199)] <- c(2, -1.5, 1.5, 1, -2, 1, 1.5, -1)
  cluster_data(120, beta, 18, 12, 6 * beta / sqrt(sum(beta^2)), gap = 25,
               seed = seed, rho = 0.5)
}

# columns centred by their medians and scaled by their MADs, y likewise
robust_standardize <- function(x, y) {
  list(x = sweep(sweep(x, 2, apply(x, 2, median)), 2, apply(x, 2, mad), "/"),
       y = (y - median(y)) / mad(y))
}

test_that("the start down-weights a leverage cluster that the MM-estimate masks", {
  cases <- list(
    low = cluster_data(80, c(2, 1, 0), 0, 8, c(4, 0, 0), gap = 5, seed = 3),
    high = cluster_data(50, c(3, -2, 2, rep(0, 77)), 5, 5,
                        c(3, -2, 2, rep(0, 77)) * 6 / sqrt(17), gap = 30, seed = 2)
  )
  # in low dimension today's start is robustbase's MM-estimate: it is caught
  mm <- suppressWarnings(robustbase::lmrob(cases$low$y ~ cases$low$x))
  expect_true(all(mm$rweights[cases$low$bad] > 0.25))
  for (name in names(cases)) {
    d <- cases[[name]]
    s <- robust_standardize(d$x, d$y)
    st <- robust_start(s$x, s$y)
    expect_true(all(st$weights[d$bad] < 0.25), label = name)
    # at most one clean row down-weighted (in low dimension row 66, at 2.55
    # MADs in x3 and 2.8 scales from the other rows' fit, is rejected as
    # far out in x and not predicted by them; its bisquare weight was 0.41)
    expect_lte(sum(st$weights[-d$bad] <= 0.25), if (name == "low") 1 else 0, label = name)
    expect_true(all(st$beta[d$beta != 0] != 0), label = name)
    expect_true(st$scale > 0 && is.finite(st$intercept), label = name)
    expect_true(all(st$weights >= 0 & st$weights <= 1), label = name)
    # the fit started from it finds the cluster, in the units of the data
    sx <- apply(d$x, 2, mad)
    slopes <- st$beta * mad(d$y) / sx
    icpt <- median(d$y) + mad(d$y) * st$intercept - sum(slopes * apply(d$x, 2, median))
    fit <- tirko(d$x, d$y, beta_init = c(icpt, slopes), weight_init = st$weights)
    expect_true(all(d$bad %in% outliers(fit)), label = name)
  }
})

test_that("in a correlated design the start holds against a cluster along the fit", {
  # AR(1) predictors, 15% vertical outliers and a 10% cluster along the true
  # coefficients: the lasso lets in neighbours of the true variables first,
  # and unpruned the clean candidates lost to a sparser fit through the
  # cluster (which then kept one true variable of eight)
  d <- ar1_cluster_data(seed = 1)
  beta <- d$beta
  s <- robust_standardize(d$x, d$y)
  st <- robust_start(s$x, s$y)
  expect_true(all(st$weights[d$bad] < 0.25))
  expect_gt(mean(st$weights[-d$bad] > 0.25), 0.95)
  expect_true(all(st$beta[beta != 0] != 0))
})

test_that("a start with nearly as many coefficients as rows leaves clean rows alone", {
  # the start's cross-validated lasso keeps about 60 variables on the ~90
  # clean rows: weighted by their own residuals every clean row started near
  # weight 1, the weight grid's largest level was set by those residuals, and
  # even that level flagged 20 of the 90 clean rows
  d <- ar1_cluster_data(seed = 10004)
  beta <- d$beta
  fit <- tirko(d$x, d$y)
  flagged <- outliers(fit)
  expect_true(all(d$bad %in% flagged))
  expect_lte(length(setdiff(flagged, d$bad)), 2)
  expect_true(all(coef(fit)[-1][beta != 0] != 0))
})

test_that("pruning drops the variables that do not pay for themselves", {
  set.seed(3)
  n <- 60
  x1 <- cbind(1, matrix(rnorm(n * 12), n, 12))
  y <- drop(x1[, 1:4] %*% c(1, 2, -1.5, 1)) + 0.3 * rnorm(n)
  sc <- list(x1 = x1, y = y, intercept = TRUE, penalised = 2:13,
             df_cost = log(n) + log(12), ctrl = tirko_control())
  rows <- 1:50
  ls_on <- function(cols) {
    b <- numeric(13)
    b[cols] <- stats::.lm.fit(x1[rows, cols], y[rows])$coefficients
    b
  }
  # a relaxed fit on the three true variables and six noise variables
  pruned <- search_prune(sc, list(beta = ls_on(c(1:4, 6:11))), rows)
  expect_identical(which(pruned != 0), 1:4)
  expect_equal(pruned, ls_on(1:4))
  # the same from the relaxed fit's own least-squares fit
  lasso <- ls_on(c(1:4, 6:11))
  expect_identical(search_prune(sc, search_relaxed_fit(sc, lasso, rows), rows), pruned)
  # nothing to drop, or too many variables to relax: the fit is kept
  expect_identical(search_prune(sc, list(beta = ls_on(1:4)), rows), ls_on(1:4))
  many <- ls_on(1:13)
  expect_identical(search_prune(sc, list(beta = many), 1:30), many)
})

test_that("the native relaxed and pruned fit gives the bits of the R one", {
  # lasso-like fits with few and with many variables for the rows, on 5
  # rows (not relaxed), with collinear columns (pivoted: kept as relaxed),
  # with and without an intercept, and exact data (a zero residual sum)
  set.seed(4)
  n <- 60
  x <- matrix(rnorm(n * 20), n, 20)
  x[, 20] <- x[, 19]
  y <- drop(x[, 1:4] %*% c(1, 2, -1.5, 1)) + 0.3 * rnorm(n)
  for (intercept in c(TRUE, FALSE)) {
    x1 <- if (intercept) cbind(1, x) else x
    pf <- ncol(x1)
    for (exact in c(FALSE, TRUE)) {
      yy <- if (exact) drop(x1[, 1:3] %*% c(1, 2, 3)) else y
      sc <- list(x1 = x1, y = yy, intercept = intercept,
                 penalised = if (intercept) 2:pf else 1:pf,
                 df_cost = log(n) + log(20), ctrl = tirko_control())
      for (i in 1:12) {
        b <- numeric(pf)
        on <- sample(pf, sample(c(2, 5, 12, 20), 1))
        if (i %% 4 == 0) on <- union(on, pf - 1:0)
        b[on] <- rnorm(length(on))
        rows <- sort(sample(n, if (i %% 5 == 0) 5 else sample(30:60, 1)))
        expect_identical(search_relax_prune(sc, b, rows),
                         search_prune(sc, search_relaxed_fit(sc, b, rows), rows),
                         label = sprintf("intercept %s, exact %s, fit %d", intercept, exact, i))
      }
    }
  }
  expect_error(.Call("TIRKO_START_PRUNE", x, y, 1:5, numeric(19), c(1, 3, 6, 1),
                     PACKAGE = "tirko"), "b must hold at least 20")
})

test_that("least squares on collinear columns puts each coefficient on its column", {
  set.seed(12)
  n <- 30
  x1 <- cbind(1, rnorm(n), 0, rnorm(n), rnorm(n))
  x1[, 3] <- x1[, 2]
  y <- drop(x1[, c(1, 2, 4, 5)] %*% c(1, 2, -1, 0.5)) + 0.1 * rnorm(n)
  rows <- 3:28
  b <- ls_rows(x1, y, rows)
  # the aliased column gets 0, the others their least-squares coefficients
  ref <- stats::lm.fit(x1[rows, ], y[rows])$coefficients
  expect_identical(b[3], 0)
  expect_equal(b[-3], unname(ref[-3]))
  expect_equal(drop(x1 %*% b), drop(x1[, -3] %*% ref[-3]))
  # every row (NULL), weighted or not: the fit of the rows listed, to the bit
  w <- runif(n)
  w[c(4, 9)] <- 0
  expect_identical(ls_rows(x1, y, NULL, w), ls_rows(x1, y, seq_len(n), w))
  expect_identical(ls_rows(x1, y, NULL), ls_rows(x1, y, seq_len(n)))
  expect_identical(ls_rows(x1, y, NULL, w),
                   ls_coefficients(stats::.lm.fit(x1 * sqrt(w), y * sqrt(w))))
})

test_that("a search fit with too many variables to relax is relaxed on its largest", {
  set.seed(5)
  n <- 60
  x1 <- cbind(1, matrix(rnorm(n * 30), n, 30))
  y <- rnorm(n)
  sc <- list(x1 = x1, y = y, intercept = TRUE, penalised = 2:31, ctrl = tirko_control())
  rows <- 1:36
  b <- c(0.5, seq(3, 0.1, length.out = 30))
  # 30 slopes on 36 rows: the 6 largest (a sixth of the rows) are refitted
  out <- search_relaxed(sc, b, rows)
  keep <- 1:7
  expect_identical(which(out != 0), keep)
  expect_equal(out[keep], stats::.lm.fit(x1[rows, keep], y[rows])$coefficients)
  # on fewer than six rows nothing is relaxed: the lasso fit is kept
  expect_identical(search_relaxed(sc, b, 1:5), b)
  # few enough to relax: least squares on all of them
  b[12:31] <- 0
  expect_equal(search_relaxed(sc, b, rows)[1:11],
               stats::.lm.fit(x1[rows, 1:11], y[rows])$coefficients)
})

test_that("the native concentration steps give the bits of the R steps", {
  # A search on a small design: low dimension (least squares), high
  # dimension (the lasso, relaxed while the variables are few for the rows,
  # else on the largest; on 5 rows not at all), with and without an
  # intercept, collinear columns (pivoted least squares), trials and full
  # concentrations, the given rows integer or
  # double (a double set is never the integer set it leads to).
  search <- function(n, p, low, intercept, lambda = 0, ctrl = tirko_control(), seed = 1,
                     inf_at = NULL) {
    set.seed(seed)
    x <- matrix(rnorm(n * p), n, p)
    x[, 3] <- x[, 2]
    y <- drop(x[, 1:4] %*% c(2, 1, 1, -1)) + rnorm(n)
    if (!is.null(inf_at)) x[inf_at[1], inf_at[2]] <- Inf
    y[1:5] <- y[1:5] + 12
    x1 <- if (intercept) cbind(1, x) else x
    sc <- list(x1 = x1, y = y, n = n, pf = ncol(x1), low = low, intercept = intercept,
               penalised = if (intercept) seq_len(ncol(x1))[-1L] else seq_len(ncol(x1)),
               h = ceiling(0.7 * n), lambda = lambda, ctrl = ctrl)
    sc
  }
  cases <- list(
    list(sc = search(40, 4, TRUE, TRUE), rows = 1:12),
    list(sc = search(40, 4, TRUE, FALSE), rows = c(2, 5, 9, 30, 31, 33, 40)),
    list(sc = search(60, 30, FALSE, TRUE, 0.3), rows = sort(sample.int(60, 6))),
    list(sc = search(60, 30, FALSE, TRUE, 0.02), rows = 1:42),
    list(sc = search(60, 30, FALSE, FALSE, 0.1), rows = 11:52),
    list(sc = search(60, 30, FALSE, TRUE, 0.05, tirko_control(relax_rows_per_coef = 30)),
         rows = 3:57),
    list(sc = search(30, 40, FALSE, TRUE, 0.01), rows = c(1, 7, 9, 20, 22)),
    # a trial's loose tolerance from an elemental set: the lasso fits of one
    # call share the solver's blocks, and a fit that screened must leave
    # nothing that the next fit (on 70 rows) reads
    list(sc = search(100, 200, FALSE, TRUE, 0.2), rows = c(1, 34, 39, 43, 68, 87), tol = c(1e-4, 50)),
    # an Inf in x among the rows: the lasso fits flag its column per fit
    # (only a finite x lets a call flag every column finite once)
    list(sc = search(60, 30, FALSE, TRUE, 0.05, inf_at = c(7, 12)), rows = 1:42)
  )
  for (i in seq_along(cases)) {
    sc <- cases[[i]]$sc
    tol <- if (is.null(cases[[i]]$tol)) c(1e-7, 200) else cases[[i]]$tol
    for (rows in list(cases[[i]]$rows, as.integer(cases[[i]]$rows))) {
      for (args in list(list(30L, FALSE), list(3L, TRUE), list(1L, FALSE), list(1L, TRUE))) {
        native <- search_steps(sc, rows, args[[1]], args[[2]], tol[1], tol[2])
        ref <- search_steps_r(sc, rows, args[[1]], args[[2]], tol[1], tol[2])
        expect_identical(native, ref, label = sprintf("case %d, %d steps, trial %s, %s rows",
                                                      i, args[[1]], args[[2]], typeof(rows)))
      }
    }
  }
  expect_error(.Call("TIRKO_START_STEPS", cases[[1]]$sc$x1, cases[[1]]$sc$y, 1:5, NULL,
                     c(1, 1e-7, 10, 0, 1, 0, 3, 6, 1), PACKAGE = "tirko"),
               "1 <= h <= n")
  expect_error(.Call("TIRKO_START_STEPS", cases[[1]]$sc$x1, cases[[1]]$sc$y, 41L, NULL,
                     c(1, 1e-7, 10, 20, 1, 0, 3, 6, 1), PACKAGE = "tirko"),
               "rows must hold indices between 1 and 40")
})

test_that("the native concentration's lasso fits allocate nothing per fit", {
  # Each step's lasso is the grid solver's on blocks taken once for the
  # call: a trial of 8 steps allocates what one of 2 steps does.  (A lasso
  # fit through R's interface would allocate its weight grid, one double
  # per row, every step.)  The level keeps every coefficient but the
  # intercept at 0, so that the relaxation's least squares keep one size.
  set.seed(5)
  n <- 4000
  h <- 2800
  x1 <- cbind(1, matrix(rnorm(n * 4), n))
  y <- rnorm(n)
  steps <- function(k) {
    large_allocations(
      out <- .Call("TIRKO_START_STEPS", x1, y, 1:h, 1e6, c(1, 1e-7, 50, h, k, 1, 3, 6, 1),
                   PACKAGE = "tirko"),
      threshold = 8 * h)
  }
  few <- steps(2)
  many <- steps(8)
  expect_length(many, length(few))
})

test_that("the native S-refinement gives the bits of the R steps", {
  # Starts near and far from the S-fit, with some coefficients at 0 (the
  # fitted values then use their columns only), without an intercept,
  # collinear columns (pivoted least squares), a step limit that stops it
  # short, a fit so exact that the M-scale is 0, and too few rows with
  # positive weight for the columns (it stops before the fit).
  refine_case <- function(n, p, intercept, seed, ctrl = tirko_control(), exact = FALSE) {
    set.seed(seed)
    x <- matrix(rnorm(n * p), n, p)
    if (p >= 3) x[, 3] <- x[, 2]
    y <- drop(x[, 1:2] %*% c(2, -1)) + if (exact) 0 else rnorm(n)
    y[1:4] <- y[1:4] + 20
    x1 <- if (intercept) cbind(1, x) else x
    list(x1 = x1, y = y, pf = ncol(x1), dof = n - ncol(x1), ctrl = ctrl)
  }
  cases <- list(
    list(refine_case(40, 4, TRUE, 1), c(0, 2, -1, 0, 0)),
    list(refine_case(40, 4, TRUE, 2), c(5, 0, 0, 0, 3)),
    list(refine_case(40, 4, FALSE, 3), c(1, 1, 1, 1)),
    list(refine_case(60, 2, TRUE, 4, tirko_control(s_refine_steps = 2L)), c(0, 1, 1)),
    list(refine_case(30, 2, TRUE, 5, exact = TRUE), c(0, 2, -1)),
    list(refine_case(12, 8, TRUE, 6), c(10, rep(0, 8))),
    list(refine_case(25, 3, TRUE, 7, tirko_control(s_refine_steps = 0L)), c(0, 0, 0, 0))
  )
  for (i in seq_along(cases)) {
    sc <- cases[[i]][[1]]
    b <- cases[[i]][[2]]
    expect_identical(s_refine(sc, b), s_refine_r(sc, b), label = sprintf("case %d", i))
  }
  # A refinement that comes near a fit refined before is that fit, the
  # first of them it comes near; one that stays away goes on to its own end.
  sc <- cases[[1]][[1]]
  b <- cases[[1]][[2]]
  own <- s_refine(sc, b, NULL)
  far <- own + 1
  for (known in list(rbind(far), rbind(far, own), rbind(own + 1e-5, own), rbind(own + 0.5))) {
    for (merge in c(0, 1e-3, 0.2)) {
      sc$ctrl$s_refine_merge <- merge
      got <- s_refine(sc, b, known)
      expect_identical(got, s_refine_r(sc, b, known), label = paste("merge", merge))
      if (merge == 0) expect_identical(got, own)
    }
  }
  sc$ctrl$s_refine_merge <- 1e-3
  expect_identical(s_refine(sc, b, rbind(far, own + 1e-5)), own + 1e-5)
  expect_identical(s_refine(sc, b, rbind(far)), own)
  # a start or a known fit that is not finite is left to the R steps
  opt <- c(5, 1e-9, sc$dof, 1.5, 0.5, 1e-8, 1e-3)
  expect_null(.Call("TIRKO_S_REFINE", sc$x1, sc$y, c(NaN, 0, 0, 0, 0), NULL, opt,
                    PACKAGE = "tirko"))
  expect_null(.Call("TIRKO_S_REFINE", sc$x1, sc$y, b, rbind(c(NA, own[-1])), opt,
                    PACKAGE = "tirko"))
  expect_error(.Call("TIRKO_S_REFINE", sc$x1, sc$y, b, rbind(own[-1]), opt, PACKAGE = "tirko"),
               "a column per coefficient")
})

test_that("the neighbour distances take each row's k-th smallest as a partial sort does", {
  set.seed(9)
  for (i in 1:40) {
    n <- sample(3:15, 1)
    g <- matrix(round(rnorm(n * 2), 1), n, 2)
    if (i %% 4 == 0) g[2, ] <- g[1, ]
    k <- sample(n - 1, 1)
    sq <- rowSums(g^2)
    d2 <- pmax(outer(sq, sq, `+`) - 2 * tcrossprod(g), 0)
    diag(d2) <- Inf
    expect_identical(knn_distances(g, k), apply(d2, 1L, function(v) sort.int(v, partial = k)[k]))
  }
  expect_null(.Call("TIRKO_START_ROW_KTH", matrix(c(1, NaN, 2, 3), 2), 1, PACKAGE = "tirko"))
  expect_null(.Call("TIRKO_START_ROW_KTH", matrix(1, 2, 2), 3, PACKAGE = "tirko"))
})

test_that("a concentration or trial met again is the one run before, at its level and size", {
  d <- ar1_cluster_data(3)
  s <- robust_standardize(d$x, d$y)
  sc <- start_setup(s$x, s$y, TRUE, tirko_control())
  fresh <- sc
  fresh$memo <- NULL
  rows <- smallest_rows(abs(s$y - stats::median(s$y)), sc$h)
  sizes <- c(sc$h, sc$h - 10L)
  for (level in c(0.4, 0.1, 0.4)) {
    for (h in sizes) {
      sc$lambda <- fresh$lambda <- level * sc$lambda_ref
      sc$h <- fresh$h <- h
      expect_identical(search_concentrate(sc, rows), search_concentrate(fresh, rows))
      expect_identical(search_trial(rows[1:6], sc), search_trial(rows[1:6], fresh))
    }
  }
  expect_length(ls(sc$memo), 8L)
  # sets of the same sums and sums of squares are told apart
  sc$memo <- new.env()
  fresh$lambda <- sc$lambda
  a <- c(1L, 5L, 6L, 10L, 11L, 12L)
  swap <- c(2L, 3L, 7L, 10L, 11L, 12L)
  expect_identical(search_trial(a, sc), search_trial(a, fresh))
  expect_identical(search_trial(swap, sc), search_trial(swap, fresh))
})

test_that("the native row copy is R's subsetting", {
  set.seed(2)
  x <- matrix(rnorm(7 * 5), 7, 5)
  cases <- list(list(c(3L, 1L, 3L), NULL), list(7:1, c(5L, 2L)), list(integer(), NULL),
                list(2L, integer()), list(c(1, 4), c(2, 2)))
  for (k in cases) {
    cols <- if (is.null(k[[2]])) seq_len(5) else k[[2]]
    expect_identical(copy_rows(x, k[[1]], k[[2]]), x[k[[1]], cols, drop = FALSE])
  }
  expect_error(copy_rows(x, 8L), "rows must hold indices between 1 and 7")
  expect_error(copy_rows(x, 1L, 0L), "cols must hold indices between 1 and 5")
  expect_error(copy_rows(x, NA_integer_), "rows must hold indices between 1 and 7")
  expect_error(.Call("TIRKO_START_ROWS", 1:4 + 0, 1L, NULL, PACKAGE = "tirko"),
               "x must be a matrix")
  expect_error(.Call("TIRKO_START_SMALLEST", 1:4, 2, PACKAGE = "tirko"),
               "v must be a double vector, not integer")
  expect_error(.Call("TIRKO_START_SMALLEST", c(1, 2), numeric(0), PACKAGE = "tirko"),
               "h must hold at least 1 entry, not 0")
  expect_null(.Call("TIRKO_START_SMALLEST", c(1, NaN, 2), 1, PACKAGE = "tirko"))
})

test_that("the start is reproducible and leaves the caller's generator alone", {
  d <- cluster_data(40, c(1, 0, -1), 4, 0, c(0, 0, 0), gap = 0, seed = 7)
  s <- robust_standardize(d$x, d$y)
  set.seed(11)
  before <- .Random.seed
  a <- robust_start(s$x, s$y)
  expect_identical(.Random.seed, before)
  expect_identical(robust_start(s$x, s$y), a)
  rm(".Random.seed", envir = globalenv())
  b <- robust_start(s$x, s$y)
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  expect_identical(b, a)
  no_icpt <- robust_start(s$x, s$y, intercept = FALSE)
  expect_identical(no_icpt$intercept, 0)
  expect_length(no_icpt$beta, 3L)
})

test_that("the M-scale solves the bisquare equation with robustbase's constant", {
  chi <- function(r, s) mean(robustbase::Mchi(r / s, robustbase::lmrob.control()$tuning.chi, "bisquare"))
  set.seed(3)
  cases <- list(
    mixture = c(rnorm(70), rnorm(30, 12)),
    # half the residuals exact: the fixed-point step crawls here
    half_zero = c(rep(0, 50), rnorm(51)),
    tiny = 1e-200 * rnorm(20),
    huge = 1e200 * rnorm(20)
  )
  for (name in names(cases)) {
    r <- cases[[name]]
    s <- m_scale(r)
    expect_equal(chi(r, s), 0.5, tolerance = 1e-7, label = name)
  }
  expect_equal(m_scale(cases$mixture), uniroot(function(s) chi(cases$mixture, s) - 0.5,
                                               c(0.1, 20), tol = 1e-12)$root, tolerance = 1e-6)
  expect_identical(m_scale(rep(0, 5)), 0)
})

test_that("the h smallest rows are those order() puts first", {
  set.seed(8)
  for (i in 1:200) {
    n <- sample(1:30, 1)
    v <- sample(c(round(rnorm(n)), Inf, -Inf, 0, -0), n, replace = TRUE)
    if (i %% 10 == 0) v[1] <- NA
    h <- sample(n, 1)
    expect_identical(smallest_rows(v, h), sort(order(v)[seq_len(h)]))
    expect_identical(smallest_rows_r(v, h), sort(order(v)[seq_len(h)]))
  }
})

test_that("a subsampled start rejects a leverage cluster on every row", {
  # More rows than the start works on: the rows outside its subsample get
  # their weights from its fit and scale, which the M-step alone lets the
  # cluster pull; the S-fit's rejections must reach them too.
  beta <- c(3, 1.5, 0, 0, 2, rep(0, 15))
  d <- cluster_data(1000, beta, 100, 50, c(0, 0, 0, 0, 6, rep(0, 15)), gap = 6, seed = 2000)
  fit <- tirko(d$x, d$y)
  expect_match(fit$init$method, "on 500 of 1000 rows")
  expect_true(all(d$bad %in% outliers(fit)))
  expect_lt(sum((coef(fit)[-1] - beta)^2), 0.05)
  # The S-fit's rule alone (the leverage rule off): a tight cluster (10 of
  # 200 rows) that the M-step lets back in; the start sees 100 rows, and the
  # cluster's rows outside them keep weights near 1 unless the rule reaches
  # them, and then the final grid takes the whole cluster in.
  d <- cluster_data(200, c(3, 1.5, 0, 0, 2, 0, 0, 0), 20, 10, c(0, 0, 0, 0, 6, 0, 0, 0),
                    gap = 6, seed = 9515)
  fit <- tirko(d$x, d$y, control = tirko_control(start_rows = 100, leverage_level = 0))
  expect_match(fit$init$method, "on 100 of 200 rows")
  expect_true(all(fit$init$weights[21:30] == 0))
  expect_true(all(d$bad %in% outliers(fit)))
})

test_that("the S-fit's rule judges a row by the fit's intercept and slopes in the data's columns", {
  # the rule holds the S-fit on the start's design (the columns cols of x,
  # each divided by its MAD) and its intercept; a row of x is judged by its
  # residual from that fit.  Exact data with two rows shifted beyond the
  # cutoff: those two, and no other row (an intercept left out or slopes
  # not divided by the MADs would put every row beyond it).
  set.seed(3)
  z <- matrix(rnorm(40), 20)
  mads <- c(2, 0.5)
  shifted <- c(3L, 11L)
  cases <- list(list(intercept = TRUE, b0 = 5, x = cbind(1, z), cols = 2:3),
                list(intercept = FALSE, b0 = 0, x = z, cols = 1:2))
  for (cs in cases) {
    y <- cs$b0 + drop(z %*% c(1, -2))
    y[shifted] <- y[shifted] + c(4, -4)
    rule <- rejection_rule("s_fit", list(beta = c(1, -2) * mads, intercept = cs$b0, cutoff = 1))
    far <- rule_rejects(rule, cs$x, y, cs$intercept, cs$cols, mads, resid = NULL, scale = NULL)
    expect_identical(which(far), shifted, label = paste("intercept", cs$intercept))
  }
})

test_that("variables the first screen missed are screened again on the trusted rows", {
  # y depends on x1 and, weaker, on x2; the start saw only x1 and 499 noise
  # columns.  Its residuals on the rows it trusts show x2, which must come
  # back with a nonzero coefficient, while x1 stays and the outliers keep
  # weight 0.
  set.seed(11)
  n <- 80
  x <- matrix(rnorm(n * 700), n, 700)
  y <- 3 * x[, 1] + 1.5 * x[, 2] + rnorm(n)
  y[1:8] <- y[1:8] + 20
  cols <- c(1L, 3:501)
  b1 <- coef(lm(y[-(1:8)] ~ x[-(1:8), 1]))
  resid <- drop(y - b1[1] - b1[2] * x[, 1])
  s <- mad(resid[-(1:8)])
  st <- list(beta = c(b1[2] * mad(x[, 1]), rep(0, length(cols) - 1L)), resid = resid,
             weights = bisquare_weights(resid, s), scale = s, method = "test")
  again <- start_rescreen(x, y, seq_len(n), cols, 1:700, st, intercept = TRUE)
  expect_true(all(c(1L, 2L) %in% again$cols))
  expect_length(again$cols, length(cols))
  expect_true(all(again$beta[match(1:2, again$cols)] != 0))
  expect_true(all(again$weights[1:8] == 0))
  expect_equal(again$mads, apply(x[, again$cols], 2, robust_scale, otherwise = 1))
})

test_that("a fit's start screens the variables again once it has found the outliers", {
  # 700 variables, the start takes 500 by rank correlation with y on all
  # rows; eight outliers, low in x2 and high in y, hide x2's effect from
  # that screen on these seeds.  Screened again on the rows the start
  # trusts, x2 gets a nonzero initial coefficient (0 would leave it to the
  # final fit's floor alone).
  for (seed in c(3, 6, 7)) {
    set.seed(seed)
    x <- matrix(rnorm(80 * 700), 80, 700)
    y <- 3 * x[, 1] + 1.5 * x[, 2] + rnorm(80)
    y[1:8] <- y[1:8] + 20
    x[1:8, 2] <- x[1:8, 2] - 3
    fit <- tirko(x, y)
    expect_true(all(fit$init$beta[2:3] != 0), label = paste("seed", seed))
    expect_true(all(1:8 %in% outliers(fit)), label = paste("seed", seed))
  }
})

test_that("without planted outliers, heavy tails do not lead the start astray", {
  # t(2) errors on a correlated design, three true variables: the lasso on
  # the start's trimmed rows settled on neighbours of the true variables
  # (coefficient error 3.2); the L1 fit with the start's weights over every
  # row has the smaller BIC and keeps the fit on them
  set.seed(4)
  n <- 60
  p <- 100
  z <- matrix(rnorm(2 * n * p), 2 * n, p)
  x <- z
  for (j in 2:p) x[, j] <- 0.7 * x[, j - 1] + sqrt(1 - 0.49) * z[, j]
  beta <- c(1.5, 0, 0, -1, rep(0, 20), 1, rep(0, p - 25))
  y <- drop(x %*% beta) + rt(2 * n, 2)
  fit <- tirko(x[1:n, ], y[1:n])
  expect_match(fit$init$method, "plain L1 grid fit")
  expect_lt(sum((coef(fit)[-1] - beta)^2), 1)
  expect_true(all(coef(fit)[-1][beta != 0] != 0))
})

# Small fixtures of the start's kinds of candidates and of its stages.  Linear
# data with the first round(fv n) rows vertical outliers (shifted by about
# 15) and the next round(fc n) rows bad leverage points: a tight cluster at
# `center`, `gap` below the plane, or (with `shift`) rows moved by `shift` in
# the true variables with responses at the intercept.  AR(1) design with
# correlation rho.
kind_fixture <- function(n, beta, fv, fc, seed, center = NULL, gap = 0, rho = 0,
                         shift = NULL) {
  set.seed(seed)
  p <- length(beta)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  if (rho != 0) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  y <- drop(1 + x %*% beta) + rnorm(n)
  nv <- round(fv * n)
  nl <- round(fc * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 + rnorm(nv)
  lev <- nv + seq_len(nl)
  if (is.null(shift)) {
    x[lev, ] <- rep(center, each = nl) + 0.1 * matrix(rnorm(nl * p), nl, p)
    y[lev] <- 1 + sum(center * beta) - gap + 0.1 * rnorm(nl)
  } else {
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + shift
    y[lev] <- 1 + rnorm(nl)
  }
  c(robust_standardize(x, y), list(bad = seq_len(nv + nl), beta = beta))
}
kind_beta <- c(3, -2, 1.5, 2, -1.5, rep(0, 75))
# 60 rows, 80 columns, 10% leverage points
cluster_fixture <- function(seed, dist, gap, rho, fv) {
  kind_fixture(60, kind_beta, fv, 0.1, seed, kind_beta * dist / sqrt(sum(kind_beta^2)), gap, rho)
}
shift_fixture <- function(seed, fv, shift) kind_fixture(60, kind_beta, fv, 0.1, seed, shift = shift)
# 60 rows, 4 columns, a 10% cluster
low_fixture <- function(seed, fv, dist, gap) {
  kind_fixture(60, c(2, 1, 0, 1), fv, 0.1, seed, c(dist, dist, 0, 0), gap)
}

# The start holds: every planted outlier below weight 1/4, nine in ten clean
# rows above it, every true variable in.
start_holds <- function(d, control = tirko_control()) {
  st <- robust_start(d$x, d$y, control = control)
  all(st$weights[d$bad] < 0.25) && mean(st$weights[-d$bad] > 0.25) > 0.9 &&
    all(st$beta[d$beta != 0] != 0)
}

test_that("every kind of candidate is the one that finds the clean rows somewhere", {
  # in each fixture the start with every kind holds and the start without
  # the kind named is carried away by the outliers
  kinds <- tirko_control()$kinds
  cases <- list(
    central = cluster_fixture(4, 12, 20, 0, 0.2),
    inlying = shift_fixture(4, 0.2, 4),
    tight_groups = cluster_fixture(1, 5, 20, 0.5, 0.1),
    mm = cluster_fixture(3, 8, 20, 0, 0.2),
    outside_tight = cluster_fixture(2, 8, 20, 0, 0.2),
    s_estimate = low_fixture(10, 0.2, 4, 6),
    elemental = cluster_fixture(3, 5, 60, 0, 0.2),
    sensitivity = shift_fixture(3, 0.1, 4)
  )
  expect_setequal(names(cases), names(kinds))
  for (kind in names(cases)) {
    d <- cases[[kind]]
    expect_true(start_holds(d), label = paste("all kinds,", kind, "fixture"))
    without <- tirko_control(kinds = kinds[setdiff(names(kinds), kind)])
    expect_false(start_holds(d, without), label = paste("without", kind))
  }
})

test_that("the stages of the start that a fixture needs cannot be switched off unnoticed", {
  leverage <- shift_fixture(3, 0.1, 4)
  low <- low_fixture(1, 0, 2.5, 3)
  cases <- list(
    # the sensitivity rankings with either end of a component last
    list(d = low, control = tirko_control(sensitivity_ends = c("lower", "both")),
         what = "upper ends"),
    list(d = leverage, control = tirko_control(sensitivity_ends = c("upper", "both")),
         what = "lower ends"),
    # the rounds from the best fit so far
    list(d = leverage, control = tirko_control(sensitivity_rounds = 1), what = "one round"),
    # the reweighting of the leading candidates
    list(d = cluster_fixture(2, 5, 20, 0.5, 0.1), control = tirko_control(reweight = 0),
         what = "no reweighting"),
    # its later rounds, each from the rows within trim_scales scales of the
    # round before (in a search of 400 fixtures of these kinds, 8 starts
    # changed with one round, and this one of them, at three cluster
    # distances and two gaps, broke)
    list(d = cluster_fixture(4, 8, 60, 0.5, 0), control = tirko_control(reweight_rounds = 1),
         what = "one reweighting round")
  )
  for (case in cases) {
    expect_true(start_holds(case$d), label = paste("default, fixture of", case$what))
    expect_false(start_holds(case$d, case$control), label = case$what)
  }
})

test_that("the random and sensitivity row sets can be drawn and ranked at one level", {
  # the trials of the search by level: by default they are drawn and
  # trialled anew at each level; with trial_level every one runs at the level
  # named, the subsets drawn once.  Either way the best sets are concentrated
  # at every level, and the kinds still find the clean rows
  d <- cluster_fixture(3, 5, 60, 0, 0.2)
  search <- function(...) {
    ctrl <- tirko_control(...)
    sc <- start_setup(d$x, d$y, TRUE, ctrl)
    pool <- with_seed(1L, start_generate(sc, ctrl$kinds[c("elemental", "sensitivity")], list()))
    keys <- Filter(function(k) startsWith(k, "trial "), ls(sc$memo))
    count <- vapply(keys, function(k) length(sc$memo[[k]]), 0L)
    at <- as.numeric(vapply(strsplit(keys, " "), `[[`, "", 3L))
    level <- match(signif(at, 10), signif(sc$lambda_ref * ctrl$levels, 10))
    list(trials = tapply(count, level, sum),
         pool = table(vapply(pool, `[[`, "", "label")), holds = start_holds(d, ctrl))
  }
  default <- tirko_control()
  expect_identical(default$trial_level, 0L)
  every <- search()
  expect_identical(names(every$trials), c("1", "2", "3"))
  expect_true(all(every$trials >= default$nsamp_high))
  once <- search(trial_level = 2, nsamp_high = 300)
  expect_identical(names(once$trials), "2")
  expect_gte(once$trials[[1L]], 300)
  # as many subsets as the default's three levels, a third of the
  # sensitivity trials (less the rounds that met new pilots)
  expect_lt(once$trials[[1L]], 300 + min(every$trials) - default$nsamp_high + 50)
  expect_equal(once$pool[["elemental subset"]], 3 * default$trial_keep_high)
  expect_equal(every$pool[["elemental subset"]], 3 * default$trial_keep_high)
  expect_true(once$holds)
  expect_true(every$holds)
})

test_that("the high-dimensional start's scale is consistent at the normal", {
  # clean data, unit errors, more columns than the MM-estimate takes: the
  # cross-validated root mean square of the rows within 2.5 scales
  # underestimates the error scale by 4.5% unless divided by the root of
  # the truncated normal's variance
  scales <- vapply(1:4, function(seed) {
    set.seed(seed)
    x <- matrix(rnorm(400 * 60), 400, 60)
    y <- drop(x[, 1:3] %*% c(3, -2, 2)) + rnorm(400)
    robust_start(x, y)$scale
  }, 0)
  expect_gt(mean(scales), 0.975)
  expect_lt(mean(scales), 1.04)
  k <- tirko_control()$trim_scales
  expect_equal(trim_consistency(tirko_control()),
               integrate(function(u) u^2 * dnorm(u), -k, k)$value / (2 * pnorm(k) - 1))
  expect_identical(trim_consistency(tirko_control(refine_consistency = FALSE)), 1)
})

# n rows, 8 AR(1) columns (correlation 0.5), 2k responses shifted by 5
# of which the first k also sit at 4 in x1
leverage_group_data <- function(seed, n = 100, k = 5) {
  set.seed(seed)
  z <- matrix(rnorm(n * 8), n, 8)
  x <- z
  for (j in 2:8) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * z[, j]
  x[1:k, 1] <- 4 + 0.25 * rnorm(k)
  y <- drop(1 + x %*% c(3, 1.5, 0, 0, 2, 0, 0, 0)) + rnorm(n)
  y[1:(2 * k)] <- y[1:(2 * k)] + 5
  list(x = x, y = y)
}

test_that("rows far out in x that the other rows' fit does not predict are rejected", {
  # Every fit of all the rows is drawn through the leverage points (rows 1,
  # 2 and 5 keep weight 1 without the check); the M-step on the other rows
  # puts them 3-5 scales off.  With more rows than the start's subsample
  # (k = 60 of 1200), the rule reaches the rows outside it.
  # The same without an intercept (the responses less the true one).
  cases <- list(list(seed = 23, n = 100, k = 5, intercept = TRUE),
                list(seed = 3, n = 1200, k = 60, intercept = TRUE),
                list(seed = 3, n = 1200, k = 60, intercept = FALSE))
  for (case in cases) {
    d <- leverage_group_data(case$seed, case$n, case$k)
    if (!case$intercept) d$y <- d$y - 1
    lev <- seq_len(case$k)
    fit <- tirko(d$x, d$y, intercept = case$intercept)
    off <- tirko(d$x, d$y, intercept = case$intercept,
                 control = tirko_control(leverage_level = 0))
    expect_true(all(weights(fit)[lev] < 0.5), label = case$n)
    expect_match(fit$init$method, "rows far out in x rejected")
    expect_gte(sum(weights(off)[lev] >= 0.5), 3, label = case$n)
    expect_lte(sum(weights(fit)[-seq_len(2 * case$k)] < 0.5),
               sum(weights(off)[-seq_len(2 * case$k)] < 0.5) + 1, label = case$n)
  }
  # A copy of a column leaves the rule in place (the copy is the other
  # column there); a 0/1 column whose ones are the far rows explains them:
  # off the other rows' span they have no prediction and are not judged
  d <- leverage_group_data(23)
  st <- robust_start(cbind(d$x, d$x[, 8]), d$y)
  expect_false(is.null(st$leverage))
  expect_gte(sum(st$weights[1:5] == 0), 4)
  st <- robust_start(cbind(d$x, as.numeric(seq_len(100) <= 5)), d$y)
  expect_true(all(st$weights[1:5] > 0.5))
  # good leverage points (hbk's rows 11-14) lie on the other rows' plane
  fit <- tirko(Y ~ ., data = robustbase::hbk)
  expect_setequal(outliers(fit), 1:10)
  # a column without spread (a 0/1 dummy, mostly 0) puts no row far out
  far <- far_rows(list(center = c(0, 0), spread = c(0, 1), far = 2.5),
                  cbind(c(0, 0, 1, 0), c(0, 3, 0, 1)))
  expect_identical(far, c(FALSE, TRUE, FALSE, FALSE))
})

test_that("in low dimension a leverage group does not pull the start", {
  # The 95%-efficient MM-estimate is drawn to the leverage points and keeps
  # row 4 near weight 1, which the final grid cannot reject; the
  # 85%-efficient one rejects it
  d <- leverage_group_data(26111)
  fit <- tirko(d$x, d$y)
  expect_match(fit$init$method, "MM-estimate at 85% efficiency")
  expect_true(all(1:10 %in% outliers(fit)))
  expect_true(all(weights(fit)[1:10] < 0.5))
  expect_lt(fit$init$weights[4], 0.5)
  efficient <- tirko(d$x, d$y, control = tirko_control(robust_efficiency = 0.95))
  expect_gt(efficient$init$weights[4], 0.75)
  expect_false(4 %in% outliers(efficient))
  # Where the S-scale, raised by the outliers it rejects, lets the final
  # grid's BIC price the residuals of rows 4 and 10 too low, the scale of
  # the start's residuals within 2.5 S-scales does not (rescale_low)
  d <- leverage_group_data(26108)
  fit <- tirko(d$x, d$y)
  expect_false(any(c(4, 10) %in% outliers(fit)))
  rescaled <- tirko(d$x, d$y, control = tirko_control(rescale_low = TRUE))
  expect_true(all(weights(rescaled)[1:10] < 0.5))
  expect_equal(rescaled$init$weights, fit$init$weights)
  expect_lt(rescaled$init$scale, 0.9 * fit$init$scale)
  # A tight cluster (10 of 200 rows at 6 in x5, 6 below the plane) that
  # the 85%-efficient start rejects with small positive weights: the
  # 95%-efficient one is drawn to it, so the S-fit's rejections hold (the
  # final grid's efficient fit would take the cluster back from positive
  # weights)
  d <- cluster_data(200, c(3, 1.5, 0, 0, 2, 0, 0, 0), 20, 10, c(0, 0, 0, 0, 6, 0, 0, 0),
                    gap = 6, seed = 9502)
  fit <- tirko(d$x, d$y)
  expect_match(fit$init$method, "85% efficiency")
  expect_true(all(d$bad %in% outliers(fit)))
  expect_true(all(fit$init$weights[21:30] == 0))
  expect_lt(sum((coef(fit)[-1] - d$beta)^2), 0.05)
})

test_that("the S-fit's rejections stand only where the start's fits confirm them", {
  # MASS's hills (time ~ dist + climb): the S-fit of smallest scale puts
  # the two longest races (Lairig Ghru, Moffat Chase) 7.5 and 4.1 scales
  # off, but the start's MM-estimate predicts them within 0.6 scales and a
  # fit of the other rows within 1.5 (widened): they are good leverage
  # points, and a start weight of 0 would hold them out of every grid point.
  # The races far off every fit stay rejected.
  # (the data of MASS's hills)
  hills <- data.frame(
    dist = c(2.5, 6, 6, 7.5, 8, 8, 16, 6, 5, 6, 28, 5, 9.5, 6, 4.5, 10, 14, 3, 4.5, 5.5,
      3, 3.5, 6, 2, 3, 4, 6, 5, 6.5, 5, 10, 6, 18, 4.5, 20),
    climb = c(650, 2500, 900, 800, 3070, 2866, 7500, 800, 800, 650, 2100, 2000, 2200,
      500, 1500, 3000, 2200, 350, 1000, 600, 300, 1500, 2200, 900, 600, 2000, 800, 950,
      1750, 500, 4400, 600, 5200, 850, 5000),
    time = c(16.083, 48.35, 33.65, 45.6, 62.267, 73.217, 204.617, 36.367, 29.75, 39.75,
      192.667, 43.05, 65, 44.133, 26.933, 72.25, 98.417, 78.65, 17.417, 32.567, 15.95,
      27.9, 47.633, 17.933, 18.683, 26.217, 34.433, 28.567, 50.5, 20.95, 85.583, 32.383,
      170.25, 28.1, 159.833),
    row.names = c("Greenmantle", "Carnethy", "Craig Dunain", "Ben Rha", "Ben Lomond",
      "Goatfell", "Bens of Jura", "Cairnpapple", "Scolty", "Traprain", "Lairig Ghru",
      "Dollar", "Lomonds", "Cairn Table", "Eildon Two", "Cairngorm", "Seven Hills",
      "Knock Hill", "Black Hill", "Creag Beag", "Kildcon Hill", "Meall Ant-Suidhe",
      "Half Ben Nevis", "Cow Hill", "N Berwick Law", "Creag Dubh", "Burnswark",
      "Largo Law", "Criffel", "Acmony", "Ben Nevis", "Knockfarrel", "Two Breweries",
      "Cockleroi", "Moffat Chase"))
  good <- match(c("Lairig Ghru", "Moffat Chase"), rownames(hills))
  bad <- match(c("Bens of Jura", "Knock Hill", "Two Breweries"), rownames(hills))
  fit <- tirko(time ~ dist + climb, data = hills)
  off <- tirko(time ~ dist + climb, data = hills, control = tirko_control(confirm_rejection = FALSE))
  expect_true(all(off$init$weights[good] == 0))
  expect_true(all(fit$init$weights[good] > 0.9))
  expect_true(all(weights(fit)[good] > 0.9))
  expect_true(all(fit$init$weights[bad] == 0))
  expect_true(all(bad %in% outliers(fit)))
  # close to lmrob's fit, which trusts both races
  expect_lt(max(abs(coef(fit) - c(-8.12, 6.64, 0.0065)) / c(2, 0.3, 0.001)), 1)
  # a subsampled start judges the rows outside its subsample by the same
  # rule: the start of all rows, given to the weights of every row as if
  # the last row had been outside its subsample, gives the same rejections
  x <- as.matrix(hills[, c("dist", "climb")])
  prob <- new_problem(x, hills$time, TRUE, TRUE, "L1", "log", 20L, 10L, 1e-3, 1e-8, 1000L)
  prob$control <- tirko_control()
  design <- start_design(prob$x, seq_len(35), 2:3)
  st <- robust_start(design$x, prob$y, TRUE)
  expect_false(is.null(st$reject$confirm))
  beta <- c(st$intercept, st$beta / design$mads)
  full <- start_all_rows(prob, seq_len(34), 2:3, design$mads, beta, st)
  expect_identical(full$weights == 0, st$weights == 0)
  expect_true(all(full$weights[good] > 0.9))
})

test_that("the less efficient start needs rows that the efficient one trusts at a consistent scale", {
  # Clean data at n 50: the smallest S-scale of the search is 0.76 (sigma
  # 1), and clean rows 1.9-2.5 sigma off both fits crossed the weights'
  # trusted level between the 95% and the 85% fits, which made the switch.
  # At the M-scale of the efficient fit's residuals they do not; the group
  # of leverage_group_data() still does.
  set.seed(9)
  x <- matrix(rnorm(150), 50)
  y <- drop(x %*% c(1, 0.5, 0)) + rnorm(50)
  cases <- list(list(x = x, y = y, masking = FALSE), c(leverage_group_data(26111), masking = TRUE))
  for (case in cases) {
    st <- robust_start(case$x, case$y)
    old <- robust_start(case$x, case$y, control = tirko_control(masking_scale = FALSE))
    expect_true(grepl("85% efficiency", old$method), label = case$masking)
    expect_identical(grepl("85% efficiency", st$method), case$masking)
  }
  expect_lt(robust_start(x, y)$scale, 0.8)
})
