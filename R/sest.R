# The MM-estimate of the low-dimensional start in the project's own
# arithmetic: an S-estimate by fast-S, then the M-step's IRWLS at its scale.
# Every product, least-squares fit and M-scale goes through the native
# routines of src/lsq.cpp and src/start.cpp (sums in fixed orders, no BLAS
# or LAPACK), so the fit is the same to the bit whatever BLAS R loads.
# lmrob_run() and mm_fit() (at the end) choose between it and robustbase's,
# and mm_step() takes an M-step from given coefficients under either.
#
# fast-S (bisquare rho, 50% breakdown): mm_nsamp random elemental subsets of
# p rows under the caller's generator (with_seed() of the fit's seed), each
# fitted by least squares (a singular subset is drawn again), refined by
# sest_fast_steps IRWLS steps of the S-estimate (the M-scale of the
# residuals of all rows with n - p degrees of freedom, their bisquare
# weights, the weighted least-squares fit) and scored by the M-scale of its
# residuals; the sest_keep of smallest scale are refined to convergence
# (mm_k_max steps at most, relative tolerance sest_tol) and the one of
# smallest scale is the S-estimate.

# Tuning of the search, with robustbase's lmrob.control() defaults for its
# fast-S (k.fast.s, best.r.s, refine.tol, rel.tol): one IRWLS step per
# subset ranks it, the two best are refined.
sest_fast_steps <- 1L
sest_keep <- 2L
sest_tol <- 1e-7
# singular subsets drawn again at most this many times in a row
sest_redraws <- 50L

# The MM-estimate (or with `init`, coefficients and scale, the M-step alone
# from there) of y on x (which holds the intercept column if there is one)
# with the limits of ctrl, under the caller's generator: the fields of
# lmrob_run()'s result (coefficients, residuals, rweights, scale, converged
# and, after an S-estimate, init.S with coefficients, scale and converged);
# where the S-estimate does not converge, that S-estimate.  NULL when it
# fails.
sest_mm_run <- function(x, y, ctrl, init = NULL, psi = bisquare_efficiency_95()) {
  x <- lanes_matrix(x)
  y <- lanes_double(y)
  numerical_attempt({
    if (is.null(init)) {
      s_fit <- sest_fast_s(x, y, ctrl)
      if (is.null(s_fit)) return(NULL)
      if (!s_fit$converged) return(s_fit)
      fit <- sest_m_step(x, y, s_fit$coefficients, s_fit$scale, ctrl, psi)
      fit$init.S <- s_fit
    } else {
      fit <- sest_m_step(x, y, as.double(init$coefficients), init$scale, ctrl, psi)
    }
    if (!all(is.finite(fit$rweights))) NULL else fit
  })
}

# The S-estimate by fast-S (natively, src/sest.cpp): coefficients, residuals, rweights (bisquare
# weights at the S-scale, 50% breakdown constant), scale and converged (the
# refinement met its tolerance within mm_k_max steps); NULL where no subset
# gives a fit.
sest_fast_s <- function(x, y, ctrl) {
  cc <- bisquare_breakdown_50()
  out <- .Call("TIRKO_SEST", x, y,
               c(ctrl$mm_nsamp, sest_fast_steps, sest_keep, ctrl$mm_k_max, sest_tol, cc,
                 sest_redraws), PACKAGE = "tirko")
  if (is.null(out)) return(NULL)
  r <- y - lanes_xb(x, out$coefficients)
  list(coefficients = out$coefficients, residuals = r,
       rweights = bisquare_weights(r, out$scale, cc), scale = out$scale,
       converged = out$converged)
}

# The same search in R on the native least squares, S-refinement and
# M-scale: the steps src/sest.cpp takes, to the bit.
sest_fast_s_r <- function(x, y, ctrl) {
  n <- nrow(x)
  p <- ncol(x)
  dof <- n - p
  if (!(p >= 1L) || !(dof > 0)) return(NULL)
  cc <- bisquare_breakdown_50()
  keep_b <- list()
  keep_s <- numeric()
  for (i in seq_len(ctrl$mm_nsamp)) {
    b <- sest_subset_fit(x, y)
    if (is.null(b)) next
    b <- sest_refine(x, y, b, sest_fast_steps, dof, cc)
    if (is.null(b)) next
    r <- y - lanes_xb(x, b)
    if (!all(is.finite(r))) next
    # with the kept fits complete, a fit whose sum of rho at the largest
    # kept scale reaches the M-scale's target has a scale no smaller (the
    # sum decreases in the scale): its M-scale is not needed
    if (length(keep_s) == sest_keep) {
      v <- pmax(0, 1 - (r / (max(keep_s) * cc))^2)
      if (sum(1 - v * v * v) >= dof * 0.5) next
    }
    s <- m_scale(r, dof = dof)
    if (!is.finite(s)) next
    if (length(keep_s) < sest_keep) {
      keep_s <- c(keep_s, s)
      keep_b[[length(keep_s)]] <- b
    } else if (s < max(keep_s)) {
      k <- which.max(keep_s)
      keep_s[k] <- s
      keep_b[[k]] <- b
    }
  }
  best <- NULL
  for (b in keep_b[order(keep_s)]) {
    b1 <- sest_refine(x, y, b, ctrl$mm_k_max, dof, cc)
    if (is.null(b1)) next
    s <- sest_scale(x, y, b1, dof)
    if (is.finite(s) && (is.null(best) || s < best$scale)) {
      best <- list(coefficients = b1, scale = s)
    }
  }
  if (is.null(best) || !(best$scale > 0)) return(NULL)
  b <- best$coefficients
  r <- y - lanes_xb(x, b)
  # converged: one more step moves no coefficient beyond the tolerance
  b2 <- sest_refine(x, y, b, 1L, dof, cc)
  list(coefficients = b, residuals = r,
       rweights = bisquare_weights(r, best$scale, cc), scale = best$scale,
       converged = !is.null(b2) && max(abs(b2 - b)) < sest_tol * (1 + max(abs(b))))
}

# The least-squares fit of y on p rows of x drawn at random, drawn again
# (sest_redraws times at most) while the rows are singular; NULL when every
# draw was.
sest_subset_fit <- function(x, y) {
  n <- nrow(x)
  p <- ncol(x)
  for (k in seq_len(sest_redraws)) {
    rows <- sample.int(n, p)
    fit <- lsq_fit(x[rows, , drop = FALSE], y[rows])
    if (fit$rank == p) {
      b <- ls_coefficients(fit)
      if (all(is.finite(b))) return(b)
    }
  }
  NULL
}

# `steps` IRWLS steps of the S-estimate from b at most (src/start.cpp's
# TIRKO_S_REFINE: the M-scale of all residuals, their bisquare weights, the
# weighted least-squares fit; stopped at a relative change under sest_tol);
# NULL where a value is not finite.
sest_refine <- function(x, y, b, steps, dof, cc) {
  .Call("TIRKO_S_REFINE", x, y, as.double(b), NULL,
        c(steps, sest_tol, dof, cc, 0.5, 1e-8, 0), PACKAGE = "tirko")
}

# The M-scale (n - p degrees of freedom) of the residuals of b; NaN where
# they are not finite.
sest_scale <- function(x, y, b, dof) {
  r <- y - lanes_xb(x, b)
  if (!all(is.finite(r))) return(NaN)
  m_scale(r, dof = dof)
}

# The M-step: IRWLS of the bisquare M-estimate (constant psi) from b with
# the scale held at s, at most mm_max_it steps, until the largest change of
# a coefficient is under sest_tol (1 + the largest coefficient).  The fields
# of lmrob_run()'s result; converged FALSE where the steps ran out or a fit
# failed.  Natively (src/sest.cpp) where s is positive.
sest_m_step <- function(x, y, b, s, ctrl, psi) {
  if (!(s > 0)) return(sest_m_step_r(x, y, b, s, ctrl, psi))
  out <- .Call("TIRKO_SEST_MSTEP", x, y, as.double(b), c(ctrl$mm_max_it, sest_tol, s, psi),
               PACKAGE = "tirko")
  if (is.null(out)) stop("the M-step's weighted values are not all finite")
  list(coefficients = out$coefficients, residuals = out$residuals,
       rweights = bisquare_weights(out$residuals, s, psi), scale = s,
       converged = out$converged)
}

sest_m_step_r <- function(x, y, b, s, ctrl, psi) {
  p <- ncol(x)
  converged <- FALSE
  r <- y - lanes_xb(x, b)
  if (s > 0 && all(is.finite(r))) {
    for (it in seq_len(ctrl$mm_max_it)) {
      w <- bisquare_weights(r, s, psi)
      if (sum(w > 0) < p) break
      sw <- sqrt(w)
      fit <- lsq_fit(x * sw, y * sw)
      if (fit$rank < p) break
      b_new <- ls_coefficients(fit)
      r_new <- y - lanes_xb(x, b_new)
      if (!all(is.finite(r_new))) break
      done <- max(abs(b_new - b)) < sest_tol * (1 + max(abs(b)))
      b <- b_new
      r <- r_new
      if (done) {
        converged <- TRUE
        break
      }
    }
  }
  list(coefficients = b, residuals = r, rweights = bisquare_weights(r, s, psi), scale = s,
       converged = converged)
}

# The name of the MM-estimate's own S-estimate in the start's description.
own_s_label <- function(ctrl) {
  if (isTRUE(ctrl$mm_native)) "the fast-S estimate" else "lmrob's own S-estimate"
}

# The MM-estimate's steps (robustbase_mm()'s result and arguments, R/robust.R):
# with ctrl$mm_native the project's own (sest_mm_run()), else robustbase's.
lmrob_run <- function(x, y, ctrl, init = NULL, psi = bisquare_efficiency_95()) {
  if (isTRUE(ctrl$mm_native)) sest_mm_run(x, y, ctrl, init, psi) else
    robustbase_mm(x, y, ctrl, init, psi)
}

# MM-estimate (bisquare, 50% breakdown, 95% efficiency) of y on the columns
# of x, which already hold the intercept column if there is one, under the
# seed of ctrl: coefficients, weights, scale and residuals, or NULL.
# native FALSE: robustbase's whatever ctrl$mm_native says.
mm_fit <- function(x, y, ctrl, native = isTRUE(ctrl$mm_native)) {
  ctrl$mm_native <- native
  fit <- with_seed(ctrl$seed, lmrob_run(x, y, ctrl))
  if (is.null(fit)) return(NULL)
  beta <- unname(fit$coefficients)
  if (!isTRUE(fit$converged) || !all(is.finite(beta)) || !is.finite(fit$scale) ||
      fit$scale <= 0) {
    return(NULL)
  }
  list(beta = beta, weights = unname(fit$rweights), scale = fit$scale,
       resid = unname(fit$residuals))
}

# The M-step of the MM-estimate (bisquare, psi constant `psi`: 95%
# efficiency by default) from b with the scale held at s; NULL when it fails.
mm_step <- function(x1, y, b, s, ctrl, psi = bisquare_efficiency_95()) {
  fit <- lmrob_run(x1, y, ctrl, init = list(coefficients = b, scale = s), psi = psi)
  if (is.null(fit) || !isTRUE(fit$converged) || !all(is.finite(fit$coefficients))) {
    return(NULL)
  }
  unname(fit$coefficients)
}
