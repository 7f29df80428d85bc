# The low-dimensional finish of the start: the leading candidates refined
# to local minima of the S-criterion, the M-step of the MM-estimate from
# them, the winner by its M-loss (robustbase's own MM-estimate kept unless
# clearly beaten), the less efficient MM-estimate where the efficient one
# trusts rows that it rejects (evidence of masking), and the scale of the
# final grid.  The S-fit's and the leverage rejections that the finish
# applies are the rules of start-reject.R.

# Low dimension: the best few candidates refined to local minima of the
# S-criterion.  Most refinements lead to one fit (robustbase's S-estimate
# among them): a refinement that comes within s_refine_merge of a fit
# refined before is that fit.
start_refine_low <- function(sc, pool) {
  crits <- pool_crits(pool)
  known <- NULL
  refine <- once_per_beta(function(b) s_refine(sc, b, known))
  for (i in order(crits)[seq_len(min(sc$ctrl$s_refine, length(crits)))]) {
    b <- refine(pool[[i]]$beta)
    if (!any(vapply(seq_len(NROW(known)), function(k) identical(known[k, ], b), NA))) {
      known <- rbind(known, b, deparse.level = 0L)
    }
    r <- sc$y - sparse_fitted(sc$x1, b)
    cr <- search_crit(sc, b, r)
    if (cr$crit < crits[i]) {
      pool[[i]][c("beta", "resid", "crit", "scale")] <- list(b, r, cr$crit, cr$scale)
      crits[i] <- cr$crit
    }
  }
  pool
}

# f, a function of a coefficient vector alone, evaluated once for each
# vector: candidates of different kinds often concentrate to the same rows,
# hence the same fit, and their refinements and M-steps would be the same.
once_per_beta <- function(f) {
  starts <- list()
  values <- list()
  function(b) {
    for (k in seq_along(starts)) if (identical(starts[[k]], b)) return(values[[k]])
    v <- f(b)
    starts[[length(starts) + 1L]] <<- b
    values[length(values) + 1L] <<- list(v)
    v
  }
}

# IRWLS steps of the S-estimate from b (low dimension), until the largest
# change of a coefficient is under s_refine_tol, or the fit is within
# s_refine_merge of a row of `known` (fits refined before), which it then
# is (the relative distance of the convergence test).  Natively
# (src/start.cpp), with the bits of s_refine_r(), which it falls back to
# where a value is not finite.
s_refine <- function(sc, b, known = NULL) {
  ctrl <- sc$ctrl
  out <- .Call("TIRKO_S_REFINE", sc$x1, sc$y, as.double(b), known,
               c(ctrl$s_refine_steps, ctrl$s_refine_tol, sc$dof, bisquare_breakdown_50(),
                 0.5, 1e-8, ctrl$s_refine_merge),
               PACKAGE = "tirko")
  if (is.null(out)) s_refine_r(sc, b, known) else out
}

s_refine_r <- function(sc, b, known = NULL) {
  ctrl <- sc$ctrl
  for (i in seq_len(ctrl$s_refine_steps)) {
    r <- sc$y - sparse_fitted(sc$x1, b)
    s <- m_scale(r, dof = sc$dof)
    if (!(s > 0)) break
    w <- bisquare_weights(r, s, bisquare_breakdown_50())
    if (sum(w > 0) <= sc$pf) break
    b_new <- ls_rows(sc$x1, sc$y, NULL, w)
    for (k in seq_len(NROW(known))) {
      if (max(abs(b_new - known[k, ])) < ctrl$s_refine_merge * (1 + max(abs(known[k, ])))) {
        return(known[k, ])
      }
    }
    if (max(abs(b_new - b)) < ctrl$s_refine_tol * (1 + max(abs(b)))) {
      b <- b_new
      break
    }
    b <- b_new
  }
  b
}

# Low dimension: the M-step of the MM-estimate (bisquare, 95% efficiency)
# from the leading candidates and from the best of each kind, all with the
# scale held at the smallest S-scale found; the winner is the one of
# smallest M-loss sum(rho(r / s)).  An S-criterion alone cannot tell a fit
# caught by a moderately distant cluster from the clean one (the
# S-estimate's bias is largest there); the efficient loss can, and any
# M-step result whose loss is below that of the S-start keeps the breakdown
# point of the S-scale.  robustbase's own MM-estimate `mm` is kept unless
# another is better by more than mm_loss_margin of an observation's loss.
# The bias of an MM-estimate under a moderately distant group of leverage
# points grows with its efficiency: where the same search at
# robust_efficiency rejects (weight below trusted_weight) reject_count or
# more observations that the 95%-efficient winner trusts, the start is that
# less efficient MM-estimate (the final grid, which is efficient, cannot
# reject what the start's weights keep near 1).
start_finish_low <- function(sc, pool, mm) {
  ctrl <- sc$ctrl
  win <- pool[[which.min(pool_crits(pool))]]
  s0 <- min(vapply(pool, `[[`, 0, "scale"))
  pick <- start_leading(pool, ctrl$mm_steps, ctrl$same_digits)
  own <- if (!is.null(mm) && isTRUE(mm$converged)) {
    list(beta = unname(mm$coefficients), label = own_s_label(ctrl))
  }
  best <- finish_mm(sc, pool, pick, s0, own, bisquare_efficiency_95())
  if (is.null(best)) best <- list(beta = win$beta, label = win$label)
  w <- bisquare_weights(sc$y - sparse_fitted(sc$x1, best$beta), s0)
  # the S-fit's rejections hold where the efficient fit is drawn to them
  reject <- s_rejection(sc, win, w)
  robust <- finish_robust(sc, pool, pick, s0, mm, w, best$beta)
  if (!is.null(robust)) {
    best <- robust
    w <- robust$weights
  }
  b <- best$beta
  r <- sc$y - sparse_fitted(sc$x1, b)
  reject <- confirmed_rejection(sc, reject, b, s0)
  if (!is.null(reject)) w[reject$rows] <- 0
  rejected <- reject$rows
  lev <- leverage_rejection(sc, b, s0)
  if (!is.null(lev)) {
    w[lev$rows] <- 0
    rejected <- if (is.null(rejected)) lev$rows else rejected | lev$rows
  }
  list(beta = if (sc$intercept) b[-1L] else b,
       intercept = if (sc$intercept) b[[1L]] else 0,
       weights = w, scale = rescaled_low(sc, r, s0, rejected), weight_scale = s0,
       reject = reject$rule, leverage = lev$rule,
       method = paste0("MM-estimate", if (!is.null(robust)) best$efficiency,
                       " from ", best$label, ", the smallest M-loss of ",
                       length(pick), " M-steps from ", length(pool),
                       " concentrated candidates",
                       if (!is.null(lev)) sprintf("; %d rows far out in x rejected",
                                                  sum(lev$rows))))
}

# The M-steps (bisquare constant psi, scale s0) from the pool's candidates
# `pick`: the result of smallest M-loss (beta, loss, label), `own` (beta
# and label) kept unless another beats it by more than mm_loss_margin; NULL
# when every M-step fails and there is no `own`.
finish_mm <- function(sc, pool, pick, s0, own, psi) {
  ctrl <- sc$ctrl
  x1 <- sc$x1
  y <- sc$y
  loss <- function(b) sum(bisquare_rho(y - sparse_fitted(x1, b), s0, psi))
  best <- if (!is.null(own)) c(own, loss = loss(own$beta))
  step <- once_per_beta(function(b) mm_step(x1, y, b, s0, ctrl, psi))
  for (i in pick) {
    st <- step(pool[[i]]$beta)
    if (is.null(st)) next
    l <- loss(st)
    if (is.null(best) || l < best$loss - if (is.null(own)) 0 else ctrl$mm_loss_margin) {
      best <- list(beta = st, loss = l, label = pool[[i]]$label)
      own <- NULL
    }
  }
  best
}

# The same search at robust_efficiency (robustbase's S-estimate, from
# which its MM-estimate at that efficiency would start, as `own`), with
# its weights, where it rejects reject_count or more observations that the
# efficient start's weights w trust; else NULL.  With masking_scale, the
# rows must also be so at the M-scale of the residuals of the efficient
# fit b95 (n - p degrees of freedom; the S-scale where that is larger):
# the S-scale s0, the smallest scale of the search, is minimised over the
# coefficients, and at small n that minimum is biased low (median 0.86
# sigma at n 30, p 3), so that clean rows in the tails, 1.9 to 2.5 sigma
# off both fits, crossed the weights' trusted level between them and the
# less efficient start replaced the efficient one on clean data (3 of 40
# samples at n 30 and at n 50).  The M-scale of an efficient fit's
# residuals is not minimised over the fit and is consistent at the normal
# (median 1.00 sigma at n 30); a group that draws the efficient fit stays
# beyond it.
finish_robust <- function(sc, pool, pick, s0, mm, w, b95 = NULL) {
  ctrl <- sc$ctrl
  psi <- bisquare_efficiency_constant(ctrl$robust_efficiency)
  if (!(psi < bisquare_efficiency_95())) return(NULL)
  s_fit <- mm$init.S
  own <- if (!is.null(s_fit)) {
    st <- mm_step(sc$x1, sc$y, unname(s_fit$coefficients), s0, ctrl, psi)
    if (!is.null(st)) list(beta = st, label = own_s_label(ctrl))
  }
  robust <- finish_mm(sc, pool, pick, s0, own, psi)
  if (is.null(robust)) return(NULL)
  wr <- bisquare_weights(sc$y - sparse_fitted(sc$x1, robust$beta), s0)
  trusted <- ctrl$trusted_weight
  if (sum(wr < trusted & w >= trusted) < ctrl$reject_count) return(NULL)
  if (isTRUE(ctrl$masking_scale) && !is.null(b95)) {
    # the same count at a scale that is not biased low at small n
    r95 <- sc$y - sparse_fitted(sc$x1, b95)
    s1 <- max(s0, m_scale(r95, dof = sc$dof))
    r85 <- sc$y - sparse_fitted(sc$x1, robust$beta)
    shown <- bisquare_weights(r85, s1) < trusted & bisquare_weights(r95, s1) >= trusted
    if (sum(shown) < ctrl$reject_count) return(NULL)
  }
  robust$weights <- wr
  robust$efficiency <- sprintf(" at %g%% efficiency", 100 * ctrl$robust_efficiency)
  robust
}

# The low-dimensional start's scale for the final grid, from its residuals
# r: the root mean square of those within trim_scales scales s (the rows
# it does not reject, less those the S-fit's rule rejects), with n - p
# degrees of freedom, made consistent at the normal for the trimming.  The
# S-scale s has 50% breakdown but low efficiency, and the outliers it
# rejects raise it (each counts fully where a clean residual counts half on
# average); the final grid's BIC, which holds the scale fixed, would then
# price the residuals of moderate outliers too low.  s where rescale_low is
# off or too few rows remain.
rescaled_low <- function(sc, r, s, rejected = NULL) {
  ctrl <- sc$ctrl
  if (!isTRUE(ctrl$rescale_low)) return(s)
  kept <- abs(r) <= ctrl$trim_scales * s
  if (!is.null(rejected)) kept <- kept & !rejected
  if (sum(kept) <= sc$pf) return(s)
  sqrt(sum(r[kept]^2) / (sum(kept) - sc$pf) / truncated_mean_square(ctrl$trim_scales))
}
