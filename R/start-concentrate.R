# Concentration, trials and the memo of the start's search.
#
# A candidate is a row set of size h concentrated by the C-steps of LTS
# (sparse LTS in high dimension): fit the rows, keep the h smallest absolute
# residuals of all rows, repeat until the set is stable.  The fit is least
# squares in low dimension; in high dimension a lasso at the search's level,
# relaxed (least squares on its active variables, or on its largest
# coefficients where they are too many), so that the lasso's shrinkage does
# not push the rows with the largest fitted values out of the next step.
# Random and sensitivity row sets are many: each gets a short trial (a few
# steps, loose tolerances) and only the best few are concentrated fully.  A
# concentration or a trial depends only on its row set, level and size, so
# the memo runs each once.  Every candidate is judged by search_crit(): the
# M-scale of all n residuals, with the extended BIC's price of its nonzero
# slopes in high dimension.

# Concentration (the C-steps of LTS): fit the rows, keep the h smallest
# absolute residuals of all rows, until the set is stable.
search_concentrate <- function(sc, rows) {
  progress_tick()
  search_memo(sc, "concentrate", rows, {
    st <- search_steps(sc, rows, sc$ctrl$concentration_steps, FALSE)
    cr <- search_crit(sc, st$beta, st$resid)
    list(beta = st$beta, resid = st$resid, rows = st$rows, crit = cr$crit, scale = cr$scale)
  })
}

# A concentration or a trial from a row set depends only on the set, the
# level and the size h (each starts from no fit): the kinds and levels meet
# the same sets (a few in ten), which are concentrated once.  `value` is
# evaluated only for a set not met before.  The sets are filed under a
# short fingerprint (their sums) and compared in full.
search_memo <- function(sc, what, rows, value) {
  if (is.null(sc$memo)) return(value)
  key <- paste(what, typeof(rows), sc$lambda, sc$h, length(rows), sum(rows),
               sum(as.double(rows)^2))
  filed <- sc$memo[[key]]
  for (entry in filed) if (identical(entry$rows, rows)) return(entry$value)
  got <- value
  assign(key, c(filed, list(list(rows = rows, value = got))), envir = sc$memo)
  got
}

# Concentration steps from the row set `rows`: up to `steps` fits (each from
# the fit before), each followed by the residuals of all rows and the h
# rows of smallest absolute residual as the next set.  A concentration
# stops once the set is the one it fitted (its rows are then those of the
# residuals); a trial takes all its steps and ends on the rows of its last
# fit.  The beta, resid and rows of the last step.  The steps run natively
# (src/start.cpp), with the bits of search_steps_r(), which they fall back
# to where a fit is not finite.
search_steps <- function(sc, rows, steps, trial, tol = sc$ctrl$lasso_tol,
                         max_iter = sc$ctrl$lasso_max_iter) {
  ctrl <- sc$ctrl
  if (steps >= 1L && length(rows)) {
    out <- .Call("TIRKO_START_STEPS", sc$x1, sc$y, as.integer(rows),
                 if (!sc$low) as.double(sc$lambda),
                 c(sc$intercept, tol, max_iter, sc$h, steps, trial, ctrl$relax_rows_per_coef,
                   ctrl$relax_largest_rows_per_coef, is.integer(rows)),
                 PACKAGE = "tirko")
    if (!is.null(out)) {
      # a trial of one fit ends on the rows it was given, as they were given
      if (trial && steps == 1L) out$rows <- rows
      return(out)
    }
  }
  search_steps_r(sc, rows, steps, trial, tol, max_iter)
}

search_steps_r <- function(sc, rows, steps, trial, tol = sc$ctrl$lasso_tol,
                           max_iter = sc$ctrl$lasso_max_iter) {
  b <- NULL
  for (step in seq_len(steps)) {
    b <- search_fit(sc, rows, b, tol, max_iter)
    r <- sc$y - sparse_fitted(sc$x1, b)
    if (trial && step == steps) break
    new <- smallest_rows(abs(r), sc$h)
    if (!trial && identical(new, rows)) break
    rows <- new
  }
  list(beta = b, resid = r, rows = rows)
}

# One trial of a row set (an elemental subset or a sensitivity candidate):
# its fit, trial_steps concentration steps, and the criterion of the
# result.  The trials only rank the row sets (the best few are concentrated
# fully), so their lasso fits stop early (trial_tol, trial_max_iter).
search_trial <- function(rows, sc) {
  progress_tick()
  ctrl <- sc$ctrl
  search_memo(sc, "trial", rows, {
    st <- search_steps(sc, rows, ctrl$trial_steps + 1L, TRUE, ctrl$trial_tol, ctrl$trial_max_iter)
    list(rows = st$rows, obj = search_crit(sc, st$beta, st$resid)$crit)
  })
}

# The ranked row sets `ranked(sc)` of a kind (`what`, from the rows `rows`)
# at the current level; in high dimension with trial_level, those drawn and
# ranked at that level once for each size h and `rows`, at every level.
trial_once <- function(sc, what, rows, ranked) {
  at <- sc$ctrl$trial_level
  if (sc$low || !(at > 0L)) return(ranked(sc))
  sc$lambda <- sc$ctrl$levels[[min(at, length(sc$ctrl$levels))]] * sc$lambda_ref
  search_memo(sc, paste("ranked", what), rows, ranked(sc))
}

# The best few of the row sets `sets` by their trials (two concentration
# steps each), the rows their trials ended on, labelled `label`.
start_trials <- function(sc, sets, label) {
  trial <- lapply(sets, search_trial, sc = sc)
  obj <- vapply(trial, `[[`, 0, "obj")
  keep <- if (sc$low) sc$ctrl$trial_keep_low else sc$ctrl$trial_keep_high
  best <- order(obj)[seq_len(min(keep, length(obj)))]
  stats::setNames(lapply(trial[best], `[[`, "rows"), rep(label, length(best)))
}

# The search's criterion of the fit b with residuals r: n log(s^2) plus the
# price of its nonzero slopes, s the M-scale of r.
search_crit <- function(sc, b, r) {
  df <- sum(b[sc$penalised] != 0)
  s <- m_scale(r, dof = if (sc$low) sc$dof else sc$dof - df)
  list(crit = length(r) * log(max(s, 1e-300)^2) + sc$df_cost * df, scale = s)
}

# The fit of the row set `rows` in the search `sc`: least squares in low
# dimension; in high dimension the lasso at the search's level, relaxed
# (least squares on its active variables while they are at most a third of
# the rows, else on the largest of them), so that the lasso's shrinkage does
# not push the rows with the largest fitted values out of the next
# concentration step.
search_fit <- function(sc, rows, b = NULL, tol = sc$ctrl$lasso_tol,
                       max_iter = sc$ctrl$lasso_max_iter) {
  if (sc$low) return(ls_rows(sc$x1, sc$y, rows))
  b <- drop(start_lasso(sc$x1, sc$y, rows, sc$lambda, b, sc$intercept, tol, max_iter))
  search_relaxed(sc, b, rows)
}

search_relaxed <- function(sc, b, rows) search_relaxed_fit(sc, b, rows)$beta

# The relaxed fit of search_relaxed() (`beta`) with the least-squares fit
# it came from (`fit`, on the columns `cols`; absent when b is returned as
# it is).
search_relaxed_fit <- function(sc, b, rows) {
  pen <- sc$penalised
  if (!search_relaxes(sc, sum(b[pen] != 0), rows)) {
    # Too many variables to relax: the largest coefficients, as many as a
    # sixth of the rows, are relaxed and the others dropped.  Where p is
    # many times n the lasso at the search's levels keeps dozens of
    # variables, and its shrunken fit cannot tell the leverage points from
    # the clean rows; a relaxed fit on a third of the rows would fit the
    # outliers in the set instead.
    lim <- floor(length(rows) / sc$ctrl$relax_largest_rows_per_coef)
    if (lim < 1L) return(list(beta = b))
    on <- pen[b[pen] != 0]
    b[on[order(abs(b[on]), decreasing = TRUE)][-seq_len(lim)]] <- 0
  }
  act <- c(if (sc$intercept) 1L, pen[b[pen] != 0])
  fit <- ls_rows_fit(sc$x1, sc$y, rows, cols = act)
  out <- numeric(length(b))
  out[act] <- ls_coefficients(fit)
  list(beta = out, fit = fit, cols = act)
}

# A fit with `active` nonzero slopes on the rows `rows` is relaxed while its
# coefficients (the intercept's with them) are at most a third of the rows.
search_relaxes <- function(sc, active, rows) {
  active + sc$intercept <= length(rows) / sc$ctrl$relax_rows_per_coef
}

# The rows within trim_scales scales of the fit `fit` (its residuals and
# scale): those it does not reject; its own rows where they are fewer than
# min_rows.
trimmed_rows <- function(fit, ctrl, min_rows = length(fit$rows)) {
  rows <- rows_within(fit$resid, fit$scale, ctrl)
  if (length(rows) < min_rows) fit$rows else rows
}

rows_within <- function(resid, scale, ctrl) which(abs(resid) <= ctrl$trim_scales * scale)

pool_crits <- function(pool) vapply(pool, `[[`, 0, "crit")

pool_labels <- function(pool) vapply(pool, `[[`, "", "label")

# The leading candidates: the `count` of smallest criterion, those whose
# criteria agree to `digits` digits counted once, and the best of each label.
start_leading <- function(pool, count, digits) {
  crits <- pool_crits(pool)
  ord <- order(crits)
  ord <- ord[!duplicated(round(crits[ord], digits))]
  unique(c(ord[seq_len(min(count, length(ord)))], ord[!duplicated(pool_labels(pool)[ord])]))
}
