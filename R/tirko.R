# The fitting function, its automatic grids and the selection of a grid point.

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
  fit
}

tirko.default <- function(x, y, penalty = c("L1", "RIDGE"),
                          weight_penalty = c("log", "L1"),
                          lambda = NULL, lambda_weight = NULL,
                          nlambda = 20L, nlambda_weight = 10L,
                          lambda_min_ratio = NULL, intercept = TRUE,
                          standardize = TRUE, beta_init = NULL,
                          weight_init = NULL, tol = 1e-8, max_iter = 1000L,
                          keep_data = TRUE, ...) {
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

  prob <- standardized_problem(x, y, intercept, standardize)
  xs <- prob$x
  ys <- prob$y
  pf <- ncol(xs)

  fit_grid <- function(beta_init, weight_init, sigma, lambda = NULL,
                       lambda_weight = NULL, resid = NULL,
                       nb = nlambda, nw = nlambda_weight, penalty = "L1") {
    solve_grid(xs, ys, penalty, weight_penalty, lambda, lambda_weight,
               nb, nw, lambda_min_ratio, beta_init,
               weight_init, sigma, tol, max_iter, intercept, resid)
  }

  init <- user_init(beta_init, weight_init, prob, weight_penalty)
  if (is.null(init$beta) || is.null(init$weights)) {
    auto <- default_init(xs, ys, intercept, fit_grid)
    if (is.null(init$beta)) init$beta <- auto$beta
    if (is.null(init$weights)) init$weights <- auto$weights
    init$scale <- auto$scale
    init$method <- auto$method
  } else {
    init$scale <- robust_scale(drop(ys - xs %*% init$beta), 1)
    init$method <- "supplied by the user"
  }
  grid <- fit_grid(init$beta, init$weights, init$scale, lambda, lambda_weight,
                   penalty = penalty)
  warn_unconverged(grid$path$sweeps, max_iter, grid$selected)

  beta <- to_data_units(prob, grid$beta)
  dimnames(beta) <- list(NULL, coefnames)
  weights <- grid$weights
  colnames(weights) <- obsnames
  path <- grid$path
  path$rss <- path$rss * prob$scale_y^2
  path$weighted_loss <- path$weighted_loss * prob$scale_y^2
  init_beta <- drop(to_data_units(prob, matrix(init$beta, 1L)))
  names(init_beta) <- coefnames
  b_sel <- beta[grid$selected, ]
  resid_sel <- y - predict_linear(x, b_sel, intercept)
  names(resid_sel) <- obsnames

  structure(list(
    call = cl,
    beta = beta,
    weights = weights,
    lambda = grid$lambda,
    lambda_weight = grid$lambda_weight,
    path = path,
    selected = grid$selected,
    penalty = penalty,
    weight_penalty = weight_penalty,
    intercept = intercept,
    standardize = standardize,
    init = list(beta = init_beta, weights = init$weights,
                scale = init$scale * prob$scale_y, method = init$method),
    center_x = prob$center_x,
    scale_x = prob$scale_x,
    center_y = prob$center_y,
    scale_y = prob$scale_y,
    tol = tol,
    max_iter = max_iter,
    nobs = n,
    xnames = xnames,
    obsnames = obsnames,
    residuals = resid_sel,
    fitted.values = y - resid_sel,
    x = if (keep_data) x,
    y = if (keep_data) y
  ), class = "tirko")
}

# A scale that outliers do not inflate: the MAD, or the mean absolute
# deviation from the median when more than half the values agree, or
# `otherwise` when they all do.
robust_scale <- function(v, otherwise) {
  s <- stats::mad(v)
  if (!(s > 0)) s <- mean(abs(v - stats::median(v)))
  if (!(s > 0)) s <- otherwise
  s
}

# The problem the solver sees.  With an intercept, every column is centred at
# its median and the response at its median, the intercept absorbing the
# centres: coordinate descent on a column far from zero (a year, a
# timestamp) and the column of ones would otherwise crawl along their near
# collinearity.  Each centred column is divided by its largest absolute
# value (so that no sum of squares can overflow or underflow) and then, with
# `standardize`, scaled to unit root mean square; the response is divided
# by its MAD.  Shifting or rescaling a column or the response thus leaves the
# problem as it is, so weights and outliers do not depend on the units of
# the data.  scale_x holds, per solver column, the factor that turns a
# coefficient of the data into one of the solver (0 for a column without
# variation).
standardized_problem <- function(x, y, intercept, standardize) {
  n <- nrow(x)
  p <- ncol(x)
  center_x <- if (intercept && p) robustbase::colMedians(x, keep.names = FALSE) else numeric(p)
  center_y <- if (intercept) stats::median(y) else 0
  yc <- y - center_y
  scale_y <- robust_scale(yc, stats::sd(yc))
  if (!(scale_y > 0 && is.finite(scale_y))) scale_y <- max(abs(yc))
  pf <- p + intercept
  xf <- matrix(0, n, pf)
  if (intercept) xf[, 1L] <- 1
  peak <- numeric(p)
  for (block in column_blocks(seq_len(p), n)) {
    b <- x[, block, drop = FALSE]
    if (intercept) b <- b - rep(center_x[block], each = n)
    m <- if (n) apply(abs(b), 2L, max) else numeric(length(block))
    peak[block] <- m
    if (standardize) {
      m[!(m > 0)] <- 1
      b <- b / rep(m, each = n)
    }
    xf[, block + intercept] <- b
  }
  if (!standardize) check_unscaled(peak, n, colnames(x))
  ys <- yc / scale_y
  if (standardize) {
    std <- .Call("Standardize", xf, ys, PACKAGE = "tirko")
    rm(xf)
    xs <- std[[1L]]
    rms <- std[[3L]]
    rm(std)
  } else {
    xs <- xf
    rm(xf)
    rms <- rep(1, pf)
  }
  # a column whose centred values are all zero gets scale 0 from Standardize,
  # and so does it here without standardization
  total <- if (standardize) rms * c(if (intercept) 1, peak) else
    as.double(c(if (intercept) TRUE, peak > 0))
  list(x = xs, y = ys, n = n, intercept = intercept,
       center_x = center_x, center_y = center_y, scale_y = scale_y,
       scale_x = ifelse(total > 0, total / scale_y, 0))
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

to_solver_units <- function(prob, b, xs, ys) {
  out <- b * prob$scale_x
  if (prob$intercept) {
    out[1L] <- (b[1L] - prob$center_y + sum(b[-1L] * prob$center_x)) / prob$scale_y
  }
  out
}

# x %*% slopes (+ intercept) for a coefficient vector of the data's units.
predict_linear <- function(x, beta, intercept) {
  b <- if (intercept) beta[-1L] else beta
  eta <- if (length(b)) drop(x %*% b) else numeric(nrow(x))
  if (intercept) eta <- eta + beta[[1L]]
  eta
}

# Initial estimates given by the user, in the units of the data, moved to
# the solver's problem.  beta_init may omit the intercept, which then starts
# at the median of the residuals of the slopes.
user_init <- function(beta_init, weight_init, prob, weight_penalty) {
  out <- list(beta = NULL, weights = NULL)
  pf <- ncol(prob$x)
  n <- prob$n
  if (!is.null(beta_init)) {
    if (!is.numeric(beta_init) || !all(is.finite(beta_init))) {
      stop_arg("beta_init must be a finite numeric vector")
    }
    omitted <- prob$intercept && length(beta_init) == pf - 1L
    if (omitted) beta_init <- c(0, beta_init)
    if (length(beta_init) != pf) {
      stop_arg("beta_init must have ", pf, " values (one per coefficient",
               if (prob$intercept) ", the intercept optional", "), not ", length(beta_init))
    }
    b <- to_solver_units(prob, as.double(beta_init))
    if (omitted) {
      slopes <- drop(prob$x[, -1L, drop = FALSE] %*% b[-1L])
      b[1L] <- stats::median(prob$y - slopes)
    }
    out$beta <- b
  }
  if (!is.null(weight_init)) {
    if (!is.numeric(weight_init) || length(weight_init) != n ||
        !all(is.finite(weight_init)) || any(weight_init < 0 | weight_init > 1)) {
      stop_arg("weight_init must hold ", n, " weights between 0 and 1")
    }
    if (!any(weight_init > 0)) {
      stop_arg("weight_init must be positive for at least one observation ",
               "(an initial weight of 0 excludes an observation for good)")
    }
    out$weights <- as.double(weight_init)
  }
  out
}

# Largest useful levels, from the data and the initial estimates.
# Weights: the smallest level at which every weight whose threshold can grow
# stays 1 at the initial residuals (those of beta_init unless the residuals
# that the initial weights came from are given).  Coefficients: the smallest
# level at which every penalised coefficient is zero, the observations
# weighted by their initial weights and the intercept (if any) at its
# weighted mean.
max_levels <- function(xs, ys, beta_init, weight_init, weight_penalty, intercept,
                       resid = NULL) {
  n <- nrow(xs)
  r <- if (is.null(resid)) drop(ys - xs %*% beta_init) else resid
  d <- if (weight_penalty == "L1") abs(1 - weight_init) else abs(log(weight_init))
  lw <- r^2 * d / n
  lw <- lw[is.finite(lw)]
  lw_max <- if (length(lw) && max(lw) > 0) max(lw) else 1
  w2 <- weight_init^2
  if (sum(w2) <= 0) w2 <- rep(1, n)
  r0 <- if (intercept) ys - sum(w2 * ys) / sum(w2) else ys
  pen <- if (intercept) seq_len(ncol(xs))[-1L] else seq_len(ncol(xs))
  z <- abs(drop(crossprod(xs, w2 * r0)))[pen] / n
  lb <- abs(beta_init[pen]) * z
  lb <- lb[is.finite(lb)]
  lb_max <- if (length(lb) && max(lb) > 0) max(lb) else 1
  c(beta = lb_max, weight = lw_max)
}

geometric_grid <- function(top, ratio, count) {
  if (count == 1L) return(top)
  top * ratio^(seq(0, 1, length.out = count))
}

# One native grid fit on the standardized problem, with the criterion of
# every point and the selected point.
solve_grid <- function(xs, ys, penalty, weight_penalty, lambda, lambda_weight,
                       nlambda, nlambda_weight, lambda_min_ratio, beta_init,
                       weight_init, sigma, tol, max_iter, intercept,
                       resid = NULL) {
  n <- nrow(xs)
  pf <- ncol(xs)
  if (is.null(lambda) || is.null(lambda_weight)) {
    top <- max_levels(xs, ys, beta_init, weight_init, weight_penalty, intercept,
                      resid)
    if (is.null(lambda)) lambda <- geometric_grid(top[["beta"]], lambda_min_ratio, nlambda)
    if (is.null(lambda_weight)) {
      lambda_weight <- geometric_grid(top[["weight"]], lambda_min_ratio, nlambda_weight)
    }
  }
  nb <- length(lambda)
  nw <- length(lambda_weight)
  res <- .Call("TIRKO_GRID", xs, ys, penalty, weight_penalty, lambda,
               lambda_weight, as.double(beta_init), as.double(weight_init),
               tol, as.double(max_iter), if (intercept) 1 else 0, NULL, NULL,
               PACKAGE = "tirko")
  G <- nb * nw
  # the result vectors become matrices in place, without copies
  beta <- res[[1L]]
  dim(beta) <- c(G, pf)
  weights <- res[[2L]]
  dim(weights) <- c(G, n)
  path <- data.frame(
    lambda = rep(lambda, each = nw),
    lambda_weight = rep(lambda_weight, times = nb),
    df = rowSums(beta != 0),
    n_outliers = rowSums(weights < 1),
    rss = res[[4L]],
    weighted_loss = res[[3L]],
    sweeps = res[[5L]]
  )
  path$criterion <- criterion(path, n, sigma)
  list(beta = beta, weights = weights, lambda = lambda,
       lambda_weight = lambda_weight, path = path,
       selected = select_point(path, n))
}

# A warning, as glmnet and ncvreg give, when grid points stopped at the sweep
# limit instead of by the tolerance.
warn_unconverged <- function(sweeps, max_iter, selected) {
  hit <- sweeps >= max_iter
  if (!any(hit)) return(invisible(FALSE))
  warning(sprintf(paste0(
    "%d of %d grid points reached max_iter = %s sweeps before the change fell ",
    "below tol%s; increase max_iter (or tol)"),
    sum(hit), length(hit), format(max_iter, scientific = FALSE),
    if (hit[selected]) ", the selected point among them" else
      " (the selected point converged)"), call. = FALSE)
  invisible(TRUE)
}

# BIC with the residual scale held at its robust initial estimate:
#   sum(w^2 r^2) / sigma^2 + log(n) * (nonzero coefficients + flagged).
criterion <- function(path, n, sigma) {
  path$weighted_loss / sigma^2 + log(n) * (path$df + path$n_outliers)
}

# The best point among those that flag fewer than half of the observations
# and leave more observations than parameters.
select_point <- function(path, n) {
  ok <- path$n_outliers < n / 2 & path$df + path$n_outliers < n &
    is.finite(path$criterion)
  if (!any(ok)) ok <- is.finite(path$criterion)
  if (!any(ok)) return(1L)
  cand <- which(ok)
  cand[which.min(path$criterion[cand])]
}
