# The selection stage: the criterion of every grid point and the choice of
# one.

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

# A grid fit with the criterion of its points at scale sigma and the
# selected point.
select_grid <- function(grid, n, sigma) {
  grid$path$criterion <- criterion(grid$path, n, sigma)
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
