# The regression diagnostic of robust fits: residuals standardized by the
# robust scale of the initial fit against robust distances of the
# predictors (vertical outliers lie beyond the horizontal lines, leverage
# points beyond the vertical one, bad leverage points beyond both), or
# against the fitted values in any dimension.

# Standardized residuals beyond this are outlying at the normal.
residual_cutoff <- 2.5

# Robust Mahalanobis distances of the rows of x from the MCD location and
# scatter of x (robustbase::covMcd, seeded so that the plot is the same each
# time), or the reason they cannot be had: the MCD needs more than 2p rows
# and a scatter that is not singular (dummy columns of a factor often make
# it so).
robust_distances <- function(x) {
  n <- nrow(x)
  p <- ncol(x)
  if (p == 0L) return(list(reason = "the model has no predictors"))
  if (n <= 2L * p) {
    return(list(reason = sprintf("n = %d is not above 2p = %d", n, 2L * p)))
  }
  d <- numerical_attempt({
    mcd <- with_seed(1L, suppressWarnings(robustbase::covMcd(x)))
    if (!is.null(mcd$singularity)) NULL else
      sqrt(stats::mahalanobis(x, mcd$center, mcd$cov))
  })
  if (is.null(d) || !all(is.finite(d))) {
    return(list(reason = "the MCD scatter of the predictors is singular"))
  }
  list(distance = unname(d))
}

plot_diagnostic <- function(fit, distances, ...) {
  s <- fit$init$scale
  if (!(is.finite(s) && s > 0)) {
    stop_arg("the robust residual scale of the initial fit is 0: the ",
             "residuals cannot be standardized")
  }
  r <- unname(fit$residuals) / s
  w <- point_weights(fit, fit$selected)
  labels <- if (is.null(names(w))) seq_along(w) else names(w)
  if (distances) {
    if (is.null(fit$x)) {
      stop_arg('type = "diagnostic" needs the predictors, which the fit keeps ',
               'only with keep_data = TRUE: refit with it, or use ',
               'type = "residuals" (against the fitted values)')
    }
    rd <- robust_distances(fit$x)
    if (!is.null(rd$distance)) {
      draw_std_residuals(rd$distance, r, w, labels,
                         xlab = "robust distance of the predictors (MCD)",
                         main = "Residuals vs robust distances",
                         vline = sqrt(stats::qchisq(0.975, ncol(fit$x))),
                         dots = list(...))
      return(invisible())
    }
    message("no robust distances (", rd$reason, "): plotting the residuals ",
            if (constant_fit(fit)) "by observation" else "against the fitted values")
  }
  if (constant_fit(fit)) {
    draw_std_residuals(seq_along(r), r, w, labels, xlab = "observation",
                       main = "Residuals (constant fit)",
                       dots = list(...))
  } else {
    draw_std_residuals(unname(fit$fitted.values), r, w, labels,
                       xlab = "fitted value",
                       main = "Residuals vs fitted values",
                       dots = list(...))
  }
  invisible()
}

# No slope is nonzero at the selected point: every fitted value is the
# intercept, and the residuals are better shown by observation.
constant_fit <- function(fit) {
  b <- fit$beta[fit$selected, ]
  if (fit$intercept) b <- b[-1L]
  all(b == 0)
}

# Points of the observations, the down-weighted ones filled in red and the
# most outlying of them labelled; dashed lines at the cutoffs.
draw_std_residuals <- function(h, r, w, labels, xlab, main, vline = NULL,
                               dots = list()) {
  out <- !is.na(w) & w < 1  # NA: case weight 0, not fitted
  ylim <- range(r[is.finite(r)], -residual_cutoff, residual_cutoff)
  # room for the labels above the highest and below the lowest point
  if (any(out)) ylim <- ylim + c(-1, 1) * 0.06 * diff(ylim)
  xlim <- range(h[is.finite(h)], vline)
  # titles and limits among the caller's arguments replace the defaults
  frame <- list(xlim = xlim, ylim = ylim, xlab = xlab,
                ylab = "standardized residual", main = main)
  frame <- c(frame[setdiff(names(frame), names(dots))], dots)
  do.call(graphics::plot, c(list(h, r, type = "n"), frame))
  graphics::abline(h = 0, col = "grey80")
  graphics::abline(h = c(-residual_cutoff, residual_cutoff), lty = 2, col = "grey40")
  if (!is.null(vline)) graphics::abline(v = vline, lty = 2, col = "grey40")
  graphics::points(h[!out], r[!out], pch = 1, col = "grey40")
  graphics::points(h[out], r[out], pch = 19, col = "red")
  lab <- which(out)
  lab <- lab[order(abs(r[lab]), decreasing = TRUE)]
  keep <- spaced_labels(h[lab], r[lab], labels[lab], max_labels, sides = TRUE)
  if (length(keep)) {
    graphics::text(h[lab[keep]], r[lab[keep]], labels[lab[keep]], pos = attr(keep, "pos"),
                   col = "red", cex = 0.8, xpd = NA)
  }
  note_labelled(sum(out), length(keep))
}
