# Methods of cross-validated fits: each answers for the full fit at the grid
# point that a rule chooses (s = "min" or "1se"; see cv_levels() and
# cv_point() in cv.R), through the fit's own methods.  coef() and predict()
# also take, as glmnet's do, levels of lambda as numbers (s = c(a, b): a
# column per level), at the weight level lambda_weight (by default the
# "min" rule's).

coef.cv.tirko <- function(object, s = c("min", "1se"), lambda_weight = NULL, ...) {
  check_dots(...)
  l <- cv_levels(object, cv_s_levels(s, object), lambda_weight, numeric = TRUE)
  coef(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

weights.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  l <- cv_levels(object, s)
  stats::weights(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight, ...)
}

outliers.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  check_dots(...)
  l <- cv_levels(object, s)
  outliers(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

predict.cv.tirko <- function(object, newx, s = c("min", "1se"), newdata,
                             type = c("response", "link", "coefficients", "nonzero"),
                             lambda_weight = NULL, ...) {
  if ("interval" %in% names(list(...))) {  # prediction intervals: R/inference.R
    cl <- match.call()
    cl[[1L]] <- predict_interval_cv
    return(eval(cl, parent.frame()))
  }
  check_dots(...)
  l <- cv_levels(object, cv_s_levels(s, object), lambda_weight, numeric = TRUE)
  # no new rows (NULL): the fitted values
  rows <- new_rows(newx, newdata)
  predict.tirko(object$fit, if (length(rows)) rows[[1L]], lambda = l$lambda,
                lambda_weight = l$lambda_weight, type = type)
}

# Numeric levels s (coef() and predict()) checked against the full fit's
# grid, so that an error names s, the argument given; a rule passes as it is.
cv_s_levels <- function(s, object) {
  if (is.numeric(s)) check_s_levels(s, object$fit) else s
}

fitted.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  check_dots(...)
  l <- cv_levels(object, s)
  stats::fitted(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

residuals.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  check_dots(...)
  l <- cv_levels(object, s)
  stats::residuals(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

# The accessors of lm.  The point s matters for deviance and df.residual;
# the number of observations, the scale of the initial fit, the data and
# the model are the full fit's at every point.
nobs.cv.tirko <- function(object, ...) {
  check_dots(...)
  nobs.tirko(object$fit)
}

sigma.cv.tirko <- function(object, ...) {
  check_dots(...)
  sigma.tirko(object$fit)
}

deviance.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  check_dots(...)
  l <- cv_levels(object, s)
  deviance.tirko(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

df.residual.cv.tirko <- function(object, s = c("min", "1se"), ...) {
  check_dots(...)
  l <- cv_levels(object, s)
  df.residual.tirko(object$fit, lambda = l$lambda, lambda_weight = l$lambda_weight)
}

model.frame.cv.tirko <- function(formula, ...) {
  check_dots(...)
  model.frame.tirko(formula$fit)
}

model.matrix.cv.tirko <- function(object, ...) {
  check_dots(...)
  model.matrix.tirko(object$fit)
}

terms.cv.tirko <- function(x, ...) {
  check_dots(...)
  stats::terms(x$fit)
}

formula.cv.tirko <- function(x, ...) {
  check_dots(...)
  stats::formula(x$fit)
}

cv_error_name <- function(object) {
  if (object$error == "tau") "tau-scale" else
    sprintf("trimmed root mean square (%g%% trimmed)", 100 * object$trim)
}

print.cv.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_dots(...)
  print_call(x$call)
  cat(fit_label(x$fit$penalty, x$fit$weight_penalty, fit_alpha(x$fit)), "\n", sep = "")
  cat(alpha_choice_line(x$alpha_path, fit_alpha(x$fit), "cross-validation"))
  cat(count_of(used_obs(x$fit), "observation"), ", ",
      count_of(length(x$fit$xnames), "variable"), "\n", sep = "")
  levels <- c(length(x$lambda), length(x$lambda_weight))
  cat(sprintf("%d-fold cross-validation%s over %d x %d level%s; error: %s of the held-out residuals\n\n",
              x$nfolds, if (x$repeats > 1L) sprintf(", %d repeats,", x$repeats) else "",
              levels[1L], levels[2L], if (prod(levels) == 1) "" else "s", cv_error_name(x)))
  rows <- x$path[c(x$index[["min"]], x$index[["1se"]], x$fit$selected), ]
  tab <- data.frame(lambda = rows$lambda, lambda_weight = rows$lambda_weight,
                    error = rows$cvm, se = rows$cvsd, nonzero = rows$nzero,
                    down_weighted = rows$n_outliers,
                    row.names = c("min", "1se", "BIC"))
  print(format(tab, digits = digits))
  cat("\n")
  invisible(x)
}

summary.cv.tirko <- function(object, s = c("min", "1se"), inference = FALSE, level = 0.95,
                             ...) {
  check_dots(...)
  s <- cv_rule(s)
  point <- cv_point(object, s)
  out <- summary(point)
  # intervals and p-values after selection at this point (R/inference.R)
  out$inference <- summary_inference(point, inference, level, cv = object, rule = s)
  # the point is cross-validation's: the BIC's trend at an edge is not its
  out$edge_cv <- TRUE
  row <- object$path[object$index[[s]], ]
  out$cv <- list(s = s, error = cv_error_name(object), cvm = row$cvm, cvsd = row$cvsd,
                 nfolds = object$nfolds, repeats = object$repeats)
  class(out) <- c("summary.cv.tirko", class(out))
  out
}

print.summary.cv.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cv <- x$cv
  cat(sprintf("\nGrid point chosen by %d-fold cross-validation%s (rule \"%s\"):\n",
              cv$nfolds, if (cv$repeats > 1L) sprintf(" x %d", cv$repeats) else "", cv$s))
  cat(sprintf("held-out %s %s (standard error %s)\n", cv$error,
              format(cv$cvm, digits = digits), format(cv$cvsd, digits = digits)))
  NextMethod()
}
