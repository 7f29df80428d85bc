# The interface: argument checks, the pipeline of stages and the fit object.

tirko <- function(x, ...) UseMethod("tirko")

tirko.formula <- function(formula, data, subset, na.action, ...) {
  if ("intercept" %in% names(list(...))) {
    stop_arg("intercept is set by the formula (add - 1 to drop it)")
  }
  cl <- match.call()
  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("formula", "data", "subset", "na.action"), names(mf), 0L))]
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf <- eval(mf, parent.frame())
  mt <- attr(mf, "terms")
  if (!is.null(attr(mt, "offset")) || !is.null(stats::model.offset(mf))) {
    stop_arg("offset() terms are not supported: subtract the offset from ",
             "the response instead")
  }
  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop_arg("formula must have a response")
  x <- stats::model.matrix(mt, mf)
  has_intercept <- attr(mt, "intercept") == 1L
  if (!has_intercept && ncol(x) == 0L) {
    stop_arg("formula has neither an intercept nor predictors: nothing to fit")
  }
  x <- x[, colnames(x) != "(Intercept)", drop = FALSE]
  fit <- tirko.default(x, y, intercept = has_intercept, ...)
  fit$call <- cl
  fit$terms <- mt
  fit$xlevels <- stats::.getXlevels(mt, mf)
  fit$contrasts <- attr(x, "contrasts")
  fit$na.action <- attr(mf, "na.action")
  # the model frame goes with the data (keep_data): augment() starts from it
  if (!is.null(fit$x)) fit$model <- mf
  fit
}

tirko.default <- function(x, y, penalty = c("L1", "RIDGE"),
                          weight_penalty = c("log", "L1"),
                          lambda = NULL, lambda_weight = NULL,
                          nlambda = 20L, nlambda_weight = 10L,
                          lambda_min_ratio = NULL, intercept = TRUE,
                          standardize = TRUE, beta_init = NULL,
                          weight_init = NULL, tol = 1e-8, max_iter = 1000L,
                          keep_data = TRUE, control = tirko_control(), ...) {
  cl <- match.call()
  if (!missing(y) && inherits(y, "formula")) {
    stop_arg("x = is not an argument of the formula interface: call ",
             "tirko(formula, data = ...) without x")
  }
  check_dots(...)
  x <- check_design(x)
  n <- nrow(x)
  y <- check_response(y, n)
  penalty <- check_choice(penalty, "penalty", c("L1", "RIDGE"))
  weight_penalty <- check_choice(weight_penalty, "weight_penalty", c("log", "L1"))
  lambda <- check_levels(lambda, "lambda")
  lambda_weight <- check_levels(lambda_weight, "lambda_weight")
  nlambda <- check_count(nlambda, "nlambda")
  nlambda_weight <- check_count(nlambda_weight, "nlambda_weight")
  if (is.null(lambda_min_ratio)) lambda_min_ratio <- if (n > ncol(x)) 1e-3 else 1e-2
  lambda_min_ratio <- check_positive(lambda_min_ratio, "lambda_min_ratio", upper = 1)
  intercept <- check_flag(intercept, "intercept")
  standardize <- check_flag(standardize, "standardize")
  keep_data <- check_flag(keep_data, "keep_data")
  tol <- check_positive(tol, "tol")
  max_iter <- check_limit(max_iter, "max_iter")
  control <- check_control(control)
  if (ncol(x) == 0L && !intercept) {
    stop_arg("x has no columns and intercept = FALSE: there is nothing to fit")
  }
  check_grid_size(if (is.null(lambda)) nlambda else length(lambda),
                  if (is.null(lambda_weight)) nlambda_weight else length(lambda_weight),
                  n, ncol(x) + intercept,
                  if (is.null(lambda)) "nlambda" else "lambda",
                  if (is.null(lambda_weight)) "nlambda_weight" else "lambda_weight")

  xnames <- colnames(x)
  if (is.null(xnames)) xnames <- sprintf("V%d", seq_len(ncol(x)))
  obsnames <- rownames(x)
  if (is.null(obsnames)) obsnames <- names(y)
  coefnames <- c(if (intercept) "(Intercept)", xnames)

  # the pipeline: problem -> initial estimates -> grid -> selection
  prob <- new_problem(x, y, intercept, standardize, penalty, weight_penalty,
                      nlambda, nlambda_weight, lambda_min_ratio, tol, max_iter)
  prob$obsnames <- obsnames
  prob$control <- control
  init <- initial_estimates(prob, beta_init, weight_init)
  grid <- final_grid(prob, init, is.null(beta_init), lambda, lambda_weight)
  warn_unconverged(grid$path$sweeps, max_iter, grid$selected)
  new_fit(cl, prob, init, grid, x, y, coefnames, obsnames, xnames, keep_data,
          standardize)
}

# The initial coefficients the final grid's thresholds are built from: the
# start's, each penalised one raised to at least control$start_floor
# standard errors sigma / sqrt(sum(x_k^2)) of a univariate coefficient (sign
# kept, 0 counted positive), so that a variable the start missed enters at a
# finite threshold.  Only the variables most correlated with the start's
# weighted residuals are raised, at most control$floor_columns_per_row per
# row (a lasso fit has at most n nonzero coefficients, and the solver then
# sweeps those columns only).  Coefficients supplied by the user are used as
# given.
threshold_init <- function(prob, init, from_start) {
  b <- init$beta
  ctrl <- prob$control
  floor <- ctrl$start_floor
  if (!from_start || !(floor > 0) || !(init$scale > 0) || !length(b)) return(b)
  pen <- if (prob$intercept) seq_along(b)[-1L] else seq_along(b)
  n <- prob$n
  r <- init$resid
  if (is.null(r)) r <- drop(prob$y - prob$x %*% b)
  wr <- init$weights^2 * r
  ss <- numeric(length(b))
  z <- numeric(length(b))
  for (block in column_blocks(pen, n)) {
    xb <- prob$x[, block, drop = FALSE]
    ss[block] <- colSums(xb^2)
    z[block] <- abs(drop(crossprod(xb, wr)))
  }
  lo <- ifelse(ss > 0, floor * init$scale / sqrt(ss), 0)
  low <- pen[abs(b[pen]) < lo[pen]]
  room <- max(0L, floor(ctrl$floor_columns_per_row * n) - sum(b[pen] != 0))
  if (length(low) > room) low <- low[order(-z[low], low)[seq_len(room)]]
  b[low] <- ifelse(b[low] < 0, -1, 1) * lo[low]
  b
}

# The final grid: fitted from the initial estimates, its point selected by
# BIC; in high dimension, with control$threshold_rounds > 1, fitted again from the selected
# point's coefficients and the bisquare weights of its residuals, while the
# selected fit explains the data better than the one its thresholds came
# from (a smaller M-scale of its residuals, each corrected for its nonzero
# coefficients): a round that fits worse than its start (a path that cannot
# reach the start's fit, as with strongly collinear variables) has nothing
# better to offer the next.
final_grid <- function(prob, init, from_start, lambda, lambda_weight) {
  ctrl <- prob$control
  n <- prob$n
  fit_scale <- function(b) {
    r <- drop(prob$y - prob$x %*% b)
    list(r = r, s = m_scale(r, dof = max(1, n - sum(b != 0))))
  }
  # in low dimension the start is an MM-estimate with every coefficient:
  # there is no selection of the start's to correct, and its bisquare
  # weights hold leverage points that the grid's fit can be drawn to
  rounds <- if (low_dimension(n, ncol(prob$x), ctrl)) 1L else max(1L, ctrl$threshold_rounds)
  previous <- if (rounds > 1L) fit_scale(init$beta)$s
  for (round in seq_len(rounds)) {
    if (round > 1L) {
      b <- grid$beta[grid$selected, ]
      fs <- fit_scale(b)
      if (!(fs$s > 0) || !(fs$s < previous)) break
      previous <- fs$s
      init <- list(beta = b, weights = bisquare_weights(fs$r, fs$s), scale = fs$s,
                    resid = fs$r)
      from_start <- TRUE
    }
    grid <- fit_grid(prob, threshold_init(prob, init, from_start), init$weights,
                     lambda, lambda_weight, resid = init$resid, walk = TRUE)
    scales <- if (isTRUE(ctrl$own_scale)) {
      point_scales(prob, grid$beta, grid$path$df, 1e-8 * max(init$scale, 1e-8))
    }
    grid <- select_grid(grid, n, init$scale, scales, ncol(prob$x) - prob$intercept,
                        ctrl$select_gamma)
  }
  grid
}

# The fit object, in the units of the data.
new_fit <- function(cl, prob, init, grid, x, y, coefnames, obsnames, xnames,
                    keep_data, standardize) {
  beta <- to_data_units(prob, grid$beta)
  dimnames(beta) <- list(NULL, coefnames)
  path <- grid$path
  path$rss <- path$rss * prob$scale_y^2
  path$weighted_loss <- path$weighted_loss * prob$scale_y^2
  init_beta <- drop(to_data_units(prob, matrix(init$beta, 1L)))
  names(init_beta) <- coefnames
  resid_sel <- y - predict_linear(x, beta[grid$selected, ], prob$intercept)
  names(resid_sel) <- obsnames

  structure(list(
    call = cl,
    beta = beta,
    weights = grid$weights,
    lambda = grid$lambda,
    lambda_weight = grid$lambda_weight,
    path = path,
    selected = grid$selected,
    penalty = prob$penalty,
    weight_penalty = prob$weight_penalty,
    intercept = prob$intercept,
    standardize = standardize,
    init = list(beta = init_beta, weights = init$weights,
                scale = init$scale * prob$scale_y, method = init$method),
    center_x = prob$center_x,
    scale_x = prob$scale_x,
    center_y = prob$center_y,
    scale_y = prob$scale_y,
    tol = prob$tol,
    max_iter = prob$max_iter,
    nobs = prob$n,
    xnames = xnames,
    obsnames = obsnames,
    residuals = resid_sel,
    fitted.values = y - resid_sel,
    x = if (keep_data) x,
    y = if (keep_data) y
  ), class = "tirko")
}
