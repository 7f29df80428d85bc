# The tuning constants of the initial estimate: the high-breakdown start of
# start.R and the screened MM rounds of init.R that stand in for it where it
# cannot be computed; and those of the final grid's adaptive thresholds and
# selection (tirko.R, select.R).  Every constant the search uses is a field here, with
# the reason for its value; tirko(..., control = tirko_control(...)) changes
# them.  The defaults are the values the estimator was tuned with.

tirko_control <- function(...) {
  ctrl <- list(
    ## the row sets and their concentration
    # share of the rows in a concentrated set: holds up to 30% of outliers
    # while keeping the efficiency of the LTS-type fits reasonable
    alpha = 0.7,
    # smallest concentrated set in high dimension: a fit needs some rows
    min_rows_high = 3L,
    # concentration steps at most; the sets are stable after a few
    concentration_steps = 30L,
    # levels of the high-dimensional search, as fractions of a robust largest
    # level: a few sparsities, from a handful of variables to some dozens
    levels = c(0.4, 0.2, 0.1),
    # extended BIC's price of choosing among p variables (0.5: consistent
    # selection while p grows like a power of n)
    gamma = 0.5,

    ## the screened variables
    # variables of the screened MM-estimate in the start: its S-step needs a
    # clean one of its 500 subsets of as many rows (1 in 15 at 26 rows and
    # 10% outliers), and its cost grows with the square of the columns
    # (15 broke a fit where 20 variables are true; bench/README)
    screen_columns = 25L,
    # rows per screened column: four leave the MM-estimate enough clean
    # elemental subsamples
    screen_rows_per_column = 4L,
    # variables whose robust z-scores and neighbour distances rank the rows:
    # those most rank-correlated with y, where a masking leverage cluster
    # must lie; few enough that the distances are not swamped by noise
    outlying_columns = 10L,

    ## the MM-estimate, and the low-dimension test
    # most columns of one MM-estimate: its subsamples and refinements cost the
    # square of the columns
    mm_max_columns = 50L,
    # rows the MM-estimate needs per column (intercept included), and spare
    # rows besides: enough clean elemental subsamples and a stable S-scale.
    # Below either (or above mm_max_columns) the start works in high dimension
    mm_rows_per_column = 3L,
    mm_spare_rows = 2L,
    # iterations of robustbase's S-refinement and IRWLS: more than its
    # defaults, which often stop short with many columns for the rows
    mm_k_max = 1000L,
    mm_max_it = 500L,
    # elemental subsets of robustbase's S-estimate (its own default): at 21
    # rows and 20% outliers none of 250 is clean with chance 10% (500: 1%);
    # 250 and 100 moved quality both ways (bench/README)
    mm_nsamp = 500L,
    # TRUE: the low-dimensional start's S-estimate (fast-S) and M-steps in
    # the project's own arithmetic (R/sest.R), the same bits on every BLAS;
    # FALSE: robustbase's lmrob.S() and lmrob..M..fit(), whose least squares
    # go through LAPACK and the BLAS (the MM-estimates of screened columns
    # in high dimension are robustbase's either way)
    mm_native = TRUE,

    ## tight groups of rows (high dimension)
    # the k-th nearest neighbour is k = 2% of the rows (at least 2): a tight
    # cluster of leverage points is larger than that, clean rows are not that
    # close to so many others
    knn_share = 0.02,
    knn_min = 2L,
    # a row is in a tight group when its squared k-th neighbour distance is
    # under a quarter of the median (under half the distance)
    tight_cut = 0.25,

    ## random elemental subsets
    # subsets in low dimension (p + 1 rows each), drawn only where
    # robustbase's S-estimate, which refines 500 of them, fails
    nsamp = 200L,
    # subsets in high dimension at each level (drawn once where trial_level
    # is set), of subset_rows rows with a lasso (as in sparse LTS): with 30%
    # outliers one in eight is clean, and all 100 miss with probability 4e-6
    nsamp_high = 100L,
    subset_rows = 6L,
    # subsets and sensitivity row sets are ranked after two concentration
    # steps (one, or the fit alone, lost the clean subsets at 30% outliers);
    # the best few are concentrated fully
    trial_steps = 2L,
    trial_keep_low = 10L,
    trial_keep_high = 5L,
    # high dimension: 0 draws and ranks the random subsets and the
    # sensitivity row sets anew at every level; k > 0 draws and ranks them
    # once, at the k-th level, and concentrates the best few at every level
    # (7-9% faster; with nsamp_high = 300, as many subsets). Not the
    # default: the same few sets at every level make the candidates less
    # diverse, and on contaminated weak signals (n 100, p 200, SNR 2) true
    # variables were lost in 11 of 40 fits (error 7.5 -> 8.8, bench/README)
    trial_level = 0L,
    # the trials only rank: their lasso fits stop early (a tolerance of
    # 1e-3, or 10 sweeps, lost clean row sets the default keeps)
    trial_tol = 1e-4,
    trial_max_iter = 50L,

    ## principal sensitivity components (Pena-Yohai)
    # leading components kept: a cluster loads on one of the first few
    sensitivity_components = 8L,
    # the fit whose sensitivities are taken keeps at most half as many
    # coefficients as rows (its largest)
    sensitivity_rows_per_coef = 2,
    # the rankings of each component: the rows at its upper end last, at its
    # lower end last, at both ends last (a cluster moves the fit together
    # and sits at one end of a component)
    sensitivity_ends = c("upper", "lower", "both"),
    # rounds, each from the best fit so far on the rows it does not reject:
    # a fit that starts caught by a cluster needs one more to leave it
    sensitivity_rounds = 3L,
    # the rows within this many scales of a fit are the rows it does not
    # reject (sensitivity pilots, reweighting, the refined lasso): 2.5 keeps
    # 98.8% of clean normal errors
    trim_scales = 2.5,

    ## the searches' fits
    # a lasso fit is relaxed (least squares on its active variables) while
    # they are at most a third of its rows; else its largest coefficients,
    # as many as a sixth of the rows: a relaxed fit on more would fit the
    # outliers in the set
    relax_rows_per_coef = 3,
    relax_largest_rows_per_coef = 6,
    # tolerance and sweep limit of the search's lasso fits
    lasso_tol = 1e-9,
    lasso_max_iter = 1000L,

    ## refinement of the leading candidates
    # high dimension: the leading candidates reweighted (and the best of
    # each kind); 0 switches the reweighting off
    reweight = 10L,
    # rounds of reweighting, each from the rows within trim_scales of the
    # round before
    reweight_rounds = 3L,
    # the reweighting's lasso path: nlambda levels from 10^-0.3 to 10^-2 of
    # its largest level, stopped at a relative change of 1e-6 (it only
    # proposes active sets), and ended where the active variables reach half
    # the rows
    reweight_nlambda = 30L,
    reweight_range = c(-0.3, -2),
    reweight_tol = 1e-6,
    reweight_rows_per_coef = 2,
    # candidates whose criteria agree to this many decimal places are
    # one fit when the leading ones are picked (reweighting, M-steps)
    same_digits = 8L,
    # low dimension: candidates refined by IRWLS steps of the S-estimate,
    # the steps, and their relative tolerance (1e-7, robustbase's own for
    # its S-refinement and M-step: the refined fits only rank the candidates
    # and start M-steps that stop there; 1e-9 cost up to 20 more steps per
    # candidate and moved no flagged row on bench/README's panel)
    s_refine = 4L,
    s_refine_steps = 50L,
    s_refine_tol = 1e-7,
    # low dimension: a refinement within this relative distance of a fit
    # refined before is that fit: most lead to robustbase's S-estimate (to
    # 1e-11 on bench/README's panel), and stopping there saves three in four
    # of their IRWLS steps (0 refines every candidate to its end)
    s_refine_merge = 1e-3,
    # low dimension: M-steps from the leading candidates (and the best of
    # each kind): those beyond the third led to the same M-estimate on
    # every fit of bench/README's panel (5 cost 5-8% of a fit at 1000 x 20)
    mm_steps = 3L,
    # low dimension: the efficiency of the less efficient MM-estimate the
    # start turns to where it rejects reject_count or more observations
    # that the 95%-efficient one trusts (weight above trusted_weight): the
    # bias of an MM-estimate under a moderately distant group of leverage
    # points grows with its efficiency, and the final grid cannot reject
    # what the start's weights keep near 1 (0.95: never)
    robust_efficiency = 0.85,
    # the rows counted for that switch must also be so at the M-scale of the
    # efficient fit's residuals (not less than the S-scale), which is not
    # biased low at small n as the smallest S-scale of the search is: at n
    # 30-50 clean rows in the tails made the switch on clean data
    masking_scale = TRUE,
    # low dimension: with TRUE the start hands the final grid the root mean
    # square of its residuals within trim_scales scales (consistent at the
    # normal) instead of the S-scale, which is inefficient and raised by the
    # outliers it rejects.  The BIC holds this scale fixed, so the smaller
    # scale flags more rows everywhere: fewer masked outliers (7.5% against
    # 10% on the low-dimensional masking setting) but more rows flagged on
    # starsCYG, heavy tails and clean data; off by default
    rescale_low = FALSE,
    # robustbase's own MM-estimate is kept unless another M-step beats its
    # loss by more than half an observation's (where it is right the start
    # is the same)
    mm_loss_margin = 0.5,
    # the S-fit's rejections hold for observations beyond reject_at of its
    # scales when reject_count or more of them were let back above weight
    # reject_weight by the M-step (a redescending M-step can be drawn to a
    # moderately distant cluster)
    reject_at = 3.5,
    reject_count = 2L,
    reject_weight = 0.25,
    # those rejections stand only where the start's fit puts the row beyond
    # trim_scales scales, or a fit of the other rows (the M-step from the
    # start's fit) beyond release_scales scales widened by its uncertainty
    # at the row: a cluster that drew the M-step is far off that fit, a good
    # leverage point far off the S-fit is near both (on MASS's hills the two
    # longest races got weight 0, which the final grid can never raise,
    # though the start's fit predicts them within 0.6 scales).  1.5, not
    # trim_scales: releasing up to 2.5 also let leverage outliers of the
    # low-dimensional masking setting back in (5 of 40 seeds)
    confirm_rejection = TRUE,
    release_scales = 1.5,
    # low dimension: rows with a coordinate beyond this two-sided level of
    # the normal (robust z-scores, the level shared among the columns) are
    # far out in x, and each is rejected where the M-step on the other rows
    # puts it beyond trim_scales scales, widened by that fit's uncertainty
    # at the row: a group of bad leverage points can draw every fit of all
    # the rows through itself, but not a fit of the others (0: no check)
    leverage_level = 0.05,

    ## the high-dimensional winner's cross-validated lasso
    refine_nlambda = 40L,
    # levels from its largest level down to 10^-2 of it
    refine_range = c(0, -2),
    refine_folds = 5L,
    # the scale is the cross-validated root mean square error divided by
    # that of a normal truncated at trim_scales (consistency at the normal)
    refine_consistency = TRUE,

    ## subsampling and screening around the start (init.R)
    # rows and variables the start works on: a seeded random subsample and
    # the strongest by rank correlation beyond (500 rows fix the start as
    # well as 1000 at n 2000-5000, in half the time)
    start_rows = 500L,
    start_columns = 500L,
    # rows trusted by the start for the second screen (weight above this)
    trusted_weight = 0.5,
    # fallback without the start: rounds of screened MM-estimates, and the
    # coarse grid (coefficient x weight levels) of each round's grid fit
    fallback_rounds = 6L,
    coarse_grid = c(nb = 10L, nw = 5L),

    ## the adaptive thresholds of the final grid
    # a coefficient the start sets to 0 (or nearly) would get an infinite
    # (or huge) threshold, so a weak variable the start missed could never
    # enter; each is raised to start_floor standard errors of a univariate
    # coefficient (the start's scale over the column's root sum of squares),
    # the size the start cannot tell from 0.  0 leaves the start as it is
    start_floor = 1,
    # at most this many coefficients per row are raised (those most
    # correlated with the start's weighted residuals): a lasso fit has at
    # most n nonzero coefficients, and the grid sweeps only the columns of
    # coefficients that can move
    floor_columns_per_row = 1,
    # where the rows are few for the columns (fewer than mm_rows_per_column
    # per column, plus mm_spare_rows), the final grid's BIC judges each
    # point at its own robust scale (the M-scale of its residuals): the
    # start then fits noise with its coefficients, so its scale is low (0.73
    # sigma on clean weak signals), and a point that misses signal the start
    # fitted (or fits noise the start left) is judged at a scale that is not
    # its own and prices its down-weighted rows wrongly.  With rows enough
    # the start's scale is consistent and is kept (each point's own would
    # cost a pass over the data per grid point)
    own_scale = TRUE,
    # extended BIC's price of the final grid's choice among the p variables
    # (2 select_gamma log p per coefficient beside log n): the floored
    # variables are picked from all p by their correlation with the start's
    # residuals, and without the price the noise among them enters
    select_gamma = 0.25,
    # where the rows are few for the columns (as for own_scale), the same
    # price for the choice of the down-weighted rows among the n (2
    # select_gamma_rows log n per row of weight below 1 beside log n): there
    # a point that down-weights clean rows fits the others more closely and
    # buys itself a smaller scale, and at log n alone 3-9% of the rows of
    # clean p > n data got weights below 1/2 (1.5-2.9% with the price, and
    # smaller errors; 0.15 left more, 0.5 cost heavy-tailed fits more:
    # bench/rows_price.R).  With rows enough the price stays log n: a
    # higher one leaves moderate outliers at full weight in low dimension
    select_gamma_rows = 0.25,
    # rounds of the final grid in high dimension (in low dimension the
    # start is the MM-estimate, which selects nothing and whose weights hold
    # leverage points better; with rows enough for the columns, as for
    # own_scale, the start's choice of variables has nothing to correct):
    # each round after the first takes its
    # adaptive thresholds from the fit the round before selected (its
    # coefficients, and the bisquare weights of its residuals at their
    # M-scale) while that fit has a smaller M-scale than the one its own
    # thresholds came from.  The first round's fit is nearer the truth than
    # the start, whose cross-validated lasso lets in noise variables
    threshold_rounds = 2L,

    ## memory
    # a solver's design (the centred and scaled copy of x) of more bytes
    # than this is not kept for the final grid, where rows are enough for
    # the columns (one round, no per-point scale): the grid's walk forms each
    # design value from x as it reads it, with the operations that made the
    # copy (the same bits, and the same fit), at the cost of two divisions
    # per value read.  Beside x the fit then holds the copy only through the
    # start.  Inf keeps the copy throughout; below 1 GiB the copy costs
    # little beside x on any machine that holds x and keeps the walk's full
    # speed, above it the copy is what bounds n on one machine
    formed_design_bytes = 2^30,

    ## the kinds of candidates, a named list of start_kind()s: one entry
    # adds or removes a kind (see start_kinds())
    kinds = start_kinds(),

    # everything random runs under this seed (the caller's generator is left
    # as it was)
    seed = 1L
  )
  given <- list(...)
  if (length(given)) {
    nm <- names(given)
    if (is.null(nm) || any(!nzchar(nm))) stop_arg("every argument of tirko_control() must be named")
    unknown <- setdiff(nm, names(ctrl))
    if (length(unknown)) {
      stop_arg("unknown tirko_control() field", if (length(unknown) > 1L) "s", ": ",
               paste(unknown, collapse = ", "))
    }
    for (k in nm) ctrl[[k]] <- control_value(k, given[[k]], ctrl[[k]])
  }
  structure(ctrl, class = "tirko_control")
}

# Fields of tirko_control() that may be Inf (no limit).
unbounded_fields <- "formed_design_bytes"

# The values each numeric field may take: an interval (`lo`, `hi`, each end
# closed unless `open` names it) and whether the value is a count (a whole
# number, at most .Machine$integer.max).  A value outside its range would
# give no fit (a count of 0 or below), never stop (a negative tolerance
# stops no loop), or a fit that is no longer the estimator (alpha above 1
# trims nothing; a rejection cutoff below one scale rejects most clean rows).
control_range <- function(lo, hi = Inf, open = character(), count = FALSE) {
  list(lo = lo, hi = if (count) min(hi, .Machine$integer.max) else hi,
       lo_open = "lo" %in% open, hi_open = "hi" %in% open, count = count)
}
count_range <- function(lo, hi = Inf) control_range(lo, hi, count = TRUE)

control_ranges <- function() list(
  alpha = control_range(0.5, 1),
  min_rows_high = count_range(2),
  concentration_steps = count_range(1),
  levels = control_range(0, 1, open = "lo"),
  gamma = control_range(0, 1),
  screen_columns = count_range(1),
  screen_rows_per_column = count_range(1),
  outlying_columns = count_range(1),
  mm_max_columns = count_range(1),
  mm_rows_per_column = count_range(1),
  mm_spare_rows = count_range(0),
  mm_k_max = count_range(1),
  mm_max_it = count_range(1),
  mm_nsamp = count_range(1),
  knn_share = control_range(0, 1, open = c("lo", "hi")),
  knn_min = count_range(1),
  tight_cut = control_range(0, 1, open = "lo"),
  nsamp = count_range(1),
  nsamp_high = count_range(1),
  subset_rows = count_range(2),
  trial_steps = count_range(0),
  trial_keep_low = count_range(1),
  trial_keep_high = count_range(1),
  trial_level = count_range(0),
  trial_tol = control_range(0),
  trial_max_iter = count_range(1),
  sensitivity_components = count_range(1),
  sensitivity_rows_per_coef = control_range(0, open = "lo"),
  sensitivity_rounds = count_range(1),
  trim_scales = control_range(1),
  relax_rows_per_coef = control_range(0, open = "lo"),
  relax_largest_rows_per_coef = control_range(0, open = "lo"),
  lasso_tol = control_range(0),
  lasso_max_iter = count_range(1),
  reweight = count_range(0),
  reweight_rounds = count_range(1),
  reweight_nlambda = count_range(1),
  reweight_range = control_range(-Inf, 0, open = "lo"),
  reweight_tol = control_range(0),
  reweight_rows_per_coef = control_range(0, open = "lo"),
  same_digits = count_range(1, 16),
  s_refine = count_range(0),
  s_refine_steps = count_range(0),
  s_refine_tol = control_range(0),
  s_refine_merge = control_range(0),
  mm_steps = count_range(1),
  robust_efficiency = control_range(0.1, 0.99),
  mm_loss_margin = control_range(0),
  reject_at = control_range(1),
  reject_count = count_range(1),
  reject_weight = control_range(0, 1),
  release_scales = control_range(0),
  leverage_level = control_range(0, 1, open = "hi"),
  refine_nlambda = count_range(1),
  refine_range = control_range(-Inf, 0, open = "lo"),
  refine_folds = count_range(2),
  start_rows = count_range(10),
  start_columns = count_range(1),
  trusted_weight = control_range(0, 1, open = c("lo", "hi")),
  fallback_rounds = count_range(1),
  coarse_grid = count_range(1),
  start_floor = control_range(0),
  floor_columns_per_row = control_range(0, open = "lo"),
  select_gamma = control_range(0, 1),
  select_gamma_rows = control_range(0, 1),
  threshold_rounds = count_range(1),
  formed_design_bytes = control_range(0),
  seed = count_range(-.Machine$integer.max)
)

# The range of a field as it reads in an error: "a whole number from 1 to
# 2147483647", "a number in (0, 1]".
range_text <- function(r) {
  if (r$count) {
    return(if (is.finite(r$hi) && r$hi < .Machine$integer.max) {
      sprintf("a whole number from %s to %s", format(r$lo), format(r$hi))
    } else {
      sprintf("a whole number from %s to %d", format(r$lo), .Machine$integer.max)
    })
  }
  sprintf("a number in %s%s, %s%s", if (r$lo_open) "(" else "[", format(r$lo),
          format(r$hi), if (r$hi_open) ")" else "]")
}

in_range <- function(v, r) {
  all((if (r$lo_open) v > r$lo else v >= r$lo) &
        (if (r$hi_open) v < r$hi else v <= r$hi)) &&
    (!r$count || all(v == round(v)))
}

# A field of tirko_control() set to v, checked against its default ref.
control_value <- function(k, v, ref) {
  ok <- if (k == "kinds") {
    is.list(v) && !is.null(names(v)) && all(nzchar(names(v))) &&
      all(vapply(v, inherits, NA, "tirko_kind"))
  } else if (is.character(ref)) {
    is.character(v) && length(v) >= 1L && all(v %in% ref) && !anyDuplicated(v)
  } else if (is.logical(ref)) {
    is.logical(v) && length(v) == 1L && !is.na(v)
  } else {
    is.numeric(v) && length(v) >= 1L &&
      (all(is.finite(v)) || k %in% unbounded_fields && !anyNA(v) && all(v > 0)) &&
      (k %in% c("levels", "alpha") || length(v) == length(ref))
  }
  if (!ok) {
    stop_arg("tirko_control(): ", k, " must be ",
             if (k == "kinds") "a named list of start_kind() objects" else
               if (is.character(ref)) paste0("some of \"", paste(ref, collapse = "\", \""), "\"") else
               if (is.logical(ref)) "TRUE or FALSE" else
                 if (k %in% c("levels", "alpha")) "finite numbers" else
                   if (k %in% unbounded_fields) "a number (Inf: no limit)" else
                   paste(length(ref), if (length(ref) > 1L) "finite numbers" else "finite number"))
  }
  if (k == "kinds" || is.logical(ref) || is.character(ref)) return(v)
  r <- control_ranges()[[k]]
  if (!is.null(r) && !in_range(v, r)) {
    shown <- paste(format(v, digits = 15), collapse = ", ")
    stop_arg("tirko_control(): ", k, " must be ", range_text(r),
             if (length(v) > 1L) " (each of its values)", ", not ", shown)
  }
  if (k %in% c("reweight_range", "refine_range") && !(v[1L] > v[2L])) {
    stop_arg("tirko_control(): ", k, " must run from a larger to a smaller ",
             "power of ten, not from ", v[1L], " to ", v[2L])
  }
  if (is.integer(ref)) return(stats::setNames(as.integer(v), names(ref)))
  stats::setNames(as.double(v), names(ref))
}

print.tirko_control <- function(x, ...) {
  cat("tirko_control: tuning of the initial estimate\n")
  vals <- vapply(unclass(x), function(v) {
    if (is.list(v)) return(paste(names(v), collapse = " "))
    s <- vapply(v, format, "")
    if (!is.null(names(v))) s <- paste0(names(v), "=", s)
    paste(s, collapse = " ")
  }, "")
  w <- max(nchar(names(vals)))
  cat(sprintf("  %-*s  %s\n", w, names(vals), vals), sep = "")
  invisible(x)
}

# The control object of a fit: the default, or one from tirko_control().
check_control <- function(control) {
  if (is.null(control)) return(tirko_control())
  if (!inherits(control, "tirko_control")) {
    stop_arg("control must come from tirko_control()")
  }
  control
}
