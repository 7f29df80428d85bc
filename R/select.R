# The selection stage: the criterion of every grid point and the choice of
# one.

# BIC.  With the residual scale held at its robust initial estimate sigma:
#   sum(w^2 r^2) / sigma^2 + log(n) * (nonzero coefficients + flagged);
# with `scales`, each point's own robust scale s (the M-scale of its
# residuals), the Gaussian log-likelihood's n log(s^2) added:
#   n log(s^2) + sum(w^2 r^2) / s^2 + log(n) * (nonzero coefficients + flagged).
# With gamma > 0 (the extended BIC), each nonzero coefficient also pays
# 2 gamma log(p) for its choice among the p variables; with gamma_rows > 0
# each flagged observation 2 gamma_rows log(n) for its choice among the n,
# or with rows_set the o flagged ones 2 gamma_rows log(choose(n, o)), the
# extended BIC's price of a set of o among the n (o log(n) is that only
# while o is small against n).
# Under the elastic net (path$edf) every price per coefficient is paid by
# the effective degrees of freedom (enet_df()) instead of the nonzero
# coefficients, the extended BIC's for the choice among the p variables
# too: the members of a correlated group that the ridge part shrinks
# together count as the share of a coefficient they add to the fit, not
# as separate choices (counted by their number, the price of keeping a
# whole group held the BIC to one member of each).  With
# control$laplace_price and rows enough for the columns each coefficient
# pays log(n / (2 pi)) instead of log(n), each flagged observation still
# log(n).
# coef_price: the price per coefficient where it is not log(n) (the price
# per flagged observation stays log(n)).
criterion <- function(path, n, sigma, scales = NULL, p = 1, gamma = 0, gamma_rows = 0,
                      coef_price = NULL, rows_set = FALSE) {
  df <- if (is.null(path$edf)) path$df else path$edf
  price <- if (is.null(coef_price)) log(n) * (df + path$n_outliers) else
    coef_price * df + log(n) * path$n_outliers
  if (gamma > 0 && p > 1) price <- price + 2 * gamma * log(p) * df
  if (gamma_rows > 0) {
    price <- price + 2 * gamma_rows *
      if (rows_set) lchoose(n, path$n_outliers) else log(n) * path$n_outliers
  }
  if (is.null(scales)) return(path$weighted_loss / sigma^2 + price)
  n * log(scales^2) + path$weighted_loss / scales^2 + price
}

# How the final grid's points are judged: the scale sigma the criterion
# holds fixed, or (own_scale) each point's own M-scale, at least `tiny`;
# the extended BIC's price gamma among p variables and gamma_rows among the
# n observations (rows_set: for the set of them, criterion()); `within`
# (NULL: every point) the rows' level that the points selected must keep
# (within_rows()).
selection_rule <- function(sigma, own_scale = FALSE, p = 1, gamma = 0,
                           tiny = 1e-8 * max(sigma, 1e-8), gamma_rows = 0,
                           coef_price = NULL, rows_set = FALSE, within = NULL) {
  list(sigma = sigma, own_scale = own_scale, p = p, gamma = gamma, tiny = tiny,
       gamma_rows = gamma_rows, coef_price = coef_price, rows_set = rows_set,
       within = within)
}

# Whether points g (1-based, weight level fastest among nw levels), each
# flagging `flagged` rows, keep the rows' level `within`: the index of the
# weight level (level) and the most rows flagged (flagged).  A choice among
# mixings judges every mixing after the first at the first's selected point
# this way (choose_alpha()): the mixing then trades the coefficients'
# penalty alone, with the rows where the first left them.  Without it the
# elastic net's smaller degrees of freedom leave room in the BIC for more
# rows flagged, a trade that the mixing has no business in (on a few dozen
# rows it flagged several clean ones).  TRUE for every point without
# `within`.
within_rows <- function(within, g, flagged, nw) {
  if (is.null(within)) return(rep(TRUE, length(g)))
  (g - 1L) %% nw + 1L == within$level & flagged <= within$flagged
}

# The BIC's price per coefficient on n rows that keeps the constant of its
# Laplace approximation, log(n / (2 pi)) (Haughton's), at least 0.
laplace_coef_price <- function(n) max(0, log(n / (2 * pi)))

# The criterion of points (a path, or a list of its columns) under a rule.
rule_criterion <- function(rule, path, n, scales = NULL) {
  criterion(path, n, rule$sigma, if (rule$own_scale) scales, rule$p, rule$gamma,
            rule$gamma_rows, rule$coef_price, isTRUE(rule$rows_set))
}

# The M-scale of the residuals y - x b of one grid point (x the columns the
# grid walked, b their coefficients), corrected for the point's nonzero
# coefficients as the S-estimate's scale is (dof = n - df), at least `tiny`.
# The walk (for the points it offers) and the grid afterwards (for every
# point) form it alike, so both see the same bits.
point_scale <- function(x, y, b, df, tiny) {
  max(m_scale(y - lanes_xb(x, b), dof = max(1, length(y) - df)), tiny)
}

# Whether points may be selected: they flag fewer than half of the
# observations and leave more observations than parameters.
admissible <- function(n_outliers, df, n) n_outliers < n / 2 & df + n_outliers < n

# The best admissible point (the first of equal ones) among those `allowed`,
# else the best point with a finite criterion, else the first.
select_point <- function(path, n, allowed = TRUE) {
  ok <- admissible(path$n_outliers, path$df, n) & is.finite(path$criterion) & allowed
  if (!any(ok)) ok <- is.finite(path$criterion)
  if (!any(ok)) return(1L)
  cand <- which(ok)
  cand[which.min(path$criterion[cand])]
}

# A grid fit with the criterion of its points under the selection rule
# (default: the scale sigma held fixed), the selected point and its weights.
# A grid without its weight grid (fit_grid() with a rule) holds the weights
# of the points that select_point() can choose.
select_grid <- function(grid, n, sigma, rule = selection_rule(sigma)) {
  grid$path$criterion <- rule_criterion(rule, grid$path, n, grid$scales)
  g <- select_point(grid$path, n,
                    within_rows(rule$within, seq_len(nrow(grid$path)), grid$path$n_outliers,
                                length(grid$lambda_weight)))
  grid$selected <- g
  grid$selected_weights <- if (is.null(grid$weights)) grid$candidates$weights(g) else
    grid$weights[g, ]
  grid$candidates <- NULL
  grid
}

# The candidates of the selection under a rule, kept while a grid is
# walked without its weight grid: offer() takes each finished point (its
# 1-based index g, weights w, number of nonzero coefficients df, weighted
# loss and, under an own-scale rule, its scale) and keeps the weights of the first point, of the best point with a
# finite criterion and of the best admissible one so far (the criterion
# formed as criterion() forms it, equal ones resolved towards the smaller g
# as in select_point(), whatever the order of the walk), so that
# select_point() on the finished path picks one of them (admissible ones
# within the rule's rows' level: within_rows() of the nw weight levels).
# n_outliers() is the path's count of weights below 1, per point.
selection_candidates <- function(n, rule, G, obsnames = NULL, nw = 1L) {
  kept <- list(first = NULL, finite = NULL, admissible = NULL)
  counts <- numeric(G)
  better <- function(cur, g, crit) is.null(cur) || crit < cur$crit || (crit == cur$crit && g < cur$g)
  # `flagged` (the weights below 1) may come with the point; `w` is read
  # only where the point is kept
  offer <- function(g, w, df, loss, scale = NULL, edf = NULL, flagged = sum(w < 1)) {
    counts[g] <<- flagged
    crit <- rule_criterion(rule, list(weighted_loss = loss, df = df, n_outliers = flagged,
                                      edf = edf),
                           n, scale)
    first <- g == 1L
    finite <- is.finite(crit) && better(kept$finite, g, crit)
    adm <- is.finite(crit) && admissible(flagged, df, n) &&
      within_rows(rule$within, g, flagged, nw) && better(kept$admissible, g, crit)
    if (!(first || finite || adm)) return(invisible())
    entry <- list(g = g, crit = crit, w = w)
    if (first) kept$first <<- entry
    if (finite) kept$finite <<- entry
    if (adm) kept$admissible <<- entry
    invisible()
  }
  weights <- function(g) {
    for (entry in kept) {
      if (!is.null(entry) && entry$g == g) {
        w <- entry$w
        if (!is.null(obsnames)) names(w) <- obsnames
        return(w)
      }
    }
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
