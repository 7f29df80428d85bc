# The selection stage: the criterion of every grid point and the choice of
# one.

# BIC.  With the residual scale held at its robust initial estimate sigma:
#   sum(w^2 r^2) / sigma^2 + log(n) * (nonzero coefficients + flagged);
# with `scales`, each point's own robust scale s (the M-scale of its
# residuals), the Gaussian log-likelihood's n log(s^2) added:
#   n log(s^2) + sum(w^2 r^2) / s^2 + log(n) * (nonzero coefficients + flagged).
# With gamma > 0 (the extended BIC), each nonzero coefficient also pays
# 2 gamma log(p) for its choice among the p variables.
criterion <- function(path, n, sigma, scales = NULL, p = 1, gamma = 0) {
  price <- log(n) * (path$df + path$n_outliers)
  if (gamma > 0 && p > 1) price <- price + 2 * gamma * log(p) * path$df
  if (is.null(scales)) return(path$weighted_loss / sigma^2 + price)
  n * log(scales^2) + path$weighted_loss / scales^2 + price
}

# The M-scale of the residuals of every grid point (coefficients one row per
# point, solver units), corrected for the point's nonzero coefficients as
# the S-estimate's scale is (dof = n - df), and at least `tiny`; computed a
# block of points at a time.
point_scales <- function(prob, beta, df, tiny) {
  G <- nrow(beta)
  n <- prob$n
  out <- numeric(G)
  width <- max(1L, floor(block_entries / max(n, 1L)))
  for (block in split(seq_len(G), ceiling(seq_len(G) / width))) {
    R <- prob$y - prob$x %*% t(beta[block, , drop = FALSE])
    for (k in seq_along(block)) {
      g <- block[k]
      out[g] <- m_scale(R[, k], dof = max(1, n - df[g]))
    }
  }
  pmax(out, tiny)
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

# A grid fit with the criterion of its points at scale sigma (or at each
# point's own scale, `scales`; among p variables at price gamma) and the
# selected point.
select_grid <- function(grid, n, sigma, scales = NULL, p = 1, gamma = 0) {
  grid$path$criterion <- criterion(grid$path, n, sigma, scales, p, gamma)
  grid$selected <- select_point(grid$path, n)
  grid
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
