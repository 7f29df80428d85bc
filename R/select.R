# The selection stage: the criterion of every grid point and the choice of
# one.

# BIC with the residual scale held at its robust initial estimate:
#   sum(w^2 r^2) / sigma^2 + log(n) * (nonzero coefficients + flagged).
criterion <- function(path, n, sigma) {
  path$weighted_loss / sigma^2 + log(n) * (path$df + path$n_outliers)
}

# Whether points may be selected: they flag fewer than half of the
# observations and leave more observations than parameters.
admissible <- function(n_outliers, df, n) n_outliers < n / 2 & df + n_outliers < n

# The best admissible point (the first of equal ones), else the best point
# with a finite criterion, else the first.
select_point <- function(path, n) {
  ok <- admissible(path$n_outliers, path$df, n) & is.finite(path$criterion)
  if (!any(ok)) ok <- is.finite(path$criterion)
  if (!any(ok)) return(1L)
  cand <- which(ok)
  cand[which.min(path$criterion[cand])]
}

# A grid fit with the criterion of its points at scale sigma, the selected
# point and its weights.  A grid without its weight grid (fit_grid() with
# sigma) holds the weights of the points that select_point() can choose.
select_grid <- function(grid, n, sigma) {
  grid$path$criterion <- criterion(grid$path, n, sigma)
  g <- select_point(grid$path, n)
  grid$selected <- g
  grid$selected_weights <- if (is.null(grid$weights)) grid$candidates$weights(g) else
    grid$weights[g, ]
  grid$candidates <- NULL
  grid
}

# The candidates of the selection at scale sigma, kept while a grid is
# walked without its weight grid: offer() takes each finished point (its
# 1-based index g, weights w, number of nonzero coefficients df and weighted
# loss) and keeps the weights of the first point, of the best point with a
# finite criterion and of the best admissible one so far (the criterion
# formed as criterion() forms it, equal ones resolved towards the smaller g
# as in select_point(), whatever the order of the walk), so that
# select_point() on the finished path picks one of them.  n_outliers() is
# the path's count of weights below 1, per point.
selection_candidates <- function(n, sigma, G) {
  kept <- list(first = NULL, finite = NULL, admissible = NULL)
  counts <- numeric(G)
  better <- function(cur, g, crit) is.null(cur) || crit < cur$crit || (crit == cur$crit && g < cur$g)
  offer <- function(g, w, df, loss) {
    flagged <- sum(w < 1)
    counts[g] <<- flagged
    crit <- criterion(list(weighted_loss = loss, df = df, n_outliers = flagged), n, sigma)
    entry <- list(g = g, crit = crit, w = w)
    if (g == 1L) kept$first <<- entry
    if (is.finite(crit)) {
      if (better(kept$finite, g, crit)) kept$finite <<- entry
      if (admissible(flagged, df, n) && better(kept$admissible, g, crit)) {
        kept$admissible <<- entry
      }
    }
    invisible()
  }
  weights <- function(g) {
    for (entry in kept) if (!is.null(entry) && entry$g == g) return(entry$w)
    stop("internal error: the weights of grid point ", g, " were not kept")
  }
  list(offer = offer, weights = weights, n_outliers = function() counts)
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

# The weights of grid point g of a fit: those of every point with keep =
# c("path", "grid"), else those of the point selected by the fit
# (kept_point: a method may move $selected to another point).
point_weights <- function(fit, g) {
  if (!is.null(fit$weights)) return(fit$weights[g, ])
  if (length(g) == 1L && identical(as.integer(g), as.integer(fit$kept_point))) {
    return(fit$selected_weights)
  }
  stop_arg("the fit keeps the weights of its selected grid point only: refit ",
           'with keep = c("path", "grid") for those of other points')
}
