# Uncertainty after selection: multi-sample splitting for p-values and
# intervals, cross-validation+ for prediction intervals, and the frequencies
# with which variables are selected and rows flagged over the splits.
#
# Every repetition is a fit of the same procedure (tirko() with the settings
# of the fit at hand, its point chosen by its own BIC) on some of the rows,
# run through future.apply as the folds of cv.tirko() are.  The row sets and
# the seeds of the robust refits are drawn in the calling session from one
# seed, so the results are the same on every future plan.

# ---- settings of a refit ----------------------------------------------------

# The arguments of tirko() that repeat the fit's procedure on other rows:
# grids of the same sizes and ratio (each refit finds its own levels), the
# same penalties, factors, excluded columns and control, and the same
# elastic-net mixing (or the same choice among mixings).
refit_arguments <- function(fit) {
  ratio <- fit$lambda_min_ratio
  if (is.null(ratio)) ratio <- min(fit$lambda) / max(fit$lambda)
  # an earlier version's fit may lack control, or fields of it: completed
  ctrl <- check_control(fit$control)
  list(penalty = fit$penalty, weight_penalty = fit$weight_penalty,
       nlambda = length(fit$lambda), nlambda_weight = length(fit$lambda_weight),
       lambda_min_ratio = ratio, intercept = fit$intercept, standardize = fit$standardize,
       tol = fit$tol, max_iter = fit$max_iter, penalty_factor = fit$penalty_factor,
       exclude = fit$exclude, control = ctrl, keep_data = FALSE,
       alpha = if (is.null(fit$alpha_path)) fit_alpha(fit) else fit$alpha_path$alpha)
}

needs_data <- function(fit, what) {
  if (!inherits(fit, "tirko")) stop_arg(what, " needs a fit of tirko()")
  if (is.null(fit$x) || is.null(fit$y)) {
    stop_arg(what, " refits the procedure on parts of the data: refit with keep_data = TRUE")
  }
}

check_seed <- function(seed) {
  if (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed)) {
    stop_arg("seed must be one number")
  }
  seed
}

check_level <- function(level) {
  if (!is.numeric(level) || length(level) != 1L || !is.finite(level) || level <= 0 ||
      level >= 1) {
    stop_arg("level must be one number between 0 and 1")
  }
  as.double(level)
}

# ---- the repetitions ----------------------------------------------------------

# Runs task_fun(task, x, y, args, cw, step) for every task, in this session
# under a sequential plan and through future.apply otherwise (as cv_run()
# runs the folds), with one progress bar for all of them; the fits' warnings
# are told once for all repetitions.
run_repetitions <- function(fit, tasks, task_fun, label, levels = NULL) {
  args <- refit_arguments(fit)
  if (!is.null(levels)) {
    # the point of a cross-validated fit: each repetition walks the full
    # fit's grid, as the folds of cv.tirko() do, and answers at the levels
    # that cross-validation chose
    args[c("nlambda", "nlambda_weight", "lambda_min_ratio")] <- NULL
    args$lambda <- fit$lambda
    args$lambda_weight <- fit$lambda_weight
    args$keep <- c("path", "grid")
    tasks <- lapply(tasks, function(t) c(t, list(levels = levels)))
  }
  bar <- progress_repeat_open(length(tasks), label)
  on.exit(progress_cv_close(bar))
  rng_kind <- RNGkind()
  common <- list(x = fit$x, y = fit$y, args = args, cw = fit$prior_weights,
                 rng_kind = rng_kind, step = bar)
  out <- if (sequential_plan()) {
    keep_rng(do.call(lapply, c(list(tasks, task_fun), common)))
  } else {
    tryCatch(keep_rng(do.call(future.apply::future_lapply, c(
      list(tasks, task_fun), common,
      list(future.seed = FALSE, future.chunk.size = 1L, future.packages = "tirko",
           future.globals = FALSE)))),
      FutureInterruptError = function(e) user_interrupt())
  }
  report_repetition_warnings(out, label)
  out
}

# The repetitions' warnings, one per distinct message, naming the
# repetitions that gave it, with the classes of the fit's own warning after
# "tirko_repetition_warning".
report_repetition_warnings <- function(out, label) {
  warned <- unlist(lapply(out, function(r) lapply(r$warnings, function(w) c(w, index = r$index))),
                   recursive = FALSE)
  if (!length(warned)) return(invisible())
  msg <- vapply(warned, `[[`, "", "message")
  for (key in unique(msg)) {
    these <- warned[msg == key]
    idx <- sort(unique(vapply(these, `[[`, 1L, "index")))
    cls <- setdiff(these[[1L]]$class, c("simpleWarning", "warning", "condition"))
    warning(structure(
      class = c("tirko_repetition_warning", cls, "warning", "condition"),
      list(message = sprintf("%s: the fit%s on the rows of repetition%s %s warned: %s", label,
                             if (length(idx) > 1L) "s" else "", if (length(idx) > 1L) "s" else "",
                             paste(idx, collapse = ", "), key),
           call = NULL, repetitions = idx)))
  }
  invisible()
}

progress_repeat_open <- function(fits, label) {
  if (!isNamespaceLoaded("progressr")) return(NULL)
  p <- progressr::progressor(steps = fits * fit_units, on_exit = FALSE, label = label,
                             message = label, envir = new.env())
  step <- function(message = NULL, amount = 1) {
    if (is.null(message)) p(amount = amount) else p(paste0(label, ": ", message), amount = amount)
  }
  progress_state$cv_old <- progress_hook$step
  structure(step, progressor = p)
}

# The fit of the procedure on the rows `rows` (tirko's own checks apply);
# its warnings are collected, not raised.
fit_on_rows <- function(task, rows, x, y, args, cw, rng_kind, step) {
  done <- 0
  old_hook <- progress_hook$step
  label <- sprintf("repetition %d: ", task$index)
  progress_hook$step <- if (!is.null(step)) function(amount, message = NULL) {
    done <<- done + amount
    if (is.null(message)) step(amount = amount) else step(paste0(label, message), amount = amount)
  }
  on.exit(progress_hook$step <- old_hook)
  warned <- list()
  xr <- x[rows, , drop = FALSE]
  yr <- y[rows]
  if (!is.null(cw)) args$weights <- cw[rows]
  if (!identical(RNGkind(), rng_kind)) {
    suppressWarnings(RNGkind(rng_kind[1L], rng_kind[2L], rng_kind[3L]))
  }
  f <- tryCatch(withCallingHandlers(
    do.call("tirko", c(list(quote(xr), quote(yr)), args)),
    warning = function(w) {
      # the point of a cross-validated fit is not the repetition's own choice
      if (!is.null(task$levels) && inherits(w, "tirko_edge_warning")) {
        invokeRestart("muffleWarning")
      }
      warned[[length(warned) + 1L]] <<- list(message = conditionMessage(w), class = class(w))
      invokeRestart("muffleWarning")
    }), error = function(e) {
      if (is_resource_error(e)) stop(e)
      stop_arg("the fit of repetition ", task$index, " failed: ", conditionMessage(e))
    })
  if (!is.null(task$levels)) f$selected <- point_at_levels(f, task$levels, task$index)
  progress_hook$step <- old_hook
  if (!is.null(step) && done < fit_units) step(amount = fit_units - done)
  Sys.sleep(0)  # an interrupt that came during a native call is served here
  list(fit = f, warnings = warned)
}

# The grid point of a repetition's fit at the levels (lambda,
# lambda_weight) of the full fit's point.
point_at_levels <- function(f, levels, index) {
  g <- which(f$path$lambda == levels$lambda & f$path$lambda_weight == levels$lambda_weight)
  if (length(g) != 1L) {
    stop("the fit of repetition ", index, " did not walk the grid of the full fit")
  }
  g
}

# The procedure whose uncertainty is measured: a tirko fit with its point
# chosen by its criterion (levels NULL: every repetition chooses its own),
# or a cross-validated fit at the point rule s chooses (the full fit with
# that point as its selected one, and the point's levels).
procedure_of <- function(object, s = c("min", "1se"), what = "tirko_splits()") {
  if (inherits(object, "cv.tirko")) {
    rule <- cv_rule(s)
    needs_data(object$fit, what)
    return(list(fit = cv_point(object, rule), levels = cv_levels(object, rule),
                name = paste0("cv ", rule)))
  }
  needs_data(object, what)
  list(fit = object, levels = NULL, name = "criterion")
}

# ---- multi-sample splitting ---------------------------------------------------

# The splits behind confint(), summary(inference = ) and tidy(conf.int = TRUE).
tirko_splits <- function(fit, splits = 50L, seed = 1L, gamma_min = 0.05,
                         s = c("min", "1se")) {
  proc <- procedure_of(fit, s)
  fit <- proc$fit
  splits <- check_count(splits, "splits", min = 2)
  seed <- check_seed(seed)
  if (!is.numeric(gamma_min) || length(gamma_min) != 1L || !is.finite(gamma_min) ||
      gamma_min <= 0 || gamma_min > 1) {
    stop_arg("gamma_min must be one number in (0, 1]")
  }
  cw <- fit$prior_weights
  n <- length(fit$y)
  use <- if (is.null(cw)) seq_len(n) else which(cw > 0)
  if (!is.null(fit$set_aside)) use <- setdiff(use, fit$set_aside)
  m <- length(use)
  half <- floor(m / 2)
  tasks <- with_seed(seed, lapply(seq_len(splits), function(b) {
    rows <- sort(use[sample.int(m, half)])
    list(index = b, fit_rows = rows, test_rows = setdiff(use, rows),
         seed = sample.int(.Machine$integer.max, 1L))
  }))
  res <- run_repetitions(fit, tasks, split_task,
                         sprintf("tirko_splits (%d splits)", splits), proc$levels)
  p <- length(fit$xnames)
  coefnames <- colnames(fit$beta)
  k <- length(coefnames)
  est <- se <- matrix(NA_real_, splits, k, dimnames = list(NULL, coefnames))
  df <- refit_rows <- rep(NA_real_, splits)
  selected <- matrix(FALSE, splits, p, dimnames = list(NULL, fit$xnames))
  ok <- logical(splits)
  flag_count <- fitted_count <- numeric(n)
  for (b in seq_len(splits)) {
    r <- res[[b]]
    selected[b, r$selected] <- TRUE
    fitted_count[tasks[[b]]$fit_rows] <- fitted_count[tasks[[b]]$fit_rows] + 1
    flag_count[r$flagged] <- flag_count[r$flagged] + 1
    ok[b] <- r$ok
    if (r$ok) {
      cols <- c(if (fit$intercept) 1L, r$refit_cols + fit$intercept)
      est[b, cols] <- r$estimate
      se[b, cols] <- r$se
      df[b] <- r$df
      refit_rows[b] <- r$rows
    }
  }
  flags <- ifelse(fitted_count > 0, flag_count / fitted_count, NA_real_)
  names(flags) <- fit$obsnames
  # the common set: the slopes refitted by at least half of the splits,
  # and those whose adjusted p-value is below 0.05 (see partial_refits())
  refitted <- !is.na(est[, if (fit$intercept) -1L else seq_len(k), drop = FALSE])
  p_adj <- split_pvalues(list(intercept = fit$intercept, coefnames = coefnames, estimate = est,
                              se = se, df = df, refitted = refitted, gamma_min = gamma_min))
  common <- which(2 * colSums(refitted) >= splits | p_adj < 0.05)
  partial <- partial_refits(fit, tasks, res, est, se, df, ok, common)
  structure(list(
    splits = splits, seed = seed, gamma_min = gamma_min, procedure = proc$name,
    coefnames = coefnames, intercept = fit$intercept,
    estimate = est, se = se, df = df, ok = ok,
    # the rows the procedure may use, those held out in each split, and
    # those of its refit with a positive weight
    n_used = m, n_test = m - half, refit_rows = refit_rows,
    # refitted: a slope in the refit of the split (after the cap on its size)
    refitted = refitted,
    # the estimates behind the intervals: the split's refit where it refitted
    # the variable, else the refit of its variables and this one
    # (partial_refits())
    partial_estimate = partial$estimate, partial_se = partial$se, partial_df = partial$df,
    common = unname(common),
    selected = selected,
    selection_frequency = colMeans(selected),
    flag_frequency = flags,
    rows = lapply(tasks, `[[`, "fit_rows")
  ), class = "tirko_splits")
}

# The estimates of the common set, in every split: the refit on its
# held-out half of its own variables and the common set together, under
# the split's seed.  The common set is the variables refitted by at least
# half of the splits and those whose adjusted p-value (split_pvalues()) is
# below 0.05.  Where the split's selection left a common variable j out,
# this is the partial regression of j given the variables selected (as
# Fei, Zhu, Banerjee and Li, 2019); without it the intervals would rest on
# the splits that selected j alone, whose held-out halves, the complements
# of halves that showed j's effect strongly, show it weakly: a bias towards
# 0 of a coefficient selected only sometimes.  And where the selection left
# out another common variable k, the refit takes k in as well: a half that
# missed a true variable (at n 100, p 500 a half of 50 rows misses one of
# five in most splits) leaves its effect in the refit's residuals, the
# estimates of the other variables carry it as noise and their standard
# errors as an inflated scale, and the intervals, medians of these, held
# every true coefficient at n 100, p 500.  A variable refitted by fewer than
# half of the splits enters the common set only on the evidence of the
# p-values, whose family-wise error is controlled: the chance that any null
# variable enters that way is at most 5%, and a null variable's estimate
# made in every refit is not the estimate of the splits that selected it.
# The common set depends on the held-out rows only through the other
# splits; it adds columns to the refit, and a null column taken in costs a
# degree of freedom, which the refit's residual degrees of freedom count.
# A split whose own and common variables together are more than its
# held-out rows can estimate (or whose refit of them fails) keeps the
# refit of its own variables, with j added for each common j it left out.
# These refits, at most one per split, are made here, in this session:
# they are robustbase fits, cheap beside the procedure's.
partial_refits <- function(fit, tasks, res, est, se, df, ok, common) {
  out <- list(estimate = est, se = se, df = matrix(df, nrow(est), ncol(est)))
  out$df[is.na(est)] <- NA_real_
  if (!length(common)) return(out)
  # an earlier version's fit may lack control, or fields of it: completed
  ctrl <- check_control(fit$control)
  cw <- fit$prior_weights
  put <- function(b, cols, r, which_) {
    at <- match(which_, cols) + fit$intercept
    to <- which_ + fit$intercept
    if (fit$intercept) {
      at <- c(1L, at)
      to <- c(1L, to)
    }
    out$estimate[b, to] <<- r$estimate[at]
    out$se[b, to] <<- r$se[at]
    out$df[b, to] <<- r$df
  }
  refit_on <- function(b, cols) {
    test <- tasks[[b]]$test_rows
    if (length(test) < ctrl$mm_rows_per_column * (length(cols) + fit$intercept)) {
      return(NULL)
    }
    r <- robust_refit(fit$x[test, cols, drop = FALSE], fit$y[test],
                      if (!is.null(cw)) cw[test], fit$intercept, tasks[[b]]$seed, ctrl)
    if (r$ok) r
  }
  for (b in which(ok)) {
    own <- res[[b]]$refit_cols
    # the split's own refit holds the common set already
    if (all(common %in% own)) next
    cols <- sort(union(own, common))
    r <- refit_on(b, cols)
    if (!is.null(r)) {
      put(b, cols, r, common)
      next
    }
    for (j in setdiff(common, own)) {
      cols <- sort(c(own, j))
      r <- refit_on(b, cols)
      if (is.null(r)) next
      at <- which(cols == j) + fit$intercept
      out$estimate[b, j + fit$intercept] <- r$estimate[at]
      out$se[b, j + fit$intercept] <- r$se[at]
      out$df[b, j + fit$intercept] <- r$df
    }
  }
  out
}

# One split: the procedure on its first half, a robust refit of the
# variables it selected on the second.
split_task <- function(task, x, y, args, cw, rng_kind, step) {
  got <- fit_on_rows(task, task$fit_rows, x, y, args, cw, rng_kind, step)
  f <- got$fit
  b <- f$beta[f$selected, ]
  slopes <- if (f$intercept) b[-1L] else b
  sel <- which(slopes != 0)
  w <- point_weights(f, f$selected)
  flagged <- task$fit_rows[which(w < 1)]
  test <- task$test_rows
  ctrl <- check_control(args$control)
  # no more variables than the held-out rows can estimate robustly
  cap <- max(0L, floor((length(test) - ctrl$mm_spare_rows) / ctrl$mm_rows_per_column) -
                 f$intercept)
  keep <- sel
  if (length(keep) > cap) {
    size <- abs(slopes[keep]) * apply(x[task$fit_rows, keep, drop = FALSE], 2L, stats::sd)
    keep <- sort(keep[order(-size, keep)[seq_len(cap)]])
  }
  refit <- robust_refit(x[test, keep, drop = FALSE], y[test],
                        if (!is.null(cw)) cw[test], f$intercept, task$seed, ctrl)
  c(list(index = task$index, selected = sel, flagged = flagged, refit_cols = keep,
         warnings = got$warnings), refit)
}

# The MM-estimate (bisquare, 50% breakdown, 95% efficiency) of y on the
# columns of x (and an intercept), with robustbase's standard errors, under
# its own seed; ok = FALSE where it fails, does not converge or leaves a
# coefficient without a standard error (a column constant on these rows).
# The MM-estimate bounds the influence of a residual, not of a row's
# position: a bad leverage point whose residual stays inside the bisquare's
# rejection point pulls it.  Rows far out in the space of the refitted
# columns are therefore given weight 0 beforehand: those whose robust
# Mahalanobis distance (the MCD of these columns on these rows) is beyond
# the 99.9% point of the chi-square, where the rows are enough for it
# (leverage_weights()).  The weights depend on x alone, so the
# t-tests given x stay valid; a clean row far out is lost, at some
# efficiency.
robust_refit <- function(x, y, cw, intercept, seed, ctrl) {
  fail <- list(ok = FALSE, estimate = NULL, se = NULL, df = NA_real_, rows = 0)
  X <- if (intercept) cbind(1, x) else x
  if (!ncol(X)) return(fail)
  control <- robustbase::lmrob.control(k.max = ctrl$mm_k_max, max.it = ctrl$mm_max_it,
                                       nResample = ctrl$mm_nsamp, seed = NULL)
  m <- with_seed(seed, {
    lw <- leverage_weights(x)
    w <- if (is.null(cw)) lw else cw * lw
    if (all(w == 1)) w <- NULL
    numerical_attempt(suppressWarnings(
      robustbase::lmrob(y ~ 0 + X, weights = w, control = control)))
  })
  if (is.null(m) || !isTRUE(m$converged)) return(fail)
  est <- unname(stats::coef(m))
  se <- unname(sqrt(diag(m$cov)))
  if (length(est) != ncol(X) || !all(is.finite(est)) || !all(is.finite(se)) ||
      !all(se > 0)) {
    return(fail)
  }
  list(ok = TRUE, estimate = est, se = se, df = as.double(m$df.residual),
       rows = if (is.null(m$weights)) length(y) else sum(m$weights > 0))
}

# 0 for the rows of x whose robust Mahalanobis distance, from the
# reweighted MCD (robustbase::covMcd, 50% breakdown) of these rows, is
# beyond the 99.9% point of the chi-square with ncol(x) degrees of freedom,
# 1 for the others (the MCD's own 97.5% cut rejects some 15% of clean
# Gaussian rows at 50 rows in 5 columns: the refit would lose that much
# efficiency); all 1 where the rows are fewer than five per column (the
# MCD of few rows in many columns rejects nothing reliably) or the MCD
# fails (a column constant on most rows).
leverage_weights <- function(x) {
  m <- nrow(x)
  k <- ncol(x)
  ones <- rep(1, m)
  if (!k || m < 5L * k + 5L) return(ones)
  mcd <- numerical_attempt(suppressWarnings(robustbase::covMcd(x)))
  if (is.null(mcd)) return(ones)
  d2 <- numerical_attempt(stats::mahalanobis(x, mcd$center, mcd$cov))
  if (is.null(d2) || length(d2) != m || anyNA(d2)) return(ones)
  w <- as.double(d2 <= stats::qchisq(0.999, k))
  # a row set that leaves too few rows for the refit is not used
  if (sum(w) < max(3L * (k + 1L), m / 2)) return(ones)
  w
}

# The γ-quantile aggregation over the rows of P (splits by hypotheses):
# min(1, (1 - log γmin) min over γ in [γmin, 1] of q_γ(P / γ)).  With the
# empirical quantile q_γ = the ceiling(γ B)-th smallest, the minimum over γ
# is reached at γ = k / B, k = ceiling(γmin B), ..., B.
aggregate_p <- function(P, gamma_min) {
  B <- nrow(P)
  k <- seq.int(max(1L, ceiling(gamma_min * B - 1e-9)), B)
  factor <- 1 - log(gamma_min)
  apply(P, 2L, function(v) {
    s <- sort(v)
    min(1, factor * min(s[k] * B / k))
  })
}

# Adjusted p-values of the slopes: in each split the t-test of the robust
# refit times the number of variables refitted (1 for a variable not
# refitted, and in a failed split), aggregated over splits.
split_pvalues <- function(s) {
  sl <- if (s$intercept) -1L else seq_along(s$coefnames)
  t <- s$estimate[, sl, drop = FALSE] / s$se[, sl, drop = FALSE]
  raw <- 2 * stats::pt(-abs(t), rep(s$df, ncol(t)))
  size <- rowSums(s$refitted)
  P <- pmin(raw * size, 1)
  P[is.na(P)] <- 1
  out <- aggregate_p(P, s$gamma_min)
  names(out) <- s$coefnames[sl]
  out
}

# The interval of coefficient j: the values c not rejected by the
# aggregated test of beta_j = c at 1 - level.  A split that refitted j
# tests c by its t-statistic; a split whose selection left j out, or whose
# refit failed, has no test of j and rejects nothing.  c is kept when for
# every k = k0, ..., B at least B - k + 1 splits have a p-value above
# level_k = (1 - level) k / (B (1 - log γmin)); the interval is the hull of
# the values kept, infinite where the splits that refitted j are too few to
# reject anything.
inverted_interval <- function(s, j, level) {
  B <- s$splits
  alpha <- 1 - level
  k <- seq.int(max(1L, ceiling(s$gamma_min * B - 1e-9)), B)
  tk <- alpha * k / (B * (1 - log(s$gamma_min)))
  need <- B - k + 1
  est <- s$estimate[, j]
  on <- s$ok & !is.na(est)
  silent <- B - sum(on)
  if (!any(on)) return(c(-Inf, Inf))
  est <- est[on]
  se <- s$se[on, j]
  df <- s$df[on]
  kept <- function(c) {
    pv <- 2 * stats::pt(-abs(outer(c, est, "-")) / rep(se, each = length(c)),
                        rep(df, each = length(c)))
    cnt <- matrix(vapply(tk, function(t) rowSums(pv > t), numeric(length(c))), length(c))
    apply(sweep(cnt + silent, 2L, need, ">="), 1L, all)
  }
  # each split's interval at every level_k: est -/+ se t_df(1 - level_k / 2)
  half <- se * stats::qt(1 - outer(rep(1, length(est)), tk) / 2, df)
  ends <- sort(unique(c(est - half, est + half)))
  span <- diff(range(ends))
  if (!(span > 0)) span <- 1
  mids <- c(ends[1L] - span, (ends[-1L] + ends[-length(ends)]) / 2, ends[length(ends)] + span)
  ok <- kept(mids)
  if (!any(ok)) return(c(NA_real_, NA_real_))
  c(c(-Inf, ends)[which(ok)[1L]], c(ends, Inf)[max(which(ok))])
}

# The interval of a coefficient j of the common set (partial_refits();
# the intercept where at least half of the splits refitted it): the median
# over splits of its estimates (every split's, from the refit of its
# variables and the common set) plus or minus t times the median of their
# standard errors scaled from the held-out rows to all rows,
# sqrt(n_test / n_used).  Each split's estimate is made on rows that took
# no part in its selection, so it carries no selection bias; over many
# splits every row is held out about half the time, and the median of the
# held-out estimates has about the precision of an estimate on all rows,
# not that of a single half (the smoothing of Fei, Zhu, Banerjee and Li,
# 2019).  Outside the common set, j gets the inversion of the aggregated
# test (inverted_interval()).
split_interval <- function(s, j, level) {
  refitted <- s$ok & !is.na(s$estimate[, j])
  slope <- j - s$intercept
  smoothed <- if (slope >= 1L) slope %in% s$common else 2 * sum(refitted) >= s$splits
  est <- s$partial_estimate[, j]
  on <- s$ok & !is.na(est)
  if (!smoothed || !any(on)) return(inverted_interval(s, j, level))
  centre <- stats::median(est[on])
  scale <- sqrt(s$n_test / s$n_used)
  se <- stats::median(s$partial_se[on, j]) * scale
  # the residual degrees of freedom of a refit on all rows
  df <- stats::median(s$partial_df[on, j]) + s$n_used - s$n_test
  half <- se * stats::qt(1 - (1 - level) / 2, df)
  c(centre - half, centre + half)
}

split_intervals <- function(s, parm, level) {
  out <- t(vapply(parm, function(j) split_interval(s, j, level), numeric(2)))
  a <- (1 - level) / 2
  dimnames(out) <- list(s$coefnames[parm],
                        paste(format(100 * c(a, 1 - a), trim = TRUE, scientific = FALSE,
                                     digits = 3), "%"))
  out
}

# The splits to use: those given, or made from the fit (`splits` of them
# under `seed`).
splits_of <- function(object, splits, seed, s = c("min", "1se")) {
  if (inherits(splits, "tirko_splits")) {
    fit <- if (inherits(object, "cv.tirko")) object$fit else object
    if (!identical(splits$coefnames, colnames(fit$beta))) {
      stop_arg("splits are those of another fit (other coefficients)")
    }
    name <- if (inherits(object, "cv.tirko")) paste0("cv ", cv_rule(s)) else "criterion"
    got <- if (is.null(splits$procedure)) "criterion" else splits$procedure
    if (!identical(got, name)) {
      stop_arg("splits were made for the point chosen by ", procedure_label(got),
               ", not by ", procedure_label(name), ": make them with tirko_splits() ",
               "of this object", if (inherits(object, "cv.tirko")) " and this s")
    }
    return(splits)
  }
  tirko_splits(object, splits = splits, seed = seed, s = s)
}

procedure_label <- function(name) {
  switch(name, criterion = "the fit's criterion",
         "cv min" = 'cross-validation (s = "lambda.min")',
         "cv 1se" = 'cross-validation (s = "lambda.1se")')
}

parm_index <- function(parm, names_) {
  if (missing(parm) || is.null(parm)) return(seq_along(names_))
  if (is.character(parm)) {
    bad <- setdiff(parm, names_)
    if (length(bad)) stop_arg("parm names no coefficient: ", paste(bad, collapse = ", "))
    return(match(parm, names_))
  }
  if (!is.numeric(parm) || anyNA(parm) || any(parm < 1 | parm > length(names_) | parm != round(parm))) {
    stop_arg("parm must name coefficients or give their positions 1 to ", length(names_))
  }
  as.integer(parm)
}

confint.tirko <- function(object, parm, level = 0.95, splits = 50L, seed = 1L, ...) {
  check_dots(...)
  level <- check_level(level)
  s <- splits_of(object, splits, seed)
  split_intervals(s, parm_index(if (missing(parm)) NULL else parm, s$coefnames), level)
}

# A cross-validated fit: the intervals of the procedure at the point rule s
# chooses (see tirko_splits()).
confint.cv.tirko <- function(object, parm, level = 0.95, s = c("min", "1se"), splits = 50L,
                             seed = 1L, ...) {
  check_dots(...)
  level <- check_level(level)
  sp <- splits_of(object, splits, seed, s)
  split_intervals(sp, parm_index(if (missing(parm)) NULL else parm, sp$coefnames), level)
}

vcov.cv.tirko <- function(object, ...) vcov.tirko(object$fit)

# No covariance matrix is offered: after the selection, estimate ± z times a
# standard error is not an interval that holds, and the splits' intervals
# and p-values come from an aggregation of tests, not from a covariance.
vcov.tirko <- function(object, ...) {
  stop_arg("vcov() is not available for tirko fits: the variables and the weights were ",
           "chosen from the same data, and no covariance matrix gives intervals that hold ",
           "after that choice. confint(fit) gives intervals and summary(fit, inference = TRUE) ",
           "p-values that do, by multi-sample splitting (see ?confint.tirko)")
}

# The inference table of the summary and of tidy(): the fit's estimate,
# the interval, the adjusted p-value and the selection frequency.
inference_table <- function(object, s, level) {
  ci <- split_intervals(s, seq_along(s$coefnames), level)
  p <- split_pvalues(s)
  b <- coef(object)
  sl <- if (s$intercept) -1L else seq_along(b)
  data.frame(estimate = unname(b), conf.low = ci[, 1L], conf.high = ci[, 2L],
             p.value = unname(c(if (s$intercept) NA_real_, p)),
             selection_frequency = unname(c(if (s$intercept) NA_real_, s$selection_frequency)),
             row.names = names(b))
}

# inference for summary.tirko: FALSE, TRUE (50 splits, seed 1), a number of
# splits or the splits themselves.
summary_inference <- function(object, inference, level, cv = NULL, rule = "min") {
  if (isFALSE(inference) || is.null(inference)) return(NULL)
  level <- check_level(level)
  of <- if (is.null(cv)) object else cv
  s <- splits_of(of, if (isTRUE(inference)) 50L else inference, 1L, rule)
  list(table = inference_table(object, s, level), level = level, splits = s$splits,
       failed = sum(!s$ok), gamma_min = s$gamma_min, procedure = s$procedure)
}

print_inference <- function(inf, digits) {
  at <- if (!is.null(inf$procedure) && inf$procedure != "criterion") {
    sprintf(", each half at the levels %s chose", procedure_label(inf$procedure))
  } else ""
  cat(sprintf(paste0("\nInference after selection by multi-sample splitting (%d splits, ",
                     "robust MM-refit on the held-out half%s%s):\n"),
              inf$splits, at, if (inf$failed) sprintf("; %d refits failed", inf$failed) else ""))
  tab <- inf$table
  names(tab) <- c("Estimate", sprintf("%s %%", format(100 * (1 - inf$level) / 2, digits = 3)),
                  sprintf("%s %%", format(100 * (1 + inf$level) / 2, digits = 3)),
                  "adj. p", "selected")
  print(format(tab, digits = digits), quote = FALSE)
  cat("(adj. p: p-values adjusted for all variables, family-wise; selected: share of splits\n",
      "that selected the variable; see ?confint.tirko)\n", sep = "")
}

print.tirko_splits <- function(x, ...) {
  cat(sprintf("Multi-sample splitting of a tirko fit%s: %d splits (seed %s), %d refits failed\n",
              if (!is.null(x$procedure) && x$procedure != "criterion") {
                paste0(" at the point of ", procedure_label(x$procedure))
              } else "", x$splits, format(x$seed), sum(!x$ok)))
  f <- sort(x$selection_frequency, decreasing = TRUE)
  f <- f[f > 0]
  if (length(f)) {
    cat("Selection frequencies:\n")
    print(round(utils::head(f, 20L), 3))
  }
  invisible(x)
}

# ---- prediction intervals by cross-validation+ ------------------------------

# The interval asked of predict(): "none" or "prediction" (with type
# "response" or "link"); "confidence" is refused, pointing to `coefs` for
# the coefficients.
check_interval <- function(interval, type, coefs) {
  interval <- check_choice(interval, "interval", c("none", "prediction", "confidence"))
  if (interval == "confidence") {
    stop_arg('interval = "confidence" is not available: the mean at a new row after the ',
             'selection has no interval here; interval = "prediction" gives one for a new ',
             "observation, ", coefs, " for the coefficients")
  }
  if (interval == "prediction" && !(type %in% c("response", "link"))) {
    stop_arg('interval needs type = "response"')
  }
  interval
}

# predict(fit, newx, interval = "prediction", level = ) (the hook in
# predict.tirko): the fit's predictions with the CV+ interval of Barber,
# Candès, Ramdas and Tibshirani (2021) from nfolds refits of the procedure.
predict_interval <- function(object, newx, lambda = NULL, lambda_weight = NULL, newdata,
                             s = NULL, type = "response", interval = c("none", "prediction"),
                             level = 0.95, nfolds = 10L, seed = 1L, ...) {
  check_dots(...)
  interval <- check_interval(interval, type, "confint(fit)")
  rows <- new_rows(newx, newdata)
  if (interval == "none") {
    return(predict(object, if (length(rows)) rows[[1L]], lambda = lambda,
                   lambda_weight = lambda_weight, s = s, type = type))
  }
  if (!is.null(lambda) || !is.null(lambda_weight) || !is.null(s)) {
    stop_arg("prediction intervals are those of the procedure with its point chosen by ",
             "the criterion: leave lambda, lambda_weight and s unset")
  }
  newx <- interval_rows(rows)
  prediction_band(procedure_of(object, what = 'predict(interval = "prediction")'), newx,
                  level, nfolds, seed)
}

# predict(cv, newx, s = , interval = "prediction", level = ) (the hook in
# predict.cv.tirko): the band of the procedure at the point rule s chooses.
predict_interval_cv <- function(object, newx, s = c("min", "1se"), newdata,
                                type = "response", interval = c("none", "prediction"),
                                level = 0.95, nfolds = 10L, seed = 1L, lambda_weight = NULL,
                                ...) {
  check_dots(...)
  interval <- check_interval(interval, type, "confint(cv, s = )")
  rows <- new_rows(newx, newdata)
  if (interval == "none") {
    return(predict(object, if (length(rows)) rows[[1L]], s = s, type = type,
                   lambda_weight = lambda_weight))
  }
  if (!is.null(lambda_weight)) {
    stop_arg("prediction intervals are those of a point a rule chooses: give s = \"min\" or ",
             "\"1se\", not lambda_weight")
  }
  newx <- interval_rows(rows)
  prediction_band(procedure_of(object, s, 'predict(interval = "prediction")'), newx,
                  level, nfolds, seed)
}

prediction_band <- function(proc, newx, level, nfolds, seed) {
  object <- proc$fit
  level <- check_level(level)
  seed <- check_seed(seed)
  x <- new_design(object, newx)
  fitv <- predict_linear(x, coef(object), object$intercept)
  cp <- conformal_folds(object, nfolds, seed, proc$levels)
  band <- cv_plus(cp, x, object$intercept, level)
  out <- cbind(fit = fitv, lwr = band$lwr, upr = band$upr)
  rownames(out) <- rownames(x)
  out
}

# The folds of CV+: each fold's refit of the procedure, its coefficients,
# and the absolute held-out residuals of the rows like the clean ones.
conformal_folds <- function(object, nfolds, seed, levels = NULL) {
  cw <- object$prior_weights
  n <- length(object$y)
  use <- if (is.null(cw)) seq_len(n) else which(cw > 0)
  nfolds <- check_count(nfolds, "nfolds", min = 2)
  if (nfolds > length(use)) stop_arg("nfolds must not exceed the observations (", length(use), ")")
  id <- with_seed(seed, sample(rep_len(seq_len(nfolds), length(use))))
  tasks <- lapply(seq_len(nfolds), function(k) {
    list(index = k, test_rows = use[id == k], fit_rows = use[id != k])
  })
  res <- run_repetitions(object, tasks, conformal_task,
                         sprintf("prediction intervals (%d folds)", nfolds), levels)
  fold_of <- integer(n)
  resid <- rep(NA_real_, n)
  for (k in seq_len(nfolds)) {
    fold_of[tasks[[k]]$test_rows] <- k
    resid[tasks[[k]]$test_rows] <- res[[k]]$resid
  }
  # the rows like the clean ones: those the fit trusts (weight 1), and those
  # it flagged whose held-out residual is within the bisquare's rejection
  # point at the robust scale of the held-out residuals (the fit flags some
  # clean rows of a long-tailed error; left out, they would narrow the
  # intervals below their level)
  w <- point_weights(object, object$selected)
  reject <- bisquare_efficiency_95() * stats::mad(resid[use])
  trusted <- use[(!is.na(w[use]) & w[use] >= 1) | abs(resid[use]) <= reject]
  list(beta = do.call(rbind, lapply(res, `[[`, "beta")), fold = fold_of[trusted],
       abs_resid = abs(resid[trusted]))
}

conformal_task <- function(task, x, y, args, cw, rng_kind, step) {
  got <- fit_on_rows(task, task$fit_rows, x, y, args, cw, rng_kind, step)
  f <- got$fit
  b <- f$beta[f$selected, ]
  test <- task$test_rows
  list(index = task$index, beta = b,
       resid = y[test] - predict_linear(x[test, , drop = FALSE], b, f$intercept),
       warnings = got$warnings)
}

# CV+: for a new row x, the lower end is the floor(alpha (m + 1))-th
# smallest of mu_{-k(i)}(x) - R_i and the upper end the
# ceiling((1 - alpha)(m + 1))-th smallest of mu_{-k(i)}(x) + R_i over the m
# trusted rows i (infinite where m is too small for the level).
cv_plus <- function(cp, x, intercept, level) {
  alpha <- 1 - level
  m <- length(cp$abs_resid)
  mu <- predict_linear_rows(x, cp$beta, intercept)  # rows of x by folds
  klo <- floor(alpha * (m + 1))
  khi <- ceiling((1 - alpha) * (m + 1))
  lwr <- upr <- numeric(nrow(x))
  for (i in seq_len(nrow(x))) {
    v <- mu[i, cp$fold]
    lwr[i] <- if (klo >= 1) sort(v - cp$abs_resid, partial = klo)[klo] else -Inf
    upr[i] <- if (khi <= m) sort(v + cp$abs_resid, partial = khi)[khi] else Inf
  }
  list(lwr = lwr, upr = upr)
}

predict_linear_rows <- function(x, B, intercept) {
  B <- matrix(B, ncol = ncol(x) + intercept)
  vapply(seq_len(nrow(B)), function(k) predict_linear(x, B[k, ], intercept), numeric(nrow(x)))
}
