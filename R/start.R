# A high-breakdown start for the adaptive thresholds:
#   robust_start(x, y, intercept = TRUE)
# on a design without intercept column whose columns are centred (column
# medians) and scaled (MAD or root mean square), the response likewise.
# Returns the slopes, the intercept, weights in [0, 1] for the weight
# thresholds (1 or near it for observations believed clean, 0 for those
# rejected), a robust residual scale (in the units of the y given; in low
# dimension also the scale the weights are at, weight_scale), the
# rejection rule of the weights where one applied (low dimension: the S-fit
# and the cutoff beyond which its residuals get weight 0; else NULL) and a
# one-line description of the method.
#
# Why.  The fit at levels (lambda, lambda_w) penalises coefficient k by
# lambda / |b0_k| and the weight of observation m by lambda_w / d(w0_m): a
# zero or wrongly small initial coefficient keeps a variable out for good,
# and an initial weight near 1 on an outlier keeps it in at every level.  The
# start must come from an estimator that neither the outliers in y nor a
# cluster of bad leverage points can carry away.  A single local search (one
# MM-estimate, one grid fit) is caught by a tight cluster of leverage points
# whenever its own start is: the fit is then bimodal, good or broken.  The
# start need not be efficient (the final fit is the efficient step); it must
# be robust and keep the true variables.
#
# What.  Many candidate fits, each concentrated to a local minimum of a
# trimmed criterion, all compared by one robust criterion.
#
#   * Row sets of size h = ceiling(alpha n), alpha = 0.7 (a vector of
#     alphas pools the searches in high dimension): the h responses
#     nearest their median; the h rows least outlying (sum of squares, and
#     largest absolute value, of robust z-scores) in the ten variables most
#     rank-correlated with y, which is where a cluster of leverage points
#     that masks those variables must lie; the h smallest residuals of an
#     MM-estimate on all variables (low dimension) or on the (n - 2) / 4
#     most rank-correlated ones (at most 25); in high dimension, the rows
#     farthest from their k-th nearest neighbours (k = 2% of n; on all
#     variables and on the ten screened ones), which leaves out tight
#     groups of rows however they sit in the fit, and where some rows sit
#     in a tight group (k-th neighbour distance under half the median) the
#     central responses, the
#     inlying rows and the MM-estimate's smallest residuals among the rows
#     outside it (a cluster near the centre of y is among the central
#     responses, one along the fit among its smallest residuals), and the
#     smallest residuals of an MM-estimate on the variables screened on
#     those rows alone, fitted to them alone (the cluster distorts the
#     screening and the MM-estimate too); random elemental subsets (6 rows
#     and a lasso in high dimension, as in sparse LTS, 100 at each level:
#     with 30% of outliers one in eight is clean, and all 100 miss with
#     probability 4e-6; with trial_level they are drawn and ranked once;
#     in low dimension robustbase's S-estimate, which
#     refines 500 subsets of p rows, stands for them, and 200 subsets of
#     p + 1 rows are drawn only when it fails), the best few after two
#     concentration steps; and the Pena-Yohai
#     candidates: the principal sensitivity components of the fit (leading
#     singular vectors of the matrix whose row i is the change of all fitted
#     values when observation i is deleted, on the fit's active variables)
#     rank the observations, and the rows at either end, or at both ends, of
#     each component are left out.  A cluster of leverage points moves the
#     fit together, so it loads on one component and is left out by one of
#     its candidates even where every single-case diagnostic is masked.  The
#     sensitivity step starts from the fit to all rows and is repeated from
#     the best fit so far on the rows it does not reject; its row sets are
#     ranked like the elemental subsets, the best few after two
#     concentration steps.
#   * Concentration (the C-steps of LTS; in high dimension of sparse LTS):
#     fit the h rows, keep the h smallest absolute residuals of all n rows,
#     repeat until the set is stable.  The fit is least squares in low
#     dimension; in high dimension a lasso at a fixed level, relaxed (least
#     squares on its active variables while they are at most a third of the
#     rows, else on its largest coefficients, as many as a sixth of the
#     rows) so that the lasso's shrinkage does not push the rows with the
#     largest fitted values out of the next step.  The search runs at three
#     levels, 0.4, 0.2 and 0.1 times a robust largest level (largest absolute
#     Spearman correlation of a column with y, times the MAD of y).
#   * Criterion: n log(s^2) + df (log n + 2 gamma log p), s the bisquare
#     M-scale of all n residuals (breakdown point 1/2, consistent at the
#     normal; with n - p degrees of freedom in low dimension, as robustbase
#     has it, and n - df in high dimension, so that a fit cannot buy a small
#     scale with coefficients that fit the retained rows), df the nonzero
#     slopes, gamma = 0.5 (the extended BIC's price of choosing among p
#     variables; 0 in low dimension, where df is fixed).
#   * High dimension: the ten leading candidates and the best of each kind
#     are reweighted: a lasso path on the rows within 2.5 scales, each level
#     relaxed and pruned by backward elimination (a variable stays while it
#     lowers the residual sum of squares by more than the criterion's price
#     of a coefficient), the level chosen by the criterion, in up to three
#     rounds (each from the rows within 2.5 scales of the round before).  In
#     a correlated design the lasso lets in neighbours of the true variables
#     before it has them all, and a clean fit that keeps them loses to a
#     sparser fit through a leverage cluster; pruned, it does not.  The
#     winner is refitted by a lasso on its rows within 2.5 scales at the
#     level chosen by five-fold cross-validation (which keeps weak true
#     variables that a sparser level would lose for good; the adaptive
#     thresholds of the final fit remove the extra ones), and its scale is
#     the cross-validated root mean square error made consistent for the
#     trimming.
#   * Low dimension: the leading candidates are refined by IRWLS steps of the
#     S-estimate; the M-step of the MM-estimate (bisquare, 95% efficiency,
#     scale held at the smallest S-scale) is run from the leading candidates
#     and the winner is the one of smallest M-loss, robustbase's own
#     MM-estimate being kept unless beaten by more than half an
#     observation's loss (so where today's start is right the start is the
#     same).  The M-step of a redescending estimator can still be drawn to a
#     moderately distant cluster that the S-fit rejects: when two or more
#     observations beyond 3.5 S-scales of the best S-fit are let back in by
#     the M-step, all observations beyond 3.5 S-scales get weight 0.  The
#     bias of an MM-estimate under such a group grows with its efficiency:
#     where the same M-steps at 85% efficiency reject two or more
#     observations that the 95% winner trusts, the start is the 85% one.
#     Its scale for the final grid is the S-scale (with rescale_low, the
#     root mean square of its residuals within 2.5 S-scales, consistent at
#     the normal).
#   * Weights: bisquare weights (c = 4.685) of the final residuals at the
#     final scale (in low dimension the S-scale).
#
# Breakdown point.  Concentration from a clean row set keeps a clean h-subset
# while fewer than n - h observations are contaminated, so the search holds
# up to 1 - alpha = 30% of outliers when one candidate starts clean; the
# M-scale of the criterion (breakdown point 1/2) does not prefer a fit carried
# away by fewer than that.  As for every subsampling estimator the breakdown
# point is that of the criterion only when a clean candidate is among those
# tried: in low dimension the elemental subsets give one with high
# probability; in high dimension it rests on the deterministic candidates
# (central responses for vertical outliers, x-outlyingness on the screened
# variables and the screened MM-estimate for spread leverage points, the
# sensitivity components for tight clusters) and on the elemental subsets.
# Where a cluster is moderately distant, the S- and MM-criteria themselves
# can prefer the fit through it (their bias is largest there); no search
# fixes that, which is why the low-dimensional weights also keep the S-fit's
# rejections.
#
# Everything random runs under a fixed seed and leaves the caller's generator
# as it was.

# Layout.  Every constant below is a field of tirko_control() (R/control.R).
# The driver start_search() runs four phases: generate (each kind of
# candidate of start_kinds() gives row sets, at every level and row-set
# size), concentrate (search_concentrate()), compare (search_crit()) and
# refine (start_refine_low() or start_reweight(), then start_finish_low()
# or start_finish_high()).  The fits of the search are in the search_*
# functions; the grid solver's lasso is start_grid(), and the hot loops run
# natively in src/start.cpp (search_steps(): the concentration steps of
# trials and candidates; search_relax_prune(): the reweighting's fits),
# each with the bits of its plain R version (search_steps_r(),
# search_prune()), which the tests compare it with.  The start uses the
# screens of screen.R and the robust tools of robust.R, and nothing of the
# later stages.

robust_start <- function(x, y, intercept = TRUE, control = tirko_control()) {
  force(x)
  force(y)
  with_seed(control$seed, start_search(x, y, intercept, control))
}

# generate -> concentrate -> compare -> refine
start_search <- function(x, y, intercept, ctrl) {
  sc <- start_setup(x, y, intercept, ctrl)
  kinds <- Filter(function(k) if (sc$low) k$low else k$high, ctrl$kinds)
  prep <- start_prepare(sc, kinds)
  pool <- start_generate(sc, kinds, prep)
  if (!length(pool)) candidate_failed("the start found no candidate")
  pool <- if (sc$low) start_refine_low(sc, pool) else start_reweight(sc, pool)
  start_share(sc, pool)
  if (sc$low) start_finish_low(sc, pool, prep$mm$fit) else start_finish_high(sc, pool)
}

# Where a cross-validation asks (the record of the control's "start_share",
# R/init.R), the refined candidates that the finish compares (the leading
# ones and the best of each kind) are kept there for its folds, as `pool`:
# their coefficients one row each in the units of the start's design
# (intercept first), attribute `low` whether the start was low-dimensional.
start_share <- function(sc, pool) {
  record <- attr(sc$ctrl, "start_share")$record
  if (is.null(record)) return(invisible())
  count <- if (sc$low) sc$ctrl$mm_steps else sc$ctrl$reweight
  lead <- start_leading(pool, max(1L, count), sc$ctrl$same_digits)
  b <- do.call(rbind, lapply(pool[lead], `[[`, "beta"))
  record$pool <- structure(b[!duplicated(b), , drop = FALSE], low = sc$low)
  invisible()
}

# What the fits of the search share.  The level (lambda) and the size of the
# row sets (h) change as the search goes on: one size per alpha in high
# dimension, the first in low dimension.
start_setup <- function(x, y, intercept, ctrl) {
  n <- nrow(x)
  p <- ncol(x)
  x1 <- if (intercept) cbind(1, x) else x
  pf <- ncol(x1)
  low <- low_dimension(n, pf, ctrl)
  hs <- vapply(if (low) ctrl$alpha[1L] else ctrl$alpha, function(a) {
    as.integer(min(n, max(ceiling(a * n), if (low) pf + 1L else ctrl$min_rows_high)))
  }, 0L)
  keep <- screen_size(n, p, intercept, ctrl$screen_columns, ctrl)
  screened <- rank_screen(x, y, keep)
  list(x = x, x1 = x1, y = y, n = n, p = p, pf = pf, low = low, intercept = intercept,
       penalised = if (intercept) seq_len(pf)[-1L] else seq_len(pf),
       # the M-scale's degrees of freedom: n - p in low dimension; in high
       # dimension the criterion charges the fitted coefficients instead
       dof = if (low) n - pf else n,
       # extended BIC: every nonzero coefficient costs log(n) + 2 gamma log(p)
       df_cost = log(n) + if (low) 0 else 2 * ctrl$gamma * log(max(p, 1)),
       hs = hs, h = hs[[1L]], lambda = NULL,
       # concentrations and trials already run (search_memo())
       memo = new.env(hash = TRUE),
       lambda_ref = if (!low) search_lambda_ref(x, y),
       keep = keep, screened = screened,
       outlying = screened[seq_len(min(length(screened), ctrl$outlying_columns))],
       ctrl = ctrl)
}

# The robust largest level the search's levels are fractions of: the
# largest absolute Spearman correlation of a column with y times the MAD of
# y (for columns of unit scale the largest level of the lasso is the
# largest covariance).
search_lambda_ref <- function(x, y) {
  sp <- abs(suppressWarnings(stats::cor(x, y, method = "spearman")))
  sp[!is.finite(sp)] <- 0
  ref <- max(sp) * stats::mad(y)
  if (!(ref > 0)) ref <- max(abs(strict_xtv(x, y - mean(y)))) / nrow(x)
  if (!(ref > 0)) ref <- 1
  ref
}

# The prepared part of every kind (once, before the levels, in the order of
# the kinds: the random draws of the MM-estimates come in that order).
start_prepare <- function(sc, kinds) {
  prep <- list()
  for (name in names(kinds)) {
    if (!is.null(kinds[[name]]$prepare)) {
      own <- kinds[[name]]$prepare(sc, prep)
      if (!is.null(own)) prep[[name]] <- own
    }
  }
  prep
}

# The pool of concentrated candidates: the prepared fits, then at every row
# set size and level the row sets of every kind, concentrated.
start_generate <- function(sc, kinds, prep) {
  pool <- list()
  for (name in names(prep)) pool <- c(pool, prep[[name]]$candidates)
  for (h in sc$hs) for (level in if (sc$low) 0 else sc$ctrl$levels) {
    sc$h <- h
    if (!sc$low) sc$lambda <- level * sc$lambda_ref
    for (name in names(kinds)) pool <- start_run_kind(sc, kinds[[name]], prep, name, pool)
  }
  pool
}

# One kind's rounds at the current level: each round's row sets are
# concentrated into the pool, and another round runs while the best
# criterion of the pool improves.
start_run_kind <- function(sc, kind, prep, name, pool) {
  if (is.null(kind$rows)) return(pool)
  best <- Inf
  for (round in seq_len(kind$rounds(sc$ctrl))) {
    sets <- kind$rows(sc, prep[[name]], prep, pool, round)
    for (i in seq_along(sets)) {
      cand <- search_concentrate(sc, sets[[i]])
      cand$label <- names(sets)[[i]]
      pool[[length(pool) + 1L]] <- cand
    }
    crit <- if (length(pool)) min(pool_crits(pool)) else Inf
    if (!(crit < best)) break
    best <- crit
  }
  pool
}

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
    r <- sc$y - start_fitted(sc$x1, b)
    if (trial && step == steps) break
    new <- smallest_rows(abs(r), sc$h)
    if (!trial && identical(new, rows)) break
    rows <- new
  }
  list(beta = b, resid = r, rows = rows)
}

# The rows within trim_scales scales of the fit `fit` (its residuals and
# scale): those it does not reject; its own rows where they are fewer than
# min_rows.
trimmed_rows <- function(fit, ctrl, min_rows = length(fit$rows)) {
  rows <- rows_within(fit$resid, fit$scale, ctrl)
  if (length(rows) < min_rows) fit$rows else rows
}

rows_within <- function(resid, scale, ctrl) which(abs(resid) <= ctrl$trim_scales * scale)

# Low dimension: the best few candidates refined to local minima of the
# S-criterion.  Most refinements lead to one fit (robustbase's S-estimate
# among them): a refinement that comes within s_refine_merge of a fit
# refined before is that fit.
start_refine_low <- function(sc, pool) {
  crits <- pool_crits(pool)
  known <- NULL
  refine <- same_start(function(b) s_refine(sc, b, known))
  for (i in order(crits)[seq_len(min(sc$ctrl$s_refine, length(crits)))]) {
    b <- refine(pool[[i]]$beta)
    if (!any(vapply(seq_len(NROW(known)), function(k) identical(known[k, ], b), NA))) {
      known <- rbind(known, b, deparse.level = 0L)
    }
    r <- sc$y - start_fitted(sc$x1, b)
    cr <- search_crit(sc, b, r)
    if (cr$crit < crits[i]) {
      pool[[i]][c("beta", "resid", "crit", "scale")] <- list(b, r, cr$crit, cr$scale)
      crits[i] <- cr$crit
    }
  }
  pool
}

# f, a function of a coefficient vector alone, evaluated once for each
# vector: candidates of different kinds often concentrate to the same rows,
# hence the same fit, and their refinements and M-steps would be the same.
same_start <- function(f) {
  starts <- list()
  values <- list()
  function(b) {
    for (k in seq_along(starts)) if (identical(starts[[k]], b)) return(values[[k]])
    v <- f(b)
    starts[[length(starts) + 1L]] <<- b
    values[length(values) + 1L] <<- list(v)
    v
  }
}

# IRWLS steps of the S-estimate from b (low dimension), until the largest
# change of a coefficient is under s_refine_tol, or the fit is within
# s_refine_merge of a row of `known` (fits refined before), which it then
# is (the relative distance of the convergence test).  Natively
# (src/start.cpp), with the bits of s_refine_r(), which it falls back to
# where a value is not finite.
s_refine <- function(sc, b, known = NULL) {
  ctrl <- sc$ctrl
  out <- .Call("TIRKO_S_REFINE", sc$x1, sc$y, as.double(b), known,
               c(ctrl$s_refine_steps, ctrl$s_refine_tol, sc$dof, bisquare_breakdown_50(),
                 0.5, 1e-8, ctrl$s_refine_merge),
               PACKAGE = "tirko")
  if (is.null(out)) s_refine_r(sc, b, known) else out
}

s_refine_r <- function(sc, b, known = NULL) {
  ctrl <- sc$ctrl
  for (i in seq_len(ctrl$s_refine_steps)) {
    r <- sc$y - start_fitted(sc$x1, b)
    s <- m_scale(r, dof = sc$dof)
    if (!(s > 0)) break
    w <- bisquare_weights(r, s, bisquare_breakdown_50())
    if (sum(w > 0) <= sc$pf) break
    b_new <- start_ls(sc$x1, sc$y, NULL, w)
    for (k in seq_len(NROW(known))) {
      if (max(abs(b_new - known[k, ])) < ctrl$s_refine_merge * (1 + max(abs(known[k, ])))) {
        return(known[k, ])
      }
    }
    if (max(abs(b_new - b)) < ctrl$s_refine_tol * (1 + max(abs(b)))) {
      b <- b_new
      break
    }
    b <- b_new
  }
  b
}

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

# Low dimension: the M-step of the MM-estimate (bisquare, 95% efficiency)
# from the leading candidates and from the best of each kind, all with the
# scale held at the smallest S-scale found; the winner is the one of
# smallest M-loss sum(rho(r / s)).  An S-criterion alone cannot tell a fit
# caught by a moderately distant cluster from the clean one (the
# S-estimate's bias is largest there); the efficient loss can, and any
# M-step result whose loss is below that of the S-start keeps the breakdown
# point of the S-scale.  robustbase's own MM-estimate `mm` is kept unless
# another is better by more than mm_loss_margin of an observation's loss.
# The bias of an MM-estimate under a moderately distant group of leverage
# points grows with its efficiency: where the same search at
# robust_efficiency rejects (weight below trusted_weight) reject_count or
# more observations that the 95%-efficient winner trusts, the start is that
# less efficient MM-estimate (the final grid, which is efficient, cannot
# reject what the start's weights keep near 1).
start_finish_low <- function(sc, pool, mm) {
  ctrl <- sc$ctrl
  win <- pool[[which.min(pool_crits(pool))]]
  s0 <- min(vapply(pool, `[[`, 0, "scale"))
  pick <- start_leading(pool, ctrl$mm_steps, ctrl$same_digits)
  own <- if (!is.null(mm) && isTRUE(mm$converged)) {
    list(beta = unname(mm$coefficients), label = "lmrob's own S-estimate")
  }
  best <- finish_mm(sc, pool, pick, s0, own, bisquare_efficiency_95())
  if (is.null(best)) best <- list(beta = win$beta, label = win$label)
  w <- bisquare_weights(sc$y - start_fitted(sc$x1, best$beta), s0)
  # the S-fit's rejections hold where the efficient fit is drawn to them
  reject <- s_rejection(sc, win, w)
  robust <- finish_robust(sc, pool, pick, s0, mm, w, best$beta)
  if (!is.null(robust)) {
    best <- robust
    w <- robust$weights
  }
  b <- best$beta
  r <- sc$y - start_fitted(sc$x1, b)
  reject <- confirmed_rejection(sc, reject, b, s0)
  if (!is.null(reject)) w[reject$rows] <- 0
  rejected <- reject$rows
  lev <- leverage_rejection(sc, b, s0)
  if (!is.null(lev)) {
    w[lev$rows] <- 0
    rejected <- if (is.null(rejected)) lev$rows else rejected | lev$rows
  }
  list(beta = if (sc$intercept) b[-1L] else b,
       intercept = if (sc$intercept) b[[1L]] else 0,
       weights = w, scale = rescaled_low(sc, r, s0, rejected), weight_scale = s0,
       reject = reject$rule, leverage = lev$rule,
       method = paste0("MM-estimate", if (!is.null(robust)) best$efficiency,
                       " from ", best$label, ", the smallest M-loss of ",
                       length(pick), " M-steps from ", length(pool),
                       " concentrated candidates",
                       if (!is.null(lev)) sprintf("; %d rows far out in x rejected",
                                                  sum(lev$rows))))
}

# The M-steps (bisquare constant psi, scale s0) from the pool's candidates
# `pick`: the result of smallest M-loss (beta, loss, label), `own` (beta
# and label) kept unless another beats it by more than mm_loss_margin; NULL
# when every M-step fails and there is no `own`.
finish_mm <- function(sc, pool, pick, s0, own, psi) {
  ctrl <- sc$ctrl
  x1 <- sc$x1
  y <- sc$y
  loss <- function(b) sum(bisquare_rho(y - start_fitted(x1, b), s0, psi))
  best <- if (!is.null(own)) c(own, loss = loss(own$beta))
  step <- same_start(function(b) mm_step(x1, y, b, s0, ctrl, psi))
  for (i in pick) {
    st <- step(pool[[i]]$beta)
    if (is.null(st)) next
    l <- loss(st)
    if (is.null(best) || l < best$loss - if (is.null(own)) 0 else ctrl$mm_loss_margin) {
      best <- list(beta = st, loss = l, label = pool[[i]]$label)
      own <- NULL
    }
  }
  best
}

# The same search at robust_efficiency (robustbase's S-estimate, from
# which its MM-estimate at that efficiency would start, as `own`), with
# its weights, where it rejects reject_count or more observations that the
# efficient start's weights w trust; else NULL.  With masking_scale, the
# rows must also be so at the M-scale of the residuals of the efficient
# fit b95 (n - p degrees of freedom; the S-scale where that is larger):
# the S-scale s0, the smallest scale of the search, is minimised over the
# coefficients, and at small n that minimum is biased low (median 0.86
# sigma at n 30, p 3), so that clean rows in the tails, 1.9 to 2.5 sigma
# off both fits, crossed the weights' trusted level between them and the
# less efficient start replaced the efficient one on clean data (3 of 40
# samples at n 30 and at n 50).  The M-scale of an efficient fit's
# residuals is not minimised over the fit and is consistent at the normal
# (median 1.00 sigma at n 30); a group that draws the efficient fit stays
# beyond it.
finish_robust <- function(sc, pool, pick, s0, mm, w, b95 = NULL) {
  ctrl <- sc$ctrl
  psi <- bisquare_efficiency_constant(ctrl$robust_efficiency)
  if (!(psi < bisquare_efficiency_95())) return(NULL)
  s_fit <- mm$init.S
  own <- if (!is.null(s_fit)) {
    st <- mm_step(sc$x1, sc$y, unname(s_fit$coefficients), s0, ctrl, psi)
    if (!is.null(st)) list(beta = st, label = "lmrob's own S-estimate")
  }
  robust <- finish_mm(sc, pool, pick, s0, own, psi)
  if (is.null(robust)) return(NULL)
  wr <- bisquare_weights(sc$y - start_fitted(sc$x1, robust$beta), s0)
  trusted <- ctrl$trusted_weight
  if (sum(wr < trusted & w >= trusted) < ctrl$reject_count) return(NULL)
  if (isTRUE(ctrl$masking_scale) && !is.null(b95)) {
    # the same count at a scale that is not biased low at small n
    r95 <- sc$y - start_fitted(sc$x1, b95)
    s1 <- max(s0, m_scale(r95, dof = sc$dof))
    r85 <- sc$y - start_fitted(sc$x1, robust$beta)
    shown <- bisquare_weights(r85, s1) < trusted & bisquare_weights(r95, s1) >= trusted
    if (sum(shown) < ctrl$reject_count) return(NULL)
  }
  robust$weights <- wr
  robust$efficiency <- sprintf(" at %g%% efficiency", 100 * ctrl$robust_efficiency)
  robust
}

# The low-dimensional start's scale for the final grid, from its residuals
# r: the root mean square of those within trim_scales scales s (the rows
# it does not reject, less those the S-fit's rule rejects), with n - p
# degrees of freedom, made consistent at the normal for the trimming.  The
# S-scale s has 50% breakdown but low efficiency, and the outliers it
# rejects raise it (each counts fully where a clean residual counts half on
# average); the final grid's BIC, which holds the scale fixed, would then
# price the residuals of moderate outliers too low.  s where rescale_low is
# off or too few rows remain.
rescaled_low <- function(sc, r, s, rejected = NULL) {
  ctrl <- sc$ctrl
  if (!isTRUE(ctrl$rescale_low)) return(s)
  kept <- abs(r) <= ctrl$trim_scales * s
  if (!is.null(rejected)) kept <- kept & !rejected
  if (sum(kept) <= sc$pf) return(s)
  sqrt(sum(r[kept]^2) / (sum(kept) - sc$pf) / truncated_mean_square(ctrl$trim_scales))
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
       rule = list(beta = if (sc$intercept) b[-1L] else b,
                   intercept = if (sc$intercept) b[[1L]] else 0,
                   cutoff = ctrl$reject_at * win$scale))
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
  fitted_far <- abs(sc$y - start_fitted(sc$x1, b)) > sc$ctrl$trim_scales * s
  held$cutoff <- sc$ctrl$release_scales * s
  rows <- reject$rows & (fitted_far | leverage_rejected(held, sc$x, sc$y, far = reject$rows))
  reject$rows <- rows
  reject$rule$confirm <- held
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
  rule <- c(rule, held)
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
  wn <- bisquare_weights(sc$y[near] - start_fitted(xk, bn), s)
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
  for (start in seq(1L, length(idx), by = 16384L)) {
    block <- idx[start:min(length(idx), start + 16383L)]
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

# High dimension: the cross-validated lasso of the winner's rows.
start_finish_high <- function(sc, pool) {
  win <- pool[[which.min(pool_crits(pool))]]
  st <- lasso_start(sc$x1, sc$y, win, sc$penalised, sc$ctrl)
  st$method <- paste0("best of ", length(pool), " concentrated candidates (",
                      win$label, "), ", st$method)
  st
}

# ---------------------------------------------------------------------------
# The kinds of candidates.
#
# start_kind(rows, prepare, rounds, low, high): rows(sc, own, prep, pool,
# round) returns the kind's row sets at the search's current level and size
# sc$h, a list named by their labels (the best candidate of each label is
# among those refined); prepare(sc, prep), if given, runs once before the
# levels and its result is `own` (prep holds what the kinds listed before it
# prepared); a prepared `candidates` list of fits joins the pool before the
# levels; `rounds(ctrl)` rounds run at each level while the pool's best
# criterion improves; low and high: the dimensions the kind runs in.
start_kind <- function(rows = NULL, prepare = NULL, rounds = function(ctrl) 1L,
                       low = TRUE, high = TRUE) {
  structure(list(rows = rows, prepare = prepare, rounds = rounds, low = low, high = high),
            class = "tirko_kind")
}

# A kind whose rows are the h smallest of row scores computed once:
# prepare(sc, prep) returns list(scores = named list of scores, ...), and
# `around_tight` names the scores that the rows outside tight groups rank
# again.
score_kind <- function(prepare, low = TRUE, high = TRUE) {
  start_kind(rows = function(sc, own, prep, pool, round) {
    lapply(own$scores, smallest_rows, h = sc$h)
  }, prepare = prepare, low = low, high = high)
}

start_kinds <- function() list(
  # the central responses: clean of vertical outliers
  central = score_kind(function(sc, prep) {
    label <- "central responses"
    list(scores = stats::setNames(list(abs(sc$y - stats::median(sc$y))), label),
         around_tight = label)
  }),
  # the rows least outlying (sum of squares and largest absolute value of
  # the robust z-scores) in the variables most rank-correlated with y, where
  # a cluster of leverage points that masks them must lie
  inlying = score_kind(function(sc, prep) {
    z <- start_zscores(sc$x, sc$outlying)
    list(scores = list("inlying rows of the screened variables" = rowSums(z^2),
                       "inlying rows (largest z-score) of the screened variables" =
                         apply(abs(z), 1L, max)),
         around_tight = "inlying rows of the screened variables")
  }),
  # rows in tight groups last (on all variables and on the screened ones):
  # a tight cluster of leverage points has near-zero distances to its k-th
  # nearest neighbour, clean rows do not
  tight_groups = score_kind(function(sc, prep) {
    k <- max(sc$ctrl$knn_min, floor(sc$ctrl$knn_share * sc$n))
    knn_all <- knn_distances(sc$x, k)
    list(scores = list("rows not in tight groups (all variables)" = -knn_all,
                       "rows not in tight groups (screened variables)" =
                         -knn_distances(sc$x[, sc$outlying, drop = FALSE], k)),
         knn = knn_all)
  }, low = FALSE),
  # the smallest residuals of robustbase's MM-estimate on all variables (low
  # dimension) or on the screened ones
  mm = score_kind(function(sc, prep) {
    fit <- start_mm(sc, if (sc$low) seq_len(sc$p) else sc$screened)
    ok <- !is.null(fit) && all(is.finite(fit$residuals))
    list(scores = if (ok) list("MM-estimate" = abs(fit$residuals)), fit = fit,
         around_tight = "MM-estimate")
  }),
  outside_tight = score_kind(outside_tight_scores, low = FALSE),
  # robustbase's S-estimate searched its own elemental subsets (500 of them,
  # each refined): in low dimension it stands for the random subsets
  s_estimate = start_kind(prepare = function(sc, prep) {
    s_fit <- prep$mm$fit$init.S
    if (is.null(s_fit)) return(NULL)
    b <- unname(s_fit$coefficients)
    r <- sc$y - start_fitted(sc$x1, b)
    cr <- search_crit(sc, b, r)
    list(candidates = list(list(beta = b, resid = r, rows = smallest_rows(abs(r), sc$h),
                                crit = cr$crit, scale = cr$scale, label = "S-estimate")))
  }, high = FALSE),
  elemental = start_kind(rows = elemental_sets),
  sensitivity = start_kind(rows = sensitivity_candidates,
                           rounds = function(ctrl) ctrl$sensitivity_rounds)
)

# Where some rows sit in a tight group (k-th neighbour distance under half
# the median), the scores of the kinds before (their `around_tight` ones)
# with the rows of tight groups last (a cluster near the centre of y is
# among the central responses, one along the fit among the MM-estimate's
# smallest residuals), and the smallest residuals of an MM-estimate on the
# variables screened on the rows outside them, fitted to them alone (the
# cluster distorts the screening and the MM-estimate too).
outside_tight_scores <- function(sc, prep) {
  knn <- prep$tight_groups$knn
  if (is.null(knn)) return(NULL)
  n <- sc$n
  tight <- knn < sc$ctrl$tight_cut * stats::median(knn)
  if (!any(tight) || sum(tight) > n - sc$h) return(NULL)
  scores <- list()
  for (own in prep) {
    for (label in intersect(own$around_tight, names(own$scores))) {
      scores[[paste(label, "outside tight groups")]] <- rank(own$scores[[label]]) + n * tight
    }
  }
  out <- which(!tight)
  scr <- rank_screen(sc$x, sc$y, sc$keep, rows = out)
  mo <- start_mm(sc, scr, out)
  if (!is.null(mo) && all(is.finite(mo$coefficients))) {
    r <- sc$y - lanes_xb(cbind(if (sc$intercept) 1, sc$x[, scr, drop = FALSE]), mo$coefficients)
    scores[["MM-estimate of the rows outside tight groups"]] <- rank(abs(r)) + n * tight
  }
  list(scores = scores)
}

# Random elemental subsets (p + 1 rows in low dimension, a few rows and a
# lasso in high dimension, as in sparse LTS), ranked by their trials.  In
# low dimension robustbase's S-estimate (the s_estimate kind) stands for
# them where it was computed.
elemental_sets <- function(sc, own, prep, pool, round) {
  ctrl <- sc$ctrl
  n <- sc$n
  m <- if (sc$low) sc$pf else min(n, ctrl$subset_rows)
  ntrial <- if (!sc$low) ctrl$nsamp_high else if (!is.null(prep$s_estimate)) 0L else ctrl$nsamp
  if (!(ntrial > 0L)) return(list())
  trial_once(sc, "elemental", integer(), function(st) {
    subsets <- lapply(seq_len(ntrial), function(i) sort(sample.int(n, m)))
    start_trials(st, subsets, "elemental subset")
  })
}

# Pena-Yohai sensitivity candidates, from the fit to all rows (round 1) and
# then from the best fit so far on the rows it does not reject, ranked by
# their trials.
sensitivity_candidates <- function(sc, own, prep, pool, round) {
  pilot <- if (round == 1L) seq_len(sc$n) else {
    trimmed_rows(pool[[which.min(pool_crits(pool))]], sc$ctrl, sc$h)
  }
  trial_once(sc, "sensitivity", pilot, function(st) {
    sens <- sensitivity_sets(st, search_fit(st, pilot), pilot)
    start_trials(st, lapply(sens, smallest_rows, h = st$h), "principal sensitivity component")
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

# The squared distance of every row of g to its k-th nearest neighbour.
# The k-th smallest of each row is taken natively (src/start.cpp), the same
# value as sort.int(partial = k) gives.
knn_distances <- function(g, k) {
  sq <- rowSums(g^2)
  d2 <- pmax(outer(sq, sq, `+`) - 2 * lanes_xvt(g), 0)
  diag(d2) <- Inf
  out <- .Call("TIRKO_START_ROW_KTH", d2, as.double(k), PACKAGE = "tirko")
  if (is.null(out)) apply(d2, 1L, function(v) sort.int(v, partial = k)[k]) else out
}

# robustbase's MM-estimate of y on the columns `cols` of x over the rows
# `rows`; NULL when it fails.
start_mm <- function(sc, cols, rows = seq_len(sc$n)) {
  lmrob_run(cbind(if (sc$intercept) 1, sc$x[rows, cols, drop = FALSE]), sc$y[rows], sc$ctrl)
}

# ---------------------------------------------------------------------------
# The fits of the search.

# The one native grid fit of the start: the lasso of y on x (with
# `intercept`, its first column is the column of ones, its coefficient
# unpenalised) at the levels `lambda`, every weight held at 1 (an initial
# weight of 1 makes a weight's threshold infinite).  Named results; `beta`
# has one row per level.  TIRKO_START_GRID is TIRKO_GRID serving interrupts:
# the start's tolerances may be 0 and its sweep limits 2^31 - 1.
start_grid <- function(x, y, lambda, beta_start = NULL, intercept = TRUE,
                       tol = 1e-9, max_iter = 1000) {
  pf <- ncol(x)
  res <- .Call("TIRKO_START_GRID", x, y, "L1", "L1", as.double(lambda), 1,
               rep(1, pf), rep(1, length(y)), tol, as.double(max_iter), if (intercept) 1 else 0,
               if (is.null(beta_start)) NULL else as.double(beta_start), NULL,
               PACKAGE = "tirko")
  beta <- res[[1L]]
  dim(beta) <- c(length(lambda), pf)
  list(beta = beta, weights = res[[2L]], weighted_loss = res[[3L]], rss = res[[4L]],
       sweeps = res[[5L]])
}

# Lasso fits of y on the rows `rows` of x1 at the levels `lambda`: the
# coefficients, one row per level.
start_lasso <- function(x1, y, rows, lambda, beta_start = NULL, intercept = TRUE,
                        tol = 1e-9, max_iter = 1000) {
  xs <- start_rows(x1, rows)
  start_collect(x1, length(xs))
  start_grid(xs, y[rows], lambda, beta_start, intercept, tol, max_iter)$beta
}

# x1[rows, cols, drop = FALSE] (every column for NULL cols) of a double
# matrix without dimnames, copied natively: R's own row subsetting is the
# larger part of the cost of the search's many small fits.
start_rows <- function(x1, rows, cols = NULL) {
  .Call("TIRKO_START_ROWS", x1, as.integer(rows), if (!is.null(cols)) as.integer(cols),
        PACKAGE = "tirko")
}

# Every lasso fit of the search copies its rows: thousands of copies, whose
# garbage would otherwise grow with what else is live (the whole design of
# x1).  Below start_collect_design entries (8 MB) R's own collections keep
# that garbage small, and the explicit ones cost more than they free: at
# 1000 x 20 a full collection for every fit, 8% of its time.
start_collector <- block_collector(2^22)
start_collect_design <- 2^20
start_collect <- function(x1, entries) {
  if (length(x1) >= start_collect_design) start_collector(entries)
  invisible()
}

# The positions of the h smallest values of v, in increasing order of
# position; ties are broken towards the earlier position, as order() breaks
# them.  A partial sort finds the h-th smallest value in linear time (in
# src/start.cpp; smallest_rows_r() is the same in R).
smallest_rows <- function(v, h) {
  n <- length(v)
  if (h >= n) return(seq_len(n))
  out <- .Call("TIRKO_START_SMALLEST", as.double(v), as.double(h), PACKAGE = "tirko")
  if (is.null(out)) smallest_rows_r(v, h) else out
}

smallest_rows_r <- function(v, h) {
  n <- length(v)
  if (h >= n) return(seq_len(n))
  if (anyNA(v)) return(sort(order(v)[seq_len(h)]))
  q <- sort.int(v, partial = h)[h]
  below <- v < q
  tie <- v == q
  which(below | (tie & cumsum(tie) <= h - sum(below)))
}

# The fitted values x1 %*% b from the columns of the nonzero entries of b:
# the search's fits keep a few of hundreds of columns, and a product over
# all of them would scan the whole design each time.  For a finite design
# the sums are the same, in the same order (the product skips zero
# coefficients itself).
start_fitted <- function(x1, b) {
  act <- which(b != 0)
  if (length(act) == length(b)) return(lanes_xb(x1, b))
  if (!length(act)) return(numeric(nrow(x1)))
  lanes_xb(x1[, act, drop = FALSE], b[act])
}

# Least squares of y on the rows `rows` of x1 (all of them for NULL).
start_ls <- function(x1, y, rows, weights = NULL) {
  ls_coefficients(start_ls_fit(x1, y, rows, weights))
}

# The .lm.fit() of y on the rows `rows` (all of them for NULL: no copy of
# x1 is made before the weighting) and the columns `cols` of x1, computed
# by lsq_fit() (R/lanes.R: .lm.fit()'s QR without the BLAS).
start_ls_fit <- function(x1, y, rows, weights = NULL, cols = NULL) {
  if (is.null(rows) && is.null(cols)) {
    rows <- seq_len(nrow(x1))
    xs <- x1
  } else {
    xs <- start_rows(x1, rows, cols)
  }
  ys <- y[rows]
  if (!is.null(weights)) {
    sw <- sqrt(weights[rows])
    xs <- xs * sw
    ys <- ys * sw
  }
  fit <- lsq_fit(xs, ys)
  start_collect(x1, 2 * length(xs))
  fit
}

# The coefficients of a .lm.fit() result in the order of its columns.  Where
# the columns are collinear, .lm.fit() pivots the aliased ones to the end
# and returns its coefficients in that order; the aliased columns get 0.
ls_coefficients <- function(fit) {
  k <- length(fit$pivot)
  b <- numeric(k)
  est <- seq_len(fit$rank)
  b[fit$pivot[est]] <- fit$coefficients[est]
  b[!is.finite(b)] <- 0
  b
}

# Coordinatewise robust z-scores of the columns `cols`.
start_zscores <- function(x, cols) {
  z <- x[, cols, drop = FALSE]
  for (j in seq_along(cols)) {
    v <- z[, j]
    s <- robust_scale(v, 0)
    z[, j] <- if (s > 0) (v - stats::median(v)) / s else 0
  }
  z
}

# The fit of the row set `rows` in the search `sc`: least squares in low
# dimension; in high dimension the lasso at the search's level, relaxed
# (least squares on its active variables while they are at most a third of
# the rows, else on the largest of them), so that the lasso's shrinkage does
# not push the rows with the largest fitted values out of the next
# concentration step.
search_fit <- function(sc, rows, b = NULL, tol = sc$ctrl$lasso_tol,
                       max_iter = sc$ctrl$lasso_max_iter) {
  if (sc$low) return(start_ls(sc$x1, sc$y, rows))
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
  fit <- start_ls_fit(sc$x1, sc$y, rows, cols = act)
  out <- numeric(length(b))
  out[act] <- ls_coefficients(fit)
  list(beta = out, fit = fit, cols = act)
}

# A fit with `active` nonzero slopes on the rows `rows` is relaxed while its
# coefficients (the intercept's with them) are at most a third of the rows.
search_relaxes <- function(sc, active, rows) {
  active + sc$intercept <= length(rows) / sc$ctrl$relax_rows_per_coef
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
    fit <- start_ls_fit(sc$x1, sc$y, rows, cols = cols)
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
  out[cols] <- ls_coefficients(start_ls_fit(sc$x1, sc$y, rows, cols = cols))
  out
}

# search_prune() of search_relaxed_fit(): natively (src/start.cpp), with the
# same bits, where every value it meets is finite.
search_relax_prune <- function(sc, b, rows) {
  out <- .Call("TIRKO_START_PRUNE", sc$x1, sc$y, as.integer(rows), as.double(b),
               c(sc$intercept, sc$ctrl$relax_rows_per_coef, sc$ctrl$relax_largest_rows_per_coef,
                 sc$df_cost), PACKAGE = "tirko")
  if (is.null(out)) search_prune(sc, search_relaxed_fit(sc, b, rows), rows) else out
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
  top <- max(abs(strict_xtv(start_rows(x1, rows, pen), r0))) / length(rows)
  start_collect(x1, length(rows) * length(pen))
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
    r <- y - start_fitted(x1, b)
    cr <- search_crit(sc, b, r)
    if (is.null(best) || cr$crit < best$crit) {
      best <- list(beta = b, resid = r, crit = cr$crit, scale = cr$scale)
    }
  }
  best
}

# The search's criterion of the fit b with residuals r: n log(s^2) plus the
# price of its nonzero slopes, s the M-scale of r.
search_crit <- function(sc, b, r) {
  df <- sum(b[sc$penalised] != 0)
  s <- m_scale(r, dof = if (sc$low) sc$dof else sc$dof - df)
  list(crit = length(r) * log(max(s, 1e-300)^2) + sc$df_cost * df, scale = s)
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

# Rankings of the rows (small = keep) from the principal sensitivity
# components of the least-squares fit on the active variables of b over the
# rows `rows`; rows outside `rows` rank last.  Each component ranks the rows
# three ways: either end of it last, or both ends; the residuals rank them
# once more.
sensitivity_sets <- function(sc, b, rows) {
  x1 <- sc$x1
  y <- sc$y
  n <- nrow(x1)
  active <- which(b != 0)
  if (sc$intercept) active <- union(1L, active)
  nr <- length(rows)
  limit <- max(1L, floor(nr / sc$ctrl$sensitivity_rows_per_coef))
  if (length(active) > limit) {
    active <- active[order(abs(b[active]), decreasing = TRUE)][seq_len(limit)]
  }
  xa <- x1[rows, active, drop = FALSE]
  qx <- lsq_qr(xa)
  if (qx$rank < 1L) return(list())
  q <- lsq_q(qx)
  yr <- y[rows]
  e <- yr - lanes_xb(q, strict_xtv(q, yr))
  lev <- pmin(rowSums(q^2), 1 - 1e-8)
  # Row i of the sensitivity matrix is the change of every fitted value when
  # observation i is deleted: (e_i / (1 - h_ii)) times row i of the hat
  # matrix Q Q'.  It equals (D Q) Q' with D = diag(e / (1 - h)), and Q has
  # orthonormal columns, so its left singular vectors are those of the
  # n x rank matrix D Q: no n x n matrix is formed.  (LAPACK's svd() is the
  # one call here whose bits depend on the BLAS; its vectors' signs, which
  # no rule fixes, decide which end is "upper" and which "lower".)
  sv <- svd((e / (1 - lev)) * q, nu = min(sc$ctrl$sensitivity_components, qx$rank), nv = 0L)
  out <- list()
  ends <- sc$ctrl$sensitivity_ends
  for (k in seq_len(ncol(sv$u))) {
    zk <- sv$u[, k]
    for (score in list(upper = zk, lower = -zk, both = abs(zk))[ends]) {
      v <- rep(Inf, n)
      v[rows] <- rank(score)
      out[[length(out) + 1L]] <- v
    }
  }
  v <- rep(Inf, n)
  v[rows] <- rank(abs(e))
  out[[length(out) + 1L]] <- v
  out
}

# The M-step of the MM-estimate (bisquare, psi constant `psi`: 95%
# efficiency by default) from b with the scale held at s; NULL when it fails.
mm_step <- function(x1, y, b, s, ctrl, psi = bisquare_efficiency_95()) {
  fit <- lmrob_run(x1, y, ctrl, init = list(coefficients = b, scale = s), psi = psi)
  if (is.null(fit) || !isTRUE(fit$converged) || !all(is.finite(fit$coefficients))) {
    return(NULL)
  }
  unname(fit$coefficients)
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
  r <- y - start_fitted(x1, b)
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
  top <- max(abs(strict_xtv(start_rows(x1, rows, penalised), r0))) / nr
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

# The mean square of a standard normal truncated at +-k.
truncated_mean_square <- function(k) 1 - 2 * k * stats::dnorm(k) / (2 * stats::pnorm(k) - 1)
