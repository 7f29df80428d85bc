# Tidiers for the generics of the generics package (the ones broom extends):
# tidy() gives the coefficients, glance() one row about the fit, augment()
# one row per observation.  Each method only finds the grid point and checks
# its arguments; the tables are built by tidy_at(), glance_at() and
# augment_at(), which take a fit and a row of its path, so that objects that
# hold a tirko fit and choose their own point (cross-validation) can reuse
# them.

tidy.tirko <- function(x, lambda = NULL, lambda_weight = NULL, path = FALSE, ...) {
  check_dots(...)
  path <- check_flag(path, "path")
  if (path) {
    if (!is.null(lambda) || !is.null(lambda_weight)) {
      stop_arg("path = TRUE gives every grid point: leave lambda and ",
               "lambda_weight unset")
    }
    return(tidy_path(x))
  }
  tidy_at(x, grid_index(x, lambda, lambda_weight))
}

glance.tirko <- function(x, lambda = NULL, lambda_weight = NULL, ...) {
  check_dots(...)
  glance_at(x, grid_index(x, lambda, lambda_weight))
}

augment.tirko <- function(x, data = NULL, newdata = NULL, lambda = NULL,
                          lambda_weight = NULL, ...) {
  check_dots(...)
  augment_at(x, grid_index(x, lambda, lambda_weight), data, newdata)
}

# One row per coefficient at grid point g; "selected": nonzero there.
tidy_at <- function(fit, g) {
  b <- fit$beta[g, ]
  data.frame(term = names(b), estimate = unname(b), selected = unname(b != 0),
             stringsAsFactors = FALSE)
}

# One row per coefficient and grid point, the points in the order of the path.
tidy_path <- function(fit) {
  G <- nrow(fit$beta)
  P <- ncol(fit$beta)
  est <- as.vector(t(fit$beta))
  data.frame(term = rep(colnames(fit$beta), times = G), estimate = est,
             selected = est != 0,
             lambda = rep(fit$path$lambda, each = P),
             lambda_weight = rep(fit$path$lambda_weight, each = P),
             stringsAsFactors = FALSE)
}

# One row about the fit at grid point g.  sigma is the robust residual scale
# of the initial fit, the scale the criterion holds fixed.
glance_at <- function(fit, g) {
  pt <- fit$path[g, ]
  data.frame(lambda = pt$lambda, lambda_weight = pt$lambda_weight,
             criterion = pt$criterion, df = as.integer(pt$df),
             n_outliers = as.integer(pt$n_outliers), nobs = as.integer(fit$nobs),
             sigma = fit$init$scale, penalty = fit$penalty,
             weight_penalty = fit$weight_penalty, stringsAsFactors = FALSE)
}

# One row per observation at grid point g.  With newdata: newdata and the
# predictions (.fitted).  Otherwise the observations fitted with .fitted,
# .resid, .std.resid (residual over the robust initial scale), .weight and
# .outlier (weight below 1), appended to data: by default the model frame
# (formula fits) or x (matrix fits) when the fit kept its data, else nothing.
augment_at <- function(fit, g, data = NULL, newdata = NULL) {
  if (!is.null(newdata)) {
    if (!is.null(data)) stop_arg("give data or newdata, not both")
    nd <- as_frame(newdata, "newdata")
    x <- new_design(fit, newdata)
    nd[[".fitted"]] <- unname(predict_linear(x, fit$beta[g, ], fit$intercept))
    return(nd)
  }
  r <- unname(residuals_at(fit, g, FALSE))
  w <- unname(point_weights(fit, g))
  cols <- list(.fitted = unname(residuals_at(fit, g, TRUE)), .resid = r,
               .std.resid = r / fit$init$scale, .weight = w, .outlier = w < 1)
  if (is.null(data)) data <- default_augment_data(fit)
  if (is.null(data)) {
    out <- as.data.frame(cols)
    if (!is.null(fit$obsnames) && !anyDuplicated(fit$obsnames)) {
      rownames(out) <- fit$obsnames
    }
    return(out)
  }
  data <- as_frame(data, "data")
  rows <- augment_rows(fit, nrow(data))
  for (nm in names(cols)) {
    v <- cols[[nm]][rows]
    v[is.na(rows)] <- NA
    data[[nm]] <- v
  }
  data
}

default_augment_data <- function(fit) {
  if (!is.null(fit$model)) return(fit$model)
  if (is.null(fit$x)) return(NULL)
  x <- fit$x
  colnames(x) <- fit$xnames
  if (!is.null(rownames(x)) && anyDuplicated(rownames(x))) rownames(x) <- NULL
  as.data.frame(x)
}

as_frame <- function(d, name) {
  if (is.data.frame(d)) return(d)
  if (is.matrix(d)) {
    if (!is.null(rownames(d)) && anyDuplicated(rownames(d))) rownames(d) <- NULL
    return(as.data.frame(d))
  }
  stop_arg(name, " must be a data frame or a matrix, not ", class(d)[1L])
}

# For each row of data, the observation fitted (NA for rows that the
# na.action left out): data holds either the observations fitted or all the
# rows the fit was given.
augment_rows <- function(fit, nrows) {
  n <- fit$nobs
  if (nrows == n) return(seq_len(n))
  left_out <- fit$na.action
  if (length(left_out) && nrows == n + length(left_out)) {
    rows <- rep(NA_integer_, nrows)
    rows[-left_out] <- seq_len(n)
    return(rows)
  }
  stop_arg("data has ", nrows, " rows, but the fit has ", n, " observations",
           if (length(left_out)) paste0(" (", n + length(left_out),
                                        " rows before missing values were left out)"))
}
