# tirko started from the high-breakdown start of R/start.R: the columns are
# centred by their medians and scaled by their MADs (y likewise), the start
# is moved back to the units of the data (intercept first).
#
# Given through the public arguments beta_init and weight_init, a start's
# residual scale is replaced by the MAD of its residuals (which is smaller
# than the start's own scale, more so after an MM-step or a cross-validated
# lasso, and makes the selection flag more observations).  With
# keep_scale = TRUE the fit is run by a copy of tirko.default in which the
# start's own scale is used instead, as the default will use it once the
# start is wired in (both divide y by its MAD, so the scale carries over).
tirko_robust_start <- function(x, y, keep_scale = FALSE) {
  mx <- apply(x, 2, median)
  sx <- apply(x, 2, mad)
  flat <- !(sx > 0)
  sx[flat] <- sqrt(colMeans(sweep(x, 2, mx)^2))[flat]
  sx[!(sx > 0)] <- 1
  my <- median(y)
  sy <- mad(y)
  if (!(sy > 0)) sy <- sd(y)
  st <- tirko:::robust_start(sweep(sweep(x, 2, mx), 2, sx, "/"), (y - my) / sy)
  slopes <- st$beta * sy / sx
  beta <- c(my + sy * st$intercept - sum(slopes * mx), slopes)
  if (!keep_scale) return(tirko(x, y, beta_init = beta, weight_init = st$weights))
  fit_fun <- tirko_keeping_scale(st$scale)
  fit <- fit_fun(x, y, beta_init = beta, weight_init = st$weights)
  class(fit) <- "tirko"
  fit
}

tirko_keeping_scale <- function(scale) {
  f <- tirko:::tirko.default
  src <- deparse(body(f), width.cutoff = 500L)
  at <- grep("init$scale <- robust_scale(drop(ys - xs %*% init$beta), 1)", src, fixed = TRUE)
  if (length(at) != 1L) stop("tirko.default no longer sets the scale of a supplied start")
  src[at] <- sub("robust_scale(drop(ys - xs %*% init$beta), 1)", deparse(scale), src[at],
                 fixed = TRUE)
  body(f) <- parse(text = src)[[1]]
  environment(f) <- asNamespace("tirko")
  f
}
