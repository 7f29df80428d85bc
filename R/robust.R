# Robust building blocks shared by the stages: scales, the MM-estimate and a
# seeded random number generator.

# Bisquare tuning constants of robustbase: the rho constant that gives the
# M-scale a 50% breakdown point, and the psi constant that gives the
# MM-estimate 95% efficiency at the normal.
bisquare_breakdown_50 <- function() robustbase::.Mchi.tuning.default("bisquare")
bisquare_efficiency_95 <- function() robustbase::.Mpsi.tuning.default("bisquare")

# The bisquare psi constant of an M-estimate of regression with efficiency
# `eff` at the normal, (E psi')^2 / E psi^2; robustbase's own constant at
# 95%.  Both expectations are polynomials in the moments of the normal
# truncated at +-cc (psi vanishes beyond), M_2k = (2k - 1) M_2k-2 -
# 2 cc^(2k - 1) phi(cc).
bisquare_efficiency_constant <- function(eff) {
  if (eff == 0.95) return(bisquare_efficiency_95())
  # the root is found once per efficiency (a quarter of a millisecond, each
  # low-dimensional start asks for it)
  session_value(sprintf("psi %.17g", eff), bisquare_efficiency_root(eff))
}

# The value of `value` under `key`, evaluated the first time the key is
# asked for in the session and kept (for constants that cost more to make
# than to look up).
session_value <- function(key, value) {
  known <- session_values[[key]]
  if (is.null(known)) {
    known <- value
    assign(key, known, envir = session_values)
  }
  known
}
session_values <- new.env(parent = emptyenv())

bisquare_efficiency_root <- function(eff) {
  efficiency <- function(cc) {
    m <- numeric(6L)
    m[1L] <- 2 * stats::pnorm(cc) - 1
    for (k in 1:5) m[k + 1L] <- (2 * k - 1) * m[k] - 2 * cc^(2 * k - 1) * stats::dnorm(cc)
    d1 <- m[1L] - 6 * m[2L] / cc^2 + 5 * m[3L] / cc^4
    d2 <- m[2L] - 4 * m[3L] / cc^2 + 6 * m[4L] / cc^4 - 4 * m[5L] / cc^6 + m[6L] / cc^8
    d1^2 / d2
  }
  stats::uniroot(function(cc) efficiency(cc) - eff, c(0.5, 20), tol = 1e-10)$root
}

# A scale that outliers do not inflate: the MAD, or the mean absolute
# deviation from the median when more than half the values agree, or
# `otherwise` when they all do.
robust_scale <- function(v, otherwise) {
  s <- stats::mad(v)
  if (!(s > 0)) s <- mean(abs(v - stats::median(v)))
  if (!(s > 0)) s <- otherwise
  s
}

# robust_scale() of every column of the double matrix x: natively (the
# same medians and means, src/start.cpp) where x is finite.
column_scales <- function(x, otherwise) {
  out <- .Call("TIRKO_COLUMN_SCALES", x, as.double(otherwise), PACKAGE = "tirko")
  if (is.null(out)) return(apply(x, 2L, robust_scale, otherwise = otherwise))
  names(out) <- colnames(x)
  out
}

# M-scale: s solving sum(rho(r / s)) = dof / 2 with the bisquare rho tuned
# for consistency at the normal (breakdown point 1/2), from the MAD.  In
# t = log(s) the left side is decreasing and smooth, so Newton's method in t
# converges in a few steps; a step that would leave the bracket known to
# hold the root falls back to the fixed-point step
# s <- s sqrt(sum(rho(r / s)) / (dof b)), which always stays inside it.
# dof = n - p (as robustbase's S-estimate has it) corrects for the p
# coefficients fitted to the residuals.  A fit with as many coefficients as
# residuals leaves no degree of freedom: the equation has no solution for
# dof <= 0, and asking for it is an error (the high-breakdown start, which
# can meet such fits when p > n, then gives way to its fallback).
# The native routine (src/start.cpp) gives the same bits as m_scale_r(),
# the plain R version, which takes residuals that are not all finite.
m_scale <- function(r, cc = bisquare_breakdown_50(), b = 0.5, tol = 1e-8,
                    dof = length(r)) {
  # (without a degree of freedom, m_scale_r() gives 0 for exact fits and
  # an error otherwise)
  if (length(r) && all(is.finite(r)) && dof > 0) {
    return(.Call("TIRKO_MSCALE", as.double(r), as.double(cc), as.double(b),
                 as.double(tol), as.double(dof), PACKAGE = "tirko"))
  }
  m_scale_r(r, cc, b, tol, dof)
}

m_scale_r <- function(r, cc = bisquare_breakdown_50(), b = 0.5, tol = 1e-8,
                      dof = length(r)) {
  s <- stats::median(abs(r)) / 0.6745
  if (!(s > 0)) {
    s <- mean(abs(r)) / 0.8
    if (!(s > 0)) return(0)
  }
  if (!(dof > 0)) candidate_failed("no degree of freedom is left for the M-scale (dof = ", dof, ")")
  # relative to the starting scale, so that no square under- or overflows
  s0 <- s
  r2 <- (r / (s0 * cc))^2
  s <- 1
  target <- dof * b
  lo <- 0
  hi <- Inf
  for (i in seq_len(200L)) {
    u2 <- r2 / (s * s)
    u2[u2 > 1] <- 1
    v <- 1 - u2
    rho <- sum(1 - v^3)
    # the root lies above s while the sum of rho exceeds its target
    if (rho > target) lo <- max(lo, s) else hi <- min(hi, s)
    slope <- 6 * sum(u2 * v * v)
    s_new <- if (slope > 0) s * exp((rho - target) / slope) else NaN
    if (!is.finite(s_new) || s_new <= lo || s_new >= hi) {
      s_new <- s * sqrt(rho / target)
    }
    if (abs(s_new / s - 1) < tol) break
    s <- s_new
  }
  s0 * s_new
}

# Bisquare rho of residuals r at scale s, scaled to 1 at and beyond
# |r| = cc s (the M-loss of the MM-estimate with the 95%-efficiency
# constant).
bisquare_rho <- function(r, s, cc = bisquare_efficiency_95()) {
  1 - pmax(0, 1 - (r / (cc * s))^2)^3
}

# Bisquare robustness weights psi(u) / u of residuals r at scale s, with the
# 95%-efficiency constant; at a zero scale only exact fits keep weight 1.
bisquare_weights <- function(r, s, cc = bisquare_efficiency_95()) {
  if (!(s > 0)) return(as.double(r == 0))
  pmax(0, 1 - (r / (s * cc))^2)^2
}

# The singular vector v with the sign that makes its entries sum to a
# positive value (where the sum is too near 0 for its sign to be more than
# rounding, 1e-8 of the sum of the absolute entries: the sign that makes its
# first entry of largest absolute value positive).  An SVD's vector is
# defined up to its sign, which is the routine's own choice (LAPACK's
# follows the BLAS): the sensitivity rankings' upper and lower ends follow
# the sign, so they are taken from this rule, which only the vector decides.
signed_vector <- function(v) {
  if (!length(v)) return(v)
  total <- sum(v)
  flip <- if (abs(total) > 1e-8 * sum(abs(v))) total < 0 else v[which.max(abs(v))] < 0
  if (flip) -v else v
}

# Evaluates expr and leaves R's random number generator (state and kind) as
# it was, also when expr fails, and absent if it was absent.
keep_rng <- function(expr) {
  env <- globalenv()
  old <- get0(".Random.seed", envir = env, inherits = FALSE)
  kind <- RNGkind()
  on.exit(if (is.null(old)) {
    # the kinds live outside .Random.seed until it is made again; setting
    # them makes one, which goes ("Rounding" sampling warns that it is used)
    suppressWarnings(RNGkind(kind[1L], kind[2L], kind[3L]))
    if (exists(".Random.seed", envir = env, inherits = FALSE)) {
      rm(".Random.seed", envir = env)
    }
  } else {
    # .Random.seed holds the kinds as well as the state
    assign(".Random.seed", old, envir = env)
  })
  expr
}

# Runs expr with the generator seeded, leaving the caller's state as it was.
# The kind is fixed too, so that a fit does not depend on the caller's
# RNGkind().
with_seed <- function(seed, expr) {
  keep_rng({
    set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
             sample.kind = "Rejection")
    expr
  })
}

# Low dimension, where the MM-estimate applies: rows enough for the columns
# (intercept included) to find clean elemental subsamples and a stable
# S-scale, and columns few enough for its cost.
low_dimension <- function(n, columns, ctrl) {
  rows_enough_for(n, columns, ctrl) && columns <= ctrl$mm_max_columns
}

# Whether n rows are enough for `columns` columns: mm_rows_per_column rows
# per column and mm_spare_rows beside.
rows_enough_for <- function(n, columns, ctrl) {
  n >= ctrl$mm_rows_per_column * columns + ctrl$mm_spare_rows
}

# robustbase's MM-estimate of y on x (which holds the intercept column if
# there is one) with the iteration limits of ctrl, under the caller's
# generator; NULL when it fails.  The S-refinement and the IRWLS steps get
# more iterations than robustbase's defaults: with many columns for the rows
# (the screened high-dimensional case) the defaults often stop short of
# convergence.  With `init` (coefficients and scale), only the M-step runs
# from there.  `psi`: the bisquare constant of the M-step (robustbase's
# default, 95% efficiency).  The steps are those of lmrob.fit() (lmrob.S(),
# then lmrob..M..fit() from its estimate where it converged), without what
# lmrob.fit() adds that the start never reads: the covariance matrix (a
# third of an M-step), the QR decomposition of the weighted design and the
# outlier statistics (together a fifth of an M-step).  The result has the
# fields the start reads (coefficients, residuals, rweights, scale,
# converged and, after an S-estimate, init.S); where the S-estimate did not
# converge it is that S-estimate, as lmrob.fit() returns it.  lmrob_run()
# (R/sest.R) chooses between these steps and the project's own.
robustbase_mm <- function(x, y, ctrl, init = NULL, psi = bisquare_efficiency_95()) {
  control <- lmrob_control(ctrl, is.null(init), psi)
  numerical_attempt(suppressWarnings({
    if (is.null(init)) {
      fit <- robustbase::lmrob.S(x, y, control = control)
      if (isTRUE(fit$converged)) {
        s_fit <- fit
        fit <- robustbase::lmrob..M..fit(x, y, s_fit$coefficients, s_fit$scale,
                                         control = control)
        fit$init.S <- s_fit
      }
    } else {
      fit <- robustbase::lmrob..M..fit(x, y, init$coefficients, init$scale, control = control)
    }
    # lmrob.fit() fails where its QR decomposition of x * sqrt(weights) would
    if (!all(is.finite(fit$rweights))) NULL else fit
  }))
}

# robustbase's lmrob.control() for robustbase_mm(): the S-estimate's and the
# M-step's limits of ctrl (full: S-estimate and M-step; else the M-step
# alone) and the psi constant.  Each is made once (a low-dimensional start
# runs a dozen M-steps, and lmrob.control() costs a tenth of one at n 100).
lmrob_control <- function(ctrl, full, psi) {
  key <- sprintf("lmrob.control %d %d %d %d %.17g", full, ctrl$mm_k_max, ctrl$mm_max_it,
                 ctrl$mm_nsamp, psi)
  session_value(key, {
    control <- if (full) {
      robustbase::lmrob.control(k.max = ctrl$mm_k_max, max.it = ctrl$mm_max_it,
                                nResample = ctrl$mm_nsamp, seed = NULL)
    } else {
      robustbase::lmrob.control(max.it = ctrl$mm_max_it, seed = NULL)
    }
    control$tuning.psi <- psi
    control
  })
}

# Blocks of column indices of about block_entries entries each: per-column
# work on a large design goes block by block and never copies the whole of it.
block_entries <- 2^18
column_blocks <- function(cols, n) {
  width <- max(1L, floor(block_entries / max(n, 1L)))
  split(cols, ceiling(seq_along(cols) / width))
}

# The discarded copies of block-by-block work are freed as the work goes:
# R collects only once its heap has grown by a share of what is live, so on
# a large design they would pile up to a good part of its size.  collect(k)
# counts k entries done and runs a collection of the young objects (about a
# millisecond) every `every` entries, and a full one (some tens of
# milliseconds) every `full_every`: a copy that was still in use at a
# collection of the young objects has moved to an older generation, which
# only a fuller collection frees (at n = 10^7 such copies reached gigabytes).
block_collector <- function(every = 2^20, full_every = max(every, 2^23)) {
  done <- 0
  since_full <- 0
  function(entries) {
    done <<- done + entries
    since_full <<- since_full + entries
    if (since_full >= full_every) {
      gc(verbose = FALSE, full = TRUE)
      done <<- 0
      since_full <<- 0
    } else if (done >= every) {
      gc(verbose = FALSE, full = FALSE)
      done <<- 0
    }
    invisible()
  }
}
