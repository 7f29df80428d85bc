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
  # The solver's design is built column block by column block: each block
  # centred, divided by its largest absolute values and (with standardize)
  # scaled to unit root mean square by the native routine, which scales each
  # column on its own; so beside x only the design itself and one block
  # are ever held.
  xs <- matrix(0, n, pf)
  peak <- numeric(p)
  rms <- numeric(pf)
  if (intercept) {
    xs[, 1L] <- 1
    if (standardize) {
      std <- .Call("Standardize", matrix(1, n, 1L), ys, PACKAGE = "tirko")
      xs[, 1L] <- std[[1L]]
      rms[1L] <- std[[3L]]
      rm(std)
    }
  }
  collect <- block_collector()
  for (block in column_blocks(seq_len(p), n)) {
    progress_tick()
    b <- x[, block, drop = FALSE]
    if (intercept) b <- b - rep(center_x[block], each = n)
    m <- if (n) apply(abs(b), 2L, max) else numeric(length(block))
    peak[block] <- m
    if (standardize) {
      m[!(m > 0)] <- 1
      b <- b / rep(m, each = n)
      std <- .Call("Standardize", b, ys, PACKAGE = "tirko")
      b <- std[[1L]]
      rms[block + intercept] <- std[[3L]]
      rm(std)
    }
    xs[, block + intercept] <- b
    rm(b)
    collect(n * length(block))
  }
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
