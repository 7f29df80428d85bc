# Initial estimates: they make the thresholds adaptive, so they must not be
# led astray by the outliers that the fit is meant to find.

# Runs expr with R's random number generator seeded, leaving the caller's
# generator state as it was.
with_seed <- function(seed, expr) {
  env <- globalenv()
  old <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (is.null(old)) {
    rm(".Random.seed", envir = env)
  } else {
    assign(".Random.seed", old, envir = env)
  })
  set.seed(seed)
  expr
}

# MM-estimate (bisquare, 50% breakdown, 95% efficiency) of y on the columns
# of x, which already hold the intercept column if there is one.  The
# S-refinement and the IRWLS steps get more iterations than robustbase's
# defaults: with many columns for the rows (the screened high-dimensional
# case) the defaults often stop short of convergence.
mm_fit <- function(x, y) {
  control <- robustbase::lmrob.control(k.max = 1000L, max.it = 500L)
  fit <- tryCatch(with_seed(1L, suppressWarnings(
    robustbase::lmrob.fit(x, y, control = control)
  )), error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  beta <- unname(fit$coefficients)
  if (!isTRUE(fit$converged) || !all(is.finite(beta)) || !is.finite(fit$scale) ||
      fit$scale <= 0) {
    return(NULL)
  }
  list(beta = beta, weights = unname(fit$rweights), scale = fit$scale,
       resid = unname(fit$residuals))
}

# Blocks of column indices of about 2^18 entries each: per-column work on a
# large design goes block by block and never copies the whole of it.
column_blocks <- function(cols, n) {
  width <- max(1L, floor(2^18 / max(n, 1L)))
  split(cols, ceiling(seq_along(cols) / width))
}

# The `keep` columns of x (among `cols`, on the rows `rows`) whose values,
# each transformed by `transform`, correlate most strongly in absolute value
# with the transformed y[rows]; returned as positions in `cols`.
screen <- function(x, y, keep, cols, rows, transform, use = "everything") {
  ty <- transform(y[rows])
  scores <- numeric(length(cols))
  done <- 0L
  for (block in column_blocks(cols, length(rows))) {
    b <- x[rows, block, drop = FALSE]
    for (j in seq_along(block)) b[, j] <- transform(b[, j])
    scores[done + seq_along(block)] <- abs(suppressWarnings(stats::cor(b, ty, use = use)))
    done <- done + length(block)
  }
  scores[!is.finite(scores)] <- 0
  order(scores, decreasing = TRUE)[seq_len(min(keep, length(cols)))]
}

# Variables ranked by the absolute Spearman correlation with the response:
# ranks are not moved by outlying values in y, nor much by outlying rows of x.
rank_screen <- function(x, y, keep, cols = seq_len(ncol(x)), rows = seq_len(nrow(x))) {
  screen(x, y, keep, cols, rows, rank)
}

# Variables ranked by a cellwise-trimmed correlation with y: every value more
# than three robust scales (MAD, for mostly constant columns the mean absolute
# deviation) from its column's median (and every such value of y) is left
# out of the correlations it enters.  A bad leverage point is usually extreme
# in the very variables it would mask, so dropping those cells lets the
# variables show their effect on the clean rows.
trimmed_screen <- function(x, y, keep, cols = seq_len(ncol(x)), rows = seq_len(nrow(x))) {
  trim <- function(v) {
    s <- robust_scale(v, 0)
    if (s > 0) v[abs(v - stats::median(v)) > 3 * s] <- NA
    v
  }
  screen(x, y, keep, cols, rows, trim, use = "pairwise.complete.obs")
}

# Columns that vary (with an intercept) or are not all zero (without one).
varying_columns <- function(x, intercept) {
  out <- logical(ncol(x))
  for (block in column_blocks(seq_len(ncol(x)), nrow(x))) {
    b <- x[, block, drop = FALSE]
    ref <- if (intercept) rep(b[1L, ], each = nrow(b)) else 0
    out[block] <- colSums(b != ref) > 0
  }
  out
}

# M-scale of the residuals with the bisquare rho (50% breakdown point,
# consistent at the normal): the scale s solving mean(rho(r / s)) = 1/2.
m_scale <- function(r) {
  cc <- 1.547645
  rho <- function(u) 1 - (1 - pmin(abs(u) / cc, 1)^2)^3
  s <- stats::median(abs(r)) / 0.6745
  if (!(s > 0)) return(0)
  for (i in seq_len(200L)) {
    s_new <- s * sqrt(mean(rho(r / s)) / 0.5)
    if (abs(s_new / s - 1) < 1e-10) break
    s <- s_new
  }
  s_new
}

# The default initial estimate on the standardized design xs (intercept
# column first when `intercept`).  Returns coefficients for all columns,
# weights in [0, 1], a robust residual scale and the method used.  The
# MM-estimate's cost grows with the square of the number of columns (its
# subsamples and refinements), so it is fitted on at most mm_max of them.
default_init <- function(xs, ys, intercept, fit_grid, rounds = 6L, mm_max = 50L) {
  n <- nrow(xs)
  pf <- ncol(xs)
  # Columns without variation carry no information beside the intercept (or
  # none at all): they get initial coefficient 0 and so stay out of the fit.
  informative <- varying_columns(xs, intercept)
  if (intercept) informative[1L] <- TRUE
  cols <- which(informative)
  if (n >= 3L * length(cols) + 2L && length(cols) <= mm_max) {
    mm <- mm_fit(xs[, cols, drop = FALSE], ys)
    if (!is.null(mm)) {
      beta <- numeric(pf)
      beta[cols] <- mm$beta
      return(list(beta = beta, weights = mm$weights, scale = mm$scale,
                  method = "MM-estimate (lmrob) on all variables"))
    }
  }
  # High dimension, many variables, or a design the MM-estimate cannot
  # handle.  Each round fits the MM-estimate on `keep` screened variables for
  # robust weights and scale, then a grid fit with plain (non-adaptive) L1
  # thresholds and those weights over all variables, on a coarse 10 x 5 grid
  # (it only has to find the variables and the outliers; the final fit
  # refines them).  The next round keeps the strongest half of that fit's
  # variables and fills up with the variables that best explain its
  # residuals on the rows it did not down-weight, so a variable missed by the
  # first screen, or masked by leverage points, gets its chance once the
  # others are fitted.  Of all rounds, the grid fit with the smallest
  # robust BIC, n log(M-scale^2) + log(n) df, gives the initial coefficients
  # (variables it drops stay out) and its round's MM weights and scale.
  pen <- setdiff(cols, if (intercept) 1L)
  keep <- max(1L, min(length(pen), floor((n - 2L) / 4L) - intercept,
                     mm_max - intercept))
  chosen <- if (length(pen)) pen[rank_screen(xs, ys, keep, cols = pen)]
  best <- NULL
  for (round in seq_len(rounds)) {
    mm <- mm_fit(xs[, c(if (intercept) 1L, chosen), drop = FALSE], ys)
    if (is.null(mm)) {
      # bisquare weights of the residuals about the median
      res <- ys - stats::median(ys)
      s <- robust_scale(res, 0)
      mm <- list(weights = pmax(0, 1 - (res / (4.685 * s))^2)^2, scale = s,
                 resid = res)
    }
    stage1 <- fit_grid(beta_init = as.double(informative),
                       weight_init = mm$weights, sigma = mm$scale,
                       resid = mm$resid, nb = 10L, nw = 5L)
    beta <- stage1$beta[stage1$selected, ]
    clean <- stage1$weights[stage1$selected, ] >= 0.5
    rm(stage1)
    resid <- drop(ys - xs %*% beta)
    active <- pen[beta[pen] != 0]
    crit <- n * log(m_scale(resid)^2) + log(n) * length(active)
    if (is.null(best) || isTRUE(crit < best$crit)) {
      best <- list(beta = beta, weights = mm$weights, scale = mm$scale, crit = crit)
    }
    if (round == rounds || !length(pen)) break
    strongest <- active[order(abs(beta[active]), decreasing = TRUE)]
    strongest <- strongest[seq_len(min(length(strongest), ceiling(keep / 2)))]
    rest <- setdiff(pen, strongest)
    fill <- keep - length(strongest)
    added <- if (fill > 0L && length(rest) && sum(clean) > 2L) {
      rest[trimmed_screen(xs, resid, fill, cols = rest, rows = which(clean))]
    }
    update <- sort(c(strongest, added))
    if (identical(update, sort(chosen))) break
    chosen <- update
  }
  list(beta = best$beta, weights = best$weights, scale = best$scale,
       method = "screened MM-estimates and plain L1 grid fits, the best of up to six rounds")
}
