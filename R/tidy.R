# Tidiers for the generics of the generics package (the ones broom extends):
# tidy() gives the coefficients, glance() one row about the fit, augment()
# one row per observation.  Each method only finds the grid point and checks
# its arguments; the tables are built by tidy_at(), glance_at() and
# augment_at(), which take a fit and a row of its path, so that objects that
# hold a tirko fit and choose their own point (cross-validation) can reuse
# them.

tidy.tirko <- function(x, lambda = NULL, lambda_weight = NULL, path = FALSE, ...,
                       conf.int = FALSE, conf.level = 0.95, splits = 50L) {
  check_dots(...)
  path <- check_flag(path, "path")
  conf.int <- check_flag(conf.int, "conf.int")
  if (conf.int) {
    # intervals and p-values after selection (R/inference.R)
    if (path || !is.null(lambda) || !is.null(lambda_weight)) {
      stop_arg("conf.int = TRUE gives the intervals of the fit's procedure, its point ",
               "chosen by the criterion: leave path, lambda and lambda_weight unset")
    }
    return(tidy_inference(x, splits, conf.level))
  }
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

# A cross-validated fit: tidy() gives one row per grid point with the
# held-out error (estimate, std.error and the band conf.low, conf.high of
# one standard error, as broom's tidier of cv.glmnet), nzero and
# n_outliers; glance() the levels the two rules choose and nobs; augment()
# the observations at the point rule s chooses.
tidy.cv.tirko <- function(x, ..., conf.int = FALSE, conf.level = 0.95, s = c("min", "1se"),
                          splits = 50L) {
  check_dots(...)
  if (!check_flag(conf.int, "conf.int") && !missing(s)) {
    # the table of grid points has no point to choose
    stop_arg("unknown argument(s): s (a rule s goes with conf.int = TRUE)")
  }
  if (conf.int) {
    # the coefficients at the point rule s chooses, with the intervals and
    # p-values after selection (R/inference.R)
    rule <- cv_rule(s)
    point <- cv_point(x, rule)
    tab <- inference_table(point, splits_of(x, splits, 1L, rule), check_level(conf.level))
    return(inference_frame(point, tab))
  }
  p <- x$path
  tidy_frame(data.frame(lambda = p$lambda, lambda_weight = p$lambda_weight,
                        estimate = p$cvm, std.error = p$cvsd,
                        conf.low = p$cvm - p$cvsd, conf.high = p$cvm + p$cvsd,
                        nzero = as.integer(p$nzero),
                        n_outliers = as.integer(p$n_outliers)))
}

glance.cv.tirko <- function(x, ...) {
  check_dots(...)
  tidy_frame(data.frame(lambda.min = x$lambda.min, lambda.1se = x$lambda.1se,
                        lambda_weight.min = x$lambda_weight.min,
                        lambda_weight.1se = x$lambda_weight.1se,
                        nobs = as.integer(used_obs(x$fit)),
                        alpha = if (x$fit$penalty == "L1") fit_alpha(x$fit) else NA_real_))
}

augment.cv.tirko <- function(x, data = NULL, newdata = NULL, s = c("min", "1se"), ...) {
  check_dots(...)
  augment_at(x$fit, x$index[[cv_rule(s)]], data, newdata)
}

# The tables are tibbles, broom's convention, when the tibble package is
# installed, and plain data frames otherwise.  The user's column names stay
# as they are (augment() keeps the columns of the data), even empty or
# repeated ones.
tidy_frame <- function(d) {
  if (has_tibble()) tibble::as_tibble(d, .name_repair = "minimal") else d
}

has_tibble <- function() requireNamespace("tibble", quietly = TRUE)

# tidy_at() with broom's conf.low, conf.high and p.value (adjusted, NA for
# the intercept) and the selection frequency over the splits.
tidy_inference <- function(x, splits, level) {
  inference_frame(x, inference_table(x, splits_of(x, splits, 1L), check_level(level)))
}

inference_frame <- function(x, tab) {
  out <- as.data.frame(tidy_at(x, x$selected))
  tidy_frame(cbind(out, tab[, c("conf.low", "conf.high", "p.value", "selection_frequency")],
                   row.names = NULL))
}

# One row per coefficient at grid point g; "selected": nonzero there.
tidy_at <- function(fit, g) {
  b <- fit$beta[g, ]
  tidy_frame(data.frame(term = names(b), estimate = unname(b), selected = unname(b != 0),
                        stringsAsFactors = FALSE))
}

# One row per coefficient and grid point, the points in the order of the path.
tidy_path <- function(fit) {
  G <- nrow(fit$beta)
  P <- ncol(fit$beta)
  est <- as.vector(t(fit$beta))
  tidy_frame(data.frame(term = rep(colnames(fit$beta), times = G), estimate = est,
                        selected = est != 0,
                        lambda = rep(fit$path$lambda, each = P),
                        lambda_weight = rep(fit$path$lambda_weight, each = P),
                        stringsAsFactors = FALSE))
}

# Nonzero coefficients at grid point g, the intercept not counted.
nonzero_at <- function(fit, g) {
  b <- fit$beta[g, ]
  sum((if (fit$intercept) b[-1L] else b) != 0)
}

# One row about the fit at grid point g, in broom's glossary names where
# they mean the same: BIC (the criterion), df (nonzero coefficients, the
# intercept not counted), deviance and df.residual (as the methods give
# them), converged (the point stopped by the tolerance, not max_iter), sigma
# (the robust residual scale of the initial fit, the scale the criterion
# holds fixed).  lambda_weight, n_outliers, penalty and weight_penalty have
# no glossary name.
glance_at <- function(fit, g) {
  pt <- fit$path[g, ]
  tidy_frame(data.frame(
    lambda = pt$lambda, lambda_weight = pt$lambda_weight,
    BIC = pt$criterion, df = as.integer(nonzero_at(fit, g)),
    n_outliers = as.integer(pt$n_outliers), nobs = as.integer(used_obs(fit)),
    sigma = fit$init$scale, deviance = pt$weighted_loss,
    df.residual = as.integer(used_obs(fit) - pt$df - pt$n_outliers),
    converged = pt$sweeps < fit$max_iter,
    penalty = fit$penalty, weight_penalty = fit$weight_penalty,
    alpha = if (fit$penalty == "L1") fit_alpha(fit) else NA_real_,
    stringsAsFactors = FALSE))
}

# One row per observation at grid point g.  With newdata: newdata and the
# predictions (.fitted).  Otherwise the observations fitted with .fitted,
# .resid, .std.resid (residual over the robust initial scale), .weight and
# .outlier (weight below 1), appended to data: by default the model frame
# (formula fits) or x and the response y (matrix fits) when the fit kept
# its data, else nothing.  Row names of the data other than 1, 2, ..., n go
# into a first column .rownames, as broom's tidiers put them.
augment_at <- function(fit, g, data = NULL, newdata = NULL) {
  if (!is.null(newdata)) {
    nd <- as_frame(newdata, "newdata")
    x <- new_design(fit, newdata, "newdata")
    nd[[".fitted"]] <- unname(predict_linear(x, fit$beta[g, ], fit$intercept))
    return(augment_frame(nd))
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
    return(augment_frame(out))
  }
  data <- as_frame(data, "data")
  rows <- augment_rows(fit, nrow(data))
  for (nm in names(cols)) {
    v <- cols[[nm]][rows]
    v[is.na(rows)] <- NA
    data[[nm]] <- v
  }
  augment_frame(data)
}

# The augmented table, its row names (unless automatic) in .rownames.
augment_frame <- function(d) {
  rn <- rownames(d)
  if (!identical(rn, as.character(seq_len(nrow(d)))) && !(".rownames" %in% names(d))) {
    d <- cbind(data.frame(.rownames = rownames(d), stringsAsFactors = FALSE), d)
  }
  tidy_frame(d)
}

default_augment_data <- function(fit) {
  if (!is.null(fit$model)) return(fit$model)
  if (is.null(fit$x)) return(NULL)
  x <- fit$x
  colnames(x) <- fit$xnames
  if (!is.null(rownames(x)) && anyDuplicated(rownames(x))) rownames(x) <- NULL
  out <- as.data.frame(x)
  # the response, as the model frame of a formula fit holds it
  out[[if ("y" %in% fit$xnames) ".y" else "y"]] <- fit$y
  out
}

as_frame <- function(d, name) {
  if (is.data.frame(d)) return(d)
  if (is.matrix(d)) {
    if (!is.null(rownames(d)) && anyDuplicated(rownames(d))) rownames(d) <- NULL
    return(as.data.frame(d))
  }
  stop_arg(name, " must be a data frame or a matrix, not ", class(d)[1L])
}

# For each row of data, the observation fitted (NA for rows that the subset
# or the na.action left out): data holds either the observations fitted or
# all the rows of the data the fit was given.
augment_rows <- function(fit, nrows) {
  n <- fit$nobs
  if (nrows == n) return(seq_len(n))
  left_out <- fit$na.action
  all_rows <- if (!is.null(fit$data_rows)) attr(fit$data_rows, "rows_of") else
    n + length(left_out)
  if (length(all_rows) && nrows == all_rows) {
    rows <- rep(NA_integer_, nrows)
    rows[data_rows(fit, seq_len(n))] <- seq_len(n)
    return(rows)
  }
  stop_arg("data has ", nrows, " rows, but the fit has ", n, " observations",
           if (length(all_rows) && all_rows != n) {
             paste0(" (", all_rows, " rows before ",
                    if (!is.null(fit$data_rows)) "the subset and " , "missing values ",
                    "were left out)")
           })
}
