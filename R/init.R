# Initial estimates: they make the thresholds adaptive, so they must not be
# led astray by the outliers that the fit is meant to find.

# Runs expr with R's random number generator seeded, leaving the caller's
# generator state as it was.
with_seed <- function(seed, expr) {
  env <- globalenv()
  old <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (is.null(old)) {
    rm(".Random.seed", envir = env)
  } else {
    assign(".Random.seed", old, envir = env)
  })
  set.seed(seed)
  expr
}

# MM-estimate (bisquare, 50% breakdown, 95% efficiency) of y on the columns
# of x, which already hold the intercept column if there is one.
mm_fit <- function(x, y) {
  fit <- with_seed(1L, suppressWarnings(
    robustbase::lmrob.fit(x, y, control = robustbase::lmrob.control())
  ))
  beta <- unname(fit$coefficients)
  if (!isTRUE(fit$converged) || !all(is.finite(beta)) || !is.finite(fit$scale) ||
      fit$scale <= 0) {
    return(NULL)
  }
  list(beta = beta, weights = unname(fit$rweights), scale = fit$scale,
       residuals = drop(y - x %*% beta))
}

# Variables ranked by the absolute Spearman correlation with the response:
# ranks are not moved by outlying values in y, nor much by outlying rows of x.
rank_screen <- function(x, y, keep) {
  ry <- rank(y)
  cors <- abs(suppressWarnings(stats::cor(apply(x, 2L, rank), ry)))
  cors[!is.finite(cors)] <- 0
  order(cors, decreasing = TRUE)[seq_len(min(keep, ncol(x)))]
}

# The default initial estimate on the standardized design xs (intercept
# column first when `intercept`).  Returns coefficients for all columns,
# weights in [0, 1], a robust residual scale and the method used.
default_init <- function(xs, ys, intercept, fit_grid) {
  n <- nrow(xs)
  pf <- ncol(xs)
  if (n >= 3L * pf + 2L) {
    mm <- mm_fit(xs, ys)
    if (!is.null(mm)) return(c(mm, method = "MM-estimate (lmrob) on all variables"))
  }
  # High dimension (or a design the MM-estimate cannot handle): MM-estimate
  # on the variables that a rank screen keeps, then a plain-threshold grid
  # fit with those weights; its selected coefficients become the initial
  # coefficients (variables it drops stay out).
  pen <- if (intercept) seq_len(pf)[-1L] else seq_len(pf)
  keep <- max(1L, min(length(pen), floor((n - 2L) / 4L) - intercept))
  chosen <- pen[rank_screen(xs[, pen, drop = FALSE], ys, keep)]
  cols <- c(if (intercept) 1L, chosen)
  mm <- mm_fit(xs[, cols, drop = FALSE], ys)
  if (is.null(mm)) {
    med <- stats::median(ys)
    res <- ys - med
    s <- stats::mad(res)
    if (!(s > 0)) s <- mean(abs(res))
    wts <- pmax(0, 1 - (res / (4.685 * s))^2)^2
    mm <- list(weights = wts, scale = s)
  }
  stage1 <- fit_grid(beta_init = rep(1, pf), weight_init = mm$weights,
                     sigma = mm$scale)
  beta <- stage1$beta[stage1$selected, ]
  list(beta = beta, weights = mm$weights, scale = mm$scale,
       residuals = drop(ys - xs %*% beta),
       method = "rank screen, MM-estimate on the kept variables, then a plain L1 grid fit")
}
