# The problem object: the data as the solver sees them, with the settings
# every stage needs.  Built once by tirko() and handed to each stage.

# With an intercept, every column is centred at its median and the response
# at its median, the intercept absorbing the centres: coordinate descent on a
# column far from zero (a year, a timestamp) and the column of ones would
# otherwise crawl along their near collinearity.  Each centred column is
# divided by its largest absolute value (so that no sum of squares can
# overflow or underflow) and then, with `standardize`, scaled to unit root
# mean square; the response is divided by its MAD.  Shifting or rescaling a
# column or the response thus leaves the problem as it is, so weights and
# outliers do not depend on the units of the data.  scale_x holds, per
# solver column, the factor that turns a coefficient of the data into one of
# the solver (0 for a column without variation).
new_problem <- function(x, y, intercept, standardize, penalty, weight_penalty,
                        nlambda, nlambda_weight, lambda_min_ratio, tol, max_iter) {
  n <- nrow(x)
  p <- ncol(x)
  center_x <- if (intercept && p) robustbase::colMedians(x, keep.names = FALSE) else numeric(p)
  center_y <- if (intercept) stats::median(y) else 0
  yc <- y - center_y
  scale_y <- robust_scale(yc, stats::sd(yc))
  if (!(scale_y > 0 && is.finite(scale_y))) scale_y <- max(abs(yc))
  pf <- p + intercept
  ys <- yc / scale_y
  # The solver's design in one native pass over x: each column centred,
  # divided by its largest absolute value and (with standardize) scaled to
  # unit root mean square as Standardize scales it, while it is in cache;
  # beside x only the design itself is held.
  design <- .Call("TIRKO_DESIGN", x, as.double(center_x), as.double(intercept),
                  as.double(standardize), PACKAGE = "tirko")
  xs <- design[[1L]]
  peak <- design[[2L]]
  rms <- design[[3L]]
  rm(design)
  if (!standardize) check_unscaled(peak, n, colnames(x))
  # a column whose centred values are all zero gets scale 0 from Standardize,
  # and so does it here without standardization
  total <- if (standardize) rms * c(if (intercept) 1, peak) else
    as.double(c(if (intercept) TRUE, peak > 0))
  list(x = xs, y = ys, n = n, intercept = intercept,
       center_x = center_x, center_y = center_y, scale_y = scale_y,
       scale_x = ifelse(total > 0, total / scale_y, 0),
       penalty = penalty, weight_penalty = weight_penalty,
       nlambda = nlambda, nlambda_weight = nlambda_weight,
       lambda_min_ratio = lambda_min_ratio, tol = tol, max_iter = max_iter)
}

# Coefficients of the solver (one row per grid point, intercept first when
# there is one) in the units of the data, and back.
to_data_units <- function(prob, B) {
  s <- ifelse(prob$scale_x > 0, 1 / prob$scale_x, 0)
  out <- B * rep(s, each = nrow(B))
  if (prob$intercept) {
    slopes <- out[, -1L, drop = FALSE]
    out[, 1L] <- prob$center_y + prob$scale_y * B[, 1L] -
      drop(slopes %*% prob$center_x)
  }
  out
}

to_solver_units <- function(prob, b) {
  out <- b * prob$scale_x
  if (prob$intercept) {
    out[1L] <- (b[1L] - prob$center_y + sum(b[-1L] * prob$center_x)) / prob$scale_y
  }
  out
}

# x %*% slopes (+ intercept) for a coefficient vector in the data's units.
predict_linear <- function(x, beta, intercept) {
  b <- if (intercept) beta[-1L] else beta
  eta <- if (length(b)) drop(x %*% b) else numeric(nrow(x))
  if (intercept) eta <- eta + beta[[1L]]
  eta
}
