# The high-breakdown start of the adaptive thresholds: robust_start(), the
# driver of its search, and the kinds of candidates it compares.
#
# robust_start(x, y, intercept, control) works on a design without
# intercept column whose columns are centred and scaled, the response
# likewise.  It returns the slopes, the intercept, weights in [0, 1] for the
# weight thresholds (near 1 for observations believed clean, 0 for those
# rejected), a robust residual scale (in low dimension also weight_scale,
# the scale the weights are at), the rejection rules that judge the rows
# outside a subsampled start (start-reject.R; NULL where none applied) and
# a one-line description of the method.
#
# Why.  The fit at levels (lambda, lambda_w) penalises coefficient k by
# lambda / |b0_k| and the weight of observation m by lambda_w / d(w0_m): a
# zero or wrongly small initial coefficient keeps a variable out for good,
# and an initial weight near 1 on an outlier keeps it in at every level.  A
# single local search (one MM-estimate, one grid fit) is caught by a tight
# cluster of leverage points whenever its own start is.  So the start
# concentrates many candidates, each to a local minimum of a trimmed
# criterion, and compares them all by one robust criterion (the M-scale of
# all residuals, with an extended BIC's price per coefficient in high
# dimension).  It need not be efficient (the final grid is); it must be
# robust and keep the true variables.  Its breakdown point is that of the
# criterion when a clean candidate is among those tried: the elemental
# subsets give one with high probability in low dimension; in high
# dimension the deterministic kinds below do for vertical outliers, spread
# leverage points and tight clusters.
#
# The phases of start_search() and their files (every constant is a field
# of tirko_control(), R/control.R):
#   generate      the row sets of every kind of start_kinds() below, at
#                 every level and row-set size;
#   concentrate   start-concentrate.R: C-steps, trials, the memo, the
#                 search's fits and criterion;
#   refine and    low dimension, start-low.R: S-refinement, the MM-steps,
#   finish        the less efficient start on evidence of masking, the
#                 scale; with the rejection rules of start-reject.R;
#                 high dimension, start-high.R: reweighting with pruning,
#                 the cross-validated lasso;
#   primitives    start-fits.R: least squares, the start's lasso, row
#                 copies, garbage collection.
# The hot loops run natively (src/start.cpp), each with the bits of a plain
# R version that the tests compare it with.  The start uses the variable
# ranking of screen.R and the robust tools of robust.R, and nothing of the
# later stages.  Everything random runs under a fixed seed and leaves the
# caller's generator as it was.

robust_start <- function(x, y, intercept = TRUE, control = tirko_control()) {
  force(x)
  force(y)
  with_seed(control$seed, start_search(x, y, intercept, control))
}

# generate -> concentrate -> compare -> refine
start_search <- function(x, y, intercept, ctrl) {
  sc <- start_setup(x, y, intercept, ctrl)
  kinds <- Filter(function(k) if (sc$low) k$low else k$high, ctrl$kinds)
  prep <- start_prepare(sc, kinds)
  pool <- start_generate(sc, kinds, prep)
  if (!length(pool)) candidate_failed("the start found no candidate")
  pool <- if (sc$low) start_refine_low(sc, pool) else start_reweight(sc, pool)
  start_share(sc, pool)
  if (sc$low) start_finish_low(sc, pool, prep$mm$fit) else start_finish_high(sc, pool)
}

# Where a cross-validation asks (the record of the control's "start_share",
# R/init.R), the refined candidates that the finish compares (the leading
# ones and the best of each kind) are kept there for its folds, as `pool`:
# their coefficients one row each in the units of the start's design
# (intercept first), attribute `low` whether the start was low-dimensional.
start_share <- function(sc, pool) {
  record <- attr(sc$ctrl, "start_share")$record
  if (is.null(record)) return(invisible())
  count <- if (sc$low) sc$ctrl$mm_steps else sc$ctrl$reweight
  lead <- start_leading(pool, max(1L, count), sc$ctrl$same_digits)
  b <- do.call(rbind, lapply(pool[lead], `[[`, "beta"))
  record$pool <- structure(b[!duplicated(b), , drop = FALSE], low = sc$low)
  invisible()
}

# What the fits of the search share.  The level (lambda) and the size of the
# row sets (h) change as the search goes on: one size per alpha in high
# dimension, the first in low dimension.
start_setup <- function(x, y, intercept, ctrl) {
  n <- nrow(x)
  p <- ncol(x)
  x1 <- if (intercept) cbind(1, x) else x
  pf <- ncol(x1)
  low <- low_dimension(n, pf, ctrl)
  hs <- vapply(if (low) ctrl$alpha[1L] else ctrl$alpha, function(a) {
    as.integer(min(n, max(ceiling(a * n), if (low) pf + 1L else ctrl$min_rows_high)))
  }, 0L)
  keep <- screen_size(n, p, intercept, ctrl$screen_columns, ctrl)
  screened <- rank_screen(x, y, keep)
  list(x = x, x1 = x1, y = y, n = n, p = p, pf = pf, low = low, intercept = intercept,
       penalised = if (intercept) seq_len(pf)[-1L] else seq_len(pf),
       # the M-scale's degrees of freedom: n - p in low dimension; in high
       # dimension the criterion charges the fitted coefficients instead
       dof = if (low) n - pf else n,
       # extended BIC: every nonzero coefficient costs log(n) + 2 gamma log(p)
       df_cost = log(n) + if (low) 0 else 2 * ctrl$gamma * log(max(p, 1)),
       hs = hs, h = hs[[1L]], lambda = NULL,
       # concentrations and trials already run (search_memo())
       memo = new.env(hash = TRUE),
       lambda_ref = if (!low) search_lambda_ref(x, y),
       keep = keep, screened = screened,
       outlying = screened[seq_len(min(length(screened), ctrl$outlying_columns))],
       ctrl = ctrl)
}

# The robust largest level the search's levels are fractions of: the
# largest absolute Spearman correlation of a column with y times the MAD of
# y (for columns of unit scale the largest level of the lasso is the
# largest covariance).
search_lambda_ref <- function(x, y) {
  sp <- abs(suppressWarnings(stats::cor(x, y, method = "spearman")))
  sp[!is.finite(sp)] <- 0
  ref <- max(sp) * stats::mad(y)
  if (!(ref > 0)) ref <- max(abs(strict_xtv(x, y - mean(y)))) / nrow(x)
  if (!(ref > 0)) ref <- 1
  ref
}

# The prepared part of every kind (once, before the levels, in the order of
# the kinds: the random draws of the MM-estimates come in that order).
start_prepare <- function(sc, kinds) {
  prep <- list()
  for (name in names(kinds)) {
    if (!is.null(kinds[[name]]$prepare)) {
      own <- kinds[[name]]$prepare(sc, prep)
      if (!is.null(own)) prep[[name]] <- own
    }
  }
  prep
}

# The pool of concentrated candidates: the prepared fits, then at every row
# set size and level the row sets of every kind, concentrated.
start_generate <- function(sc, kinds, prep) {
  pool <- list()
  for (name in names(prep)) pool <- c(pool, prep[[name]]$candidates)
  for (h in sc$hs) for (level in if (sc$low) 0 else sc$ctrl$levels) {
    sc$h <- h
    if (!sc$low) sc$lambda <- level * sc$lambda_ref
    for (name in names(kinds)) pool <- start_run_kind(sc, kinds[[name]], prep, name, pool)
  }
  pool
}

# One kind's rounds at the current level: each round's row sets are
# concentrated into the pool, and another round runs while the best
# criterion of the pool improves.
start_run_kind <- function(sc, kind, prep, name, pool) {
  if (is.null(kind$rows)) return(pool)
  best <- Inf
  for (round in seq_len(kind$rounds(sc$ctrl))) {
    sets <- kind$rows(sc, prep[[name]], prep, pool, round)
    for (i in seq_along(sets)) {
      cand <- search_concentrate(sc, sets[[i]])
      cand$label <- names(sets)[[i]]
      pool[[length(pool) + 1L]] <- cand
    }
    crit <- if (length(pool)) min(pool_crits(pool)) else Inf
    if (!(crit < best)) break
    best <- crit
  }
  pool
}

# ---------------------------------------------------------------------------
# The kinds of candidates.
#
# start_kind(rows, prepare, rounds, low, high): rows(sc, own, prep, pool,
# round) returns the kind's row sets at the search's current level and size
# sc$h, a list named by their labels (the best candidate of each label is
# among those refined); prepare(sc, prep), if given, runs once before the
# levels and its result is `own` (prep holds what the kinds listed before it
# prepared); a prepared `candidates` list of fits joins the pool before the
# levels; `rounds(ctrl)` rounds run at each level while the pool's best
# criterion improves; low and high: the dimensions the kind runs in.
start_kind <- function(rows = NULL, prepare = NULL, rounds = function(ctrl) 1L,
                       low = TRUE, high = TRUE) {
  structure(list(rows = rows, prepare = prepare, rounds = rounds, low = low, high = high),
            class = "tirko_kind")
}

# A kind whose rows are the h smallest of row scores computed once:
# prepare(sc, prep) returns list(scores = named list of scores, ...), and
# `around_tight` names the scores that the rows outside tight groups rank
# again.
score_kind <- function(prepare, low = TRUE, high = TRUE) {
  start_kind(rows = function(sc, own, prep, pool, round) {
    lapply(own$scores, smallest_rows, h = sc$h)
  }, prepare = prepare, low = low, high = high)
}

start_kinds <- function() list(
  # the central responses: clean of vertical outliers
  central = score_kind(function(sc, prep) {
    label <- "central responses"
    list(scores = stats::setNames(list(abs(sc$y - stats::median(sc$y))), label),
         around_tight = label)
  }),
  # the rows least outlying (sum of squares and largest absolute value of
  # the robust z-scores) in the variables most rank-correlated with y, where
  # a cluster of leverage points that masks them must lie
  inlying = score_kind(function(sc, prep) {
    z <- robust_zscores(sc$x, sc$outlying)
    list(scores = list("inlying rows of the screened variables" = rowSums(z^2),
                       "inlying rows (largest z-score) of the screened variables" =
                         apply(abs(z), 1L, max)),
         around_tight = "inlying rows of the screened variables")
  }),
  # rows in tight groups last (on all variables and on the screened ones):
  # a tight cluster of leverage points has near-zero distances to its k-th
  # nearest neighbour, clean rows do not
  tight_groups = score_kind(function(sc, prep) {
    k <- max(sc$ctrl$knn_min, floor(sc$ctrl$knn_share * sc$n))
    knn_all <- knn_distances(sc$x, k)
    list(scores = list("rows not in tight groups (all variables)" = -knn_all,
                       "rows not in tight groups (screened variables)" =
                         -knn_distances(sc$x[, sc$outlying, drop = FALSE], k)),
         knn = knn_all)
  }, low = FALSE),
  # the smallest residuals of robustbase's MM-estimate on all variables (low
  # dimension) or on the screened ones
  mm = score_kind(function(sc, prep) {
    fit <- start_mm(sc, if (sc$low) seq_len(sc$p) else sc$screened)
    ok <- !is.null(fit) && all(is.finite(fit$residuals))
    list(scores = if (ok) list("MM-estimate" = abs(fit$residuals)), fit = fit,
         around_tight = "MM-estimate")
  }),
  outside_tight = score_kind(outside_tight_scores, low = FALSE),
  # robustbase's S-estimate searched its own elemental subsets (500 of them,
  # each refined): in low dimension it stands for the random subsets
  s_estimate = start_kind(prepare = function(sc, prep) {
    s_fit <- prep$mm$fit$init.S
    if (is.null(s_fit)) return(NULL)
    b <- unname(s_fit$coefficients)
    r <- sc$y - sparse_fitted(sc$x1, b)
    cr <- search_crit(sc, b, r)
    list(candidates = list(list(beta = b, resid = r, rows = smallest_rows(abs(r), sc$h),
                                crit = cr$crit, scale = cr$scale, label = "S-estimate")))
  }, high = FALSE),
  elemental = start_kind(rows = elemental_sets),
  sensitivity = start_kind(rows = sensitivity_candidates,
                           rounds = function(ctrl) ctrl$sensitivity_rounds)
)

# Where some rows sit in a tight group (k-th neighbour distance under half
# the median), the scores of the kinds before (their `around_tight` ones)
# with the rows of tight groups last (a cluster near the centre of y is
# among the central responses, one along the fit among the MM-estimate's
# smallest residuals), and the smallest residuals of an MM-estimate on the
# variables screened on the rows outside them, fitted to them alone (the
# cluster distorts the screening and the MM-estimate too).
outside_tight_scores <- function(sc, prep) {
  knn <- prep$tight_groups$knn
  if (is.null(knn)) return(NULL)
  n <- sc$n
  tight <- knn < sc$ctrl$tight_cut * stats::median(knn)
  if (!any(tight) || sum(tight) > n - sc$h) return(NULL)
  scores <- list()
  for (own in prep) {
    for (label in intersect(own$around_tight, names(own$scores))) {
      scores[[paste(label, "outside tight groups")]] <- rank(own$scores[[label]]) + n * tight
    }
  }
  out <- which(!tight)
  scr <- rank_screen(sc$x, sc$y, sc$keep, rows = out)
  mo <- start_mm(sc, scr, out)
  if (!is.null(mo) && all(is.finite(mo$coefficients))) {
    r <- sc$y - lanes_xb(cbind(if (sc$intercept) 1, sc$x[, scr, drop = FALSE]), mo$coefficients)
    scores[["MM-estimate of the rows outside tight groups"]] <- rank(abs(r)) + n * tight
  }
  list(scores = scores)
}

# Random elemental subsets (p + 1 rows in low dimension, a few rows and a
# lasso in high dimension, as in sparse LTS), ranked by their trials.  In
# low dimension the S-estimate of the MM-estimate's start (the s_estimate
# kind: the package's own fast-S over mm_nsamp subsets, or robustbase's
# under mm_native = FALSE) stands for them where it was computed.
elemental_sets <- function(sc, own, prep, pool, round) {
  ctrl <- sc$ctrl
  n <- sc$n
  m <- if (sc$low) sc$pf else min(n, ctrl$subset_rows)
  ntrial <- if (!sc$low) ctrl$nsamp_high else if (!is.null(prep$s_estimate)) 0L else ctrl$nsamp
  if (!(ntrial > 0L)) return(list())
  trial_once(sc, "elemental", integer(), function(st) {
    # each subset in increasing order (order() of distinct integers, without
    # sort()'s dispatch: a fifth of the drawing's time)
    subsets <- lapply(seq_len(ntrial), function(i) {
      s <- sample.int(n, m)
      s[order(s)]
    })
    start_trials(st, subsets, "elemental subset")
  })
}

# Pena-Yohai sensitivity candidates, from the fit to all rows (round 1) and
# then from the best fit so far on the rows it does not reject, ranked by
# their trials.
sensitivity_candidates <- function(sc, own, prep, pool, round) {
  pilot <- if (round == 1L) seq_len(sc$n) else {
    trimmed_rows(pool[[which.min(pool_crits(pool))]], sc$ctrl, sc$h)
  }
  trial_once(sc, "sensitivity", pilot, function(st) {
    sens <- sensitivity_sets(st, search_fit(st, pilot), pilot)
    start_trials(st, lapply(sens, smallest_rows, h = st$h), "principal sensitivity component")
  })
}

# Rankings of the rows (small = keep) from the principal sensitivity
# components of the least-squares fit on the active variables of b over the
# rows `rows`; rows outside `rows` rank last.  Each component ranks the rows
# three ways: either end of it last, or both ends; the residuals rank them
# once more.
sensitivity_sets <- function(sc, b, rows) {
  x1 <- sc$x1
  y <- sc$y
  n <- nrow(x1)
  active <- which(b != 0)
  if (sc$intercept) active <- union(1L, active)
  nr <- length(rows)
  limit <- max(1L, floor(nr / sc$ctrl$sensitivity_rows_per_coef))
  if (length(active) > limit) {
    active <- active[order(abs(b[active]), decreasing = TRUE)][seq_len(limit)]
  }
  xa <- x1[rows, active, drop = FALSE]
  qx <- lsq_qr(xa)
  if (qx$rank < 1L) return(list())
  q <- lsq_q(qx)
  yr <- y[rows]
  e <- yr - lanes_xb(q, strict_xtv(q, yr))
  lev <- pmin(rowSums(q^2), 1 - 1e-8)
  # Row i of the sensitivity matrix is the change of every fitted value when
  # observation i is deleted: (e_i / (1 - h_ii)) times row i of the hat
  # matrix Q Q'.  It equals (D Q) Q' with D = diag(e / (1 - h)), and Q has
  # orthonormal columns, so its left singular vectors are those of the
  # n x rank matrix D Q: no n x n matrix is formed.  (LAPACK's svd() is the
  # one call here whose bits depend on the BLAS; the signs of its vectors,
  # which decide which end is "upper" and which "lower", are signed_vector()'s.)
  sv <- svd((e / (1 - lev)) * q, nu = min(sc$ctrl$sensitivity_components, qx$rank), nv = 0L)
  out <- list()
  ends <- sc$ctrl$sensitivity_ends
  for (k in seq_len(ncol(sv$u))) {
    zk <- signed_vector(sv$u[, k])
    for (score in list(upper = zk, lower = -zk, both = abs(zk))[ends]) {
      v <- rep(Inf, n)
      v[rows] <- rank(score)
      out[[length(out) + 1L]] <- v
    }
  }
  v <- rep(Inf, n)
  v[rows] <- rank(abs(e))
  out[[length(out) + 1L]] <- v
  out
}

# The squared distance of every row of g to its k-th nearest neighbour.
# The k-th smallest of each row is taken natively (src/start.cpp), the same
# value as sort.int(partial = k) gives.
knn_distances <- function(g, k) {
  sq <- rowSums(g^2)
  d2 <- pmax(outer(sq, sq, `+`) - 2 * lanes_xvt(g), 0)
  diag(d2) <- Inf
  out <- .Call("TIRKO_START_ROW_KTH", d2, as.double(k), PACKAGE = "tirko")
  if (is.null(out)) apply(d2, 1L, function(v) sort.int(v, partial = k)[k]) else out
}

# The MM-estimate of y on the columns `cols` of x over the rows `rows`;
# NULL when it fails.  In high dimension (the screened columns) it is
# robustbase's whatever mm_native says.
start_mm <- function(sc, cols, rows = seq_len(sc$n)) {
  ctrl <- sc$ctrl
  if (!sc$low) ctrl$mm_native <- FALSE
  lmrob_run(cbind(if (sc$intercept) 1, sc$x[rows, cols, drop = FALSE]), sc$y[rows], ctrl)
}
