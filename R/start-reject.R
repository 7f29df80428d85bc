# The start's rejection rules (low dimension).  The M-step of a
# redescending estimator can be drawn to a moderately distant cluster that
# the S-fit rejects, and a group of bad leverage points can tilt every fit
# of all the rows: the finish (start-low.R) gives such rows weight 0 by two
# rules, each an object of rejection_rule() that the start returns, so that
# rule_rejects() judges the rows outside a subsampled start as the start
# judged its own (init.R's start_all_rows()).

# A rejection rule, `fields` with their kind:
#   "s_fit"     rows whose residual from the S-fit (beta, intercept) exceeds
#               `cutoff`; with `confirm` (confirmed_rejection()) only those
#               that the start's fit puts beyond `trim` of its scales or
#               the held-out fit `confirm` beyond its cutoff;
#   "leverage"  rows far out in x (center, spread, far: far_rows()) whose
#               residual from the held-out fit (held_out_fit()'s fields)
#               exceeds its cutoff.
rejection_rule <- function(kind, fields) {
  stopifnot(kind %in% c("s_fit", "leverage"))
  structure(fields, class = c(paste0("tirko_", kind, "_rule"), "tirko_rejection_rule"))
}

# The rows of (x, y) that `rule` rejects, for a problem's design x (its
# first column the intercept's where `intercept`) whose columns `cols`,
# divided by `mads`, are the start's columns; resid and scale: the start's
# residuals of every row and the scale its weights are at.
rule_rejects <- function(rule, x, y, intercept, cols, mads, resid, scale) {
  if (inherits(rule, "tirko_leverage_rule")) return(leverage_rejected(rule, x, y, cols, mads))
  b_s <- numeric(ncol(x))
  b_s[cols] <- rule$beta / mads
  if (intercept) b_s[1L] <- rule$intercept
  far <- abs(y - lanes_xb(x, b_s)) > rule$cutoff
  if (is.null(rule$confirm)) return(far)
  # confirmed_rejection(): by the start's fit or by the fit of the others
  far & (abs(resid) > rule$trim * scale |
           leverage_rejected(rule$confirm, x, y, cols, mads, far = far))
}

# Observations that the S-fit of smallest scale (`win`) puts beyond
# reject_at scales get weight 0 when the efficient M-step (weights w) has
# let reject_count or more of them back in (weight above reject_weight):
# the M-step of a redescending estimator can be drawn to a moderately
# distant cluster of leverage points, the S-fit is not.  A single such
# observation is left to the M-step.  The rule is returned with the start,
# so that observations outside the rows of a subsampled start are judged by
# it too.  NULL when it does not apply.
s_rejection <- function(sc, win, w) {
  ctrl <- sc$ctrl
  far <- abs(win$resid) > ctrl$reject_at * win$scale
  if (sum(far & w > ctrl$reject_weight) < ctrl$reject_count) return(NULL)
  b <- win$beta
  list(rows = far,
       rule = rejection_rule("s_fit", list(beta = if (sc$intercept) b[-1L] else b,
                                           intercept = if (sc$intercept) b[[1L]] else 0,
                                           cutoff = ctrl$reject_at * win$scale)))
}

# The S-fit's rejections that the start's own fits confirm.  A row that
# s_rejection() rejects stays rejected where the start's fit b puts it
# beyond trim_scales scales s, or where the fit of the other rows
# (held_out_fit(), the M-step from b on the rows not rejected) puts it
# beyond release_scales scales widened by that fit's uncertainty at the row
# (sqrt(1 + h), as leverage_rejected() has it); elsewhere it keeps the
# weight of its residual from b.  A cluster that drew the M-step to itself
# is fitted by b but not by a fit of the other rows, and stays out; a good
# leverage point far off the S-fit of smallest scale (at small n a fit
# through a few rows can tilt away from it) lies near both fits, and a
# weight of 0 there could never rise again in the final grid.  Between
# release_scales and trim_scales the S-fit's rejection is neither confirmed
# nor overturned, and it stands.  The confirming fit joins the rule, so
# that the rows outside a subsampled start's are judged alike (also where
# none of its own rows is confirmed).  `reject` as it is where
# confirm_rejection is off or the rows left are too few for the fit.
confirmed_rejection <- function(sc, reject, b, s) {
  if (is.null(reject) || !isTRUE(sc$ctrl$confirm_rejection) || !(s > 0)) return(reject)
  near <- !reject$rows
  if (!low_dimension(sum(near), sc$pf, sc$ctrl)) return(reject)
  held <- held_out_fit(sc, b, s, near)
  if (is.null(held)) return(reject)
  # a row stays out where either fit puts it beyond trim_scales scales
  fitted_far <- abs(sc$y - sparse_fitted(sc$x1, b)) > sc$ctrl$trim_scales * s
  held$cutoff <- sc$ctrl$release_scales * s
  rows <- reject$rows & (fitted_far | leverage_rejected(held, sc$x, sc$y, far = reject$rows))
  reject$rows <- rows
  reject$rule$confirm <- held
  reject$rule$trim <- sc$ctrl$trim_scales
  reject
}

# Bad leverage points that the start's fit b (scale s) has taken in: rows
# far out in x (far_rows()) whose residuals from the M-step of b on the
# other rows exceed trim_scales scales, widened by sqrt(1 + h) for the
# uncertainty of that fit's prediction at the row (h its leverage against
# the other rows' weighted design).  A clean row far out in x with an error
# of more than trim_scales scales is rejected too (its bisquare weight
# would be about 1/2 or less).  A group of such rows can tilt every fit
# of all the rows through itself, robustbase's S-estimate and an M-step
# from the true coefficients alike, but not a fit of the rows with ordinary
# x; good leverage points lie near that fit's plane and stay.  The rule is
# returned with the rows, so that observations outside a subsampled start's
# rows are judged by it too.  NULL where it finds none or does not apply.
leverage_rejection <- function(sc, b, s) {
  ctrl <- sc$ctrl
  if (!(ctrl$leverage_level > 0) || !(s > 0) || !sc$p) return(NULL)
  rule <- list(center = apply(sc$x, 2L, stats::median))
  rule$spread <- vapply(seq_len(sc$p), function(j) stats::mad(sc$x[, j], rule$center[j]), 0)
  rule$far <- stats::qnorm(1 - ctrl$leverage_level / (2 * sc$p))
  far <- far_rows(rule, sc$x)
  if (!any(far) || !low_dimension(sum(!far), sc$pf, ctrl)) return(NULL)
  held <- held_out_fit(sc, b, s, !far)
  if (is.null(held)) return(NULL)
  rule <- rejection_rule("leverage", c(rule, held))
  rows <- leverage_rejected(rule, sc$x, sc$y, far = far)
  if (!any(rows)) return(NULL)
  list(rows = rows, rule = rule)
}

# The fit of the rows `near` alone, for judging the others: the M-step from
# the start's fit b (scale s) on those rows, with what leverage_rejected()
# needs to predict any other row and the uncertainty of that prediction
# (the columns the rows determine, the aliased ones as their combination,
# the Cholesky factor of the weighted design) and the cutoff, trim_scales
# scales.  NULL where the fit or the factor fails.
held_out_fit <- function(sc, b, s, near) {
  ctrl <- sc$ctrl
  x1 <- sc$x1[near, , drop = FALSE]
  # the columns the other rows determine: an aliased one (a copy of another,
  # or a 0/1 column whose ones are all outside `near`) is their combination
  # there, and the start's fit b is carried over to the others as such
  q <- lsq_qr(x1)
  kept <- sort(q$pivot[seq_len(q$rank)])
  alias <- setdiff(seq_len(ncol(x1)), kept)
  xk <- x1[, kept, drop = FALSE]
  combo <- if (length(alias)) lsq_coef(q, x1[, alias, drop = FALSE])[kept, , drop = FALSE]
  bk <- b[kept]
  if (length(alias)) bk <- bk + lanes_xb(combo, b[alias])
  bn <- mm_step(xk, sc$y[near], bk, s, ctrl)
  if (is.null(bn)) return(NULL)
  wn <- bisquare_weights(sc$y[near] - sparse_fitted(xk, bn), s)
  xw <- xk * sqrt(wn)
  ch <- numerical_attempt(lsq_chol(strict_xtv(xw, xw)))
  if (is.null(ch)) return(NULL)
  list(intercept = sc$intercept, kept = kept, alias = alias, combo = combo,
       beta = bn, chol = ch, cutoff = ctrl$trim_scales * s)
}

# Rows of x with a robust z-score beyond rule$far in some column of nonzero
# spread, for the start's columns `cols` of x in its units (x[, cols] /
# mads; read a column at a time, so that a design of every row is not
# copied).
far_rows <- function(rule, x, cols = seq_len(ncol(x)), mads = rep(1, length(cols))) {
  far <- logical(nrow(x))
  for (j in which(rule$spread > 0)) {
    far <- far | abs(x[, cols[j]] - rule$center[j] * mads[j]) > rule$far * rule$spread[j] * mads[j]
  }
  far
}

# The rows of (x, y) that leverage_rejection()'s rule rejects (x, cols and
# mads as for far_rows(), whose result `far` is), judged in blocks of far rows so that a design
# with many of them is not copied whole.  A far row off the span of the
# other rows' columns (where an aliased column is not their combination)
# has no determined prediction and is not judged.
leverage_rejected <- function(rule, x, y, cols = seq_len(ncol(x)), mads = rep(1, length(cols)),
                              far = far_rows(rule, x, cols, mads)) {
  idx <- which(far)
  if (!length(idx)) return(far)
  for (from in seq(1L, length(idx), by = 16384L)) {
    block <- idx[from:min(length(idx), from + 16383L)]
    x1 <- x[block, cols, drop = FALSE]
    for (j in seq_along(cols)) x1[, j] <- x1[, j] / mads[j]
    if (rule$intercept) x1 <- cbind(1, x1)
    xk <- x1[, rule$kept, drop = FALSE]
    judged <- rep(TRUE, length(block))
    if (length(rule$alias)) {
      dev <- x1[, rule$alias, drop = FALSE] - lanes_xb(xk, rule$combo)
      judged <- rowSums(abs(dev)) <= 1e-7 * (1 + rowSums(abs(x1)))
    }
    r <- y[block] - lanes_xb(xk, rule$beta)
    h <- colSums(backsolve_upper(rule$chol, t(xk), transpose = TRUE)^2)
    far[block] <- judged & abs(r) > rule$cutoff * sqrt(1 + h)
  }
  far
}
