# A high-breakdown start for the adaptive thresholds:
#   robust_start(x, y, intercept = TRUE)
# on a design without intercept column whose columns are centred (column
# medians) and scaled (MAD or root mean square), the response likewise.
# Returns the slopes, the intercept, weights in [0, 1] for the weight
# thresholds (1 or near it for observations believed clean, 0 for those
# rejected), a robust residual scale (in the units of the y given), the
# rejection rule of the weights where one applied (low dimension: the S-fit
# and the cutoff beyond which its residuals get weight 0; else NULL) and a
# one-line description of the method.
#
# Why.  The fit at levels (lambda, lambda_w) penalises coefficient k by
# lambda / |b0_k| and the weight of observation m by lambda_w / d(w0_m): a
# zero or wrongly small initial coefficient keeps a variable out for good,
# and an initial weight near 1 on an outlier keeps it in at every level.  The
# start must come from an estimator that neither the outliers in y nor a
# cluster of bad leverage points can carry away.  A single local search (one
# MM-estimate, one grid fit) is caught by a tight cluster of leverage points
# whenever its own start is: the fit is then bimodal, good or broken.  The
# start need not be efficient (the final fit is the efficient step); it must
# be robust and keep the true variables.
#
# What.  Many candidate fits, each concentrated to a local minimum of a
# trimmed criterion, all compared by one robust criterion.
#
#   * Row sets of size h = ceiling(alpha n), alpha = 0.7 (a vector of
#     alphas pools the searches in high dimension): the h responses
#     nearest their median; the h rows least outlying (sum of squares, and
#     largest absolute value, of robust z-scores) in the ten variables most
#     rank-correlated with y, which is where a cluster of leverage points
#     that masks those variables must lie; the h smallest residuals of an
#     MM-estimate on all variables (low dimension) or on the (n - 2) / 4
#     most rank-correlated ones (at most 25); in high dimension, the rows
#     farthest from their k-th nearest neighbours (k = 2% of n; on all
#     variables and on the ten screened ones), which leaves out tight
#     groups of rows however they sit in the fit, and where some rows sit
#     in a tight group (k-th neighbour distance under half the median) the
#     central responses, the
#     inlying rows and the MM-estimate's smallest residuals among the rows
#     outside it (a cluster near the centre of y is among the central
#     responses, one along the fit among its smallest residuals), and the
#     smallest residuals of an MM-estimate on the variables screened on
#     those rows alone, fitted to them alone (the cluster distorts the
#     screening and the MM-estimate too); random elemental subsets (6 rows
#     and a lasso in high dimension, as in sparse LTS, 100 at each level:
#     with 30% of outliers one in eight is clean, and all 100 miss with
#     probability 4e-6; in low dimension robustbase's S-estimate, which
#     refines 500 subsets of p rows, stands for them, and 200 subsets of
#     p + 1 rows are drawn only when it fails), the best few after two
#     concentration steps; and the Pena-Yohai
#     candidates: the principal sensitivity components of the fit (leading
#     singular vectors of the matrix whose row i is the change of all fitted
#     values when observation i is deleted, on the fit's active variables)
#     rank the observations, and the rows at either end, or at both ends, of
#     each component are left out.  A cluster of leverage points moves the
#     fit together, so it loads on one component and is left out by one of
#     its candidates even where every single-case diagnostic is masked.  The
#     sensitivity step starts from the fit to all rows and is repeated from
#     the best fit so far on the rows it does not reject; its row sets are
#     ranked like the elemental subsets, the best few after two
#     concentration steps.
#   * Concentration (the C-steps of LTS; in high dimension of sparse LTS):
#     fit the h rows, keep the h smallest absolute residuals of all n rows,
#     repeat until the set is stable.  The fit is least squares in low
#     dimension; in high dimension a lasso at a fixed level, relaxed (least
#     squares on its active variables while they are at most a third of the
#     rows, else on its largest coefficients, as many as a sixth of the
#     rows) so that the lasso's shrinkage does not push the rows with the
#     largest fitted values out of the next step.  The search runs at three
#     levels, 0.4, 0.2 and 0.1 times a robust largest level (largest absolute
#     Spearman correlation of a column with y, times the MAD of y).
#   * Criterion: n log(s^2) + df (log n + 2 gamma log p), s the bisquare
#     M-scale of all n residuals (breakdown point 1/2, consistent at the
#     normal; with n - p degrees of freedom in low dimension, as robustbase
#     has it, and n - df in high dimension, so that a fit cannot buy a small
#     scale with coefficients that fit the retained rows), df the nonzero
#     slopes, gamma = 0.5 (the extended BIC's price of choosing among p
#     variables; 0 in low dimension, where df is fixed).
#   * High dimension: the ten leading candidates and the best of each kind
#     are reweighted: a lasso path on the rows within 2.5 scales, each level
#     relaxed and pruned by backward elimination (a variable stays while it
#     lowers the residual sum of squares by more than the criterion's price
#     of a coefficient), the level chosen by the criterion, in up to three
#     rounds (each from the rows within 2.5 scales of the round before).  In
#     a correlated design the lasso lets in neighbours of the true variables
#     before it has them all, and a clean fit that keeps them loses to a
#     sparser fit through a leverage cluster; pruned, it does not.  The
#     winner is refitted by a lasso on its rows within 2.5 scales at the
#     level chosen by five-fold cross-validation (which keeps weak true
#     variables that a sparser level would lose for good; the adaptive
#     thresholds of the final fit remove the extra ones), and its scale is
#     the cross-validated root mean square error made consistent for the
#     trimming.
#   * Low dimension: the leading candidates are refined by IRWLS steps of the
#     S-estimate; the M-step of the MM-estimate (bisquare, 95% efficiency,
#     scale held at the smallest S-scale) is run from the leading candidates
#     and the winner is the one of smallest M-loss, robustbase's own
#     MM-estimate being kept unless beaten by more than half an
#     observation's loss (so where today's start is right the start is the
#     same).  The M-step of a redescending estimator can still be drawn to a
#     moderately distant cluster that the S-fit rejects: when two or more
#     observations beyond 3.5 S-scales of the best S-fit are let back in by
#     the M-step, all observations beyond 3.5 S-scales get weight 0.
#   * Weights: bisquare weights (c = 4.685) of the final residuals at the
#     final scale.
#
# Breakdown point.  Concentration from a clean row set keeps a clean h-subset
# while fewer than n - h observations are contaminated, so the search holds
# up to 1 - alpha = 30% of outliers when one candidate starts clean; the
# M-scale of the criterion (breakdown point 1/2) does not prefer a fit carried
# away by fewer than that.  As for every subsampling estimator the breakdown
# point is that of the criterion only when a clean candidate is among those
# tried: in low dimension the elemental subsets give one with high
# probability; in high dimension it rests on the deterministic candidates
# (central responses for vertical outliers, x-outlyingness on the screened
# variables and the screened MM-estimate for spread leverage points, the
# sensitivity components for tight clusters) and on the elemental subsets.
# Where a cluster is moderately distant, the S- and MM-criteria themselves
# can prefer the fit through it (their bias is largest there); no search
# fixes that, which is why the low-dimensional weights also keep the S-fit's
# rejections.
#
# Everything random runs under a fixed seed and leaves the caller's generator
# as it was.

# Lasso fits of y on the rows `rows` of x1 (with `intercept`, its first
# column is the column of ones, its coefficient unpenalised) at the levels
# `lambda`, by the native solver with every weight held at 1 (an initial
# weight of 1 makes a weight's threshold infinite).  Returns the
# coefficients, one row per level.
start_lasso <- function(x1, y, rows, lambda, beta_start = NULL, intercept = TRUE,
                        tol = 1e-9, max_iter = 1000) {
  pf <- ncol(x1)
  xs <- x1[rows, , drop = FALSE]
  start_collect(length(xs))
  res <- .Call("TIRKO_GRID", xs, y[rows], "L1", "L1", as.double(lambda), 1,
               rep(1, pf), rep(1, length(rows)), tol, max_iter, if (intercept) 1 else 0,
               if (is.null(beta_start)) NULL else as.double(beta_start), NULL,
               PACKAGE = "tirko")
  b <- res[[1L]]
  dim(b) <- c(length(lambda), pf)
  b
}

# Every lasso fit of the search copies its rows: thousands of copies, whose
# garbage would otherwise grow with what else is live (the whole design).
start_collect <- block_collector(2^22)

# The positions of the h smallest values of v, in increasing order of
# position; ties are broken towards the earlier position, as order() breaks
# them.  A partial sort finds the h-th smallest value in linear time.
smallest_rows <- function(v, h) {
  n <- length(v)
  if (h >= n) return(seq_len(n))
  if (anyNA(v)) return(sort(order(v)[seq_len(h)]))
  q <- sort.int(v, partial = h)[h]
  below <- v < q
  tie <- v == q
  which(below | (tie & cumsum(tie) <= h - sum(below)))
}

# The fitted values x1 %*% b from the columns of the nonzero entries of b:
# the search's fits keep a few of hundreds of columns, and a product over
# all of them would scan the whole design each time.  For a finite design
# the sums are the same, in the same order (the product skips zero
# coefficients itself).
start_fitted <- function(x1, b) {
  act <- which(b != 0)
  if (length(act) == length(b)) return(drop(x1 %*% b))
  if (!length(act)) return(numeric(nrow(x1)))
  drop(x1[, act, drop = FALSE] %*% b[act])
}

# Least squares of y on the rows `rows` of x1.
start_ls <- function(x1, y, rows, weights = NULL) {
  ls_coefficients(start_ls_fit(x1, y, rows, weights))
}

# The .lm.fit() of y on the rows `rows` and the columns `cols` of x1.
start_ls_fit <- function(x1, y, rows, weights = NULL, cols = NULL) {
  xs <- if (is.null(cols)) x1[rows, , drop = FALSE] else x1[rows, cols, drop = FALSE]
  ys <- y[rows]
  if (!is.null(weights)) {
    sw <- sqrt(weights[rows])
    xs <- xs * sw
    ys <- ys * sw
  }
  fit <- stats::.lm.fit(xs, ys)
  start_collect(2 * length(xs))
  fit
}

# The coefficients of a .lm.fit() result in the order of its columns.  Where
# the columns are collinear, .lm.fit() pivots the aliased ones to the end
# and returns its coefficients in that order; the aliased columns get 0.
ls_coefficients <- function(fit) {
  k <- length(fit$pivot)
  b <- numeric(k)
  est <- seq_len(fit$rank)
  b[fit$pivot[est]] <- fit$coefficients[est]
  b[!is.finite(b)] <- 0
  b
}

# Coordinatewise robust z-scores of the columns `cols`.
start_zscores <- function(x, cols) {
  z <- x[, cols, drop = FALSE]
  for (j in seq_along(cols)) {
    v <- z[, j]
    s <- robust_scale(v, 0)
    z[, j] <- if (s > 0) (v - stats::median(v)) / s else 0
  }
  z
}

robust_start <- function(x, y, intercept = TRUE, alpha = 0.7,
                         levels = c(0.4, 0.2, 0.1), gamma = 0.5,
                         nsamp = 200L, nsamp_high = 100L, reweight = 10L,
                         reweight_rounds = 3L, seed = 1L, reject_at = 3.5) {
  force(x)
  force(y)
  with_seed(seed, start_search(x, y, intercept, alpha, levels, gamma,
                               nsamp, nsamp_high, reweight, reweight_rounds,
                               reject_at))
}

start_search <- function(x, y, intercept, alpha, levels, gamma, nsamp,
                         nsamp_high, reweight, reweight_rounds, reject_at) {
  n <- nrow(x)
  p <- ncol(x)
  x1 <- if (intercept) cbind(1, x) else x
  pf <- ncol(x1)
  low <- n >= 3L * pf + 2L && pf <= 50L
  # sizes of the concentrated row sets: one per alpha in high dimension,
  # the first in low dimension
  hs <- vapply(if (low) alpha[1L] else alpha, function(a) {
    as.integer(min(n, max(ceiling(a * n), if (low) pf + 1L else 3L)))
  }, 0L)
  h <- hs[[1L]]
  # extended BIC: every nonzero coefficient costs log(n) + 2 gamma log(p)
  df_cost <- log(n) + if (low) 0 else 2 * gamma * log(max(p, 1))
  penalised <- if (intercept) seq_len(pf)[-1L] else seq_len(pf)
  # the M-scale's degrees of freedom: n - p in low dimension; in high
  # dimension the criterion charges the fitted coefficients instead
  dof <- if (low) n - pf else n

  # what the fits of the search share; the level and the size of the row
  # sets change as the search goes on
  sc <- list(x1 = x1, y = y, low = low, intercept = intercept,
             penalised = penalised, dof = dof, df_cost = df_cost, h = h,
             lambda = NULL)
  fit_rows <- function(rows, b = NULL) search_fit(sc, rows, b)
  crit_of <- function(b, r) search_crit(sc, b, r)
  concentrate <- function(rows, max_steps = 30L) {
    progress_tick()
    b <- NULL
    for (step in seq_len(max_steps)) {
      b <- fit_rows(rows, b)
      r <- y - start_fitted(x1, b)
      new <- smallest_rows(abs(r), h)
      if (identical(new, rows)) break
      rows <- new
    }
    cr <- crit_of(b, r)
    list(beta = b, resid = r, rows = rows, crit = cr$crit, scale = cr$scale)
  }
  # IRWLS steps of the S-estimate (low dimension)
  s_refine <- function(b, steps = 50L) {
    cc <- robustbase::lmrob.control()$tuning.chi
    for (i in seq_len(steps)) {
      r <- y - start_fitted(x1, b)
      s <- m_scale(r, dof = dof)
      if (!(s > 0)) break
      u <- r / (s * cc)
      w <- ifelse(abs(u) < 1, (1 - u^2)^2, 0)
      if (sum(w > 0) <= pf) break
      b_new <- start_ls(x1, y, seq_len(n), w)
      if (max(abs(b_new - b)) < 1e-9 * (1 + max(abs(b)))) { b <- b_new; break }
      b <- b_new
    }
    b
  }
  smallest <- function(v) smallest_rows(v, h)

  # Levels of the search, as fractions of a robust largest level: the
  # largest absolute Spearman correlation of a column with y times the MAD
  # of y (for columns of unit scale the largest level of the lasso is the
  # largest covariance).
  lambda_ref <- if (!low) {
    sp <- abs(suppressWarnings(stats::cor(x, y, method = "spearman")))
    sp[!is.finite(sp)] <- 0
    ref <- max(sp) * stats::mad(y)
    if (!(ref > 0)) ref <- max(abs(crossprod(x, y - mean(y)))) / n
    if (!(ref > 0)) ref <- 1
    ref
  }
  # Row sets that do not depend on the level: the central responses; the
  # rows least outlying (sum of squares and largest absolute value of the
  # robust z-scores) in the ten variables most rank-correlated with y; the
  # smallest residuals of the MM-estimate on all variables (low dimension)
  # or on the (n - 2) / 4 most rank-correlated ones, at most 25.  The
  # MM-estimate's S-step needs a clean one among its 500 random subsets of
  # as many rows as columns: with 10% of outliers one in 15 subsets of 26
  # rows is clean, one in 190 of 50 rows; the cost grows with the square of
  # the columns.
  keep <- max(1L, min(p, floor((n - 2L) / 4L) - intercept, 25L))
  screened <- rank_screen(x, y, keep)
  z <- start_zscores(x, screened[seq_len(min(length(screened), 10L))])
  fixed_scores <- list(
    "central responses" = abs(y - stats::median(y)),
    "inlying rows of the screened variables" = rowSums(z^2),
    "inlying rows (largest z-score) of the screened variables" =
      apply(abs(z), 1L, max))
  rm(z)
  if (!low) {
    # rows in tight groups last: a tight cluster of leverage points has
    # near-zero distances to its k-th nearest neighbour, clean rows do not
    k <- max(2L, floor(0.02 * n))
    for (cols in list(seq_len(p), screened[seq_len(min(length(screened), 10L))])) {
      g <- x[, cols, drop = FALSE]
      sq <- rowSums(g^2)
      d2 <- pmax(outer(sq, sq, `+`) - 2 * tcrossprod(g), 0)
      diag(d2) <- Inf
      knn <- apply(d2, 1L, function(v) sort.int(v, partial = k)[k])
      if (length(cols) == p) knn_all <- knn
      fixed_scores[[if (length(cols) == p) "rows not in tight groups (all variables)"
                    else "rows not in tight groups (screened variables)"]] <- -knn
    }
    rm(g, d2)
  }
  # robustbase's MM-estimate of y on the columns `cols` over the rows
  # `rows`; NULL when it fails
  mm_fit <- function(cols, rows = seq_len(n)) {
    tryCatch(suppressWarnings(robustbase::lmrob.fit(
      cbind(if (intercept) 1, x[rows, cols, drop = FALSE]), y[rows],
      control = robustbase::lmrob.control(k.max = 1000L, max.it = 500L, seed = NULL))),
      error = function(e) NULL)
  }
  mm <- mm_fit(if (low) seq_len(p) else screened)
  if (!is.null(mm) && all(is.finite(mm$residuals))) {
    fixed_scores[["MM-estimate"]] <- abs(mm$residuals)
  }
  if (!low) {
    # the same scores with the rows of tight groups last (knn holds squared
    # distances: under a quarter of the median is under half the distance)
    tight <- knn_all < 0.25 * stats::median(knn_all)
    if (any(tight) && sum(tight) <= n - h) {
      base <- intersect(c("central responses", "inlying rows of the screened variables",
                          "MM-estimate"), names(fixed_scores))
      for (label in base) {
        fixed_scores[[paste(label, "outside tight groups")]] <-
          rank(fixed_scores[[label]]) + n * tight
      }
      # a tight cluster also distorts the screening and the MM-estimate
      # themselves: both again on the rows outside the tight groups only
      out <- which(!tight)
      scr <- rank_screen(x, y, keep, rows = out)
      mo <- mm_fit(scr, out)
      if (!is.null(mo) && all(is.finite(mo$coefficients))) {
        r_mo <- drop(y - cbind(if (intercept) 1, x[, scr, drop = FALSE]) %*% mo$coefficients)
        fixed_scores[["MM-estimate of the rows outside tight groups"]] <-
          rank(abs(r_mo)) + n * tight
      }
    }
  }

  cands <- list()
  add <- function(c, label) {
    c$label <- label
    cands[[length(cands) + 1L]] <<- c
  }
  # robustbase's S-estimate searched its own elemental subsets (500 of them,
  # each refined): in low dimension it stands for the random subsets
  s_estimate <- low && !is.null(mm$init.S)
  if (s_estimate) {
    b0 <- unname(mm$init.S$coefficients)
    r0 <- y - start_fitted(x1, b0)
    cr <- crit_of(b0, r0)
    add(list(beta = b0, resid = r0, rows = smallest(abs(r0)), crit = cr$crit,
             scale = cr$scale), "S-estimate")
  }
  for (h in hs) for (level in if (low) 0 else levels) {
  sc$h <- h
  if (!low) sc$lambda <- level * lambda_ref
  for (label in names(fixed_scores)) add(concentrate(smallest(fixed_scores[[label]])), label)
  # random elemental subsets (p + 1 rows in low dimension, a few rows and a
  # lasso in high dimension, as in sparse LTS), two concentration steps each;
  # the best few are concentrated fully.
  m <- if (low) pf else min(n, 6L)
  ntrial <- if (!low) nsamp_high else if (s_estimate) 0L else nsamp
  if (ntrial > 0L) {
    subsets <- lapply(seq_len(ntrial), function(i) sort(sample.int(n, m)))
    trial <- lapply(subsets, search_trial, sc = sc)
    obj <- vapply(trial, `[[`, 0, "obj")
    for (i in order(obj)[seq_len(min(if (low) 10L else 5L, length(obj)))]) {
      add(concentrate(trial[[i]]$rows), "elemental subset")
    }
  }

  # Pena-Yohai sensitivity candidates, from the fit to all rows and then from
  # the best fit so far on the rows it does not reject
  pilot_rows <- seq_len(n)
  best_crit <- Inf
  for (iter in 1:3) {
    b <- fit_rows(pilot_rows)
    sens <- sensitivity_sets(x1, y, b, pilot_rows, penalised, h)
    # like the elemental subsets: two concentration steps each, the best few
    # concentrated fully
    trial <- lapply(lapply(sens, smallest), search_trial, sc = sc)
    obj <- vapply(trial, `[[`, 0, "obj")
    for (i in order(obj)[seq_len(min(if (low) 10L else 5L, length(obj)))]) {
      add(concentrate(trial[[i]]$rows), "principal sensitivity component")
    }
    crits <- vapply(cands, `[[`, 0, "crit")
    if (!(min(crits) < best_crit)) break
    best_crit <- min(crits)
    win <- cands[[which.min(crits)]]
    pilot_rows <- which(abs(win$resid) <= 2.5 * win$scale)
    if (length(pilot_rows) < h) pilot_rows <- win$rows
  }
  }

  h <- hs[[1L]]
  crits <- vapply(cands, `[[`, 0, "crit")
  if (low) {
    # the best few, refined to local minima of the S-criterion
    for (i in order(crits)[seq_len(min(4L, length(crits)))]) {
      b <- s_refine(cands[[i]]$beta)
      r <- y - start_fitted(x1, b)
      cr <- crit_of(b, r)
      if (cr$crit < crits[i]) {
        cands[[i]][c("beta", "resid", "crit", "scale")] <- list(b, r, cr$crit, cr$scale)
        crits[i] <- cr$crit
      }
    }
  }
  if (!low && reweight > 0L) {
    # reweighting: the leading candidates (and the best of each kind) are
    # refitted on all rows within 2.5 scales, over a path of levels, each
    # level relaxed, the level chosen by the same criterion
    labels <- vapply(cands, `[[`, "", "label")
    ord <- order(crits)
    ord <- ord[!duplicated(round(crits[ord], 8))]
    pick <- unique(c(ord[seq_len(min(reweight, length(ord)))],
                     ord[!duplicated(labels[ord])]))
    # A reweighting depends only on its row set: candidates that reach the
    # same rows share its result.
    done <- new.env(hash = TRUE)
    for (i in pick) for (it in seq_len(reweight_rounds)) {
      c0 <- cands[[i]]
      rows <- which(abs(c0$resid) <= 2.5 * c0$scale)
      if (length(rows) < h) rows <- c0$rows
      key <- paste(rows, collapse = " ")
      rw <- done[[key]]
      if (is.null(rw)) {
        rw <- search_reweight(sc, rows)
        assign(key, rw, envir = done)
      }
      if (is.null(rw) || !(rw$crit < crits[i])) break
      fields <- c("beta", "resid", "crit", "scale")
      cands[[i]][fields] <- rw[fields]
      cands[[i]]$rows <- smallest(abs(rw$resid))
      crits[i] <- rw$crit
    }
  }
  win <- cands[[which.min(crits)]]
  if (low) {
    # Low dimension: the M-step of the MM-estimate (bisquare, 95% efficiency)
    # from the leading candidates and from the best of each kind, all with
    # the scale held at the smallest S-scale found; the winner is the one of
    # smallest M-loss sum(rho(r / s)).  An S-criterion alone cannot tell a
    # fit caught by a moderately distant cluster from the clean one (the
    # S-estimate's bias is largest there); the efficient loss can, and any
    # M-step result whose loss is below that of the S-start keeps the
    # breakdown point of the S-scale.  robustbase's own MM-estimate is kept
    # unless another is better by more than half an observation's loss.
    s0 <- min(vapply(cands, `[[`, 0, "scale"))
    labels <- vapply(cands, `[[`, "", "label")
    ord <- order(crits)
    ord <- ord[!duplicated(round(crits[ord], 6))]
    pick <- unique(c(ord[seq_len(min(5L, length(ord)))], ord[!duplicated(labels[ord])]))
    loss <- function(b) sum(1 - pmax(0, 1 - ((y - start_fitted(x1, b)) / (bisquare_efficiency_95() * s0))^2)^3)
    own <- if (!is.null(mm) && isTRUE(mm$converged)) unname(mm$coefficients)
    best <- if (!is.null(own)) list(beta = own, loss = loss(own), label = "lmrob's own S-estimate")
    for (i in pick) {
      st <- mm_step(x1, y, cands[[i]]$beta, s0)
      if (is.null(st)) next
      l <- loss(st)
      if (is.null(best) || l < best$loss - if (is.null(own)) 0 else 0.5) {
        best <- list(beta = st, loss = l, label = cands[[i]]$label)
        own <- NULL
      }
    }
    if (is.null(best)) best <- list(beta = win$beta, label = win$label)
    b <- best$beta
    r <- y - start_fitted(x1, b)
    w <- bisquare_weights(r, s0)
    # Observations that the S-fit of smallest scale puts beyond reject_at
    # scales get weight 0 when the efficient M-step has let two or more of
    # them back in (weight above 1/4): the M-step of a redescending estimator
    # can be drawn to a moderately distant cluster of leverage points, the
    # S-fit is not.  A single such observation is left to the M-step.
    # The rule is returned with the start, so that observations outside the
    # rows of a subsampled start are judged by it too.
    back <- abs(win$resid) > reject_at * win$scale & w > 0.25
    reject <- NULL
    if (sum(back) >= 2L) {
      w[abs(win$resid) > reject_at * win$scale] <- 0
      reject <- list(beta = if (intercept) win$beta[-1L] else win$beta,
                     intercept = if (intercept) win$beta[[1L]] else 0,
                     cutoff = reject_at * win$scale)
    }
    return(list(beta = if (intercept) b[-1L] else b,
                intercept = if (intercept) b[[1L]] else 0,
                weights = w, scale = s0, reject = reject,
                method = paste0("MM-estimate from ", best$label, ", the smallest M-loss of ",
                                length(pick), " M-steps from ", length(cands),
                                " concentrated candidates")))
  }
  st <- lasso_start(x1, y, win, penalised)
  st$method <- paste0("best of ", length(cands), " concentrated candidates (",
                      win$label, "), ", st$method)
  st
}

# The fit of the row set `rows` in the search `sc`: least squares in low
# dimension; in high dimension the lasso at the search's level, relaxed
# (least squares on its active variables while they are at most a third of
# the rows, else on the largest of them), so that the lasso's shrinkage does
# not push the rows with the largest fitted values out of the next
# concentration step.
search_fit <- function(sc, rows, b = NULL, tol = 1e-9, max_iter = 1000) {
  if (sc$low) return(start_ls(sc$x1, sc$y, rows))
  b <- drop(start_lasso(sc$x1, sc$y, rows, sc$lambda, b, sc$intercept, tol, max_iter))
  search_relaxed(sc, b, rows)
}

search_relaxed <- function(sc, b, rows) search_relaxed_fit(sc, b, rows)$beta

# The relaxed fit of search_relaxed() (`beta`) with the least-squares fit
# it came from (`fit`, on the columns `cols`; absent when b is returned as
# it is).
search_relaxed_fit <- function(sc, b, rows) {
  pen <- sc$penalised
  if (!search_relaxes(sc, sum(b[pen] != 0), rows)) {
    # Too many variables to relax: the largest coefficients, as many as a
    # sixth of the rows, are relaxed and the others dropped.  Where p is
    # many times n the lasso at the search's levels keeps dozens of
    # variables, and its shrunken fit cannot tell the leverage points from
    # the clean rows; a relaxed fit on a third of the rows would fit the
    # outliers in the set instead.
    lim <- floor(length(rows) / 6)
    if (lim < 1L) return(list(beta = b))
    on <- pen[b[pen] != 0]
    b[on[order(abs(b[on]), decreasing = TRUE)][-seq_len(lim)]] <- 0
  }
  act <- c(if (sc$intercept) 1L, pen[b[pen] != 0])
  fit <- start_ls_fit(sc$x1, sc$y, rows, cols = act)
  out <- numeric(length(b))
  out[act] <- ls_coefficients(fit)
  list(beta = out, fit = fit, cols = act)
}

# A fit with `active` nonzero slopes on the rows `rows` is relaxed while its
# coefficients (the intercept's with them) are at most a third of the rows.
search_relaxes <- function(sc, active, rows) {
  active + sc$intercept <= length(rows) / 3
}

# Backward elimination on a relaxed fit b of the rows `rows`: while the
# active variable whose removal raises the residual sum of squares least
# costs less than the criterion's price of a coefficient (n log of the
# ratio of the sums against df_cost), drop it and refit.  In a correlated
# design the lasso lets in neighbours of the true variables before it has
# them all; relaxed, they fit the retained rows a little better and cost
# far more in the criterion than they gain, so that a clean fit loses to a
# contaminated one that happens to be sparser.  Fits that are not relaxed
# are left as they are.  `relaxed` is a result of search_relaxed_fit(),
# whose least-squares fit is used when it is on the columns of b.
search_prune <- function(sc, relaxed, rows) {
  b <- relaxed$beta
  pen <- sc$penalised
  act <- pen[b[pen] != 0]
  keep <- if (sc$intercept) 1L else integer()
  if (!length(act) || !search_relaxes(sc, length(act), rows)) return(b)
  n <- length(sc$y)
  cols <- c(keep, act)
  fit <- relaxed$fit
  if (is.null(fit) || !identical(relaxed$cols, cols)) {
    fit <- start_ls_fit(sc$x1, sc$y, rows, cols = cols)
  }
  k <- length(cols)
  if (fit$rank < k || fit$pivoted) return(b)
  coef <- fit$coefficients
  rss <- sum(fit$residuals^2)
  # g = (X'X)^-1 from the inverse of R; dropping column j raises the
  # residual sum of squares by coef_j^2 / g_jj and changes the other
  # coefficients by -g_.j coef_j / g_jj, and g loses row and column j after
  # the same rank-one downdate
  ri <- backsolve(fit$qr[seq_len(k), seq_len(k), drop = FALSE], diag(k))
  g <- tcrossprod(ri)
  dropped <- FALSE
  while (length(act) && rss > 0) {
    on <- length(keep) + seq_along(act)
    rise <- coef[on]^2 / diag(g)[on]
    j <- which.min(rise)
    if (!(n * log1p(rise[j] / rss) < sc$df_cost)) break
    jj <- on[j]
    coef <- (coef - g[, jj] * coef[jj] / g[jj, jj])[-jj]
    g <- (g - tcrossprod(g[, jj]) / g[jj, jj])[-jj, -jj, drop = FALSE]
    rss <- rss + rise[j]
    act <- act[-j]
    dropped <- TRUE
  }
  if (!dropped) return(b)
  cols <- c(keep, act)
  out <- numeric(length(b))
  out[cols] <- ls_coefficients(start_ls_fit(sc$x1, sc$y, rows, cols = cols))
  out
}

# The reweighting of a candidate: a lasso path on the rows `rows` (from
# half the largest level down to a hundredth of it), each level relaxed and
# pruned, the level of smallest criterion kept.  Levels with the active set
# of the level before give the same fit and are skipped.  The path only
# proposes active sets for the least-squares refits, so it stops at a
# relative change of 1e-6.  NULL when the path is empty.
search_reweight <- function(sc, rows, nlambda = 30L, tol = 1e-6) {
  progress_tick()
  x1 <- sc$x1
  y <- sc$y
  pen <- sc$penalised
  yr <- y[rows]
  r0 <- if (sc$intercept) yr - mean(yr) else yr
  top <- max(abs(crossprod(x1[rows, pen, drop = FALSE], r0))) / length(rows)
  start_collect(length(rows) * length(pen))
  if (!(top > 0)) return(NULL)
  lam <- top * 10^seq(-0.3, -2, length.out = nlambda)
  bs <- start_lasso(x1, y, rows, lam, intercept = sc$intercept, tol = tol)
  best <- NULL
  last <- NULL
  for (k in seq_along(lam)) {
    active <- which(bs[k, pen] != 0)
    if (length(active) >= length(rows) / 2) break
    relax <- search_relaxes(sc, length(active), rows)
    if (relax && identical(active, last)) next
    last <- if (relax) active
    b <- search_prune(sc, search_relaxed_fit(sc, bs[k, ], rows), rows)
    r <- y - start_fitted(x1, b)
    cr <- search_crit(sc, b, r)
    if (is.null(best) || cr$crit < best$crit) {
      best <- list(beta = b, resid = r, crit = cr$crit, scale = cr$scale)
    }
  }
  best
}

# The search's criterion of the fit b with residuals r: n log(s^2) plus the
# price of its nonzero slopes, s the M-scale of r.
search_crit <- function(sc, b, r) {
  df <- sum(b[sc$penalised] != 0)
  s <- m_scale(r, dof = if (sc$low) sc$dof else sc$dof - df)
  list(crit = length(r) * log(max(s, 1e-300)^2) + sc$df_cost * df, scale = s)
}

# One trial of a row set (an elemental subset or a sensitivity candidate):
# its fit, two concentration steps, and the criterion of the result.  The
# trials only rank the row sets (the best few are concentrated fully), so
# their lasso fits stop early: at a relative change of 1e-4 or after 50
# sweeps.
search_trial <- function(rows, sc, tol = 1e-4, max_iter = 50) {
  progress_tick()
  x1 <- sc$x1
  y <- sc$y
  b <- search_fit(sc, rows, NULL, tol, max_iter)
  for (k in 1:2) {
    r <- y - start_fitted(x1, b)
    rows <- smallest_rows(abs(r), sc$h)
    b <- search_fit(sc, rows, b, tol, max_iter)
  }
  r <- y - start_fitted(x1, b)
  list(rows = rows, obj = search_crit(sc, b, r)$crit)
}

# Rankings of the rows (small = keep) from the principal sensitivity
# components of the least-squares fit on the active variables of b over the
# rows `rows`; rows outside `rows` rank last.
sensitivity_sets <- function(x1, y, b, rows, penalised, h, max_comp = 8L) {
  n <- nrow(x1)
  active <- which(b != 0)
  if (length(penalised) < length(b)) active <- union(1L, active)
  nr <- length(rows)
  limit <- max(1L, floor(nr / 2))
  if (length(active) > limit) {
    active <- active[order(abs(b[active]), decreasing = TRUE)][seq_len(limit)]
  }
  xa <- x1[rows, active, drop = FALSE]
  qx <- qr(xa)
  if (qx$rank < 1L) return(list())
  q <- qr.Q(qx)[, seq_len(qx$rank), drop = FALSE]
  yr <- y[rows]
  e <- drop(yr - q %*% crossprod(q, yr))
  lev <- pmin(rowSums(q^2), 1 - 1e-8)
  # Row i of the sensitivity matrix is the change of every fitted value when
  # observation i is deleted: (e_i / (1 - h_ii)) times row i of the hat
  # matrix Q Q'.  It equals (D Q) Q' with D = diag(e / (1 - h)), and Q has
  # orthonormal columns, so its left singular vectors are those of the
  # n x rank matrix D Q: no n x n matrix is formed.
  sv <- svd((e / (1 - lev)) * q, nu = min(max_comp, qx$rank), nv = 0L)
  drop_count <- max(1L, nr - h)
  out <- list()
  for (k in seq_len(ncol(sv$u))) {
    zk <- sv$u[, k]
    for (score in list(zk, -zk, abs(zk))) {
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

# The M-step of the MM-estimate (bisquare, 95% efficiency) from b with the
# scale held at s; NULL when it fails.
mm_step <- function(x1, y, b, s) {
  ctrl <- robustbase::lmrob.control(max.it = 500L, seed = NULL, cov = ".vcov.w")
  ctrl$method <- "M"
  fit <- tryCatch(suppressWarnings(robustbase::lmrob.fit(
    x1, y, control = ctrl, init = list(coefficients = b, scale = s))),
    error = function(e) NULL)
  if (is.null(fit) || !isTRUE(fit$converged) || !all(is.finite(fit$coefficients))) {
    return(NULL)
  }
  unname(fit$coefficients)
}

# The high-dimensional start from the fit `win` (its residuals, scale and
# rows): the cross-validated lasso of lasso_refine(), with the bisquare
# weights of its residuals at its scale.  The weights of the rows the lasso
# was fitted to come from their cross-validated residuals: with about as
# many coefficients as rows their own residuals are a fraction of the scale,
# every such row would start near weight 1 and the weight grid, whose
# largest level is set where these residuals keep every weight at 1, would
# start far too low.
lasso_start <- function(x1, y, win, penalised) {
  intercept <- length(penalised) < ncol(x1)
  refined <- lasso_refine(x1, y, win, penalised)
  b <- refined$beta
  r <- y - start_fitted(x1, b)
  if (!is.null(refined$rows)) r[refined$rows] <- refined$oof
  list(beta = if (intercept) b[-1L] else b,
       intercept = if (intercept) b[[1L]] else 0,
       weights = bisquare_weights(r, refined$scale),
       resid = r,
       scale = refined$scale,
       method = refined$how)
}

# High dimension: a lasso path on the rows within 2.5 scales of the winner,
# the level chosen by five-fold cross-validation on those rows (which keeps
# the weaker true variables that a sparser level would lose for good; the
# adaptive thresholds of the final fit remove the extra ones).  The scale
# is the cross-validated root mean square error, an out-of-sample scale that
# does not shrink with the number of fitted coefficients, made consistent
# for the 2.5-scale trimming.
lasso_refine <- function(x1, y, win, penalised, nlambda = 40L,
                         nfold = 5L) {
  n <- nrow(x1)
  rows <- which(abs(win$resid) <= 2.5 * win$scale)
  if (length(rows) < length(win$rows)) rows <- win$rows
  nr <- length(rows)
  intercept <- length(penalised) < ncol(x1)
  yr <- y[rows]
  r0 <- if (intercept) yr - mean(yr) else yr
  top <- max(abs(crossprod(x1[rows, penalised, drop = FALSE], r0))) / nr
  if (!(top > 0)) return(list(beta = win$beta, scale = win$scale, how = "no refinement"))
  lambda <- top * 10^seq(0, -2, length.out = nlambda)
  fold <- sample(rep_len(seq_len(nfold), nr))
  cv <- matrix(0, nfold, nlambda)
  oof <- matrix(0, nr, nlambda)
  for (k in seq_len(nfold)) {
    tr <- rows[fold != k]
    te <- rows[fold == k]
    bs <- start_lasso(x1, y, tr, lambda, intercept = intercept)
    pred <- x1[te, , drop = FALSE] %*% t(bs)
    oof[fold == k, ] <- y[te] - pred
    cv[k, ] <- colSums((y[te] - pred)^2)
  }
  err <- colSums(cv) / nr
  best <- which.min(err)
  b <- drop(start_lasso(x1, y, rows, lambda[seq_len(best)], intercept = intercept)[best, ])
  # consistency of the root mean square for a normal truncated at 2.5
  trunc <- 1 - 2 * 2.5 * stats::dnorm(2.5) / (2 * stats::pnorm(2.5) - 1)
  s <- sqrt(err[best] / trunc)
  list(beta = b, scale = s, rows = rows, oof = oof[, best],
       how = "cross-validated lasso on the retained rows")
}
