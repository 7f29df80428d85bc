# Choice of the grid point by robust cross-validation.
#
# The full fit sets the grid; every fold refits on its training rows with the
# same levels (its screening and grid walk never see the held-out rows, nor
# its initial estimate, which re-concentrates the full fit's candidate fits on
# the training rows or is searched afresh, see shared_for_folds()) and
# predicts its held-out rows at every grid point.  The
# held-out residuals of all folds are pooled and their spread is measured by
# a robust scale, since a plain mean squared error is ruled by whichever
# outliers fall into the held-out folds.

cv.tirko <- function(x, ...) UseMethod("cv.tirko")

cv_arguments <- c("nfolds", "repeats", "foldid", "error", "trim", "seed", "fold_start")

# The call of the full fit: the cv.tirko call without its own arguments, as
# a call of tirko.
full_fit_call <- function(cl) {
  call <- cl[!(names(cl) %in% cv_arguments)]
  call[[1L]] <- quote(tirko)
  call
}

cv.tirko.formula <- function(formula, data, subset, weights, na.action, ..., nfolds = 10L,
                             repeats = 1L, foldid = NULL,
                             error = c("tau", "trimmed"), trim = 0.25,
                             seed = NULL, fold_start = c("auto", "shared", "local")) {
  cl <- match.call()
  cl[[1L]] <- quote(cv.tirko)
  if (several_alphas(list(...)$alpha)) return(cv_alphas(cl, parent.frame()))
  opts <- cv_options(nfolds, repeats, foldid, error, trim, seed,
                     repeats_given = !missing(repeats), fold_start)
  # one bar for the full fit and the folds
  bar <- progress_cv_open(1L + opts$nfolds * opts$repeats)
  on.exit(progress_cv_close(bar))
  args <- list(...)
  # The full fit is tirko's own formula method, called as cv.tirko was.
  call <- full_fit_call(cl)
  fit_call <- call
  fit_call[[1L]] <- tirko.formula
  # the points that cross-validation chooses need their weights too
  if (is.null(fit_call$keep)) fit_call$keep <- c("path", "grid")
  record <- start_record(opts)
  if (!is.null(record)) fit_call$control <- share_control(args$control, record = record)
  full <- unshare(eval(fit_call, parent.frame()))
  opts$shared <- shared_for_folds(record$candidates, opts$fold_start)
  full$call <- call
  # The folds are given the full fit's design matrix, in which a term of the
  # formula named by exclude or a penalty factor is its columns: they get
  # the columns the full fit excluded and the factors by column.
  if (!is.null(args$exclude)) args$exclude <- full$exclude
  if (any(c("penalty_factor", "penalty.factor") %in% names(args))) {
    args$penalty.factor <- NULL
    args["penalty_factor"] <- list(full$penalty_factor)
  }
  cv_run(full, args, opts, cl, bar)
}

cv.tirko.default <- function(x, y, ..., nfolds = 10L, repeats = 1L, foldid = NULL,
                             error = c("tau", "trimmed"), trim = 0.25,
                             seed = NULL, fold_start = c("auto", "shared", "local")) {
  cl <- match.call()
  cl[[1L]] <- quote(cv.tirko)
  if (several_alphas(list(...)$alpha)) return(cv_alphas(cl, parent.frame()))
  opts <- cv_options(nfolds, repeats, foldid, error, trim, seed,
                     repeats_given = !missing(repeats), fold_start)
  # fold arguments that can be checked against the rows of x before a fit
  if (is.matrix(x) || is.data.frame(x)) cv_check_rows(opts, nrow(x))
  check_y_given(!missing(y), "cv.tirko")
  # one bar for the full fit and the folds
  bar <- progress_cv_open(1L + opts$nfolds * opts$repeats)
  on.exit(progress_cv_close(bar))
  record <- start_record(opts)
  # the points that cross-validation chooses need their weights too
  fit_full <- function(..., control = NULL, keep = c("path", "grid")) {
    if (!is.null(record)) control <- share_control(control, record = record)
    tirko(x, y, ..., control = control, keep = keep)
  }
  full <- unshare(fit_full(...))
  opts$shared <- shared_for_folds(record$candidates, opts$fold_start)
  full$call <- full_fit_call(cl)
  cv_run(full, list(...), opts, cl, bar)
}

# Whether alpha asks for a choice among mixings ("auto", or several).
several_alphas <- function(alpha) identical(alpha, "auto") || length(alpha) > 1L

# Cross-validation over an (alpha, lambda, lambda_weight) grid: the call cl
# once per mixing, every one on the same folds (a seed drawn from the
# caller's generator where neither folds nor a seed are given), and the
# mixing whose minimum error is the smallest (the first of equal ones).
# Returns that mixing's cross-validation, its call the one given, with
# alpha_path: per mixing the minimum error, its standard error and the
# levels there.
cv_alphas <- function(cl, env) {
  alpha <- check_alpha(eval(cl$alpha, env), "L1")
  if (is.null(cl$foldid) && is.null(cl$seed)) cl$seed <- sample.int(.Machine$integer.max, 1L)
  best <- NULL
  rows <- vector("list", length(alpha))
  for (i in seq_along(alpha)) {
    one <- cl
    one$alpha <- alpha[i]
    cv <- eval(one, env)
    m <- cv$index[["min"]]
    rows[[i]] <- data.frame(alpha = alpha[i], lambda = cv$path$lambda[m],
                            lambda_weight = cv$path$lambda_weight[m],
                            cvm = cv$path$cvm[m], cvsd = cv$path$cvsd[m])
    if (is.null(best) || (is.finite(rows[[i]]$cvm) && !(best$cvm <= rows[[i]]$cvm))) {
      best <- list(cv = cv, cvm = rows[[i]]$cvm)
    }
  }
  out <- best$cv
  out$call <- cl
  out$alpha_path <- do.call(rbind, rows)
  out
}

# The arguments of the cross-validation itself; those that depend on the
# number of observations are checked again once the full fit gives it.
cv_options <- function(nfolds, repeats, foldid, error, trim, seed, repeats_given,
                       fold_start = "auto") {
  error <- check_choice(error, "error", c("tau", "trimmed"))
  fold_start <- check_choice(fold_start, "fold_start", c("auto", "shared", "local"))
  if (!is.numeric(trim) || length(trim) != 1L || !is.finite(trim) ||
      trim <= 0 || trim >= 0.5) {
    stop_arg("trim must be a number between 0 and 0.5")
  }
  if (!is.null(seed) && (!is.numeric(seed) || length(seed) != 1L || !is.finite(seed))) {
    stop_arg("seed must be one number or NULL")
  }
  if (is.null(foldid)) {
    if (!is.numeric(nfolds) || length(nfolds) != 1L || !is.finite(nfolds) ||
        nfolds != round(nfolds) || nfolds < 3) {
      stop_arg("nfolds must be a whole number of at least 3")
    }
    repeats <- check_count(repeats, "repeats")
    nfolds <- as.integer(nfolds)
  } else {
    if (is.data.frame(foldid)) foldid <- as.matrix(foldid)
    if (!is.numeric(foldid) || length(foldid) == 0L || !all(is.finite(foldid)) ||
        any(foldid != round(foldid)) || any(foldid < 1)) {
      stop_arg("foldid must hold fold numbers 1, 2, ... (a vector, or a matrix with one column per repeat)")
    }
    if (!is.matrix(foldid)) foldid <- matrix(foldid, ncol = 1L)
    storage.mode(foldid) <- "integer"
    if (repeats_given && !identical(check_count(repeats, "repeats"), ncol(foldid))) {
      stop_arg("repeats must equal the number of columns of foldid (", ncol(foldid), ")")
    }
    repeats <- ncol(foldid)
    nfolds <- max(foldid)
    for (r in seq_len(repeats)) {
      present <- tabulate(foldid[, r], nfolds)
      if (nfolds < 3L || any(present == 0L)) {
        stop_arg("foldid must number at least 3 folds 1, 2, ..., K with none empty",
                 if (repeats > 1L) paste0(" (column ", r, ")"),
                 if (any(present == 0L)) paste0("; fold(s) ",
                   paste(which(present == 0L), collapse = ", "), " are empty"))
      }
    }
  }
  list(nfolds = nfolds, repeats = repeats, foldid = foldid, error = error,
       trim = as.double(trim), seed = seed, fold_start = fold_start)
}

# Where the folds may share the full fit's start (fold_start "auto" or
# "shared"), the full fit's start keeps the candidates its finish compared
# in an environment of the cross-validation's own (start_record()), handed
# to the start in the full fit's control (share_control(); default_init(),
# R/init.R).  There they are left as `candidates` (NULL where the fit made
# no high-breakdown start: initial estimates of the user's, or a fallback).
# A fold's start gets the candidates it re-concentrates the same way, as
# `shared`.  The fits keep their control: unshare() takes the attribute
# off the full fit's, so that what it refits later (inference) searches as
# any fit does.
start_record <- function(opts) {
  if (opts$fold_start != "local") new.env(parent = emptyenv())
}

share_control <- function(control, record = NULL, shared = NULL) {
  control <- check_control(control)
  attr(control, "start_share") <- list(record = record, shared = shared)
  control
}

unshare <- function(fit) {
  attr(fit$control, "start_share") <- NULL
  fit
}

# The candidates the folds' starts take (NULL: each searches its own).
# "auto" shares them where the full fit's start was low-dimensional: there
# the folds' refinements (S-steps, M-steps) end where a search of their own
# ends, and the points chosen were the same (bench/cv_folds.R).  In high
# dimension the folds' fits stay nearer the full fit, and on clean data with
# weak dense signals their held-out error was 0.2-0.3% lower against their
# error on fresh data than with starts of their own.
shared_for_folds <- function(candidates, fold_start) {
  if (fold_start == "local" || is.null(candidates)) return(NULL)
  if (fold_start == "auto" && !isTRUE(attr(candidates, "low"))) return(NULL)
  candidates
}

cv_check_rows <- function(opts, n) {
  if (is.null(opts$foldid)) {
    if (opts$nfolds > n) {
      stop_arg("nfolds must not exceed the number of observations (", n, "), not ",
               opts$nfolds)
    }
  } else if (nrow(opts$foldid) != n) {
    stop_arg("foldid must have one entry per observation (", n, "), not ",
             nrow(opts$foldid))
  }
}

# Fold numbers, one column per repeat, each fold of the same size up to one.
# With a seed they are drawn under the generator the start uses
# (with_seed(): its kinds fixed, the caller's state left as it was), so
# that a seed gives the same folds whatever the caller's RNGkind().
draw_folds <- function(n, nfolds, repeats, seed) {
  draw <- function() {
    vapply(seq_len(repeats), function(r) sample(rep_len(seq_len(nfolds), n)),
           integer(n))
  }
  out <- if (is.null(seed)) draw() else with_seed(seed, draw())
  matrix(out, n, repeats)
}

cv_run <- function(full, args, opts, cl, progress = NULL) {
  n <- length(full$y)
  cv_check_rows(opts, n)
  foldid <- opts$foldid
  if (is.null(foldid)) foldid <- draw_folds(n, opts$nfolds, opts$repeats, opts$seed)
  folds <- run_folds(fold_tasks(foldid), full, fold_arguments(full, args), opts$shared,
                     progress)
  report_fold_warnings(folds)
  cw <- full$prior_weights
  err <- cv_error(folds, n, nrow(full$path), opts$error, opts$trim, cw, full$init$scale, full$control)
  nzero <- nonzero_counts(full)
  path <- data.frame(full$path[, c("lambda", "lambda_weight", "df", "n_outliers")],
                     nzero = nzero, cvm = err$cvm, cvsd = err$cvsd)
  path$cvm_priced <- price_rows(path, used_obs(full), full$init$scale)
  smooth <- smooth_along_lambda(err$fold_mean, err$fold_weight, path, full$lambda,
                                used_obs(full), full$init$scale)
  index <- cv_select(path, used_obs(full), err$fold_mean, err$fold_weight, smooth)
  structure(list(
    call = cl,
    fit = full,
    lambda = full$lambda,
    lambda_weight = full$lambda_weight,
    path = path,
    cvm = err$cvm,
    cvsd = err$cvsd,
    # glmnet's fields: the levels the two rules choose, and the number of
    # nonzero coefficients (intercept left out) of every grid point
    lambda.min = path$lambda[index[["min"]]],
    lambda.1se = path$lambda[index[["1se"]]],
    lambda_weight.min = path$lambda_weight[index[["min"]]],
    lambda_weight.1se = path$lambda_weight[index[["1se"]]],
    nzero = nzero,
    index = index,
    error = opts$error,
    trim = if (opts$error == "trimmed") opts$trim,
    foldid = if (ncol(foldid) == 1L) drop(foldid) else foldid,
    nfolds = max(foldid),
    repeats = ncol(foldid),
    # "local" also where the full fit had no high-breakdown start to share
    fold_start = if (is.null(opts$shared)) "local" else "shared",
    fold_init = lapply(folds, function(f) c(list(repeat_ = f$repeat_, fold = f$fold), f$init))
  ), class = "cv.tirko")
}

# The folds of every repeat, in order: the repeat, the fold and its
# held-out rows.
fold_tasks <- function(foldid) {
  tasks <- list()
  for (r in seq_len(ncol(foldid))) {
    for (k in seq_len(max(foldid[, r]))) {
      tasks[[length(tasks) + 1L]] <- list(repeat_ = r, fold = k,
                                          test = which(foldid[, r] == k))
    }
  }
  tasks
}

# The arguments of every fold's fit: the user's, with the grid of the full
# fit; the intercept is the full fit's (the formula's, for the formula
# method).  Case weights are the full fit's (for the formula method, those
# of the model frame), cut to the training rows of each fold by cv_fold().
fold_arguments <- function(full, args) {
  args[c("lambda", "lambda_weight", "nlambda", "nlambda_weight", "intercept",
         "weights")] <- NULL
  args$lambda <- full$lambda
  args$lambda_weight <- full$lambda_weight
  args$intercept <- full$intercept
  args
}

# The folds are independent fits.  They draw no random numbers of their own
# (the initial estimate's seed is fixed inside tirko), so no seeds are
# handed out; each runs under the caller's kind of generator and leaves its
# worker's state as it found it.  future.apply cancels (and, where the
# backend can, interrupts) the remaining folds on an error or a user
# interrupt.
#
# Under a plan that evaluates in this session (the default, sequential) the
# folds run in a plain loop: a future would catch a user interrupt as the
# fold's result and future_lapply would go on with the remaining folds.
#
# Everything a fold needs comes in its arguments and tirko's namespace, so
# future.apply is told not to look for globals: its search walks a call
# with the arguments' values inlined, which takes seconds on a large x
# (6.9 s at 10^4 x 200, as much as four folds' fits) for nothing.
#
# Where the folds share the full fit's start (shared_for_folds()), every
# fold's start re-concentrates the full fit's candidates on its own rows
# (share_control(), R/init.R) in place of a search of its own, which is
# most of a fit's time.
run_folds <- function(tasks, full, args, shared, progress) {
  x <- full$x
  y <- full$y
  cw <- full$prior_weights
  rng_kind <- RNGkind()
  levels <- full$path[, c("lambda", "lambda_weight")]
  if (sequential_plan()) {
    return(keep_rng(lapply(tasks, cv_fold, x = x, y = y, args = args, levels = levels,
                           rng_kind = rng_kind, step = progress, cw = cw, shared = shared)))
  }
  tryCatch(keep_rng(future.apply::future_lapply(
    tasks, cv_fold, x = x, y = y, args = args, levels = levels,
    rng_kind = rng_kind, step = progress, cw = cw, shared = shared,
    future.seed = FALSE, future.chunk.size = 1L, future.packages = "tirko",
    future.globals = FALSE
  )), FutureInterruptError = function(e) user_interrupt())
}

# An interrupt caught inside a fold on a worker (e.g. Ctrl-C in a terminal
# reaches the workers too) comes back from future.apply as an error; the
# caller gets it as the interrupt it was: an "interrupt" condition, then back to the top
# level as after Ctrl-C anywhere else.
user_interrupt <- function() {
  signalCondition(structure(list(message = "interrupted", call = NULL),
                            class = c("interrupt", "condition")))
  invokeRestart("abort")
}

# One fold: the fit on its training rows and the residuals of its held-out
# rows at every grid point (rows: held-out observations, columns: points in
# the order of the full fit's path).  `shared`: the full fit's candidates
# that the fold's start re-concentrates (NULL: the fold's own search).
cv_fold <- function(task, x, y, args, levels, rng_kind, step, cw = NULL, shared = NULL) {
  # The fold's fit reports its progress through the cross-validation's
  # progressor (none without progressr), in fit units; units a fit did not
  # report are made up when it returns, so that every fold counts one fit.
  done <- 0
  old_hook <- progress_hook$step
  label <- sprintf("fold %d%s: ", task$fold,
                   if (task$repeat_ > 1L) sprintf(" (repeat %d)", task$repeat_) else "")
  progress_hook$step <- if (!is.null(step)) function(amount, message = NULL) {
    done <<- done + amount
    if (is.null(message)) step(amount = amount) else step(paste0(label, message), amount = amount)
  }
  on.exit(progress_hook$step <- old_hook)
  test <- task$test
  if (!is.null(args$weight_init)) args$weight_init <- args$weight_init[-test]
  if (!is.null(cw)) args$weights <- cw[-test]
  if (!is.null(shared)) args$control <- share_control(args$control, shared = shared)
  run <- fold_fit(task, x[-test, , drop = FALSE], y[-test], args, rng_kind)
  fit <- run$fit
  progress_hook$step <- old_hook
  if (!is.null(step) && done < fit_units) step(amount = fit_units - done)
  Sys.sleep(0)  # an interrupt that came during a native call is served here
  if (!identical(fit$path$lambda, levels$lambda) ||
      !identical(fit$path$lambda_weight, levels$lambda_weight)) {
    stop("the fit of fold ", task$fold, " did not walk the grid of the full fit")
  }
  list(repeat_ = task$repeat_, fold = task$fold, test = test,
       resid = held_out_residuals(fit, x, y, test), init = fit$init,
       warnings = run$warned)
}

# The fit of a fold on its training rows (xtr, ytr), with the warnings it
# gave (to be told once for all folds, report_fold_warnings()); an error is
# the fold's, named.
fold_fit <- function(task, xtr, ytr, args, rng_kind) {
  warned <- list()
  fit <- keep_rng({
    # a worker takes the caller's kinds; setting them again where they are
    # already set would repeat, once per fold, the warning R gave the caller
    # for the "Rounding" sampler
    if (!identical(RNGkind(), rng_kind)) {
      suppressWarnings(RNGkind(rng_kind[1L], rng_kind[2L], rng_kind[3L]))
    }
    tryCatch(withCallingHandlers(
      do.call("tirko", c(list(quote(xtr), quote(ytr)), args)),
      # a fold's own choice of a point is not used
      tirko_edge_warning = function(w) invokeRestart("muffleWarning"),
      warning = function(w) {
        warned[[length(warned) + 1L]] <<- list(message = conditionMessage(w),
                                                class = class(w))
        invokeRestart("muffleWarning")
      }), error = function(e) {
        # a time limit or a failed allocation is the session's, not the fold's
        if (is_resource_error(e)) stop(e)
        stop_arg("the fit of fold ", task$fold,
                 if (task$repeat_ > 1L) paste0(" (repeat ", task$repeat_, ")"),
                 " failed: ", conditionMessage(e))
      })
  })
  list(fit = fit, warned = warned)
}

# The residuals of the held-out rows `test` at every grid point of a fold's
# fit (rows: observations, columns: points).
held_out_residuals <- function(fit, x, y, test) {
  beta <- fit$beta
  xt <- x[test, , drop = FALSE]
  if (fit$intercept) {
    eta <- xt %*% t(beta[, -1L, drop = FALSE])
    eta <- eta + rep(beta[, 1L], each = length(test))
  } else {
    eta <- xt %*% t(beta)
  }
  y[test] - eta
}

# The warnings of the folds' fits, one per distinct message, naming the folds
# that gave it ("the fits of folds 2, 5 and 7 warned: ...").  Each keeps the
# classes of the fold's own warning after "tirko_fold_warning", and holds
# the folds (a data frame of fold and repeat).
report_fold_warnings <- function(folds) {
  warned <- unlist(lapply(folds, function(f) lapply(f$warnings, function(w) {
    c(w, fold = f$fold, repeat_ = f$repeat_)
  })), recursive = FALSE)
  if (!length(warned)) return(invisible())
  msg <- vapply(warned, `[[`, "", "message")
  repeated <- any(vapply(folds, function(f) f$repeat_ > 1L, NA))
  for (key in unique(msg)) {
    these <- warned[msg == key]
    named <- unique(data.frame(fold = vapply(these, `[[`, 1L, "fold"),
                               `repeat` = vapply(these, `[[`, 1L, "repeat_"),
                               check.names = FALSE))
    rownames(named) <- NULL
    label <- paste0(named$fold, if (repeated) paste0(" (repeat ", named$`repeat`, ")"))
    k <- length(label)
    listed <- if (k == 1L) label else
      paste(paste(label[-k], collapse = ", "), "and", label[k])
    cls <- setdiff(these[[1L]]$class,
                   c("tirko_fold_warning", "simpleWarning", "warning", "condition"))
    warning(structure(
      class = c("tirko_fold_warning", cls, "warning", "condition"),
      list(message = sprintf("the fit%s of fold%s %s warned: %s", if (k > 1L) "s" else "",
                             if (k > 1L) "s" else "", listed, key),
           call = NULL, folds = named)))
  }
  invisible()
}

# The robust prediction error at every grid point.  Both scales are the
# square root of a mean of bounded per-observation losses over all held-out
# residuals (pooled over folds and repeats), so the standard error follows
# the spread of the folds' mean losses as in cv.glmnet (fold sizes as
# weights), carried to the square root by the delta method.
#   tau:     loss min(r^2, (c s0)^2) / kappa, c = cv_tau_scales, s0 the full fit's initial
#            robust scale `scale`, one scale for every grid point (without
#            a positive scale, each point's median |r| / qnorm(0.75))
#   trimmed: the largest trim share of r^2 count 0, the others r^2 / (1 - trim);
#            divided by kappa
# kappa makes either scale estimate the standard deviation of normal errors.
# With case weights cw, held-out observations of weight 0 do not count, and
# the others' losses are weighted by cw in the folds' means (a fold's size is
# the sum of its weights); the scale s0 and the trimming take the residuals
# unweighted.
# A scale of each point's own residuals would let the point set its own
# bound: with outliers on one side of the held-out rows, the median |r| is
# smallest for a fit pulled towards them, and the bounded losses of the
# outliers (a share of them times 9 s0^2) make that noisy median a large
# part of the error.  At one scale the outliers' losses are the same at
# every point that leaves them beyond the bound, and the other rows' squared
# errors decide.
# Also returned: the folds' mean losses (folds by grid points) and the
# folds' weights, for the standard error of differences between points.
cv_error <- function(folds, n, G, error, trim, cw = NULL, scale = NULL, ctrl = tirko_control()) {
  resid <- do.call(rbind, lapply(folds, `[[`, "resid"))
  fold_of <- rep(seq_along(folds), vapply(folds, function(f) length(f$test), 1L))
  cwt <- if (!is.null(cw)) cw[unlist(lapply(folds, `[[`, "test"))]
  if (!is.null(cwt)) {
    used <- cwt > 0
    resid <- resid[used, , drop = FALSE]
    fold_of <- fold_of[used]
    cwt <- cwt[used]
  }
  N <- nrow(resid)
  loss <- matrix(0, N, G)
  for (g in seq_len(G)) loss[, g] <- robust_loss(resid[, g], error, trim, scale, ctrl)
  if (is.null(cwt)) {
    sizes <- tabulate(fold_of, length(folds))
    fold_mean <- rowsum(loss, fold_of, reorder = TRUE) / sizes
  } else {
    sizes <- vapply(seq_along(folds), function(k) sum(cwt[fold_of == k]), 1)
    if (any(sizes == 0)) {
      stop_arg("every fold needs a held-out observation of positive weight; fold(s) ",
               paste(which(sizes == 0), collapse = ", "), " hold none")
    }
    fold_mean <- rowsum(loss * cwt, fold_of, reorder = TRUE) / sizes
  }
  w <- sizes / sum(sizes)
  mean_loss <- colSums(fold_mean * w)
  F <- length(folds)
  se_loss <- sqrt(colSums(w * sweep(fold_mean, 2L, mean_loss)^2) / (F - 1))
  cvm <- sqrt(mean_loss)
  cvsd <- ifelse(cvm > 0, se_loss / (2 * cvm), 0)
  list(cvm = cvm, cvsd = cvsd, fold_mean = fold_mean, fold_weight = w)
}

robust_loss <- function(r, error, trim, scale = NULL, ctrl = tirko_control()) {
  if (error == "tau") {
    cut <- ctrl$cv_tau_scales
    c2 <- cut^2
    # E min(Z^2, c^2) for standard normal Z
    kappa <- (2 * stats::pnorm(cut) - 1) - 2 * cut * stats::dnorm(cut) + c2 * 2 * stats::pnorm(-cut)
    s0 <- if (length(scale) == 1L && is.finite(scale) && scale > 0) scale else
      stats::median(abs(r)) / stats::qnorm(0.75)
    if (!(s0 > 0)) s0 <- mean(abs(r))
    if (!(s0 > 0)) return(numeric(length(r)))
    s0^2 * pmin((r / s0)^2, c2) / kappa
  } else {
    N <- length(r)
    h <- max(1L, N - floor(trim * N))
    # E(Z^2 | Z^2 below its 1 - trim quantile), with the share actually kept
    a <- stats::qnorm(1 - (1 - h / N) / 2)
    kappa <- if (h < N) ((2 * stats::pnorm(a) - 1) - 2 * a * stats::dnorm(a)) / (h / N) else 1
    r2 <- r^2
    keep <- order(r2)[seq_len(h)]
    out <- numeric(N)
    out[keep] <- r2[keep] * (N / h) / kappa
    out
  }
}

# The held-out error with each down-weighted observation priced as the BIC
# prices it: log(n) squared scales (sigma, the full fit's initial robust
# scale) over the n observations, added to the mean loss:
#   sqrt(cvm^2 + sigma^2 log(n) n_outliers / n).
# The held-out loss is a robust scale, which bounds the loss of every
# held-out residual: a fold's fit that trusts fewer training rows loses
# precision that the held-out rows hardly show (a few observations' worth
# among n), and the error of the points with many rows down-weighted is
# within noise of the others', so that the minimum of the plain error often
# falls on one of them, on clean data too.  The price is what the BIC asks
# of every flagged row before it will prefer a fit that down-weights it.
price_rows <- function(path, n, sigma) {
  if (!is.finite(sigma) || !(sigma > 0)) return(path$cvm)
  sqrt(path$cvm^2 + sigma^2 * log(n) * path$n_outliers / n)
}

# The levels of lambda on either side of a point that the 1se rule's
# surface averages over (cv_smooth_half on each side: 5 levels in all), on
# a lambda grid of at least 4 cv_smooth_half + 1 levels; on a shorter one
# (L levels) (L - 1) %/% 4 on each side, so that a window never spans more
# than about half the grid (none below 5 levels).
cv_smooth_half <- 2L

# The folds' mean losses averaged, at every grid point, over the points of
# its weight level whose lambda is at most `half` levels of the lambda grid
# `lambda` away (fewer at the ends of the grid), and the priced error of
# that averaged surface (price_rows(): n observations, the scale sigma).
# Along lambda the error is flat near its minimum and the minimum's place
# noisy: a point that one fold split happens to favour by
# a few hundredths of a standard error sets the bar of the 1se rule, and
# the most regularised point within it moves with that noise.  Neighbouring
# levels share most of their fits' coefficients, so their mean keeps the
# shape of the surface and removes much of that noise, at the cost of a
# little bias where the surface bends.  NULL without fold means.
smooth_along_lambda <- function(fold_mean, fold_weight, path, lambda, n, sigma,
                                half = min(cv_smooth_half, (length(lambda) - 1L) %/% 4L)) {
  if (is.null(fold_mean)) return(NULL)
  li <- match(path$lambda, lambda)
  if (anyNA(li)) return(NULL)
  level <- match(path$lambda_weight, unique(path$lambda_weight))
  out <- fold_mean
  for (g in seq_len(nrow(path))) {
    nb <- which(level == level[g] & abs(li - li[g]) <= half)
    out[, g] <- rowMeans(fold_mean[, nb, drop = FALSE])
  }
  err <- data.frame(cvm = sqrt(colSums(out * fold_weight)), n_outliers = path$n_outliers)
  list(fold_mean = out, priced = price_rows(err, n, sigma))
}

# The grid points chosen by the minimum and by the one-standard-error rule,
# among the points the BIC may select (admissible(): fewer than half of the
# n observations down-weighted, more observations left than parameters;
# all points if none is), by the priced error.
# 1se: of the points whose priced error exceeds the minimum's by at most
# one standard error of the difference, the one with the fewest parameters
# as the BIC counts them (nonzero coefficients and down-weighted
# observations); ties go to the larger lambda, then to the larger
# lambda_weight (fewer observations down-weighted): the most regularised
# point the data cannot tell from the best.  The standard error of the
# difference is that of the folds' paired differences of mean losses
# (fold_mean: folds by points, fold_weight: the folds' weights), carried to
# the square root by the delta method at the minimum.  Pairing matters for
# a robust error: a fold that holds more outliers has a larger mean loss at
# every point (each outlier's loss is bounded, the same at every point), and
# that spread, which the standard error of one point's error holds, says
# nothing about which point predicts better.  Without fold means, each
# point's own standard error (path$cvsd at the minimum).
# With `smooth` (smooth_along_lambda(): the fold means averaged along
# lambda and their priced error), the 1se rule measures its minimum and
# the paired differences on that averaged surface; the "min" rule keeps
# the plain priced error (the average did not find it better points).  The
# min point stays a candidate of the 1se rule, so that the 1se point never
# has more parameters than it.
cv_select <- function(path, n, fold_mean = NULL, fold_weight = NULL, smooth = NULL) {
  err <- path$cvm_priced
  ok <- which(is.finite(err))
  adm <- ok[admissible(path$n_outliers[ok], path$df[ok], n)]
  if (length(adm)) ok <- adm
  if (!length(ok)) return(c(min = 1L, `1se` = 1L))
  best <- ok[which.min(err[ok])]
  if (!is.null(smooth) && !is.null(fold_mean)) {
    fold_mean <- smooth$fold_mean
    err <- smooth$priced
    ok <- ok[is.finite(err[ok])]
    if (!length(ok)) return(c(min = best, `1se` = best))
    ref <- ok[which.min(err[ok])]
  } else {
    ref <- best
  }
  if (is.null(fold_mean)) {
    within <- err[ok] <= err[ref] + path$cvsd[ref]
  } else {
    d <- fold_mean[, ok, drop = FALSE] - fold_mean[, ref]
    md <- colSums(d * fold_weight)
    se <- sqrt(colSums(fold_weight * sweep(d, 2L, md)^2) / (nrow(d) - 1))
    se <- if (err[ref] > 0) se / (2 * err[ref]) else 0
    within <- err[ok] - err[ref] <= se
  }
  cand <- ok[within]
  if (!is.null(smooth) && !is.null(fold_mean) && !(best %in% cand)) cand <- c(cand, best)
  o <- order(path$df[cand] + path$n_outliers[cand], -path$lambda[cand],
             -path$lambda_weight[cand])
  c(min = best, `1se` = cand[o[1L]])
}

# ---- methods ---------------------------------------------------------------

# The full fit with the grid point chosen by rule s as its selected point,
# its residuals and fitted values those of that point (computed from the
# data the fit kept; NA without them).
cv_point <- function(object, s) {
  s <- cv_rule(s)
  fit <- object$fit
  g <- object$index[[s]]
  if (g != fit$selected) {
    if (is.null(fit$x) || is.null(fit$y)) {
      fit$residuals[] <- NA_real_
      fit$fitted.values[] <- NA_real_
    } else {
      fit$residuals <- residuals_at(fit, g, FALSE)
      fit$fitted.values <- residuals_at(fit, g, TRUE)
    }
  }
  fit$selected <- g
  fit
}

# The rule that chooses the grid point: "min" or "1se", also under glmnet's
# names "lambda.min" and "lambda.1se".
cv_rule <- function(s) {
  if (is.numeric(s)) {
    stop_arg("s must name a rule (\"lambda.min\" or \"lambda.1se\") here; ",
             "coef() and predict() of a cross-validated fit also take levels of ",
             "lambda (s = , lambda_weight = ), as does every method of cv$fit")
  }
  rules <- c("min", "1se", "lambda.min", "lambda.1se")
  if (identical(s, c("min", "1se"))) return("min")
  s <- check_choice(s, "s", rules)
  sub("^lambda\\.", "", s)
}

# The levels of the point that rule s chooses; or, where `numeric` allows
# (coef, predict), for numeric s the levels of lambda s (one or several,
# each a level of the grid) at the weight level lambda_weight, by default
# the "min" rule's.
cv_levels <- function(object, s, lambda_weight = NULL, numeric = FALSE) {
  if (numeric && is.numeric(s)) {
    if (is.null(lambda_weight)) {
      lambda_weight <- object$path$lambda_weight[object$index[["min"]]]
    }
    return(list(lambda = s, lambda_weight = lambda_weight))
  }
  if (!is.null(lambda_weight)) {
    stop_arg("lambda_weight goes with levels of lambda (numeric s), not with a rule")
  }
  row <- object$path[object$index[[cv_rule(s)]], ]
  list(lambda = row$lambda, lambda_weight = row$lambda_weight)
}

# TRUE when futures would be evaluated in this session: under a uniprocess
# plan, and also when the future package has not been loaded and no plan is
# set by option or environment variable (a plan can only have been chosen
# through the package), so that a session without it need not load it.
sequential_plan <- function() {
  if (!isNamespaceLoaded("future") && is.null(getOption("future.plan")) &&
      !nzchar(Sys.getenv("R_FUTURE_PLAN"))) {
    return(TRUE)
  }
  inherits(future::plan(), "uniprocess")
}
