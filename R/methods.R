# Methods for fitted "tirko" objects.

# Grid point (row of the path) at the given levels; a level left NULL is
# that of the selected point.  A level must be one of the fit's levels (up to
# a relative difference of 1e-6, so that a level printed with seven digits
# finds its point): the fit is only defined at its grid points, and the
# weights move discontinuously between levels, so neither the nearest point
# nor an interpolation between points would be the fit at the level asked
# for.  A level off the grid is refused; tirko(..., lambda = ) fits it.
grid_index <- function(object, lambda = NULL, lambda_weight = NULL) {
  sel <- object$path[object$selected, ]
  lb <- grid_level(lambda, object$lambda, "lambda")
  lw <- grid_level(lambda_weight, object$lambda_weight, "lambda_weight")
  if (is.null(lb)) lb <- sel$lambda
  if (is.null(lw)) lw <- sel$lambda_weight
  which(object$path$lambda == lb & object$path$lambda_weight == lw)[1L]
}

# The level of `levels` that `level` names, NULL for NULL.  `grid` names the
# grid ("lambda" or "lambda_weight": the fit's field that holds its levels,
# and the argument of tirko() that fits another level); `name` is the
# argument the caller gave the level as (glmnet's s for lambda), which the
# error names.
grid_level <- function(level, levels, grid, name = grid) {
  if (is.null(level)) return(NULL)
  if (!is.numeric(level) || length(level) != 1L || !is.finite(level) || level <= 0) {
    stop_arg(name, " must be one positive level")
  }
  d <- abs(log(levels) - log(level))
  k <- which.min(d)
  if (!(d[k] <= 1e-6)) {
    stop_arg(sprintf(paste0(
      "%s = %s is not a level of the fit's grid (%d levels from %s to %s, in $%s of the ",
      "fit; the nearest is %s): the fit is defined only at its grid points; ",
      "refit with %s = %s to get that level"),
      name, format(level, digits = 7), length(levels),
      format(min(levels), digits = 7), format(max(levels), digits = 7), grid,
      format(levels[k], digits = 7), grid, format(level, digits = 7)))
  }
  levels[k]
}

# glmnet's name s for the coefficient level, accepted beside lambda; each
# level of s (or of lambda) is checked against the grid of `object` here, so
# that an error names the argument given.
level_alias <- function(lambda, s, object) {
  if (is.null(s)) return(check_s_levels(lambda, object, "lambda"))
  if (!is.null(lambda)) stop_arg("give lambda or s (its glmnet name), not both")
  if (is.character(s)) {
    stop_arg('s = "', s[1L], '" names a rule of a cross-validated fit (cv.tirko); ',
             "give a fit of tirko() a level of its grid")
  }
  check_s_levels(s, object)
}

# Numeric levels s of the coefficient grid of a fit of tirko(), each one of
# its levels (a vector of several: a column per level); returned as given.
# `name` is the argument that gave them (s, or lambda: coef() and predict()
# take several of either; NULL, the selected point, passes).
check_s_levels <- function(s, object, name = "s") {
  if (is.null(s) && name == "lambda") return(NULL)
  if (!is.numeric(s) || !length(s) || !all(is.finite(s)) || any(s <= 0)) {
    stop_arg(name, " must be positive levels (one or several)")
  }
  for (l in s) grid_level(l, object$lambda, "lambda", name)
  s
}

coef.tirko <- function(object, lambda = NULL, lambda_weight = NULL, s = NULL, ...) {
  check_dots(...)
  lambda <- level_alias(lambda, s, object)
  if (several_levels(lambda)) {
    return(by_level(lambda, function(l) coef.tirko(object, l, lambda_weight)))
  }
  object$beta[grid_index(object, lambda, lambda_weight), ]
}

# Several coefficient levels (glmnet's s = c(a, b)) give a column per level,
# named as glmnet names them ("s=0.1234567"), at one weight level.
several_levels <- function(lambda) is.numeric(lambda) && length(lambda) > 1L

# The results of f at each level, as the columns of a matrix (coefficients,
# predictions) or, where they differ in length, a list (type = "nonzero").
by_level <- function(levels, f) {
  out <- lapply(levels, f)
  names(out) <- paste0("s=", vapply(levels, format, "", digits = 7))
  if (length(unique(lengths(out))) != 1L || is.integer(out[[1L]])) return(out)
  m <- do.call(cbind, out)
  rownames(m) <- names(out[[1L]])
  m
}

# Robustness weights are the ones the fit estimates (NA for observations of
# case weight 0, which the fit leaves out); prior weights are the case
# weights as given (all 1 without them, as for an unweighted lmrob fit).
# Observations that na.exclude left out get NA.
weights.tirko <- function(object, type = c("robustness", "prior"), lambda = NULL,
                          lambda_weight = NULL, ...) {
  check_dots(...)
  type <- check_choice(type, "type", c("robustness", "prior"))
  w <- point_weights(object, grid_index(object, lambda, lambda_weight))
  if (type == "prior") w[] <- if (is.null(object$prior_weights)) 1 else object$prior_weights
  stats::naresid(object$na.action, w)
}

# The number of nonzero coefficients at every grid point, the intercept left
# out (as glmnet counts them; the criterion's df counts it).
nonzero_counts <- function(fit) {
  b <- fit$beta
  if (fit$intercept) {
    if (ncol(b) == 1L) return(numeric(nrow(b)))
    b <- b[, -1L, drop = FALSE]
  }
  count_rows(b, function(v) v != 0)
}

nobs.tirko <- function(object, ...) {
  check_dots(...)
  used_obs(object)
}

outliers <- function(object, ...) UseMethod("outliers")

# The rows of the data whose weight is below 1: positions among the rows the
# fit was given (those the na.action left out counted, as weights() under
# na.exclude counts them), named by the row names.
outliers.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  w <- point_weights(object, grid_index(object, lambda, lambda_weight))
  idx <- which(w < 1)
  out <- data_rows(object, idx)
  names(out) <- names(w)[idx]
  out
}

# Positions among the observations fitted, as rows of the data given to the
# fit: the rows that a subset or the na.action left out are counted in.
data_rows <- function(object, idx) {
  if (!is.null(object$data_rows)) return(object$data_rows[idx])
  left_out <- object$na.action
  if (!length(left_out)) return(idx)
  seq_len(object$nobs + length(left_out))[-left_out][idx]
}

fitted.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  stats::napredict(object$na.action, fit_residuals(object, lambda, lambda_weight, TRUE))
}

# type: "response" (and "working", the same for a linear model) y minus the
# fitted values; "deviance" (and "pearson") those times the estimated weight
# and the square root of the case weight (scaled to mean 1, as the loss has
# it), whose squares sum to deviance(fit); weighted.residuals() then leaves
# out the rows of weight 0.
residuals.tirko <- function(object, type = c("response", "working", "deviance", "pearson"),
                            lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  type <- check_choice(type, "type", c("response", "working", "deviance", "pearson"))
  g <- grid_index(object, lambda, lambda_weight)
  r <- residuals_at(object, g, FALSE)
  if (type %in% c("deviance", "pearson")) {
    r <- r * point_weights(object, g)
    cw <- object$prior_weights
    if (!is.null(cw)) r <- r * sqrt(cw / mean(cw[cw > 0]))
  }
  stats::naresid(object$na.action, r)
}

# A tirko fit has no likelihood: its weights are estimated from the data, not
# a model of the errors, so logLik(), and AIC() and BIC() from it, are
# refused with what to use instead.
logLik.tirko <- function(object, ...) {
  stop_arg("a tirko fit has no likelihood (its observation weights are estimated, ",
           "not a model of the errors), so logLik(), AIC() and BIC() are not defined; ",
           "the robust BIC that selected the point is fit$path$criterion ",
           "(plot(fit, \"criterion\"))")
}

# confint() and vcov(): R/inference.R.

# Residuals (or fitted values) on the observations fitted; the selected
# point's are kept in the fit, other points' need the data.
fit_residuals <- function(object, lambda, lambda_weight, fitted) {
  residuals_at(object, grid_index(object, lambda, lambda_weight), fitted)
}

# The same at grid point (row of the path) g.
residuals_at <- function(object, g, fitted) {
  if (g == object$selected) {
    return(if (fitted) object$fitted.values else object$residuals)
  }
  if (is.null(object$x) || is.null(object$y)) {
    stop_arg("residuals and fitted values at other grid points need the data: ",
             "refit with keep_data = TRUE, or use predict(fit, newx)")
  }
  eta <- predict_linear(object$x, object$beta[g, ], object$intercept)
  names(eta) <- object$obsnames
  if (fitted) eta else object$y - eta
}

# type: "response" (also "link": the model is linear), "coefficients" (as
# coef()) or "nonzero" (the positions among the variables, intercept left
# out, of the nonzero coefficients, as in glmnet).
predict.tirko <- function(object, newx, lambda = NULL, lambda_weight = NULL,
                          newdata, s = NULL,
                          type = c("response", "link", "coefficients", "nonzero"),
                          ...) {
  if ("interval" %in% names(list(...))) {  # prediction intervals: R/inference.R
    cl <- match.call()
    cl[[1L]] <- predict_interval
    return(eval(cl, parent.frame()))
  }
  check_dots(...)
  type <- check_choice(type, "type", c("response", "link", "coefficients", "nonzero"))
  lambda <- level_alias(lambda, s, object)
  rows <- new_rows(newx, newdata)
  if (several_levels(lambda)) {
    return(by_level(lambda, function(l) {
      predict.tirko(object, if (length(rows)) rows[[1L]], lambda = l,
                    lambda_weight = lambda_weight, type = type)
    }))
  }
  if (type %in% c("coefficients", "nonzero")) {
    beta <- coef.tirko(object, lambda, lambda_weight)
    if (type == "coefficients") return(beta)
    slopes <- if (object$intercept) beta[-1L] else beta
    return(which(slopes != 0))
  }
  if (!length(rows)) return(fitted.tirko(object, lambda, lambda_weight))
  beta <- coef.tirko(object, lambda, lambda_weight)
  x <- new_design(object, rows[[1L]])
  out <- predict_linear(x, beta, object$intercept)
  names(out) <- rownames(x)
  out
}

print_call <- function(call) {
  cat("\nCall:  ", paste(deparse(call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
}

# What the fit is, in words: the coefficient penalty is an adaptive lasso
# (or ridge, or elastic net of mixing alpha < 1), the observation weights
# are estimated with it.
fit_label <- function(penalty, weight_penalty, alpha = 1) {
  what <- if (penalty != "L1") "ridge regression" else if (alpha < 1) {
    sprintf("elastic net (alpha = %s)", format(alpha, digits = 3))
  } else "lasso"
  sprintf("Robust adaptive %s with estimated observation weights (%s weight penalty)",
          what, weight_penalty)
}

# How the mixing was chosen, when it was: a line of text, or NULL.
alpha_choice_line <- function(alpha_path, alpha, how = "BIC") {
  if (is.null(alpha_path)) return(NULL)
  sprintf("alpha = %s chosen by %s among %s\n", format(alpha, digits = 3), how,
          paste(format(alpha_path$alpha, digits = 3), collapse = ", "))
}

# A count and its noun, singular for one: "1 variable", "3 variables".
count_of <- function(n, noun) sprintf("%d %s%s", n, noun, if (n == 1) "" else "s")

# "k of p variables nonzero", the intercept not counted (as glmnet counts).
nonzero_line <- function(beta, intercept) {
  slopes <- if (intercept) beta[-1L] else beta
  sprintf("%d of %s nonzero%s", sum(slopes != 0), count_of(length(slopes), "variable"),
          if (intercept) " (intercept not counted)" else "")
}

# Where the selected point lies on the small edge of a grid of at least two
# levels (the large edges are where every coefficient is zero or every
# weight 1: nothing lies beyond them), one entry per grid: "lambda" and
# "lambda_weight".  Each holds the criterion's fall from the next level to
# the edge and whether the model grew on that step (more nonzero
# coefficients plus down-weighted observations), with the counts of both.
grid_edge <- function(fit) {
  p <- fit$path
  sel <- p[fit$selected, ]
  out <- list()
  for (along in c("lambda", "lambda_weight")) {
    levels <- sort(unique(p[[along]]))
    if (length(levels) < 2L || sel[[along]] != levels[1L]) next
    other <- setdiff(c("lambda", "lambda_weight"), along)
    nb <- p[p[[along]] == levels[2L] & p[[other]] == sel[[other]], ][1L, ]
    out[[along]] <- list(fall = nb$criterion - sel$criterion,
                         grows = sel$df + sel$n_outliers > nb$df + nb$n_outliers,
                         converged = sel$sweeps < fit$max_iter && nb$sweeps < fit$max_iter,
                         at = c(df = sel$df, n_outliers = sel$n_outliers),
                         next_ = c(df = nb$df, n_outliers = nb$n_outliers))
  }
  out
}

# Whether a choice on the edge of a grid is likely cut short by it (e, an
# entry of grid_edge(); n observations): the BIC fell on the step onto the
# edge while the model grew (another nonzero coefficient or down-weighted
# observation: the trend that a longer grid would continue had not ended),
# or it fell by more than 2 log(n), the charge of two parameters.  A small
# fall with the same model is the shrinkage of the same coefficients
# easing, which a longer grid carries on without changing the variables or
# the outliers chosen.  Points stopped by max_iter are not compared: their
# criteria say little (the fit warns of them already).
cut_short <- function(e, n) {
  isTRUE(e$converged) && is.finite(e$fall) && e$fall > 0 &&
    (isTRUE(e$grows) || e$fall > 2 * log(n))
}

# The line of print() and summary() that says where the selected point lies.
# For a point that cross-validation chose (cv) the BIC's trend says nothing
# about it: plot(cv) shows the error along the grid.
edge_line <- function(edge, n, cv = FALSE) {
  if (!length(edge)) return("The selected point lies inside the grid.")
  where <- paste0("smallest ", names(edge), collapse = " and ")
  if (cv) {
    return(sprintf(paste0("The selected point lies on the edge of the grid (%s): plot(cv) ",
                          "shows whether the error still falls there."), where))
  }
  short <- any(vapply(edge, cut_short, NA, n = n))
  sprintf("The selected point lies on the edge of the grid (%s), %s.", where,
          if (short) paste0("where the BIC still falls: a longer grid may hold a better point ",
                            "(lambda_min_ratio, nlambda, nlambda_weight)") else
            "where the BIC changes little: a longer grid would change little")
}

# The fit's warning where the choice on the edge of the grid is likely cut
# short by it (cut_short()).  Class tirko_edge_warning (the folds of
# cv.tirko() do not report it: their own choice is not used).
warn_grid_edge <- function(fit) {
  edge <- grid_edge(fit)
  n <- used_obs(fit)
  for (along in names(edge)) {
    e <- edge[[along]]
    if (!cut_short(e, n)) next
    warning(structure(class = c("tirko_edge_warning", "warning", "condition"), list(
      message = sprintf(paste0(
        "the BIC chose the smallest %s of the grid, where it still falls (by %s on the ",
        "last step, to %s and %s, from %d and %d): a longer grid may hold a better point; ",
        "give a smaller lambda_min_ratio or more levels (%s)"),
        along, format(e$fall, digits = 3), count_of(e$at[["df"]], "coefficient"),
        count_of(e$at[["n_outliers"]], "down-weighted observation"),
        e$next_[["df"]], e$next_[["n_outliers"]],
        if (along == "lambda") "nlambda" else "nlambda_weight"),
      call = NULL)))
  }
  invisible()
}

print.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_dots(...)
  print_call(x$call)
  sel <- x$path[x$selected, ]
  cat(fit_label(x$penalty, x$weight_penalty, fit_alpha(x)), "\n", sep = "")
  cat(alpha_choice_line(x$alpha_path, fit_alpha(x)))
  cat(count_of(used_obs(x), "observation"), ", ", count_of(length(x$xnames), "variable"),
      "\n", sep = "")
  cat(sprintf("Grid: %s x %s\n", count_of(length(x$lambda), "coefficient level"),
              count_of(length(x$lambda_weight), "weight level")))
  cat(sprintf("Selected: lambda = %s, lambda_weight = %s (criterion %s)\n",
              format(sel$lambda, digits = digits), format(sel$lambda_weight, digits = digits),
              format(sel$criterion, digits = digits)))
  cat(strwrap(edge_line(grid_edge(x), used_obs(x))), sep = "\n")
  b <- coef.tirko(x)
  cat(sprintf("%s, %s down-weighted\n\n",
              nonzero_line(b, x$intercept), count_of(sel$n_outliers, "observation")))
  print.default(format(b[b != 0], digits = digits), print.gap = 2L, quote = FALSE)
  cat("\n")
  invisible(x)
}

# refit = TRUE adds a weighted least-squares refit of the selected
# variables, each observation weighted by its case weight times its
# estimated weight squared (the weights of the fit's own loss), with lm's
# standard errors: conditional on the selection and on the weights, which
# the same data chose, so they are too small for inference about the
# selected model; they describe the fit, they do not test it.
summary.tirko <- function(object, refit = FALSE, inference = FALSE, level = 0.95, ...) {
  check_dots(...)
  refit <- check_flag(refit, "refit")
  inference <- summary_inference(object, inference, level)
  sel <- object$path[object$selected, ]
  w <- point_weights(object, object$selected)
  out <- which(w < 1)
  flagged <- data.frame(row = data_rows(object, out), weight = unname(w[out]),
                        residual = unname(object$residuals[out]))
  if (!is.null(names(w))) flagged <- cbind(name = names(w)[out], flagged)
  structure(list(
    call = object$call,
    penalty = object$penalty,
    weight_penalty = object$weight_penalty,
    alpha = fit_alpha(object),
    alpha_path = object$alpha_path,
    nobs = used_obs(object),
    lambda = sel$lambda,
    lambda_weight = sel$lambda_weight,
    criterion = sel$criterion,
    sweeps = sel$sweeps,
    coefficients = coef.tirko(object),
    intercept = object$intercept,
    outliers = flagged,
    init = object$init$method,
    scale = object$init$scale,
    edge = grid_edge(object),
    refit = if (refit) selected_refit(object),
    inference = inference
  ), class = "summary.tirko")
}

print.summary.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_dots(...)
  print_call(x$call)
  cat(fit_label(x$penalty, x$weight_penalty, if (is.null(x$alpha)) 1 else x$alpha), ", ",
      count_of(x$nobs, "observation"), "\n", sep = "")
  if (!is.null(x$alpha_path)) {
    cat(alpha_choice_line(x$alpha_path, x$alpha))
    print(format(x$alpha_path, digits = digits), row.names = FALSE)
  }
  cat("Initial estimate: ", x$init, "\n", sep = "")
  cat(sprintf("Robust residual scale of the initial fit: %s\n",
              format(x$scale, digits = digits)))
  cat(sprintf("Selected levels: lambda = %s, lambda_weight = %s; criterion (BIC) = %s\n",
              format(x$lambda, digits = digits), format(x$lambda_weight, digits = digits),
              format(x$criterion, digits = digits)))
  cat(strwrap(edge_line(x$edge, x$nobs, isTRUE(x$edge_cv))), sep = "\n")
  cat("\n")
  b <- x$coefficients
  nz <- b != 0
  cat("Coefficients, ", nonzero_line(b, x$intercept), sep = "")
  cat(if (all(nz)) ":\n" else "; the zero ones are in coef(fit):\n")
  if (any(nz)) print.default(format(b[nz], digits = digits), print.gap = 2L, quote = FALSE)
  if (!is.null(x$refit)) {
    cat("\nRefit of the selected variables by least squares weighted by the estimated\n",
        "weights squared (times the case weights), CONDITIONAL ON THE SELECTION:\n",
        "the standard errors ignore that the variables and the weights were chosen\n",
        "from these data, so they are too small for inference (see ?tirko):\n", sep = "")
    stats::printCoefmat(x$refit, digits = digits)
  }
  if (!is.null(x$inference)) print_inference(x$inference, digits)
  cat(sprintf("\nDown-weighted observations (weight below 1): %d\n", nrow(x$outliers)))
  if (nrow(x$outliers)) {
    cat("(row: row of the data, as outliers() gives it",
        if ("name" %in% names(x$outliers)) "; name: row name", ")\n", sep = "")
    o <- x$outliers
    rownames(o) <- NULL
    print(format(o, digits = digits), row.names = FALSE)
  }
  cat("\n")
  invisible(x)
}

# The coefficient table of the refit of the selected variables (see
# summary.tirko).
selected_refit <- function(object) {
  if (is.null(object$x) || is.null(object$y)) {
    stop_arg("refit = TRUE needs the data: refit with keep_data = TRUE")
  }
  b <- coef.tirko(object)
  slopes <- if (object$intercept) b[-1L] else b
  keep <- which(slopes != 0)
  w <- point_weights(object, object$selected)^2
  if (!is.null(object$prior_weights)) w <- w * object$prior_weights
  w[is.na(w)] <- 0
  X <- object$x[, keep, drop = FALSE]
  if (object$intercept) X <- cbind(1, X)
  if (!ncol(X)) stop_arg("refit = TRUE: the selected model has no coefficients")
  colnames(X) <- names(b)[c(if (object$intercept) 1L, keep + object$intercept)]
  y <- object$y
  # lm names each coefficient by the matrix's name and its column's
  tab <- stats::coef(summary(stats::lm(y ~ X - 1, weights = w)))
  rownames(tab) <- substring(rownames(tab), 2L)
  tab
}

# ---- the accessors of lm ----------------------------------------------------

# sigma: the robust residual scale of the initial fit, the scale that the
# criterion holds fixed (glance()$sigma).
sigma.tirko <- function(object, ...) {
  check_dots(...)
  object$init$scale
}

# deviance: the weighted residual sum of squares sum(w^2 r^2) at the grid
# point, the loss of the criterion.
deviance.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  object$path$weighted_loss[grid_index(object, lambda, lambda_weight)]
}

# df.residual: the observations less the parameters the criterion counts,
# the nonzero coefficients (intercept included) and one per down-weighted
# observation.
df.residual.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  pt <- object$path[grid_index(object, lambda, lambda_weight), ]
  used_obs(object) - pt$df - pt$n_outliers
}

# The model frame of a formula fit: the one kept with the data, else
# evaluated again from the call (as for lm).
model.frame.tirko <- function(formula, ...) {
  check_dots(...)
  if (!is.null(formula$model)) return(formula$model)
  if (is.null(formula$terms)) {
    stop_arg("model.frame() needs a fit of the formula interface; ",
             "a fit of tirko(x, y) has model.matrix()")
  }
  fcall <- formula$call
  keep <- match(c("formula", "data", "subset", "weights", "na.action"), names(fcall), 0L)
  fcall <- fcall[c(1L, keep)]
  fcall$drop.unused.levels <- TRUE
  fcall[[1L]] <- quote(stats::model.frame)
  env <- environment(formula$terms)
  if (is.null(env)) env <- parent.frame()
  eval(fcall, env)
}

# The design matrix, intercept column included: from the model frame for
# formula fits, from the data kept for matrix fits.
model.matrix.tirko <- function(object, ...) {
  check_dots(...)
  if (!is.null(object$terms)) {
    return(stats::model.matrix(object$terms, model.frame.tirko(object),
                               contrasts.arg = object$contrasts))
  }
  if (is.null(object$x)) {
    stop_arg("model.matrix() of a matrix fit needs its data: refit with keep_data = TRUE")
  }
  x <- object$x
  colnames(x) <- object$xnames
  if (object$intercept) x <- cbind(`(Intercept)` = 1, x)
  x
}
