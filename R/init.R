# The initial estimates: they make the thresholds adaptive, so they must not
# be led astray by the outliers that the fit is meant to find.  This stage
# works on the problem object: it runs the high-breakdown start of start.R
# (or, where that fails, the screened MM rounds below) and calls the grid
# and selection stages only for its coarse grid fits.  Its tuning constants
# are fields of tirko_control() (R/control.R), prob$control.

# Initial estimates given by the user, in the units of the data, moved to
# the solver's problem.  beta_init may omit the intercept, which then starts
# at the median of the residuals of the slopes.
user_init <- function(prob, beta_init, weight_init) {
  out <- list(beta = NULL, weights = NULL)
  pf <- ncol(prob$x)
  n <- prob$n
  if (!is.null(beta_init)) {
    if (!is.numeric(beta_init) || !all(is.finite(beta_init))) {
      stop_arg("beta_init must be a finite numeric vector")
    }
    omitted <- prob$intercept && length(beta_init) == pf - 1L
    if (omitted) beta_init <- c(0, beta_init)
    if (length(beta_init) != pf) {
      stop_arg("beta_init must have ", pf, " values (one per coefficient",
               if (prob$intercept) ", the intercept optional", "), not ", length(beta_init))
    }
    b <- to_solver_units(prob, as.double(beta_init))
    if (omitted) {
      # the slopes' part of the fit, without a copy of the design
      slopes <- lanes_xb(prob$x, c(0, b[-1L]))
      b[1L] <- stats::median(prob$y - slopes)
    }
    out$beta <- b
  }
  if (!is.null(weight_init)) {
    if (!is.numeric(weight_init) || length(weight_init) != n ||
        !all(is.finite(weight_init)) || any(weight_init < 0 | weight_init > 1)) {
      stop_arg("weight_init must hold ", n, " weights between 0 and 1")
    }
    if (!any(weight_init > 0)) {
      stop_arg("weight_init must be positive for at least one observation ",
               "(an initial weight of 0 excludes an observation for good)")
    }
    out$weights <- as.double(weight_init)
  }
  out
}

# The initial estimates of a fit: those the user gave, the default ones for
# what is missing, and a robust residual scale.
initial_estimates <- function(prob, beta_init, weight_init) {
  init <- user_init(prob, beta_init, weight_init)
  if (!is.null(init$beta) && !is.null(init$weights)) {
    init$scale <- robust_scale(prob$y - lanes_xb(prob$x, init$beta), 1)
    init$method <- "supplied by the user"
    return(init)
  }
  auto <- default_init(prob)
  if (is.null(init$beta)) init$beta <- auto$beta
  if (is.null(init$weights)) {
    init$weights <- auto$weights
    # the residuals the weights came from, where they differ from those of
    # the initial coefficients (they set the weight grid's largest level)
    init$resid <- auto$resid
  }
  init$scale <- auto$scale
  init$method <- auto$method
  init
}

# Columns that vary (with an intercept) or are not all zero (without one).
varying_columns <- function(x, intercept) {
  out <- logical(ncol(x))
  collect <- block_collector()
  for (block in column_blocks(seq_len(ncol(x)), nrow(x))) {
    b <- x[, block, drop = FALSE]
    ref <- if (intercept) rep(b[1L, ], each = nrow(b)) else 0
    out[block] <- colSums(b != ref) > 0
    collect(nrow(x) * length(block))
  }
  out
}

# The high-breakdown start (start.R) works on at most control$start_rows
# rows (a seeded random subsample beyond) and control$start_columns
# variables (the strongest by rank correlation beyond): its search costs
# grow with both, and the final grid fit on all rows and variables refines
# what it finds.  A subsample keeps the share of outliers, so it keeps the
# breakdown point.

# The rows `rows` and columns `cols` of the standardized design, each column
# divided by its MAD (the scale the start's search levels refer to), and
# the MADs.
start_design <- function(xs, rows, cols) {
  x <- xs[rows, cols, drop = FALSE]
  mads <- column_scales(x, 1)
  list(x = x / rep(mads, each = length(rows)), mads = mads)
}

# The default initial estimate: the high-breakdown start of start.R on the
# problem's standardized design, each column rescaled by its MAD (the scale
# the start's search levels refer to).  With a subsample, every observation's
# weight is the bisquare weight of its residual at the start's scale (for
# the rows of the start's own lasso, their cross-validated residual).  Where
# the start cannot be computed, the screened MM rounds below take over.
default_init <- function(prob) {
  warn_exact_majority(prob)
  ctrl <- prob_control(prob)
  xs <- prob$x
  ys <- prob$y
  intercept <- prob$intercept
  n <- nrow(xs)
  pf <- ncol(xs)
  informative <- varying_columns(xs, intercept)
  cols <- which(informative)
  if (intercept) cols <- setdiff(cols, 1L)
  if (!length(cols)) return(mm_rounds(prob, informative))
  m <- ctrl$start_rows
  rows <- if (n > m) with_seed(ctrl$seed, sort(sample.int(n, m))) else seq_len(n)
  all_cols <- cols
  if (length(cols) > ctrl$start_columns) {
    cols <- sort(cols[rank_screen(xs, ys, ctrl$start_columns, cols = cols, rows = rows)])
  }
  design <- start_design(xs, rows, cols)
  xsub <- design$x
  mads <- design$mads
  rm(design)
  failure <- NULL
  share <- attr(ctrl, "start_share")
  if (!is.null(share$shared)) ctrl$kinds <- shared_kinds(prob, rows, share$shared)
  if (!is.null(share$record)) share$record$pool <- NULL
  st <- try_candidate(robust_start(xsub, ys[rows], intercept, ctrl),
                      reason = function(why) failure <<- why)
  rm(xsub)
  pool <- share$record$pool
  if (is.null(failure) && !is.null(st)) {
    failure <- if (!all(is.finite(st$beta))) "its coefficients are not finite" else
      if (!(st$scale > 0)) "its residual scale is 0 (more than half the rows fit exactly)"
  }
  if (!is.null(failure)) return(fallback_init(prob, informative, failure))
  # a fallback has no candidates to share
  if (!is.null(share$record)) share$record$candidates <- shared_candidates(prob, cols, mads, pool)
  if (length(cols) < length(all_cols) && !is.null(st$resid)) {
    again <- try_candidate(start_rescreen(xs, ys, rows, cols, all_cols, st, intercept, ctrl))
    if (!is.null(again) && all(is.finite(again$beta)) && again$scale > 0) {
      st <- again
      cols <- again$cols
      mads <- again$mads
    }
  }
  beta <- numeric(pf)
  beta[cols] <- st$beta / mads
  if (intercept) beta[1L] <- st$intercept
  if (!is.null(st$resid)) {
    alt <- try_candidate(start_l1_refit(prob, rows, c(if (intercept) 1L, cols), beta, st))
    if (!is.null(alt)) {
      beta <- alt$beta
      st$method <- paste0(st$method, alt$how)
    }
  }
  full <- start_all_rows(prob, rows, cols, mads, beta, st)
  list(beta = beta, weights = full$weights, resid = full$resid, scale = st$scale,
       method = paste0("high-breakdown start: ", st$method,
                       if (length(rows) < n) sprintf(" (on %d of %d rows)", length(rows), n)))
}

# A cross-validation can share the full fit's start with its folds
# (cv.R), through the attribute "start_share" of the fits' control
# (share_control()).  With its `record` (an environment) given, the start
# keeps there the coefficients of the candidates its finish compares
# (start_share(), R/start.R, as `pool`) and default_init() leaves them in
# record$candidates, in the units of the data, one row each.  With
# `shared` set to such rows, a fold's start takes no candidates of its own
# search: from each shared fit, the fold's rows that it does not reject
# are concentrated, refined and compared as the search's own candidates
# are, on the fold's rows alone.  A held-out row then reaches the fold's
# start only through the training rows a concentration begins from.

# The start's candidates `pool` (coefficients on the start's design: the
# columns `cols` of the problem's design scaled by `mads`, intercept first)
# in the units of the data, one row each (attribute `low` as the pool's);
# NULL where there are none.
shared_candidates <- function(prob, cols, mads, pool) {
  if (is.null(pool) || !nrow(pool)) return(NULL)
  pf <- ncol(prob$x)
  k <- as.integer(prob$intercept)
  if (ncol(pool) != length(cols) + k) return(NULL)
  B <- matrix(0, nrow(pool), pf)
  B[, cols] <- pool[, k + seq_along(cols), drop = FALSE] / rep(mads, each = nrow(pool))
  if (k) B[, 1L] <- pool[, 1L]
  B <- to_data_units(prob, B)
  if (all(is.finite(B))) structure(B, low = isTRUE(attr(pool, "low")))
}

# The kinds of a fold's start given the full fit's candidates B (data
# units, one row each): one kind, whose row sets are, for each candidate,
# the start's rows `rows` of the problem within trim_scales M-scales of its
# residuals there (the h smallest where fewer are): the rows it does not
# reject.  The full fit's candidates share what they found out, the rows
# they reject; the trimmed rows of each concentration are the fold's own.
# A candidate's h best-fitting rows would carry over what the full fit
# learnt from the held-out rows too: in high dimension, starting from them
# left the held-out error 0.5-0.7% optimistic on clean data
# (bench/cv_folds.R).
shared_kinds <- function(prob, rows, B) {
  xs <- prob$x[rows, , drop = FALSE]
  ys <- prob$y[rows]
  resid <- lapply(seq_len(nrow(B)), function(i) ys - drop(xs %*% to_solver_units(prob, B[i, ])))
  sets <- function(sc, own, prep, pool, round) {
    out <- lapply(resid, function(r) {
      a <- abs(r)
      kept <- which(a <= sc$ctrl$trim_scales * m_scale(r))
      if (length(kept) < sc$h) smallest_rows(a, sc$h) else kept
    })
    # the finish takes its leading candidates and the best of each kind:
    # these are one kind, the full fit's best of every kind
    stats::setNames(out, rep("the full fit's candidates", length(out)))
  }
  list(shared = start_kind(rows = sets))
}

# Where more than half of the responses are one value (counts with many
# zeros, a censored or rounded response), their MAD is 0: the fit with
# slopes 0 through that value has residual 0 on the majority, its robust
# scale is 0 (or a rounding error's size), and every estimator with a
# breakdown point of 1/2 takes it for the model and every other row for an
# outlier.  The start still runs (its fit of the majority is the robust
# answer to the question asked), but it says so, as lmrob warns of an exact
# fit and sparseLTS refuses a response of scale 0: a model of the response's
# distribution suits such data better than a robust linear fit.  The
# response is the problem's (centred and scaled, which keeps the count).
warn_exact_majority <- function(prob) {
  y <- prob$y
  mid <- stats::median(y)
  same <- sum(y == mid)
  if (!(2 * same > length(y))) return(invisible(FALSE))
  value <- prob$center_y + prob$scale_y * mid
  warning(structure(class = c("tirko_exact_fit_warning", "warning", "condition"), list(
    message = paste0(same, " of the ", length(y), " responses (more than half) equal ",
                     format(value, digits = 7), ": their robust scale (MAD) is 0, so ",
                     "a robust fit can follow them exactly (an exact fit of the ",
                     "majority) and take the other ", length(y) - same,
                     " observations for outliers; a model of the response's ",
                     "distribution (counts, censoring) suits such data better"),
    call = NULL)))
  invisible(TRUE)
}

# The initial estimate where the high-breakdown start failed (`why`): the
# screened MM rounds below, announced by a warning and named in the fit's
# method (summary() prints it), since they hold fewer outliers.
fallback_init <- function(prob, informative, why) {
  warning(structure(class = c("tirko_fallback_warning", "warning", "condition"), list(
    message = paste0("the high-breakdown start failed (", why, "); the initial ",
                     "estimate falls back to screened MM-estimates, which hold ",
                     "fewer outliers"),
    call = NULL)))
  out <- mm_rounds(prob, informative)
  out$method <- paste0(out$method, " (fallback: the high-breakdown start failed: ", why, ")")
  out
}

# The start's weights and residuals for every observation, where the start
# saw only the subsample `rows` (of the columns `cols`, scaled by `mads`):
# the residuals of beta, the subsample's own where the start gave them,
# weighed at the scale of the start's own weights, and the S-fit's
# rejections (which the subsample's weights hold) for every observation.
start_all_rows <- function(prob, rows, cols, mads, beta, st) {
  xs <- prob$x
  ys <- prob$y
  if (length(rows) == nrow(xs)) return(list(weights = st$weights, resid = st$resid))
  resid <- ys - lanes_xb(xs, beta)
  if (!is.null(st$resid)) resid[rows] <- st$resid
  s <- if (is.null(st$weight_scale)) st$scale else st$weight_scale
  w <- bisquare_weights(resid, s)
  for (rule in list(st$reject, st$leverage)) {
    if (!is.null(rule)) w[rule_rejects(rule, xs, ys, prob$intercept, cols, mads, resid, s)] <- 0
  }
  list(weights = w, resid = resid)
}

# A grid fit of the problem on the coarse grid of the initial estimates,
# with the selected point chosen by the BIC at scale `scale`.
coarse_fit <- function(prob, beta_init, weight_init, resid, scale,
                       penalty = prob$penalty) {
  grid <- prob_control(prob)$coarse_grid
  points <- as.double(grid[["nb"]]) * grid[["nw"]]
  check_control_memory(grid_bytes(points, prob$n, ncol(prob$x)), "coarse_grid", grid,
                       paste0("coarse grids of ", count_text(points), " points on ",
                              prob$n, " rows"))
  select_grid(fit_grid(prob, beta_init, weight_init, resid = resid,
                       nb = grid[["nb"]], nw = grid[["nw"]],
                       penalty = penalty),
              prob$n, scale)
}

# The problem restricted to the rows `rows` and the columns `cols`.
sub_problem <- function(prob, rows, cols) {
  prob$x <- prob$x[rows, cols, drop = FALSE]
  prob$y <- prob$y[rows]
  prob$n <- length(rows)
  prob$obsnames <- NULL
  prob
}

# The high-dimensional start's coefficients come from a lasso on its
# retained rows at the cross-validated level, which keeps weak true
# variables (and many others, for the adaptive thresholds to remove).  On
# data without planted outliers and with heavy tails that lasso, fitted to
# the start's trimmed rows, can settle on other variables than a fit that
# uses every row by its weight.  So a second set of coefficients is made
# from the start's weights: a plain L1 grid fit over the same variables and
# rows with those initial weights, on a coarse grid, the point chosen by the
# BIC at the start's scale.  Each set is then tried as the initial estimate
# of a coarse adaptive grid fit on these rows and columns (variables outside
# them have initial coefficient 0 and stay out either way), and the set whose
# selected point has the smaller BIC is kept.  Returns NULL when the
# cross-validated lasso's set is kept.
start_l1_refit <- function(prob, rows, cols, beta, st) {
  sub <- sub_problem(prob, rows, cols)
  coarse <- function(beta_init, penalty = prob$penalty) {
    coarse_fit(sub, beta_init, st$weights, st$resid, st$scale, penalty)
  }
  g <- coarse(rep(1, length(cols)), "L1")
  b_l1 <- g$beta[g$selected, ]
  rm(g)
  if (!any(b_l1[if (prob$intercept) -1L else seq_along(b_l1)] != 0)) return(NULL)
  best_point <- function(g) g$path$criterion[g$selected]
  if (!(best_point(coarse(b_l1)) < best_point(coarse(beta[cols])))) return(NULL)
  out <- numeric(length(beta))
  out[cols] <- b_l1
  list(beta = out, how = ", coefficients of a plain L1 grid fit with its weights")
}

# With more variables than the start takes, the rank screen on all rows can
# miss a true variable whose effect the outliers hide, and a variable the
# start never saw keeps initial coefficient 0 and stays out of the final
# fit.  Once the start has found the outliers, the variables are screened
# again, by their correlation with its residuals (the cross-validated ones
# of the rows its lasso was fitted to) on the rows it trusts (weight above
# 1/2): its active variables stay, the others it took are replaced by the
# best of all the rest, and its cross-validated lasso is fitted again on
# them.  Returns the start on the new columns `cols` with their MADs, or
# NULL when there is nothing to screen.
start_rescreen <- function(xs, ys, rows, cols, all_cols, st, intercept,
                           ctrl = tirko_control()) {
  active <- cols[st$beta != 0]
  trusted <- rows[st$weights > ctrl$trusted_weight]
  keep <- ctrl$start_columns - length(active)
  rest <- setdiff(all_cols, active)
  if (keep < 1L || !length(rest) || length(trusted) < ctrl$screen_min_rows) return(NULL)
  r <- numeric(nrow(xs))
  r[rows] <- st$resid
  added <- rest[screen(xs, r, keep, rest, trusted, identity)]
  new_cols <- sort(c(active, added))
  design <- start_design(xs, rows, new_cols)
  mads <- design$mads
  x1 <- if (intercept) cbind(1, design$x) else design$x
  rm(design)
  penalised <- if (intercept) seq_len(ncol(x1))[-1L] else seq_len(ncol(x1))
  win <- list(resid = st$resid, scale = st$scale,
              rows = rows_within(st$resid, st$scale, ctrl))
  again <- with_seed(ctrl$seed, lasso_start(x1, ys[rows], win, penalised, ctrl))
  again$cols <- new_cols
  again$mads <- mads
  again$method <- paste0(st$method, ", variables screened again on the rows it trusts")
  again
}

# The initial estimate of earlier versions: the MM-estimate on all variables
# when there are rows enough, otherwise screened MM rounds with plain L1
# grid fits.  Returns coefficients for all columns, weights in [0, 1], a
# robust residual scale and the method used.  `informative` flags the
# columns that vary (with an intercept) or are not all zero (without one).
mm_rounds <- function(prob, informative = varying_columns(prob$x, prob$intercept),
                      rounds = prob_control(prob)$fallback_rounds) {
  ctrl <- prob_control(prob)
  xs <- prob$x
  ys <- prob$y
  intercept <- prob$intercept
  n <- nrow(xs)
  pf <- ncol(xs)
  # Columns without variation carry no information beside the intercept (or
  # none at all): they get initial coefficient 0 and so stay out of the fit.
  if (intercept) informative[1L] <- TRUE
  cols <- which(informative)
  if (low_dimension(n, length(cols), ctrl)) {
    mm <- mm_fit(xs[, cols, drop = FALSE], ys, ctrl)
    if (!is.null(mm)) {
      beta <- numeric(pf)
      beta[cols] <- mm$beta
      return(list(beta = beta, weights = mm$weights, scale = mm$scale,
                  method = "MM-estimate (lmrob) on all variables"))
    }
  }
  mm_screened_rounds(prob, informative, cols, rounds, ctrl)
}

# mm_rounds() in high dimension, many variables, or a design the
# MM-estimate cannot handle (see the comment below).
mm_screened_rounds <- function(prob, informative, cols, rounds, ctrl) {
  xs <- prob$x
  ys <- prob$y
  intercept <- prob$intercept
  n <- nrow(xs)
  # High dimension, many variables, or a design the MM-estimate cannot
  # handle.  Each round fits the MM-estimate on `keep` screened variables for
  # robust weights and scale, then a grid fit with plain (non-adaptive) L1
  # thresholds and those weights over all variables, on a coarse grid
  # (it only has to find the variables and the outliers; the final fit
  # refines them).  The next round keeps the strongest half of that fit's
  # variables and fills up with the variables that best explain its
  # residuals on the rows it did not down-weight, so a variable missed by the
  # first screen, or masked by leverage points, gets its chance once the
  # others are fitted.  Of all rounds, the grid fit with the smallest
  # robust BIC, n log(M-scale^2) + log(n) df, gives the initial coefficients
  # (variables it drops stay out) and its round's MM weights and scale.
  pen <- setdiff(cols, if (intercept) 1L)
  keep <- screen_size(n, length(pen), intercept, ctrl$mm_max_columns - intercept, ctrl)
  chosen <- if (length(pen)) pen[rank_screen(xs, ys, keep, cols = pen)]
  best <- NULL
  for (round in seq_len(rounds)) {
    mm <- mm_fit(xs[, c(if (intercept) 1L, chosen), drop = FALSE], ys, ctrl, native = FALSE)
    if (is.null(mm)) {
      # bisquare weights of the residuals about the median
      res <- ys - stats::median(ys)
      s <- robust_scale(res, 0)
      mm <- list(weights = bisquare_weights(res, s), scale = s, resid = res)
    }
    stage1 <- coarse_fit(prob, as.double(informative), mm$weights, mm$resid,
                         mm$scale, "L1")
    beta <- stage1$beta[stage1$selected, ]
    clean <- stage1$weights[stage1$selected, ] >= ctrl$trusted_weight
    rm(stage1)
    resid <- ys - lanes_xb(xs, beta)
    active <- pen[beta[pen] != 0]
    crit <- n * log(m_scale(resid)^2) + log(n) * length(active)
    if (is.null(best) || isTRUE(crit < best$crit)) {
      best <- list(beta = beta, weights = mm$weights, scale = mm$scale, crit = crit)
    }
    if (round == rounds || !length(pen)) break
    strongest <- active[order(abs(beta[active]), decreasing = TRUE)]
    strongest <- strongest[seq_len(min(length(strongest), ceiling(keep * ctrl$fallback_keep)))]
    rest <- setdiff(pen, strongest)
    fill <- keep - length(strongest)
    added <- if (fill > 0L && length(rest) && sum(clean) >= ctrl$screen_min_rows) {
      rest[trimmed_screen(xs, resid, fill, cols = rest, rows = which(clean), ctrl = ctrl)]
    }
    update <- sort(c(strongest, added))
    if (identical(update, sort(chosen))) break
    chosen <- update
  }
  list(beta = best$beta, weights = best$weights, scale = best$scale,
       method = sprintf(paste0("screened MM-estimates and plain L1 grid fits, ",
                               "the best of up to %d rounds"), rounds))
}

# The tuning of the initial estimate of the problem prob.
prob_control <- function(prob) if (is.null(prob$control)) tirko_control() else prob$control
