# Methods for fitted "tirko" objects.

# Grid point (row of the path) nearest to the given levels on the log scale;
# a level left NULL is that of the selected point.
grid_index <- function(object, lambda = NULL, lambda_weight = NULL) {
  sel <- object$path[object$selected, ]
  nearest <- function(level, levels, name) {
    if (is.null(level)) return(NULL)
    if (!is.numeric(level) || length(level) != 1L || !is.finite(level) || level <= 0) {
      stop_arg(name, " must be one positive level")
    }
    levels[which.min(abs(log(levels) - log(level)))]
  }
  lb <- nearest(lambda, object$lambda, "lambda")
  lw <- nearest(lambda_weight, object$lambda_weight, "lambda_weight")
  if (is.null(lb)) lb <- sel$lambda
  if (is.null(lw)) lw <- sel$lambda_weight
  which(object$path$lambda == lb & object$path$lambda_weight == lw)[1L]
}

coef.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  object$beta[grid_index(object, lambda, lambda_weight), ]
}

# Robustness weights are the ones the fit estimates; the fit takes no prior
# weights, so those are all 1 (as for an unweighted lmrob fit).  Observations
# that na.exclude left out get NA.
weights.tirko <- function(object, type = c("robustness", "prior"), lambda = NULL,
                          lambda_weight = NULL, ...) {
  check_dots(...)
  type <- check_choice(type, "type", c("robustness", "prior"))
  w <- point_weights(object, grid_index(object, lambda, lambda_weight))
  if (type == "prior") w[] <- 1
  stats::naresid(object$na.action, w)
}

nobs.tirko <- function(object, ...) {
  check_dots(...)
  object$nobs
}

outliers <- function(object, ...) UseMethod("outliers")

outliers.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  w <- point_weights(object, grid_index(object, lambda, lambda_weight))
  idx <- which(w < 1)
  names(idx) <- names(w)[idx]
  idx
}

fitted.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  stats::napredict(object$na.action, fit_residuals(object, lambda, lambda_weight, TRUE))
}

residuals.tirko <- function(object, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  stats::naresid(object$na.action, fit_residuals(object, lambda, lambda_weight, FALSE))
}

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

# The design matrix of new data, without its intercept column, its columns
# in the order of the fit.
new_design <- function(object, newx) {
  if (!is.null(object$terms) && is.data.frame(newx)) {
    tt <- stats::delete.response(object$terms)
    mf <- stats::model.frame(tt, newx, na.action = stats::na.pass,
                             xlev = object$xlevels)
    x <- stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
    return(x[, colnames(x) != "(Intercept)", drop = FALSE])
  }
  if (is.data.frame(newx)) newx <- as.matrix(newx)
  if (is.vector(newx) && is.numeric(newx) && length(object$xnames) == 1L) {
    newx <- matrix(newx, ncol = 1L)
  }
  if (!is.matrix(newx) || !(is.numeric(newx) || is.logical(newx))) {
    stop_arg("newx must be a numeric matrix",
             if (!is.null(object$terms)) " or a data frame")
  }
  cn <- colnames(newx)
  if (!is.null(cn) && all(object$xnames %in% cn)) {
    return(newx[, object$xnames, drop = FALSE])
  }
  if (ncol(newx) != length(object$xnames)) {
    stop_arg("newx must have ", length(object$xnames), " columns, not ", ncol(newx))
  }
  if (!is.null(cn) && !all(grepl("^V[0-9]+$", object$xnames))) {
    stop_arg("newx lacks the column(s) ",
             paste(setdiff(object$xnames, cn), collapse = ", "), " of the fit")
  }
  newx
}

predict.tirko <- function(object, newx, lambda = NULL, lambda_weight = NULL,
                          newdata, ...) {
  check_dots(...)
  if (!missing(newdata)) {
    if (!missing(newx)) stop_arg("give newx or newdata, not both")
    newx <- newdata
  }
  if (missing(newx)) return(fitted.tirko(object, lambda, lambda_weight))
  beta <- coef.tirko(object, lambda, lambda_weight)
  x <- new_design(object, newx)
  out <- predict_linear(x, beta, object$intercept)
  names(out) <- rownames(x)
  out
}

print_call <- function(call) {
  cat("\nCall:  ", paste(deparse(call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
}

print.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_dots(...)
  print_call(x$call)
  sel <- x$path[x$selected, ]
  cat(sprintf("Robust %s regression, %s weight penalty: %d observations, %d variables\n",
              x$penalty, x$weight_penalty, x$nobs, length(x$xnames)))
  cat(sprintf("Grid: %d coefficient levels x %d weight levels\n",
              length(x$lambda), length(x$lambda_weight)))
  cat(sprintf("Selected: lambda = %s, lambda_weight = %s (criterion %s)\n",
              format(sel$lambda, digits = digits), format(sel$lambda_weight, digits = digits),
              format(sel$criterion, digits = digits)))
  b <- coef.tirko(x)
  cat(sprintf("%d nonzero coefficients, %d observations down-weighted\n\n",
              sum(b != 0), sel$n_outliers))
  print.default(format(b[b != 0], digits = digits), print.gap = 2L, quote = FALSE)
  cat("\n")
  invisible(x)
}

summary.tirko <- function(object, ...) {
  check_dots(...)
  sel <- object$path[object$selected, ]
  w <- point_weights(object, object$selected)
  out <- which(w < 1)
  flagged <- data.frame(row = out, weight = unname(w[out]),
                        residual = unname(object$residuals[out]))
  if (!is.null(names(w))) flagged <- cbind(name = names(w)[out], flagged)
  structure(list(
    call = object$call,
    penalty = object$penalty,
    weight_penalty = object$weight_penalty,
    nobs = object$nobs,
    lambda = sel$lambda,
    lambda_weight = sel$lambda_weight,
    criterion = sel$criterion,
    sweeps = sel$sweeps,
    coefficients = coef.tirko(object),
    outliers = flagged,
    init = object$init$method,
    scale = object$init$scale
  ), class = "summary.tirko")
}

print.summary.tirko <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  check_dots(...)
  print_call(x$call)
  cat(sprintf("Robust %s regression with %s weight penalty, %d observations\n",
              x$penalty, x$weight_penalty, x$nobs))
  cat("Initial estimate: ", x$init, "\n", sep = "")
  cat(sprintf("Robust residual scale of the initial fit: %s\n",
              format(x$scale, digits = digits)))
  cat(sprintf("Selected levels: lambda = %s, lambda_weight = %s; criterion (BIC) = %s\n\n",
              format(x$lambda, digits = digits), format(x$lambda_weight, digits = digits),
              format(x$criterion, digits = digits)))
  b <- x$coefficients
  nz <- b != 0
  cat(sprintf("Coefficients (%d of %d nonzero", sum(nz), length(b)))
  cat(if (all(nz)) "):\n" else "; the zero ones are in coef(fit)):\n")
  if (any(nz)) print.default(format(b[nz], digits = digits), print.gap = 2L, quote = FALSE)
  cat(sprintf("\nDown-weighted observations (weight below 1): %d\n", nrow(x$outliers)))
  if (nrow(x$outliers)) {
    cat("(row: position among the observations fitted",
        if ("name" %in% names(x$outliers)) "; name: row name", ")\n", sep = "")
    o <- x$outliers
    rownames(o) <- NULL
    print(format(o, digits = digits), row.names = FALSE)
  }
  cat("\n")
  invisible(x)
}

plot.tirko <- function(x, type = c("coef", "weights", "criterion", "diagnostic",
                                   "residuals"), ...) {
  type <- check_choice(type, "type", c("coef", "weights", "criterion",
                                       "diagnostic", "residuals"))
  sel <- x$path[x$selected, ]
  # the caller's graphical arguments (main = , ylim = , ...) replace the
  # defaults instead of clashing with them
  draw <- function(f, defaults) do.call(f, utils::modifyList(defaults, list(...)))
  switch(type,
    coef = {
      rows <- which(x$path$lambda_weight == sel$lambda_weight)
      rows <- rows[order(x$path$lambda[rows], decreasing = TRUE)]
      b <- x$beta[rows, , drop = FALSE]
      if (x$intercept) b <- b[, -1L, drop = FALSE]
      if (!ncol(b)) stop_arg("the model has no coefficients beside the intercept: no paths to plot")
      ll <- log(x$path$lambda[rows])
      draw(graphics::matplot, list(ll, b, type = "l", lty = 1, col = seq_len(ncol(b)) + 1L,
                        xlab = "log(lambda)", ylab = "coefficient",
                        main = sprintf("Coefficient paths (lambda_weight = %s)",
                                       format(sel$lambda_weight, digits = 3))))
      graphics::abline(v = log(sel$lambda), lty = 3)
      graphics::abline(h = 0, col = "grey")
      keep <- b[nrow(b), ] != 0
      if (any(keep)) {
        graphics::text(min(ll), b[nrow(b), keep], colnames(b)[keep], pos = 4,
                       cex = 0.7, xpd = NA)
      }
    },
    weights = {
      w <- point_weights(x, x$selected)
      out <- w < 1
      draw(graphics::plot, list(seq_along(w), w, type = "h", ylim = c(0, 1),
                     col = ifelse(out, "red", "grey40"), xlab = "observation",
                     ylab = "weight", main = "Observation weights"))
      graphics::points(seq_along(w), w, pch = ifelse(out, 19, 1),
                       col = ifelse(out, "red", "grey40"))
      if (any(out)) {
        lab <- if (is.null(names(w))) which(out) else names(w)[out]
        graphics::text(which(out), w[out], lab, pos = 3, col = "red", cex = 0.8, xpd = NA)
      }
    },
    criterion = {
      lb <- sort(unique(x$lambda))
      lw <- sort(unique(x$lambda_weight))
      z <- matrix(NA_real_, length(lb), length(lw))
      crit <- x$path$criterion
      z[cbind(match(x$path$lambda, lb), match(x$path$lambda_weight, lw))] <-
        log1p(crit - min(crit[is.finite(crit)]))
      draw(graphics::image, list(log(lb), log(lw), z,
                      col = grDevices::hcl.colors(32, "YlOrRd", rev = TRUE),
                      xlab = "log(lambda)", ylab = "log(lambda_weight)",
                      main = "Criterion: log(1 + BIC - min BIC)"))
      graphics::points(log(sel$lambda), log(sel$lambda_weight), pch = 4, cex = 2, lwd = 2)
    },
    diagnostic = plot_diagnostic(x, distances = TRUE, ...),
    residuals = plot_diagnostic(x, distances = FALSE, ...))
  invisible(x)
}
