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
  y <- stats::model.response(mf, "numeric")
  if (is.null(y)) stop_arg("formula must have a response")
  x <- stats::model.matrix(mt, mf)
  has_intercept <- attr(mt, "intercept") == 1L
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
                          ...) {
  cl <- match.call()
  if (...length()) {
    stop_arg("unknown argument(s): ", paste(names(list(...)), collapse = ", "))
  }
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
  tol <- check_positive(tol, "tol")
  max_iter <- check_count(max_iter, "max_iter")

  xnames <- colnames(x)
  if (is.null(xnames)) xnames <- paste0("V", seq_len(ncol(x)))
  obsnames <- rownames(x)
  if (is.null(obsnames)) obsnames <- names(y)
  coefnames <- c(if (intercept) "(Intercept)", xnames)

  # The solver sees the design (with its column of ones) scaled to unit
  # root mean square and the response divided by a robust scale, so that
  # levels, tolerance and criterion do not depend on the units of the data.
  xf <- if (intercept) cbind(1, x) else x
  pf <- ncol(xf)
  sy <- robust_scale(y, stats::sd(y))
  if (standardize) {
    std <- .Call("Standardize", xf, y / sy, PACKAGE = "tirko")
    xs <- std[[1L]]
    col_scale <- std[[3L]]
    rm(std)
  } else {
    xs <- unname(xf)
    col_scale <- rep(1, pf)
  }
  rm(xf)
  ys <- y / sy
  to_std <- ifelse(col_scale > 0, col_scale / sy, 0)

  fit_grid <- function(beta_init, weight_init, sigma, lambda = NULL,
                       lambda_weight = NULL, resid = NULL,
                       nb = nlambda, nw = nlambda_weight) {
    solve_grid(xs, ys, penalty, weight_penalty, lambda, lambda_weight,
               nb, nw, lambda_min_ratio, beta_init,
               weight_init, sigma, tol, max_iter, intercept, resid)
  }

  init <- user_init(beta_init, weight_init, xs, ys, pf, n, intercept, to_std)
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
  grid <- fit_grid(init$beta, init$weights, init$scale, lambda, lambda_weight)

  # back to the units of the data
  back <- ifelse(col_scale > 0, sy / col_scale, 0)
  beta <- sweep(grid$beta, 2L, back, `*`)
  dimnames(beta) <- list(NULL, coefnames)
  weights <- grid$weights
  colnames(weights) <- obsnames
  path <- grid$path
  path$rss <- path$rss * sy^2
  path$weighted_loss <- path$weighted_loss * sy^2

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
    init = list(beta = init$beta / to_std, weights = init$weights,
                scale = init$scale * sy, method = init$method),
    scale_y = sy,
    col_scale = col_scale,
    nobs = n,
    xnames = xnames,
    obsnames = obsnames,
    x = x,
    y = y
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

# Initial estimates given by the user, on the original scale, moved to the
# standardized problem.  beta_init may omit the intercept.
user_init <- function(beta_init, weight_init, xs, ys, pf, n, intercept, to_std) {
  out <- list(beta = NULL, weights = NULL)
  if (!is.null(beta_init)) {
    if (!is.numeric(beta_init) || !all(is.finite(beta_init))) {
      stop_arg("beta_init must be a finite numeric vector")
    }
    if (intercept && length(beta_init) == pf - 1L) beta_init <- c(1, beta_init)
    if (length(beta_init) != pf) {
      stop_arg("beta_init must have ", pf, " values (one per coefficient",
               if (intercept) ", the intercept optional", "), not ", length(beta_init))
    }
    out$beta <- as.double(beta_init) * to_std
  }
  if (!is.null(weight_init)) {
    if (!is.numeric(weight_init) || length(weight_init) != n ||
        !all(is.finite(weight_init)) || any(weight_init < 0 | weight_init > 1)) {
      stop_arg("weight_init must hold ", n, " weights between 0 and 1")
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
