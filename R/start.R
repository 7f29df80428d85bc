# A high-breakdown start for the adaptive thresholds.
#
# Why.  The fit at levels (lambda, lambda_w) penalises coefficient k by
# lambda / |b0_k| and the weight of observation m by lambda_w / d(w0_m): a
# zero or wrongly small initial coefficient keeps a variable out for good,
# and an initial weight near 1 on an outlier keeps it in at every level.  The
# start must therefore come from an estimator that neither the outliers in y
# nor a cluster of bad leverage points can carry away.  A single local search
# (one MM-estimate, one grid fit) is caught by a tight cluster of leverage
# points whenever its own start is: the fit is then bimodal, good or broken.
#
# What.  Several candidate fits, each concentrated to a local minimum of a
# trimmed criterion and all compared by one robust criterion:
#
#   * Candidate row sets of size h = ceiling(alpha n) (alpha = 0.6 by
#     default): the h responses nearest their median; the h rows least
#     outlying in the variables most rank-correlated with y (which is where a
#     leverage cluster that masks those variables must lie); the h smallest
#     residuals of an MM-estimate on the screened variables (high dimension)
#     or of the S-estimate and of random elemental subsets (low dimension);
#     and the Pena-Yohai candidates: the fit's principal sensitivity
#     components (the leading singular vectors of the matrix whose row i is
#     the change in all fitted values when observation i is deleted, taken
#     on the fit's active variables) rank the observations, and the rows at
#     either end, or at both ends, of each component are left out.  A cluster
#     of leverage points moves the fit together, so it loads on one
#     component and is left out by one of its candidates even where every
#     single-case diagnostic is masked.  The sensitivity step is repeated
#     from the best fit on the rows it does not reject.
#   * Each candidate is concentrated (the steps of LTS, in high dimension of
#     sparse LTS): fit a lasso at one level lambda_c (least squares in low
#     dimension) to the h rows, take the h smallest absolute residuals of all
#     n rows, and repeat until the set is stable.  Each step lowers the
#     trimmed penalised sum of squares.
#   * Candidates are compared by the bisquare M-scale of all n residuals
#     (breakdown point 1/2, consistent at the normal) plus a BIC term:
#     n log(s^2) + log(n) df.  In low dimension every candidate is first
#     refined by IRWLS steps of the S-estimate, so the comparison is between
#     local minima of the S-criterion.
#   * The winner is refined: in low dimension by the MM-estimate's M-step
#     (bisquare, 95% efficiency, scale fixed at the winner's S-scale); in
#     high dimension by a lasso path fitted to the rows whose residuals lie
#     within 2.5 scales, the level chosen by the same robust BIC.  The
#     weights are the bisquare weights (c = 4.685) of the refined residuals:
#     near 1 for clean observations, 0 beyond 4.685 scales.
#
# Breakdown point.  The concentration of a clean candidate keeps a clean
# h-subset as long as fewer than n - h observations are contaminated, so the
# search can hold up to a fraction 1 - alpha = 40% of outliers if one of the
# candidates starts clean; the comparison by an M-scale with breakdown point
# 1/2 does not prefer a contaminated fit to a clean one while the outliers
# are fewer than that.  As for every subsampling estimator, the breakdown
# point is that of the criterion only when a clean candidate is among those
# tried: the random elemental subsets give that with high probability in low
# dimension; in high dimension it rests on the deterministic candidates
# (median-centred responses, x-outlyingness on the screened variables, the
# screened MM-estimate and the sensitivity components), which cover vertical
# outliers, leverage points spread over the design and tight leverage
# clusters respectively.  The lasso at a fixed level is what keeps the
# concentration well posed when p > h.
#
# Everything random runs under a fixed seed and leaves the caller's generator
# as it was.

# Runs expr with the generator seeded, the caller's state restored after.
start_with_seed <- function(seed, expr) {
  env <- globalenv()
  old <- get0(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (is.null(old)) {
    rm(".Random.seed", envir = env)
  } else {
    assign(".Random.seed", old, envir = env)
  })
  set.seed(seed)
  expr
}

# Bisquare rho scaled to a maximum of 1.
start_rho <- function(u, cc) {
  v <- pmin(abs(u) / cc, 1)
  1 - (1 - v^2)^3
}

# M-scale: s solving mean(rho(r / s)) = 1/2 with the bisquare rho tuned for
# consistency at the normal (cc = 1.547645, breakdown point 1/2).
start_mscale <- function(r, cc = robustbase::lmrob.control()$tuning.chi,
                         b = 0.5, tol = 1e-9) {
  s <- stats::median(abs(r)) / 0.6745
  if (!(s > 0)) {
    s <- mean(abs(r)) / 0.8
    if (!(s > 0)) return(0)
  }
  for (i in seq_len(100L)) {
    s_new <- s * sqrt(mean(start_rho(r / s, cc)) / b)
    if (abs(s_new / s - 1) < tol) break
    s <- s_new
  }
  s_new
}

# Bisquare robustness weights psi(u) / u at tuning constant cc.
start_weights <- function(r, s, cc = 4.685061) {
  if (!(s > 0)) return(as.double(r == 0))
  pmax(0, 1 - (r / (s * cc))^2)^2
}

# Lasso fits of y on the rows `rows` of x1 (intercept column first, its
# coefficient unpenalised) at the levels `lambda`, by the native solver with
# every weight held at 1.  Returns the coefficients, one row per level.
start_lasso <- function(x1, y, rows, lambda, beta_start = NULL) {
  pf <- ncol(x1)
  xs <- x1[rows, , drop = FALSE]
  res <- .Call("TIRKO_GRID", xs, y[rows], "L1", "L1", as.double(lambda), 1,
               rep(1, pf), rep(1, length(rows)), 1e-9, 1000, 1,
               if (is.null(beta_start)) NULL else as.double(beta_start), NULL,
               PACKAGE = "tirko")
  b <- res[[1L]]
  dim(b) <- c(length(lambda), pf)
  b
}

# Least squares of y on the rows `rows` of x1.
start_ls <- function(x1, y, rows, weights = NULL) {
  xs <- x1[rows, , drop = FALSE]
  ys <- y[rows]
  if (!is.null(weights)) {
    sw <- sqrt(weights[rows])
    xs <- xs * sw
    ys <- ys * sw
  }
  b <- stats::.lm.fit(xs, ys)$coefficients
  b[!is.finite(b)] <- 0
  b
}

# Variables ranked by |Spearman correlation| with y.
start_rank_screen <- function(x, y, keep) {
  ry <- rank(y)
  sc <- abs(suppressWarnings(stats::cor(apply(x, 2L, rank), ry)))
  sc[!is.finite(sc)] <- 0
  order(sc, decreasing = TRUE)[seq_len(min(keep, ncol(x)))]
}

# Coordinatewise robust z-scores of the columns `cols`.
start_zscores <- function(x, cols) {
  z <- x[, cols, drop = FALSE]
  for (j in seq_along(cols)) {
    v <- z[, j]
    s <- stats::mad(v)
    if (!(s > 0)) s <- mean(abs(v - stats::median(v)))
    z[, j] <- if (s > 0) (v - stats::median(v)) / s else 0
  }
  z
}

robust_start <- function(x, y, intercept = TRUE, alpha = 0.6, seed = 1L,
                         lambda_factor = 0.7, refine_factor = 0.5, nsamp = 200L,
                         trim_correct = FALSE, relax = TRUE) {
  start_with_seed(seed, start_search(x, y, intercept, alpha, lambda_factor,
                                     refine_factor, nsamp, trim_correct, relax))
}

start_search <- function(x, y, intercept, alpha, lambda_factor, refine_factor, nsamp,
                         trim_correct, relax) {
  n <- nrow(x)
  p <- ncol(x)
  x1 <- if (intercept) cbind(1, x) else x
  pf <- ncol(x1)
  low <- n >= 3L * pf + 2L && pf <= 50L
  h <- min(n, max(ceiling(alpha * n), if (low) pf + 1L else 3L))
  logn <- log(n)
  penalised <- if (intercept) seq_len(pf)[-1L] else seq_len(pf)

  # the fit of a row set, and its concentration to a local minimum.  In high
  # dimension the lasso level follows the scale of the residuals on the
  # fitted rows, lambda = lambda_factor * s * sqrt(2 log(p) / h) (the
  # universal level of the scaled lasso on h rows), so that a candidate
  # neither interpolates its h rows nor stays at the empty model; s is the
  # root mean square of those residuals made consistent for trimming at
  # h / n.  The first fit of a candidate is at half the largest useful level.
  q <- stats::qnorm((1 + h / n) / 2)
  trim_var <- if (h < n && trim_correct) 1 - 2 * q * stats::dnorm(q) / (h / n) else 1
  lambda0 <- lambda_factor * sqrt(2 * log(max(p, 2)) / h)
  fit_rows <- function(rows, b = NULL) {
    if (low) return(start_ls(x1, y, rows))
    if (is.null(b)) {
      yr <- y[rows]
      r0 <- if (intercept) yr - mean(yr) else yr
      top <- max(abs(crossprod(x1[rows, penalised, drop = FALSE], r0))) / length(rows)
      b <- drop(start_lasso(x1, y, rows, 0.5 * top))
    }
    for (k in 1:2) {
      r <- y[rows] - drop(x1[rows, , drop = FALSE] %*% b)
      s <- sqrt(mean(r^2) / trim_var)
      if (!(s > 0)) break
      b <- drop(start_lasso(x1, y, rows, lambda0 * s, b))
      if (relax) b <- relaxed(b, rows)
    }
    b
  }
  # least squares on the lasso's active variables (while they are few), so
  # that the shrinkage of the lasso does not push the rows with the largest
  # fitted values out of the next concentration step
  relaxed <- function(b, rows) {
    act <- c(if (intercept) 1L, penalised[b[penalised] != 0])
    if (length(act) > length(rows) / 3) return(b)
    out <- numeric(pf)
    out[act] <- start_ls(x1[, act, drop = FALSE], y, rows)
    out
  }
  crit_of <- function(b, r) {
    s <- start_mscale(r)
    df <- sum(b[penalised] != 0)
    list(crit = n * log(max(s, 1e-300)^2) + logn * df, scale = s)
  }
  concentrate <- function(rows, max_steps = 30L) {
    b <- NULL
    for (step in seq_len(max_steps)) {
      b <- fit_rows(rows, b)
      r <- drop(y - x1 %*% b)
      new <- sort(order(abs(r))[seq_len(h)])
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
      r <- drop(y - x1 %*% b)
      s <- start_mscale(r)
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
  smallest <- function(v) sort(order(v)[seq_len(h)])

  cands <- list()
  add <- function(c, label) {
    c$label <- label
    cands[[length(cands) + 1L]] <<- c
  }

  # deterministic candidates
  add(concentrate(smallest(abs(y - stats::median(y)))), "central responses")
  keep <- max(1L, min(p, floor((n - 2L) / 4L) - intercept, 49L))
  screened <- start_rank_screen(x, y, keep)
  top <- screened[seq_len(min(length(screened), 10L))]
  z <- start_zscores(x, top)
  add(concentrate(smallest(rowSums(z^2))), "inlying rows of the screened variables")
  add(concentrate(smallest(apply(abs(z), 1L, max))), "inlying rows (max) of the screened variables")
  mm <- tryCatch(suppressWarnings(robustbase::lmrob.fit(
    cbind(if (intercept) 1, x[, if (low) seq_len(p) else screened, drop = FALSE]), y,
    control = robustbase::lmrob.control(k.max = 1000L, max.it = 500L, seed = NULL))),
    error = function(e) NULL)
  if (!is.null(mm) && all(is.finite(mm$residuals))) {
    add(concentrate(smallest(abs(mm$residuals))), "MM-estimate on screened variables")
    if (low && !is.null(mm$init.S)) {
      b0 <- unname(mm$init.S$coefficients)
      r0 <- drop(y - x1 %*% b0)
      cr <- crit_of(b0, r0)
      add(list(beta = b0, resid = r0, rows = smallest(abs(r0)), crit = cr$crit,
               scale = cr$scale), "S-estimate")
    }
  }
  if (low) {
    # random elemental subsets, two concentration steps each; the best ten
    # are concentrated fully
    trial <- lapply(seq_len(nsamp), function(i) {
      rows <- sort(sample.int(n, pf))
      b <- start_ls(x1, y, rows)
      for (k in 1:2) {
        r <- drop(y - x1 %*% b)
        rows <- smallest(abs(r))
        b <- start_ls(x1, y, rows)
      }
      r <- drop(y - x1 %*% b)
      list(rows = rows, obj = sum(sort(r^2)[seq_len(h)]))
    })
    obj <- vapply(trial, `[[`, 0, "obj")
    for (i in order(obj)[seq_len(min(10L, length(obj)))]) {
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
    for (s in sens) add(concentrate(smallest(s)), "principal sensitivity component")
    crits <- vapply(cands, `[[`, 0, "crit")
    if (!(min(crits) < best_crit)) break
    best_crit <- min(crits)
    win <- cands[[which.min(crits)]]
    pilot_rows <- which(abs(win$resid) <= 2.5 * win$scale)
    if (length(pilot_rows) < h) pilot_rows <- win$rows
  }

  crits <- vapply(cands, `[[`, 0, "crit")
  if (low) {
    # the best few, refined to local minima of the S-criterion
    for (i in order(crits)[seq_len(min(4L, length(crits)))]) {
      b <- s_refine(cands[[i]]$beta)
      r <- drop(y - x1 %*% b)
      cr <- crit_of(b, r)
      if (cr$crit < crits[i]) {
        cands[[i]][c("beta", "resid", "crit", "scale")] <- list(b, r, cr$crit, cr$scale)
        crits[i] <- cr$crit
      }
    }
  }
  win <- cands[[which.min(crits)]]
  refined <- if (low) mm_step(x1, y, win) else lasso_refine(x1, y, win, penalised, refine_factor)
  b <- refined$beta
  r <- drop(y - x1 %*% b)
  s <- refined$scale
  list(beta = if (intercept) b[-1L] else b,
       intercept = if (intercept) b[[1L]] else 0,
       weights = start_weights(r, s),
       scale = s,
       method = paste0("best of ", length(cands), " concentrated candidates (",
                       win$label, "), ", refined$how))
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
  hat <- tcrossprod(q)
  e <- drop(y[rows] - hat %*% y[rows])
  lev <- pmin(diag(hat), 1 - 1e-8)
  # row i: change of every fitted value when observation i is deleted
  sens <- (e / (1 - lev)) * hat
  sv <- svd(sens, nu = min(max_comp, qx$rank), nv = 0L)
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

# Low dimension: the M-step of the MM-estimate from the winner, with the
# winner's S-scale held fixed.
mm_step <- function(x1, y, win) {
  ctrl <- robustbase::lmrob.control(max.it = 500L, seed = NULL)
  fit <- tryCatch(suppressWarnings(robustbase::lmrob.fit(
    x1, y, control = ctrl,
    init = list(coefficients = win$beta, scale = win$scale))),
    error = function(e) NULL)
  if (is.null(fit) || !isTRUE(fit$converged) || !all(is.finite(fit$coefficients))) {
    return(list(beta = win$beta, scale = win$scale, how = "S-estimate"))
  }
  list(beta = unname(fit$coefficients), scale = win$scale,
       how = "MM-step (bisquare, 95% efficiency)")
}

# High dimension: the scaled lasso at refine_factor times the universal level
# on the rows within 2.5 scales of the winner, from the winner's coefficients.
lasso_refine <- function(x1, y, win, penalised, refine_factor) {
  n <- nrow(x1)
  rows <- which(abs(win$resid) <= 2.5 * win$scale)
  if (length(rows) < length(win$rows)) rows <- win$rows
  lambda0 <- refine_factor * sqrt(2 * log(max(length(penalised), 2)) / length(rows))
  b <- win$beta
  for (k in 1:5) {
    r <- y[rows] - drop(x1[rows, , drop = FALSE] %*% b)
    s <- sqrt(mean(r^2))
    if (!(s > 0)) break
    b_new <- drop(start_lasso(x1, y, rows, lambda0 * s, b))
    done <- max(abs(b_new - b)) < 1e-6
    b <- b_new
    if (done) break
  }
  list(beta = b, scale = start_mscale(drop(y - x1 %*% b)),
       how = "scaled lasso on the retained rows")
}
