# The grid walk of TIRKO_GRID, in bounded pieces.
#
# A single native call cannot be interrupted (the routine never polls R) and
# cannot report how far it got; with a small tolerance and a large sweep
# limit it could run for hours.  walk_grid takes exactly the arguments of
#   .Call("TIRKO_GRID", x, y, beta_penalty, weight_penalty, lambda_beta,
#         lambda_weight, beta_init, weight_init, tol, max_iter, intercept,
#         beta_start, weight_start, PACKAGE = "tirko")
# and returns the same unnamed list, to the bit, but walks the grid through
# TIRKO_WALK: each call walks part of one weight level (the outer loop), at
# most a bounded number of sweeps and of grid points, and hands back the
# whole working state (coefficients, weights and residuals, the point it
# stopped at and the sweeps run there), from which the next call resumes as
# if nothing had happened.  Between calls a pending user interrupt is
# served; after each weight level a progress step is signalled.  `limits`
# bounds the sweeps and the grid points of one call (walk_limits()).
#
# The walk skips the steps of coefficients that are at zero and provably
# stay +0, without reading their columns, which changes no result (the
# bounds are those of "Skipping" in src/skip.cpp); the state carries what
# the skipping knows (a sixth element) from one call to the next.
# `skip_zero = FALSE` reads every column (walk_switch$skip_zero sets it for
# every walk); walk_counters$steps, when set to numeric(2), adds up the
# coefficient steps of the walk and those skipped.  x may also be a
# formed design (formed_design(), R/problem.R): the walk then forms each
# column from the data as it reads it, to the same bits.  With alpha < 1
# (the L1 penalty only) the grid is that of the elastic net of mixing alpha,
# walked by TIRKO_WALK_ENET (see "The elastic net" in src/grid.cpp); alpha = 1
# is the lasso's walk itself.
walk_grid <- function(x, y, beta_penalty, weight_penalty, lambda_beta,
                      lambda_weight, beta_init, weight_init, tol, max_iter,
                      intercept, beta_start, weight_start, progress = TRUE,
                      limits = walk_limits(design_rows(x), design_cols(x), length(lambda_beta)),
                      skip_zero = !isFALSE(walk_switch$skip_zero), points = NULL, alpha = 1) {
  nw <- length(lambda_weight)
  nb <- length(lambda_beta)
  if (nw == 0L || nb == 0L) {
    # an empty grid: nothing to walk, but the arguments are checked
    out <- grid_call(design_matrix_of(x), y, beta_penalty, weight_penalty, lambda_beta,
                     lambda_weight, beta_init, weight_init, tol, max_iter, intercept,
                     beta_start, weight_start)
    if (!is.null(points)) out[2L] <- list(NULL)
    return(out)
  }
  # Without given limits, the sweeps of one call adapt to its duration
  # (walk_adapt()).  The results do not depend on the limits.
  adapt <- missing(limits)
  n <- design_rows(x)
  target <- walk_target(x)
  step <- if (progress) walk_progress(nw) else function() invisible()
  store <- walk_store(nw, nb, design_cols(x), n, keep_weights = is.null(points))
  state <- walk_first_state(beta_start, weight_start, y, n, design_cols(x))
  limits <- c(limits[1:2], if (skip_zero) 1 else 0)
  # Every call leaves its blocks and state as garbage (a few vectors of n),
  # which R would let pile up to a share of what is live (the design): it is
  # collected once it reaches 8 vectors of n, fully (the state of a call
  # outlives one collection) at least every 2^25 entries.
  collect <- block_collector(max(2^22, 8 * n), max(8 * n, 2^25))
  for (j in seq_len(nw)) {
    if (!is.null(state)) state[4:5] <- list(0, 0)
    first <- 0
    while (first < nb) {
      started <- proc.time()[["elapsed"]]
      res <- walk_call(x, y, beta_penalty, weight_penalty, lambda_beta, lambda_weight[j],
                       beta_init, weight_init, tol, max_iter, intercept, state, limits, alpha)
      took <- proc.time()[["elapsed"]] - started
      if (!is.null(points)) walk_offer(points, res, j, first, nw, n)
      store$put(res, j, first)
      state <- res[[7L]]
      if (!is.null(walk_counters$steps)) walk_counters$steps <- walk_counters$steps + res[[8L]]
      first <- state[[4L]]
      # the call's block of weights and the state it replaced
      collect((length(res[[3L]]) + 2) * n)
      res <- NULL
      if (adapt) limits[1L] <- walk_adapt(limits[1L], took, target)
      # R serves an interrupt (or a time limit) only at its next check,
      # which may come late, or never if nothing follows: check now.
      .Call("TIRKO_CHECK_INTERRUPT", PACKAGE = "tirko")
    }
    step()
  }
  # The progressor keeps this frame alive after the return, so no binding
  # here may still hold the grids (or the list of them): the caller's
  # reshaping would copy them.
  out <- store$take()
  rm(store)
  on.exit(rm(out), add = TRUE)
  out
}

# One native call of the walk: TIRKO_WALK, or for alpha < 1 the elastic
# net's TIRKO_WALK_ENET.
walk_call <- function(x, y, beta_penalty, weight_penalty, lambda_beta, lambda_weight,
                      beta_init, weight_init, tol, max_iter, intercept, state, limits, alpha) {
  if (!identical(alpha, 1) && !identical(alpha, 1L)) {
    .Call("TIRKO_WALK_ENET", x, y, beta_penalty, weight_penalty, lambda_beta,
          lambda_weight, beta_init, weight_init, tol, max_iter,
          intercept, state, limits, alpha, PACKAGE = "tirko")
  } else {
    .Call("TIRKO_WALK", x, y, beta_penalty, weight_penalty, lambda_beta,
          lambda_weight, beta_init, weight_init, tol, max_iter,
          intercept, state, limits, PACKAGE = "tirko")
  }
}

# The duration one call of the walk aims at: a tenth of a second, and a
# tenth more per 10^6 rows (the set-up of a call grows with n: at n = 10^7
# it is a few tenths); four times that on a formed design, whose every call
# forms again the columns it reads, in memory fresh from the system.
walk_target <- function(x) {
  (0.1 + 1e-7 * design_rows(x)) * (if (inherits(x, "tirko_formed")) 4 else 1)
}

# The sweep limit of the next call from the duration `took` of the last: a
# call of a few sweeps at large n is mostly the set-up that every call
# repeats (its weight thresholds and copies of the state), and skipping
# makes the sweeps of one fit cheaper than those of another.
walk_adapt <- function(sweeps, took, target) {
  if (took < target / 2 && sweeps < 2^30) return(2 * sweeps)
  if (took > 2 * target && sweeps > 1) return(max(1, floor(sweeps / 2)))
  sweeps
}

# The state the walk starts from: NULL (the walk's own start) without
# starting coefficients and weights; otherwise those given, and without
# starting coefficients the residuals are y itself (y - x 0 would be NaN in
# a column holding an Inf).
walk_first_state <- function(beta_start, weight_start, y, n, p) {
  if (is.null(beta_start) && is.null(weight_start)) return(NULL)
  list(if (is.null(beta_start)) numeric(p) else beta_start,
       if (is.null(weight_start)) rep(1, n) else weight_start,
       if (is.null(beta_start)) y else NULL, 0, 0)
}

# The finished points of one call (`res`, at weight level j from level
# index first + 1 of the coefficient grid), each handed to points(): its
# 1-based grid index, weights, coefficients, weighted loss and number of
# weights below 1.  The weights are passed unevaluated: a receiver that
# does not read them (a point the selection does not keep) costs no copy
# of its row.  A point's
# weights are read out of the call's block (a row of it, K points by n
# rows, in the block's layout) without setting the block's dimensions,
# which the caller's reference to it would make a copy.
walk_offer <- function(points, res, j, first, nw, n) {
  done <- res[[6L]]
  if (!(done > 0)) return(invisible())
  K <- length(res[[3L]])
  block <- res[[2L]]
  bb <- matrix(res[[1L]], K)
  rows <- (seq_len(n) - 1L) * K
  # the weights below 1 of every finished point, in one pass over the block
  below <- .Call("TIRKO_WALK_BELOW", block, as.double(K), as.double(done), PACKAGE = "tirko")
  for (t in seq_len(done)) {
    points(j + (first + t - 1) * nw, if (K > 1L) block[t + rows] else block,
           bb[t, ], res[[3L]][t], below[t])
  }
  invisible()
}

# The walk's results, filled in place block by block.  Point g = j + i nw
# (0-based) of the grid is point i of weight level j, so coefficient k of
# that point sits at j + nw (i + k nb) in the full vector: seen as an
# nw-row matrix, the full vector holds level j's points in its row j, in
# the layout of a call's block.  Row assignment (to this frame's bindings,
# each referenced once) writes in place; take() drops the dimensions, which
# copies nothing, and hands the grids over.  Without keep_weights the
# weight grid is not kept (its points went to walk_grid()'s `points`).
walk_store <- function(nw, nb, p, n, keep_weights) {
  beta_grid <- matrix(0, nw, nb * p)
  weight_grid <- if (keep_weights) matrix(0, nw, nb * n)
  weighted_loss <- matrix(0, nw, nb)
  rss <- matrix(0, nw, nb)
  sweep_count <- matrix(0, nw, nb)
  put <- function(res, j, first) {
    done <- res[[6L]]
    if (done == nb) {
      beta_grid[j, ] <<- res[[1L]]
      if (keep_weights) weight_grid[j, ] <<- res[[2L]]
      weighted_loss[j, ] <<- res[[3L]]
      rss[j, ] <<- res[[4L]]
      sweep_count[j, ] <<- res[[5L]]
    } else if (done > 0) {
      # the first `done` of the call's K cells: level indices first + 1 ..
      K <- length(res[[3L]])
      cells <- seq_len(done)
      at <- first + cells
      beta_grid[j, outer(at, (seq_len(p) - 1) * nb, "+")] <<-
        matrix(res[[1L]], K)[cells, , drop = FALSE]
      if (keep_weights) {
        # a call that finished all its cells hands its whole block, in the
        # order of the cells' entries
        weight_grid[j, outer(at, (seq_len(n) - 1) * nb, "+")] <<-
          if (done == K) res[[2L]] else matrix(res[[2L]], K)[cells, , drop = FALSE]
      }
      weighted_loss[j, at] <<- res[[3L]][cells]
      rss[j, at] <<- res[[4L]][cells]
      sweep_count[j, at] <<- res[[5L]][cells]
    }
  }
  take <- function() {
    dim(beta_grid) <<- NULL
    if (!is.null(weight_grid)) dim(weight_grid) <<- NULL
    dim(weighted_loss) <<- NULL
    dim(rss) <<- NULL
    dim(sweep_count) <<- NULL
    # no binding of this frame or of the store's may still hold the grids
    # once they are handed over
    on.exit(rm(beta_grid, weight_grid, weighted_loss, rss, sweep_count,
               envir = parent.env(environment())))
    list(beta_grid, weight_grid, weighted_loss, rss, sweep_count)
  }
  list(put = put, take = take)
}

# The work of one native call of the walk: at most this many sweeps (about
# 2^25 row-by-column visits, a few hundredths of a second, at least one
# sweep) and grid points (a block of at most about 2^22 cells).
walk_limits <- function(n, p, nb) {
  sweeps <- max(1, floor(2^25 / max(1, n * (p + 1))))
  points <- max(1, min(nb, floor(2^22 / max(1, n + p))))
  c(sweeps, points)
}

# The tests' and benchmarks' switch of every walk: skip_zero = FALSE reads
# every column (walk_grid(skip_zero =)).
walk_switch <- new.env(parent = emptyenv())

# The tests' and benchmarks' counters: where `steps` is set (to numeric(2)),
# every walk adds up its coefficient steps and those it skipped.
walk_counters <- new.env(parent = emptyenv())

# The grid walk reports its weight levels to the progress of the fit under
# way (progress.R).
walk_progress <- function(steps) progress_grid(steps)

# The native grid routine, the one site of its call: TIRKO_GRID, or with
# `interrupts` TIRKO_START_GRID (the same fit, serving interrupts, for the
# start's lasso; with unit weights its sums run in the lanes' order).  Its
# unnamed list of results.
grid_call <- function(x, y, beta_penalty, weight_penalty, lambda_beta, lambda_weight,
                      beta_init, weight_init, tol, max_iter, intercept,
                      beta_start = NULL, weight_start = NULL, interrupts = FALSE) {
  .Call(if (interrupts) "TIRKO_START_GRID" else "TIRKO_GRID", x, y, beta_penalty,
        weight_penalty, lambda_beta, lambda_weight, beta_init, weight_init, tol, max_iter,
        intercept, beta_start, weight_start, PACKAGE = "tirko")
}
