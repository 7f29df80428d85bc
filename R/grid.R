# The grid stage: the largest useful levels, the geometric grids and one
# native grid fit of a problem.

# Largest useful levels, from the data and the initial estimates (lw_max:
# the weights' top, where weight_top() has found it already).
# Weights: the smallest level at which every weight whose threshold can grow
# stays 1 at the initial residuals (those of beta_init unless the residuals
# that the initial weights came from are given).  Coefficients: the smallest
# level at which every penalised coefficient is zero, the observations
# weighted by their initial weights and the intercept (if any) at its
# weighted mean, or, with unpenalised variables, at its weighted
# least-squares fit with them.
max_levels <- function(prob, beta_init, weight_init, resid = NULL, lw_max = NULL) {
  xs <- design_x(prob)
  ys <- prob$y
  n <- nrow(xs)
  if (is.null(lw_max)) {
    r <- if (is.null(resid)) ys - lanes_xb(xs, beta_init) else resid
    lw_max <- weight_top(weight_levels(prob, weight_init, r), prob$lambda_min_ratio)$top
  }
  w2 <- weight_init^2
  if (sum(w2) <= 0) w2 <- rep(1, n)
  r0 <- if (prob$intercept) ys - sum(w2 * ys) / sum(w2) else ys
  # unpenalised variables (a penalty factor of 0 makes the initial estimate
  # infinite, the threshold 0) are fitted with the intercept: the residuals
  # are those of their weighted least-squares fit
  free <- which(is.infinite(beta_init))
  if (prob$intercept) free <- setdiff(free, 1L)
  if (length(free)) {
    xf <- xs[, c(if (prob$intercept) 1L, free), drop = FALSE]
    sw <- sqrt(w2)
    b <- stats::.lm.fit(xf * sw, ys * sw)$coefficients
    b[!is.finite(b)] <- 0
    r0 <- ys - lanes_xb(xf, b)
  }
  pen <- setdiff(if (prob$intercept) seq_len(ncol(xs))[-1L] else seq_len(ncol(xs)), free)
  z <- abs(strict_xtv(xs, w2 * r0))[pen] / n
  lb <- abs(beta_init[pen]) * z
  lb <- lb[is.finite(lb)]
  lb_max <- if (length(lb) && max(lb) > 0) max(lb) else 1
  # the elastic net's thresholds are alpha times the lasso's: its top is
  # 1 / alpha times higher (at least 10^-3 of alpha, as glmnet's, so that a
  # near-ridge grid still spans the fits)
  alpha <- problem_alpha(prob)
  if (alpha < 1) lb_max <- lb_max / max(alpha, 1e-3)
  c(beta = lb_max, weight = lw_max)
}

# Per observation, the weight level below which its weight drops under 1 at
# the residuals r: r^2 |1 - w0| / n ("L1"), r^2 |log w0| / n ("log", whose
# threshold is the square root of level n / |log w0|).  Infinite where the
# threshold is 0 at every level (w0 = 0 under "log"), NaN where it cannot
# be formed.
weight_levels <- function(prob, weight_init, r) {
  d <- if (prob$weight_penalty == "L1") abs(1 - weight_init) else abs(log(weight_init))
  r^2 * d / length(r)
}

# The top of the weight grid from the observations' levels lw: the largest
# finite one, unless it lies beyond the grid's span (a factor 1 / ratio)
# above the next: a grid from that top down to ratio times it would flag
# that observation alone, at every level, with a weight of at least ratio,
# and never reach the level of any other (one gross residual would set the
# whole grid, and its weight ratio times its squared residual would keep
# drawing the fit).  Such observations are passed over, one after the
# other, at most as many as fewer than half of the observations; `above`
# holds them (their weight is then below ratio at every level of the grid).
weight_top <- function(lw, ratio) {
  # without a grid's span (a problem built without one) nothing is passed over
  if (!length(ratio)) ratio <- 0
  ok <- which(is.finite(lw) & lw > 0)
  if (!length(ok)) return(list(top = 1, above = integer(0)))
  ord <- ok[order(lw[ok], decreasing = TRUE)]
  k <- 1L
  limit <- min(length(ord) - 1L, ceiling(length(lw) / 2) - 1L)
  while (k <= limit && lw[ord[k]] * ratio > lw[ord[k + 1L]]) k <- k + 1L
  list(top = lw[ord[k]], above = ord[seq_len(k - 1L)])
}

# The weights the walk of a grid starts from: 1, where every weight stays 1
# at the top of the weight grid, except for the observations that no level
# of the grid leaves at weight 1 and whose residual would swamp the first
# sweep: those passed over by weight_top(), and those of initial weight 0
# whose squared residual exceeds n times the median one beyond the
# precision of a double (at weight 1 the first sweep's sums would hold that
# residual alone and the others' digits would be lost before its weight
# could fall).  They start at weight 0.  NULL where there are none (the walk
# then starts at weights 1 as it always does).  `above`: weight_top()'s,
# where it has been found already.
walk_first_weights <- function(prob, weight_init, r, above = NULL) {
  n <- length(r)
  if (!n || anyNA(r)) return(NULL)
  if (is.null(above)) {
    above <- weight_top(weight_levels(prob, weight_init, r), prob$lambda_min_ratio)$above
  }
  gross <- logical(n)
  gross[above] <- TRUE
  r2 <- r^2
  typical <- n * stats::median(r2)
  gross <- gross | (weight_init == 0 & r2 * .Machine$double.eps > typical)
  if (!any(gross)) return(NULL)
  ifelse(gross, 0, 1)
}

# The mixing of the elastic net that a problem's final grid is fitted at
# (1, the adaptive lasso, for every other fit: the start's).
problem_alpha <- function(prob) if (is.null(prob$alpha)) 1 else prob$alpha

# The effective degrees of freedom of an elastic-net point: the trace of
# its hat matrix on the nonzero coefficients A at the point's weights w,
#   tr((X_A' W^2 X_A / n + R)^-1 X_A' W^2 X_A / n),
# R = diag(rho) on the penalised coefficients (rho = lambda (1 - alpha),
# the ridge term of the solver's step) and 0 on the free ones (the
# intercept, unpenalised variables).  It is the number of nonzero
# coefficients at rho = 0 and falls towards the free ones' count as rho
# grows (Zou and Hastie's elastic-net df; Tibshirani and Taylor's for the
# lasso part).  x: the columns walked; b their coefficients; free: logical
# per column.  Where the system is singular, the count of A.  With `gram`
# (x'x / n, formed once for a grid on many rows), the weighted product is
# that less the rows of weight below 1, (1 - w^2) x x' / n each.
enet_df <- function(x, w, b, rho, free, gram = NULL) {
  a <- which(b != 0)
  if (!length(a) || !(rho > 0)) return(length(a))
  m <- if (is.null(gram)) {
    crossprod(x[, a, drop = FALSE] * w) / nrow(x)
  } else {
    low <- which(w < 1)
    gram[a, a, drop = FALSE] -
      crossprod(x[low, a, drop = FALSE] * sqrt(1 - w[low]^2)) / nrow(x)
  }
  d <- ifelse(free[a], 0, rho)
  h <- numerical_attempt(solve(m + diag(d, length(a)), m))
  if (is.null(h) || anyNA(h)) return(length(a))
  sum(diag(h))
}

geometric_grid <- function(top, ratio, count) {
  if (count == 1L) return(top)
  top * ratio^(seq(0, 1, length.out = count))
}

# One native fit of the problem over a grid of levels: the given ones, or
# automatic grids of nb coefficient and nw weight levels.  Returns the
# coefficient and weight grids (one row per grid point, weight level
# fastest), the levels and the path of per-point statistics.  The grid is
# walked in bounded native calls (see walk_grid()), so that every fit can be
# interrupted; with `walk` (the final grid of a fit) its weight levels are
# reported as progress.  With a selection `rule` (selection_rule(), of the
# select_grid() that will follow) that judges each point at its own scale,
# `scales` holds them; with the rule and keep_grid = FALSE the weight grid
# is not kept: weights is NULL, the path's counts come from each point's
# weights as the walk returns them, and `candidates` holds the weights of
# the points the selection can choose.
fit_grid <- function(prob, beta_init, weight_init, lambda = NULL,
                     lambda_weight = NULL, resid = NULL, nb = prob$nlambda,
                     nw = prob$nlambda_weight, penalty = prob$penalty,
                     walk = FALSE, rule = NULL, keep_grid = TRUE) {
  progress_tick()
  n <- prob$n
  pf <- design_ncol(prob)
  if (is.null(resid)) resid <- prob$y - lanes_xb(design_x(prob), beta_init)
  levels <- grid_levels(prob, beta_init, weight_init, resid, lambda, lambda_weight, nb, nw)
  lambda <- levels$lambda
  lambda_weight <- levels$lambda_weight
  nb <- length(lambda)
  nw <- length(lambda_weight)
  G <- nb * nw
  stream <- !keep_grid && !is.null(rule)
  candidates <- if (stream) selection_candidates(n, rule, G, prob$obsnames, nw)
  alpha <- problem_alpha(prob)
  design <- grid_design(prob, beta_init, penalty, if (stream) 0 else G,
                        reads_all = isTRUE(rule$own_scale) || alpha < 1)
  keep <- design$keep
  xw <- design$x
  rm(design)
  b0 <- if (is.null(keep)) beta_init else beta_init[keep]
  stats <- point_stats(prob, xw, b0, rule, lambda, nw, alpha, G)
  res <- walk_grid(xw, prob$y, penalty, prob$weight_penalty, lambda, lambda_weight,
                   as.double(b0), as.double(weight_init),
                   prob$tol, as.double(prob$max_iter), if (prob$intercept) 1 else 0,
                   NULL, levels$weight_start, progress = walk, alpha = alpha,
                   points = if (stream) {
                     function(g, w, b, loss, below) stats$offer(g, w, b, loss, below, candidates)
                   })
  rm(xw)
  # The result vectors become matrices in place: each is taken out of the
  # list (the list's reference dropped with it), so that it is referenced
  # once and setting its attributes copies nothing.
  beta <- res[[1L]]
  res[1L] <- list(NULL)
  dim(beta) <- c(G, if (is.null(keep)) pf else length(keep))
  if (!stream) stats$fill(beta, res[[2L]])
  edf <- stats$edf()
  scales <- stats$scales()
  rm(stats)
  if (!is.null(keep)) beta <- full_columns(beta, keep, pf)
  weights <- res[[2L]]
  res[2L] <- list(NULL)
  path <- grid_path(lambda, lambda_weight, res, beta, edf)
  rm(res)
  if (is.null(candidates)) {
    dim(weights) <- c(G, n)
    if (!is.null(prob$obsnames)) dimnames(weights) <- list(NULL, prob$obsnames)
    # the weights below 1 of every point (count_rows(weights, function(w)
    # w < 1)), in one pass and no logical block
    path$n_outliers <- .Call("TIRKO_WALK_BELOW", weights, as.double(G), as.double(G),
                             PACKAGE = "tirko")
  } else {
    path$n_outliers <- candidates$n_outliers()
  }
  list(beta = beta, weights = weights, lambda = lambda,
       lambda_weight = lambda_weight, path = path, candidates = candidates,
       scales = scales)
}

# The levels of a grid: those given, and automatic ones from max_levels()
# where they are not; with the weights the walk starts from
# (walk_first_weights()).  The observations' weight levels and the top of
# the weight grid are found once for both.
grid_levels <- function(prob, beta_init, weight_init, resid, lambda, lambda_weight, nb, nw) {
  top_w <- weight_top(weight_levels(prob, weight_init, resid), prob$lambda_min_ratio)
  weight_start <- walk_first_weights(prob, weight_init, resid, top_w$above)
  if (is.null(lambda) || is.null(lambda_weight)) {
    top <- max_levels(prob, beta_init, weight_init, resid, top_w$top)
    ratio <- prob$lambda_min_ratio
    if (is.null(lambda)) lambda <- geometric_grid(top[["beta"]], ratio, nb)
    if (is.null(lambda_weight)) lambda_weight <- geometric_grid(top[["weight"]], ratio, nw)
  }
  list(lambda = lambda, lambda_weight = lambda_weight, weight_start = weight_start)
}

# The design the walk reads (x) and the solver's columns of it (keep, NULL
# for all: solver_columns()).  A design held apart (hold_design()) is freed
# here: the walk forms the columns it reads from the data, without copying
# the columns it keeps.  Only where it skips the steps of zero
# coefficients (the L1 penalty): a sweep that reads every column would form
# every column again; and not where every point's columns are read after
# the walk (`reads_all`: points judged at their own scale, which is formed
# from the design, and the elastic net's effective df).
grid_design <- function(prob, beta_init, penalty, G, reads_all) {
  formed <- !is.null(prob$boxes) && penalty == "L1" && !isFALSE(walk_switch$skip_zero) &&
    !reads_all
  keep <- solver_columns(prob, beta_init, penalty, G, copy = !formed)
  if (formed) {
    x <- formed_design(prob, keep)
    release_design(prob)
  } else {
    x <- if (is.null(keep)) design_x(prob) else design_x(prob)[, keep, drop = FALSE]
  }
  list(keep = keep, x = x)
}

# The statistics of the grid's points that the walk does not return, from
# the columns walked (xw, initial coefficients b0): the elastic net's
# effective degrees of freedom (enet_df(), at mixing alpha < 1) and, for a
# `rule` that judges each point at its own scale, that scale
# (point_scale()).  offer() takes one point as the walk streams it and
# hands it on to the selection's candidates; fill() takes every point of a
# kept grid (its coefficients, one row per point, and its weights).
point_stats <- function(prob, xw, b0, rule, lambda, nw, alpha, G) {
  force(xw)
  force(lambda)
  force(rule)
  n <- prob$n
  enet <- alpha < 1
  own_scale <- !is.null(rule) && isTRUE(rule$own_scale)
  # the effective df on many rows for the columns: from the design's
  # product, formed once
  gram <- if (enet && n >= 2000 && ncol(xw) <= 500 && n >= 8 * ncol(xw)) crossprod(xw) / n
  free <- !(abs(b0) < Inf)
  if (prob$intercept && length(free)) free[1L] <- TRUE
  rho_of <- function(g) lambda[(g - 1L) %/% nw + 1L] * (1 - alpha)
  edf <- if (enet) numeric(G)
  scales <- if (own_scale) numeric(G)
  offer <- function(g, w, b, loss, below, candidates) {
    df <- sum(b != 0)
    e <- if (enet) edf[g] <<- enet_df(xw, w, b, rho_of(g), free, gram)
    s <- if (own_scale) {
      scales[g] <<- point_scale(xw, prob$y, b, if (enet) e else df, rule$tiny)
    }
    candidates$offer(g, w, df, loss, s, e, below)
  }
  fill <- function(beta, wg) {
    if (enet) {
      for (g in seq_len(G)) {
        edf[g] <<- enet_df(xw, wg[g + (seq_len(n) - 1L) * G], beta[g, ], rho_of(g), free, gram)
      }
    }
    if (own_scale) {
      # each point's scale from the columns walked, as the walk forms it
      for (g in seq_len(G)) {
        scales[g] <<- point_scale(xw, prob$y, beta[g, ],
                                  if (enet) edf[g] else sum(beta[g, ] != 0), rule$tiny)
      }
    }
  }
  list(offer = offer, fill = fill, edf = function() edf, scales = function() scales)
}

# The coefficients of the solver's columns `keep` (one row per point) as
# coefficients of all pf columns.
full_columns <- function(beta, keep, pf) {
  full <- matrix(0, nrow(beta), pf)
  full[, keep] <- beta
  full
}

# The path of a grid's points: their levels, and from the walk's results
# `res` and the coefficients `beta` their sums of squares, losses, sweeps
# and nonzero coefficients; edf: the elastic net's effective degrees of
# freedom, which its BIC prices (NULL for the lasso).  n_outliers is the
# caller's to fill.
grid_path <- function(lambda, lambda_weight, res, beta, edf) {
  path <- data.frame(
    lambda = rep(lambda, each = length(lambda_weight)),
    lambda_weight = rep(lambda_weight, times = length(lambda)),
    df = 0,
    n_outliers = 0,
    rss = res[[4L]],
    weighted_loss = res[[3L]],
    sweeps = res[[5L]]
  )
  path$df <- count_rows(beta, function(b) b != 0)
  if (!is.null(edf)) path$edf <- edf
  path
}

# The columns that the solver needs, or NULL for all of them.  Under the
# L1 penalty a coefficient whose initial estimate is exactly 0 has an
# infinite threshold: it is +0 at every sweep, moves no residual and adds
# exact zeros to every sum (the stop test's too), so the grid solved without
# its column is the same to the bit, the sweep counts included: the
# solver's design is finite (x is, and its scaling keeps it so; an all-zero
# column stays zero), and a finite column times +0 is a zero.  In high
# dimension the start leaves most coefficients at 0, and every sweep would
# otherwise read all the columns.  The columns kept are copied, so this is
# done only where the copy is at most a fifth of the design and the G grid
# points' results together, or always where nothing is copied (copy = FALSE:
# a formed design); the intercept's column is always kept.
solver_columns <- function(prob, beta_init, penalty, G, copy = TRUE) {
  if (penalty != "L1" || anyNA(beta_init)) return(NULL)
  n <- prob$n
  pf <- design_ncol(prob)
  needed <- beta_init != 0
  if (prob$intercept && pf) needed[1L] <- TRUE
  keep <- which(needed)
  if (length(keep) == pf) return(NULL)
  # without a copy (copy = FALSE: the walk forms its columns) always
  if (copy && n * length(keep) > 0.2 * (n * pf + G * (n + pf))) return(NULL)
  keep
}

# Per row of the matrix m, the number of entries for which `test` holds,
# counted block by block of columns: no logical matrix of the size of m.
count_rows <- function(m, test) {
  out <- numeric(nrow(m))
  collect <- block_collector()
  for (block in column_blocks(seq_len(ncol(m)), nrow(m))) {
    out <- out + rowSums(test(m[, block, drop = FALSE]))
    collect(nrow(m) * length(block))
  }
  out
}
