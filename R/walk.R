# The grid walk of TIRKO_GRID, one weight level per native call.
#
# A single native call cannot be interrupted (the routine never polls R) and
# cannot report how far it got.  walk_grid takes exactly the arguments of
#   .Call("TIRKO_GRID", x, y, beta_penalty, weight_penalty, lambda_beta,
#         lambda_weight, beta_init, weight_init, tol, max_iter, intercept,
#         beta_start, weight_start, PACKAGE = "tirko")
# and returns the same unnamed list, but walks the weight levels (the outer
# loop) in separate calls: call j fits lambda_weight[j] with every
# coefficient level, starting from the state that call j - 1 left, i.e. its
# last point, coefficient level nb of weight level j - 1 (the point the
# single call visits just before it).  Between calls a pending user
# interrupt is served and a progress step is signalled.
#
# The single call carries its residuals y - x beta from one weight level to
# the next, updated in place sweep after sweep; a new call recomputes them
# from the carried coefficients.  The two agree up to rounding, so the walk's
# results may differ from the single call's in the last bits; they are
# defined just as exactly (every call's arithmetic is fixed), hence the same
# on every machine and in every run.  With one weight level (or no levels)
# walk_grid is the single call.
walk_grid <- function(x, y, beta_penalty, weight_penalty, lambda_beta,
                      lambda_weight, beta_init, weight_init, tol, max_iter,
                      intercept, beta_start, weight_start) {
  nw <- length(lambda_weight)
  nb <- length(lambda_beta)
  if (nw <= 1L || nb == 0L) {
    res <- .Call("TIRKO_GRID", x, y, beta_penalty, weight_penalty, lambda_beta,
                 lambda_weight, beta_init, weight_init, tol, max_iter, intercept,
                 beta_start, weight_start, PACKAGE = "tirko")
    walk_step(1L)
    Sys.sleep(0)
    return(res)
  }
  n <- NROW(x)
  p <- NCOL(x)
  G <- nb * nw
  step <- walk_progress(nw)
  # Full-size results, filled in place block by block.  Point g = j + i nw
  # (0-based) of the grid is point i of call j, so coefficient k of that
  # point sits at i + k nb in the call's vector and at j + nw (i + k nb) in
  # the full one: the full vector, seen as an nw-row matrix, holds call j's
  # vector in its row j.  Likewise the weights and the per-point sums.  Row
  # assignment writes in place without index vectors; the dimensions are
  # dropped at the end, which copies nothing.
  beta_grid <- matrix(0, nw, nb * p)
  weight_grid <- matrix(0, nw, nb * n)
  weighted_loss <- matrix(0, nw, nb)
  rss <- matrix(0, nw, nb)
  sweep_count <- matrix(0, nw, nb)
  for (j in seq_len(nw)) {
    res <- .Call("TIRKO_GRID", x, y, beta_penalty, weight_penalty, lambda_beta,
                 lambda_weight[j], beta_init, weight_init, tol, max_iter,
                 intercept, beta_start, weight_start, PACKAGE = "tirko")
    beta_grid[j, ] <- res[[1L]]
    weight_grid[j, ] <- res[[2L]]
    weighted_loss[j, ] <- res[[3L]]
    rss[j, ] <- res[[4L]]
    sweep_count[j, ] <- res[[5L]]
    # the state of the call's last point starts the next call
    beta_start <- res[[1L]][nb * seq_len(p)]
    weight_start <- res[[2L]][nb * seq_len(n)]
    res <- NULL
    # the call's block is garbage now: free it before the next call makes
    # another (R would let several pile up beside the full grid)
    gc(verbose = FALSE, full = FALSE)
    step()
    # R serves an interrupt only at its next check, which may come late (or
    # never, if nothing follows); Sys.sleep(0) checks now.
    Sys.sleep(0)
  }
  dim(beta_grid) <- NULL
  dim(weight_grid) <- NULL
  dim(weighted_loss) <- NULL
  dim(rss) <- NULL
  dim(sweep_count) <- NULL
  # The progressor keeps this frame alive after the return, so no binding
  # here may still hold the grids (or the list of them): the caller's
  # reshaping would copy them.
  out <- list(beta_grid, weight_grid, weighted_loss, rss, sweep_count)
  rm(beta_grid, weight_grid)
  on.exit(rm(out), add = TRUE)
  out
}

# Where the grid walk reports its steps: to the progress of the fit under
# way (progress.R), or to a caller that accounts for several fits and sets
# walk_hook$step (cv.tirko).
walk_hook <- new.env(parent = emptyenv())

walk_progress <- function(steps) progress_grid(steps)

walk_step <- function(amount) progress_grid_step(amount)
