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
  fit <- tryCatch(with_seed(1L, suppressWarnings(
    robustbase::lmrob.fit(x, y, control = robustbase::lmrob.control())
  )), error = function(e) NULL)
  if (is.null(fit)) return(NULL)
  beta <- unname(fit$coefficients)
  if (!isTRUE(fit$converged) || !all(is.finite(beta)) || !is.finite(fit$scale) ||
      fit$scale <= 0) {
    return(NULL)
  }
  list(beta = beta, weights = unname(fit$rweights), scale = fit$scale)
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
  # Columns without variation carry no information beside the intercept (or
  # none at all): they get initial coefficient 0 and so stay out of the fit.
  informative <- apply(xs, 2L, function(col) {
    if (intercept) stats::sd(col) > 0 else any(col != 0)
  })
  if (intercept) informative[1L] <- TRUE
  cols <- which(informative)
  if (n >= 3L * length(cols) + 2L) {
    mm <- mm_fit(xs[, cols, drop = FALSE], ys)
    if (!is.null(mm)) {
      beta <- numeric(pf)
      beta[cols] <- mm$beta
      return(list(beta = beta, weights = mm$weights, scale = mm$scale,
                  method = "MM-estimate (lmrob) on all variables"))
    }
  }
  # High dimension (or a design the MM-estimate cannot handle): MM-estimate
  # on the variables that a rank screen keeps, then a plain-threshold grid
  # fit with those weights; its selected coefficients become the initial
  # coefficients (variables it drops stay out).
  pen <- setdiff(cols, if (intercept) 1L)
  keep <- max(1L, min(length(pen), floor((n - 2L) / 4L) - intercept))
  chosen <- if (length(pen)) pen[rank_screen(xs[, pen, drop = FALSE], ys, keep)]
  mm <- mm_fit(xs[, c(if (intercept) 1L, chosen), drop = FALSE], ys)
  if (is.null(mm)) {
    # bisquare weights of the residuals about the median
    res <- ys - stats::median(ys)
    s <- robust_scale(res, 0)
    mm <- list(weights = pmax(0, 1 - (res / (4.685 * s))^2)^2, scale = s)
  }
  stage1 <- fit_grid(beta_init = as.double(informative),
                     weight_init = mm$weights, sigma = mm$scale)
  list(beta = stage1$beta[stage1$selected, ], weights = mm$weights,
       scale = mm$scale,
       method = "rank screen, MM-estimate on the kept variables, then a plain L1 grid fit")
}
