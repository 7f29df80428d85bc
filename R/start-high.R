# The high-dimensional finish of the start.  The leading candidates (and
# the best of each kind) are reweighted: a lasso path on their rows within
# trim_scales scales, each level relaxed and pruned by backward
# elimination, the level chosen by the search's criterion, in rounds.  In a
# correlated design the lasso lets in neighbours of the true variables
# before it has them all, and a clean fit that keeps them loses to a sparser
# fit through a leverage cluster; pruned, it does not.  The winner is
# refitted by a lasso on its retained rows at the level chosen by
# cross-validation (which keeps weak true variables; the adaptive
# thresholds of the final fit remove the extra ones), and its scale is the
# cross-validated root mean square error made consistent for the trimming.

# High dimension: the leading candidates (and the best of each kind)
# refitted on their rows within trim_scales scales, over a path of levels,
# each level relaxed and pruned, the level chosen by the same criterion, in
# up to reweight_rounds rounds.  A reweighting depends only on its row set:
# candidates that reach the same rows share its result.
start_reweight <- function(sc, pool) {
  ctrl <- sc$ctrl
  if (!(ctrl$reweight > 0L)) return(pool)
  crits <- pool_crits(pool)
  done <- new.env(hash = TRUE)
  fields <- c("beta", "resid", "crit", "scale")
  for (i in start_leading(pool, ctrl$reweight, ctrl$same_digits)) {
    for (it in seq_len(ctrl$reweight_rounds)) {
      rows <- trimmed_rows(pool[[i]], ctrl, sc$h)
      key <- paste(rows, collapse = " ")
      rw <- done[[key]]
      if (is.null(rw)) {
        rw <- search_reweight(sc, rows)
        assign(key, rw, envir = done)
      }
      if (is.null(rw) || !(rw$crit < crits[i])) break
      pool[[i]][fields] <- rw[fields]
      pool[[i]]$rows <- smallest_rows(abs(rw$resid), sc$h)
      crits[i] <- rw$crit
    }
  }
  pool
}

# The reweighting of a candidate: a lasso path on the rows `rows` (from
# half the largest level down to a hundredth of it), each level relaxed and
# pruned, the level of smallest criterion kept.  Levels with the active set
# of the level before give the same fit and are skipped.  The path only
# proposes active sets for the least-squares refits, so it stops early
# (reweight_tol).  NULL when the path is empty.
search_reweight <- function(sc, rows) {
  progress_tick()
  ctrl <- sc$ctrl
  x1 <- sc$x1
  y <- sc$y
  pen <- sc$penalised
  yr <- y[rows]
  r0 <- if (sc$intercept) yr - mean(yr) else yr
  top <- max(abs(strict_xtv(copy_rows(x1, rows, pen), r0))) / length(rows)
  collect_copies(x1, length(rows) * length(pen))
  if (!(top > 0)) return(NULL)
  lam <- top * 10^seq(ctrl$reweight_range[1L], ctrl$reweight_range[2L],
                      length.out = ctrl$reweight_nlambda)
  bs <- start_lasso(x1, y, rows, lam, intercept = sc$intercept, tol = ctrl$reweight_tol,
                    max_iter = ctrl$lasso_max_iter)
  best <- NULL
  last <- NULL
  for (k in seq_along(lam)) {
    active <- which(bs[k, pen] != 0)
    if (length(active) >= length(rows) / ctrl$reweight_rows_per_coef) break
    relax <- search_relaxes(sc, length(active), rows)
    if (relax && identical(active, last)) next
    last <- if (relax) active
    b <- search_relax_prune(sc, bs[k, ], rows)
    r <- y - sparse_fitted(x1, b)
    cr <- search_crit(sc, b, r)
    if (is.null(best) || cr$crit < best$crit) {
      best <- list(beta = b, resid = r, crit = cr$crit, scale = cr$scale)
    }
  }
  best
}

# search_prune() of search_relaxed_fit(): natively (src/start.cpp), with the
# same bits, where every value it meets is finite.
search_relax_prune <- function(sc, b, rows) {
  out <- .Call("TIRKO_START_PRUNE", sc$x1, sc$y, as.integer(rows), as.double(b),
               c(sc$intercept, sc$ctrl$relax_rows_per_coef, sc$ctrl$relax_largest_rows_per_coef,
                 sc$df_cost), PACKAGE = "tirko")
  if (is.null(out)) search_prune(sc, search_relaxed_fit(sc, b, rows), rows) else out
}

# Backward elimination on a relaxed fit b of the rows `rows`: while the
# active variable whose removal raises the residual sum of squares least
# costs less than the criterion's price of a coefficient (n log of the
# ratio of the sums against df_cost), drop it and refit.  In a correlated
# design the lasso lets in neighbours of the true variables before it has
# them all; relaxed, they fit the retained rows a little better and cost
# far more in the criterion than they gain, so that a clean fit loses to a
# contaminated one that happens to be sparser.  Fits that are not relaxed
# are left as they are.  `relaxed` is a result of search_relaxed_fit(),
# whose least-squares fit is used when it is on the columns of b.
search_prune <- function(sc, relaxed, rows) {
  b <- relaxed$beta
  pen <- sc$penalised
  act <- pen[b[pen] != 0]
  keep <- if (sc$intercept) 1L else integer()
  if (!length(act) || !search_relaxes(sc, length(act), rows)) return(b)
  n <- length(sc$y)
  cols <- c(keep, act)
  fit <- relaxed$fit
  if (is.null(fit) || !identical(relaxed$cols, cols)) {
    fit <- ls_rows_fit(sc$x1, sc$y, rows, cols = cols)
  }
  k <- length(cols)
  if (fit$rank < k || fit$pivoted) return(b)
  coef <- fit$coefficients
  rss <- sum(fit$residuals^2)
  # g = (X'X)^-1 from the inverse of R; dropping column j raises the
  # residual sum of squares by coef_j^2 / g_jj and changes the other
  # coefficients by -g_.j coef_j / g_jj, and g loses row and column j after
  # the same rank-one downdate
  ri <- backsolve_upper(fit$qr, diag(k), k)
  g <- lanes_xvt(ri)
  dropped <- FALSE
  while (length(act) && rss > 0) {
    on <- length(keep) + seq_along(act)
    rise <- coef[on]^2 / diag(g)[on]
    j <- which.min(rise)
    if (!(n * log1p(rise[j] / rss) < sc$df_cost)) break
    jj <- on[j]
    coef <- (coef - g[, jj] * coef[jj] / g[jj, jj])[-jj]
    g <- (g - lanes_xvt(g[, jj, drop = FALSE]) / g[jj, jj])[-jj, -jj, drop = FALSE]
    rss <- rss + rise[j]
    act <- act[-j]
    dropped <- TRUE
  }
  if (!dropped) return(b)
  cols <- c(keep, act)
  out <- numeric(length(b))
  out[cols] <- ls_coefficients(ls_rows_fit(sc$x1, sc$y, rows, cols = cols))
  out
}

# High dimension: the cross-validated lasso of the winner's rows.
start_finish_high <- function(sc, pool) {
  win <- pool[[which.min(pool_crits(pool))]]
  st <- lasso_start(sc$x1, sc$y, win, sc$penalised, sc$ctrl)
  st$method <- paste0("best of ", length(pool), " concentrated candidates (",
                      win$label, "), ", st$method)
  st
}

# The high-dimensional start from the fit `win` (its residuals, scale and
# rows): the cross-validated lasso of lasso_refine(), with the bisquare
# weights of its residuals at its scale.  The weights of the rows the lasso
# was fitted to come from their cross-validated residuals: with about as
# many coefficients as rows their own residuals are a fraction of the scale,
# every such row would start near weight 1 and the weight grid, whose
# largest level is set where these residuals keep every weight at 1, would
# start far too low.
lasso_start <- function(x1, y, win, penalised, ctrl) {
  intercept <- length(penalised) < ncol(x1)
  refined <- lasso_refine(x1, y, win, penalised, ctrl)
  b <- refined$beta
  r <- y - sparse_fitted(x1, b)
  if (!is.null(refined$rows)) r[refined$rows] <- refined$oof
  list(beta = if (intercept) b[-1L] else b,
       intercept = if (intercept) b[[1L]] else 0,
       weights = bisquare_weights(r, refined$scale),
       resid = r,
       scale = refined$scale,
       method = refined$how)
}

# High dimension: a lasso path on the rows within trim_scales scales of the
# winner, the level chosen by cross-validation on those rows (which keeps
# the weaker true variables that a sparser level would lose for good; the
# adaptive thresholds of the final fit remove the extra ones).  The scale
# is the cross-validated root mean square error, an out-of-sample scale that
# does not shrink with the number of fitted coefficients, made consistent
# for the trimming.
lasso_refine <- function(x1, y, win, penalised, ctrl) {
  nlambda <- ctrl$refine_nlambda
  nfold <- ctrl$refine_folds
  rows <- trimmed_rows(win, ctrl)
  nr <- length(rows)
  intercept <- length(penalised) < ncol(x1)
  yr <- y[rows]
  r0 <- if (intercept) yr - mean(yr) else yr
  top <- max(abs(strict_xtv(copy_rows(x1, rows, penalised), r0))) / nr
  if (!(top > 0)) return(list(beta = win$beta, scale = win$scale, how = "no refinement"))
  lambda <- top * 10^seq(ctrl$refine_range[1L], ctrl$refine_range[2L], length.out = nlambda)
  fold <- sample(rep_len(seq_len(nfold), nr))
  cv <- matrix(0, nfold, nlambda)
  oof <- matrix(0, nr, nlambda)
  for (k in seq_len(nfold)) {
    tr <- rows[fold != k]
    te <- rows[fold == k]
    bs <- start_lasso(x1, y, tr, lambda, intercept = intercept, tol = ctrl$lasso_tol,
                      max_iter = ctrl$lasso_max_iter)
    pred <- lanes_xb(x1[te, , drop = FALSE], t(bs))
    oof[fold == k, ] <- y[te] - pred
    cv[k, ] <- colSums((y[te] - pred)^2)
  }
  err <- colSums(cv) / nr
  best <- which.min(err)
  b <- drop(start_lasso(x1, y, rows, lambda[seq_len(best)], intercept = intercept,
                        tol = ctrl$lasso_tol, max_iter = ctrl$lasso_max_iter)[best, ])
  s <- sqrt(err[best] / trim_consistency(ctrl))
  list(beta = b, scale = s, rows = rows, oof = oof[, best],
       how = "cross-validated lasso on the retained rows")
}

# The mean square of a standard normal truncated at +-trim_scales: the
# root mean square of the rows within trim_scales scales, divided by its
# root, is consistent at the normal (1 where refine_consistency is off).
trim_consistency <- function(ctrl) {
  if (!isTRUE(ctrl$refine_consistency)) return(1)
  truncated_mean_square(ctrl$trim_scales)
}
