# The tuning of a tirko fit: the high-breakdown start (its search, its
# candidates, the refinement of the leading ones and the low-dimensional
# rejection rules), the subsampling, screening and fallback around it
# (init.R), the final grid's adaptive thresholds and selection (tirko.R,
# select.R), the cross-validated error (cv.R) and memory.  Every statistical
# constant of the fit is a field of one table below, with its default, its
# type, the values it may take, its group and the reason for its value;
# tirko_control(), its checks, print(), update() and the presets are all
# read from the table.  The defaults are the values the estimator was tuned
# with; tirko(..., control = tirko_control(...)) changes them.

# One row of the table.  type: "count" (whole numbers, kept as integers),
# "number", "limit" (a number or Inf, no limit), "flag" (TRUE or FALSE),
# "choice" (some of the default's values, in any order), "kinds" (a named
# list of start_kind()s).  range: the interval a count, number or limit
# lies in, "[lo, hi]" with "(" or ")" for an open end; a count's upper end
# is at most .Machine$integer.max.  size: the number of values (NA: any,
# at least one; the default's length otherwise).  decreasing: the values run
# from the largest to the smallest.
control_field <- function(name, default, type, range, group, reason,
                          size = length(default), decreasing = FALSE) {
  list(name = name, default = default, type = type, range = range, group = group,
       reason = reason, size = size, decreasing = decreasing)
}

# The groups, in the order print() shows them, and their headings.
control_groups <- c(
  search = "the start's row sets and their concentration",
  candidates = "the start's candidates",
  mm = "the MM-estimate, and the low-dimension test",
  refinement = "refinement of the leading candidates",
  rejection = "the rejection rules of the low-dimensional start",
  around = "subsampling, screening and the fallback around the start",
  grid = "the final grid's adaptive thresholds",
  selection = "the selection among the grid's points",
  cv = "the cross-validated error",
  memory = "memory"
)

# The fields.  Each has its one-line reason in the table; the comment above
# a row keeps what was measured for it.
control_table <- list(
  ## search: the row sets and their concentration
  control_field("alpha", 0.7, "number", "[0.5, 1]", "search", size = NA,
    "share of the rows in a concentrated set: holds up to 30% of outliers, keeps LTS-type fits efficient"),
  control_field("min_rows_high", 3L, "count", "[2, Inf]", "search",
    "smallest concentrated set in high dimension: a fit needs some rows"),
  control_field("concentration_steps", 30L, "count", "[1, Inf]", "search",
    "concentration steps at most: the sets are stable after a few"),
  # a few sparsities, from a handful of variables to some dozens
  control_field("levels", c(0.4, 0.2, 0.1), "number", "(0, 1]", "search", size = NA,
    "levels of the high-dimensional search, as fractions of a robust largest level"),
  control_field("gamma", 0.5, "number", "[0, 1]", "search",
    "extended BIC's price of choosing among p variables: consistent selection while p grows like a power of n"),
  # sensitivity pilots, reweighting, the refined lasso: 2.5 keeps 98.8% of
  # clean normal errors
  control_field("trim_scales", 2.5, "number", "[1, Inf]", "search",
    "the rows within this many scales of a fit are the rows it does not reject"),
  # a relaxed fit on more would fit the outliers in the set
  control_field("relax_rows_per_coef", 3, "number", "(0, Inf]", "search",
    "a lasso fit is relaxed (least squares on its active variables) while they are at most a third of its rows"),
  control_field("relax_largest_rows_per_coef", 6, "number", "(0, Inf]", "search",
    "else its largest coefficients are relaxed, as many as a sixth of the rows"),
  control_field("lasso_tol", 1e-9, "number", "[0, Inf]", "search",
    "tolerance of the search's lasso fits"),
  control_field("lasso_max_iter", 1000L, "count", "[1, Inf]", "search",
    "sweep limit of the search's lasso fits"),

  ## candidates: the kinds, random elemental subsets, sensitivity components,
  ## tight groups
  control_field("kinds", quote(start_kinds()), "kinds", NA, "candidates",
    "the kinds of candidate row sets (see start_kinds()): one entry adds or removes a kind"),
  # drawn only where the S-estimate of the low-dimensional start (the
  # package's own fast-S, mm_native; robustbase's lmrob.S() under
  # mm_native = FALSE), which searches mm_nsamp (500) of them, fails
  control_field("nsamp", 200L, "count", "[1, Inf]", "candidates",
    "random elemental subsets (p + 1 rows each) in low dimension"),
  # with 30% outliers one in eight is clean, and all 100 miss with
  # probability 4e-6; 50 saved 10-20% of a fit but moved quality both ways
  # (bench/README)
  control_field("nsamp_high", 100L, "count", "[1, Inf]", "candidates",
    "random subsets in high dimension at each level (once where trial_level is set), each fitted by a lasso as in sparse LTS"),
  control_field("subset_rows", 6L, "count", "[2, Inf]", "candidates",
    "rows of a high-dimensional random subset"),
  # one step, or the fit alone, lost the clean subsets at 30% outliers
  control_field("trial_steps", 2L, "count", "[0, Inf]", "candidates",
    "subsets and sensitivity row sets are ranked after this many concentration steps"),
  control_field("trial_keep_low", 10L, "count", "[1, Inf]", "candidates",
    "the best ranked in low dimension are concentrated fully"),
  control_field("trial_keep_high", 5L, "count", "[1, Inf]", "candidates",
    "the best ranked in high dimension are concentrated fully, at every level"),
  # k > 0 is 7-9% faster (with nsamp_high = 300, as many subsets), but the
  # same few sets at every level make the candidates less diverse: on
  # contaminated weak signals (n 100, p 200, SNR 2) true variables were lost
  # in 11 of 40 fits (error 7.5 -> 8.8, bench/README)
  control_field("trial_level", 0L, "count", "[0, Inf]", "candidates",
    "0 draws and ranks the high-dimensional subsets anew at every level; k > 0 once, at the k-th level"),
  # a tolerance of 1e-3, or 10 sweeps, lost clean row sets the default keeps
  control_field("trial_tol", 1e-4, "number", "[0, Inf]", "candidates",
    "the trials only rank: their lasso fits stop early, at this tolerance"),
  control_field("trial_max_iter", 50L, "count", "[1, Inf]", "candidates",
    "and after this many sweeps"),
  # principal sensitivity components (Pena-Yohai)
  control_field("sensitivity_components", 8L, "count", "[1, Inf]", "candidates",
    "leading sensitivity components kept: a cluster loads on one of the first few"),
  control_field("sensitivity_rows_per_coef", 2, "number", "(0, Inf]", "candidates",
    "the fit whose sensitivities are taken keeps at most half as many coefficients as rows (its largest)"),
  control_field("sensitivity_ends", c("upper", "lower", "both"), "choice", NA, "candidates",
    "the rankings of each component: a cluster moves the fit together and sits at one end"),
  control_field("sensitivity_rounds", 3L, "count", "[1, Inf]", "candidates",
    "rounds, each from the best fit so far: a fit caught by a cluster needs one more to leave it"),
  # a tight cluster of leverage points is larger than 2% of the rows, clean
  # rows are not that close to so many others
  control_field("knn_share", 0.02, "number", "(0, 1)", "candidates",
    "tight groups: the k-th nearest neighbour is k = this share of the rows"),
  control_field("knn_min", 2L, "count", "[1, Inf]", "candidates",
    "and at least this k"),
  control_field("tight_cut", 0.25, "number", "(0, 1]", "candidates",
    "a row is in a tight group when its squared k-th neighbour distance is under this share of the median"),
  control_field("seed", 1L, "count", "[-2147483647, Inf]", "candidates",
    "everything random runs under this seed (the caller's generator is left as it was)"),

  ## mm: the MM-estimate, and the low-dimension test
  control_field("mm_max_columns", 50L, "count", "[1, Inf]", "mm",
    "most columns of one MM-estimate: its subsamples and refinements cost the square of the columns"),
  # below either (or above mm_max_columns) the start works in high dimension
  control_field("mm_rows_per_column", 3L, "count", "[1, Inf]", "mm",
    "rows the MM-estimate needs per column (intercept included): enough clean elemental subsamples and a stable S-scale"),
  control_field("mm_spare_rows", 2L, "count", "[0, Inf]", "mm",
    "and spare rows besides"),
  control_field("mm_k_max", 1000L, "count", "[1, Inf]", "mm",
    "iterations of robustbase's S-refinement: its default often stops short with many columns for the rows"),
  control_field("mm_max_it", 500L, "count", "[1, Inf]", "mm",
    "iterations of robustbase's IRWLS, for the same reason"),
  # at 21 rows and 20% outliers none of 250 is clean with chance 10% (500:
  # 1%); 250 and 100 moved quality both ways (bench/README)
  control_field("mm_nsamp", 500L, "count", "[1, Inf]", "mm",
    "elemental subsets of the S-estimate (robustbase's default)"),
  # robustbase's least squares go through LAPACK and the BLAS, whose bits
  # differ between libraries; the project's own are the same on every BLAS
  # (the MM-estimates of screened columns in high dimension are robustbase's
  # either way)
  # robustbase's lmrob.control() defaults for its fast-S (k.fast.s,
  # best.r.s, refine.tol and rel.tol), which the project's own S-estimate
  # keeps (robustbase's, under mm_native = FALSE, uses its own defaults)
  control_field("mm_fast_steps", 1L, "count", "[1, 1e6]", "mm",
    "IRWLS steps of the S-estimate that rank each random subset of the project's fast-S: one separates good subsets from bad"),
  control_field("mm_best", 2L, "count", "[1, 1e6]", "mm",
    "subsets of smallest M-scale that fast-S refines to convergence"),
  control_field("mm_tol", 1e-7, "number", "(0, 1)", "mm",
    "relative change of the coefficients at which the S-refinement and the M-step stop"),
  control_field("mm_redraws", 50L, "count", "[1, 1e6]", "mm",
    "a singular random subset is drawn again at most this many times in a row"),
  control_field("mm_native", TRUE, "flag", NA, "mm",
    "the low-dimensional start's S-estimate (fast-S) and M-steps in the package's own arithmetic (FALSE: robustbase's lmrob.S() and lmrob..M..fit())"),

  ## refinement of the leading candidates
  control_field("reweight", 10L, "count", "[0, Inf]", "refinement",
    "high dimension: the leading candidates reweighted (and the best of each kind); 0 switches the reweighting off"),
  control_field("reweight_rounds", 3L, "count", "[1, Inf]", "refinement",
    "rounds of reweighting, each from the rows within trim_scales of the round before"),
  # the path only proposes active sets
  control_field("reweight_nlambda", 30L, "count", "[1, Inf]", "refinement",
    "levels of the reweighting's lasso path"),
  control_field("reweight_range", c(-0.3, -2), "number", "(-Inf, 0]", "refinement", decreasing = TRUE,
    "the path runs from 10^-0.3 to 10^-2 of its largest level"),
  control_field("reweight_tol", 1e-6, "number", "[0, Inf]", "refinement",
    "and stops at this relative change"),
  control_field("reweight_rows_per_coef", 2, "number", "(0, Inf]", "refinement",
    "and ends where the active variables reach half the rows"),
  control_field("same_digits", 8L, "count", "[1, 16]", "refinement",
    "candidates whose criteria agree to this many decimal places are one fit when the leading ones are picked"),
  # 1e-7 is robustbase's own tolerance for its S-refinement and M-step: the
  # refined fits only rank the candidates and start M-steps that stop
  # there; 1e-9 cost up to 20 more steps per candidate and moved no flagged
  # row on bench/README's panel
  control_field("s_refine", 4L, "count", "[0, Inf]", "refinement",
    "low dimension: candidates refined by IRWLS steps of the S-estimate"),
  control_field("s_refine_steps", 50L, "count", "[0, Inf]", "refinement",
    "the steps at most"),
  control_field("s_refine_tol", 1e-7, "number", "[0, Inf]", "refinement",
    "and their relative tolerance"),
  # most lead to robustbase's S-estimate (to 1e-11 on bench/README's panel),
  # and stopping there saves three in four of their IRWLS steps
  control_field("s_refine_merge", 1e-3, "number", "[0, Inf]", "refinement",
    "a refinement within this relative distance of a fit refined before is that fit (0: every one to its end)"),
  # those beyond the third led to the same M-estimate on every fit of
  # bench/README's panel (5 cost 5-8% of a fit at 1000 x 20)
  control_field("mm_steps", 3L, "count", "[1, Inf]", "refinement",
    "low dimension: M-steps from the leading candidates (and the best of each kind)"),
  control_field("mm_loss_margin", 0.5, "number", "[0, Inf]", "refinement",
    "robustbase's MM-estimate is kept unless another M-step beats its loss by more than this share of an observation's"),
  # The BIC holds this scale fixed, so the smaller scale flags more rows
  # everywhere: fewer masked outliers (7.5% against 10% on the
  # low-dimensional masking setting) but more rows flagged on starsCYG,
  # heavy tails and clean data
  control_field("rescale_low", FALSE, "flag", NA, "refinement",
    "low dimension: TRUE hands the final grid the consistent root mean square of the residuals within trim_scales, not the S-scale"),
  ## the high-dimensional winner's cross-validated lasso
  control_field("refine_nlambda", 40L, "count", "[1, Inf]", "refinement",
    "levels of the high-dimensional winner's cross-validated lasso"),
  control_field("refine_range", c(0, -2), "number", "(-Inf, 0]", "refinement", decreasing = TRUE,
    "from its largest level down to 10^-2 of it"),
  control_field("refine_folds", 5L, "count", "[2, Inf]", "refinement",
    "its folds"),
  control_field("refine_consistency", TRUE, "flag", NA, "refinement",
    "its scale is the cross-validated root mean square error over that of a normal truncated at trim_scales"),

  ## rejection: the rules of the low-dimensional start
  # the bias of an MM-estimate under a moderately distant group of leverage
  # points grows with its efficiency, and the final grid cannot reject what
  # the start's weights keep near 1 (0.95: never)
  control_field("robust_efficiency", 0.85, "number", "[0.1, 0.99]", "rejection",
    "efficiency of the MM-estimate the start turns to where the 95% one trusts reject_count or more rows it rejects"),
  # at n 30-50 clean rows in the tails made the switch on clean data at the
  # smallest S-scale of the search, which is biased low at small n
  control_field("masking_scale", TRUE, "flag", NA, "rejection",
    "the rows counted for that switch must also be so at the M-scale of the efficient fit's residuals"),
  # a redescending M-step can be drawn to a moderately distant cluster
  control_field("reject_at", 3.5, "number", "[1, Inf]", "rejection",
    "the S-fit's rejections hold for rows beyond this many of its scales"),
  control_field("reject_count", 2L, "count", "[1, Inf]", "rejection",
    "when this many or more of them were let back by the M-step"),
  control_field("reject_weight", 0.25, "number", "[0, 1]", "rejection",
    "above this weight"),
  # on MASS's hills the two longest races got weight 0, which the final grid
  # can never raise, though the start's fit predicts them within 0.6 scales
  control_field("confirm_rejection", TRUE, "flag", NA, "rejection",
    "those rejections stand only where the start's fit, or a fit of the other rows, puts the row far off"),
  # 1.5, not trim_scales: releasing up to 2.5 also let leverage outliers of
  # the low-dimensional masking setting back in (5 of 40 seeds)
  control_field("release_scales", 1.5, "number", "[0, Inf]", "rejection",
    "far off the fit of the other rows: beyond this many scales, widened by its uncertainty at the row"),
  # a group of bad leverage points can draw every fit of all the rows
  # through itself, but not a fit of the others
  control_field("leverage_level", 0.05, "number", "[0, 1)", "rejection",
    "rows beyond this two-sided normal level in x are rejected where the fit of the other rows puts them beyond trim_scales (0: no check)"),

  ## around: subsampling and screening around the start (init.R, screen.R)
  # 15 broke a fit where 20 variables are true (bench/README)
  control_field("screen_columns", 25L, "count", "[1, Inf]", "around",
    "variables of the screened MM-estimate in the start: its S-step needs a clean subset, its cost grows with the square of the columns"),
  control_field("screen_rows_per_column", 4L, "count", "[1, Inf]", "around",
    "rows per screened column: enough clean elemental subsamples"),
  control_field("outlying_columns", 10L, "count", "[1, Inf]", "around",
    "variables whose robust z-scores and neighbour distances rank the rows: few enough not to swamp the distances in noise"),
  # 500 rows fix the start as well as 1000 at n 2000-5000, in half the time
  control_field("start_rows", 500L, "count", "[10, Inf]", "around",
    "rows the start works on: a seeded random subsample"),
  control_field("start_columns", 500L, "count", "[1, Inf]", "around",
    "variables the start works on: the strongest by rank correlation"),
  control_field("trusted_weight", 0.5, "number", "(0, 1)", "around",
    "rows the start trusts for the second screen (weight above this)"),
  control_field("screen_min_rows", 3L, "count", "[2, Inf]", "around",
    "a screen by correlation with residuals needs this many trusted rows: fewer rank nothing"),
  # a bad leverage point is usually extreme in the very variables it would
  # mask, so dropping those cells lets the variables show their effect on
  # the clean rows
  control_field("screen_trim_scales", 3, "number", "[1, Inf]", "around",
    "the fallback's screen leaves out of its correlations every value beyond this many robust scales from its column's median"),
  control_field("fallback_rounds", 6L, "count", "[1, Inf]", "around",
    "fallback without the start: rounds of screened MM-estimates"),
  control_field("fallback_keep", 0.5, "number", "(0, 1]", "around",
    "each round keeps this share of its variables (the strongest) and fills up with those that explain its residuals best"),
  control_field("coarse_grid", c(nb = 10L, nw = 5L), "count", "[1, Inf]", "around",
    "the coarse grid (coefficient x weight levels) of each fallback round's grid fit"),

  ## grid: the adaptive thresholds of the final grid
  # a coefficient the start sets to 0 (or nearly) would get an infinite (or
  # huge) threshold, so a weak variable the start missed could never enter
  control_field("start_floor", 1, "number", "[0, Inf]", "grid",
    "initial coefficients are raised to this many univariate standard errors, the size the start cannot tell from 0 (0: none)"),
  # a lasso fit has at most n nonzero coefficients, and the grid sweeps only
  # the columns of coefficients that can move
  control_field("floor_columns_per_row", 1, "number", "(0, Inf]", "grid",
    "at most this many coefficients per row are raised (those most correlated with the start's residuals)"),
  # each round after the first takes its thresholds from the fit the round
  # before selected while that fit has the smaller M-scale: the first
  # round's fit is nearer the truth than the start, whose cross-validated
  # lasso lets in noise variables
  control_field("threshold_rounds", 2L, "count", "[1, Inf]", "grid",
    "rounds of the final grid in high dimension (with rows enough for the columns one)"),

  ## selection among the grid's points
  # the start fits noise with its coefficients where rows are few, so its
  # scale is low (0.73 sigma on clean weak signals); with rows enough it is
  # consistent and is kept (each point's own would cost a pass over the
  # data per grid point)
  control_field("own_scale", TRUE, "flag", NA, "selection",
    "where the rows are few for the columns, the BIC judges each point at its own robust scale"),
  control_field("select_gamma", 0.25, "number", "[0, 1]", "selection",
    "extended BIC's price of the final grid's choice among p variables: the floored ones are picked from all p"),
  # at log n alone 3-9% of the rows of clean p > n data got weights below
  # 1/2 (1.5-2.9% with the price, and smaller errors; 0.15 left more, 0.5
  # cost heavy-tailed fits more: bench/rows_price.R); with rows enough the
  # price stays log n
  control_field("select_gamma_rows", 0.25, "number", "[0, 1]", "selection",
    "the same price for the choice of the down-weighted rows among n, where the rows are few for the columns"),
  # o log n is the price of choosing o of n rows only while o is small: for
  # 20 of 100 it is 92 against log(choose(100, 20)) = 49, and at p = n = 100
  # a fifth of the rows shifted by 5 sigma stayed at weight 1 in most fits;
  # the set's price finds most of them (error 0.39 to 0.27, 80 seeds) but
  # flags more clean rows on clean p > n data (bench/rows_price.R: 2.0-2.9%
  # to 2.8-4.3%, errors 0.2-1.5% larger), so it is not the default
  control_field("rows_as_set", FALSE, "flag", NA, "selection",
    "TRUE: the o down-weighted rows pay 2 select_gamma_rows log(choose(n, o)) for their choice, not o log n"),
  # the BIC keeping the constant of its Laplace approximation that the
  # large-sample form drops: on clean samples of 30 rows (slopes 1, 0.5, 0)
  # it keeps the slope of 0.5 in 92% of the fits instead of 78% (error 0.177
  # to 0.148), but lets noise variables in where most slopes are 0 (clean n
  # 100, p 8: 0.0375 to 0.043; low-dimensional masking 0.0855 to 0.0888), so
  # it is off (bench/README.md: "The BIC's price per coefficient")
  control_field("laplace_price", FALSE, "flag", NA, "selection",
    "with rows enough for the columns each coefficient pays log(n / (2 pi)), at least 0, instead of log(n); a flagged row still pays log(n)"),

  ## cv: the cross-validated error
  # at one bound the outliers' losses are the same at every point that
  # leaves them beyond it, and the other rows' squared errors decide; 3
  # scales bound no clean normal error in 370
  control_field("cv_tau_scales", 3, "number", "[1, Inf]", "cv",
    "the tau error bounds each held-out residual at this many of the full fit's robust scales"),

  ## memory
  # the grid's walk then forms each design value from x as it reads it,
  # with the operations that made the copy (the same bits, and the same
  # fit), at the cost of two divisions per value read; below 1 GiB the copy
  # costs little beside x on any machine that holds x
  control_field("formed_design_bytes", 2^30, "limit", "[0, Inf]", "memory",
    "a solver's centred and scaled copy of x of more bytes is not kept for the final grid where rows are enough (Inf: always kept)")
)
names(control_table) <- vapply(control_table, `[[`, "", "name")

# The presets: each changes a few fields of the defaults, and trades what its
# comment says (bench/presets.R, 12 seeds; bench/README).
control_presets <- list(
  default = list(),
  # Fewer candidates: the high-dimensional random subsets and sensitivity
  # row sets drawn and ranked once, at the middle level, and half the
  # S-estimate's elemental subsets.  Fits in 0.6-0.9 of the time, for
  # less diverse candidates: at 100 x 2000 the squared error rose from 1.14
  # to 1.65 and more true variables were missed; with 30% outliers in high
  # dimension the clean subsets were lost in 4 fits of 10 (1 by default);
  # at 21 rows and 20% outliers no one of 250 subsets is clean with chance
  # 10% (500: 1%).
  fast = list(trial_level = 2L, mm_nsamp = 250L),
  # More candidates: three times the random subsets in high dimension and
  # in low, twice the S-estimate's elemental subsets.  Fits in 1.3-1.8
  # times the time, with smaller errors in high dimension (100 x 2000: 0.91
  # against 1.14; 30% outliers at 150 x 500: 0.52 against 0.74) and the
  # same in low dimension.
  thorough = list(nsamp_high = 300L, nsamp = 600L, mm_nsamp = 1000L)
)

# "[lo, hi]" with "(" or ")" for an open end, as a range: its ends, which
# are open, and whether the values are counts (a count's upper end is at
# most .Machine$integer.max).
control_range <- function(text, count = FALSE) {
  ends <- as.numeric(strsplit(substr(text, 2L, nchar(text) - 1L), ",")[[1L]])
  hi <- if (count) min(ends[2L], .Machine$integer.max) else ends[2L]
  list(lo = ends[1L], hi = hi, lo_open = startsWith(text, "("),
       hi_open = endsWith(text, ")"), count = count)
}

# The range of every count, number and limit of the table.
control_ranges <- function() {
  numeric <- Filter(function(f) f$type %in% c("count", "number", "limit"), control_table)
  lapply(numeric, function(f) control_range(f$range, count = f$type == "count"))
}

# The range of a field as it reads in an error: "a whole number from 1 to
# 2147483647", "a number in (0, 1]".
range_text <- function(r) {
  if (r$count) return(sprintf("a whole number from %s to %s", format(r$lo), format(r$hi)))
  sprintf("a number in %s%s, %s%s", if (r$lo_open) "(" else "[", format(r$lo),
          format(r$hi), if (r$hi_open) ")" else "]")
}

in_range <- function(v, r) {
  all((if (r$lo_open) v > r$lo else v >= r$lo) &
        (if (r$hi_open) v < r$hi else v <= r$hi)) &&
    (!r$count || all(v == round(v)))
}

# The default of every field.
control_defaults <- function() {
  lapply(control_table, function(f) if (is.language(f$default)) eval(f$default) else f$default)
}

# The control of a fit: the defaults, or a preset's changes of them
# (control_presets), then the fields given in ... .
tirko_control <- function(..., preset = "default") {
  preset <- check_choice(preset, "preset", names(control_presets))
  ctrl <- structure(control_defaults(), class = "tirko_control")
  ctrl <- set_control(ctrl, control_presets[[preset]])
  set_control(ctrl, list(...), "tirko_control()")
}

update.tirko_control <- function(object, ...) set_control(object, list(...), "update()")

# The control ctrl with the fields of the named list `given` set, each
# checked against its row of the table.
set_control <- function(ctrl, given, caller = "tirko_control()") {
  if (!length(given)) return(ctrl)
  nm <- names(given)
  if (is.null(nm) || any(!nzchar(nm))) stop_arg("every argument of ", caller, " must be named")
  unknown <- setdiff(nm, names(control_table))
  if (length(unknown)) {
    stop_arg("unknown tirko_control() field", if (length(unknown) > 1L) "s", ": ",
             paste(unknown, collapse = ", "))
  }
  for (k in nm) ctrl[[k]] <- control_value(k, given[[k]])
  ctrl
}

# Field k of the table set to v: checked for its type and size, then its
# range; counts are kept as integers, numbers as doubles, with the
# default's names.
control_value <- function(k, v) {
  f <- control_table[[k]]
  ref <- f$default
  numeric <- f$type %in% c("count", "number", "limit")
  ok <- switch(f$type,
    kinds = is.list(v) && !is.null(names(v)) && all(nzchar(names(v))) &&
      all(vapply(v, inherits, NA, "tirko_kind")),
    choice = is.character(v) && length(v) >= 1L && all(v %in% ref) && !anyDuplicated(v),
    flag = is.logical(v) && length(v) == 1L && !is.na(v),
    is.numeric(v) && (if (is.na(f$size)) length(v) >= 1L else length(v) == f$size) &&
      (all(is.finite(v)) || f$type == "limit" && !anyNA(v) && all(v > 0))
  )
  if (!ok) {
    stop_arg("tirko_control(): ", k, " must be ", switch(f$type,
      kinds = "a named list of start_kind() objects",
      choice = paste0("some of \"", paste(ref, collapse = "\", \""), "\""),
      flag = "TRUE or FALSE",
      limit = "a number (Inf: no limit)",
      if (is.na(f$size)) "finite numbers" else
        paste(f$size, if (f$size > 1L) "finite numbers" else "finite number")))
  }
  if (!numeric) return(v)
  r <- control_range(f$range, count = f$type == "count")
  if (!in_range(v, r)) {
    shown <- paste(format(v, digits = 15), collapse = ", ")
    stop_arg("tirko_control(): ", k, " must be ", range_text(r),
             if (length(v) > 1L) " (each of its values)", ", not ", shown)
  }
  if (f$decreasing && is.unsorted(rev(v), strictly = TRUE)) {
    stop_arg("tirko_control(): ", k, " must run from a larger to a smaller ",
             "power of ten, not from ", v[1L], " to ", v[2L])
  }
  stats::setNames(if (f$type == "count") as.integer(v) else as.double(v), names(ref))
}

# The fields by group, each with its value; a field that differs from the
# default is marked, and `reasons = TRUE` adds each field's reason.
print.tirko_control <- function(x, reasons = FALSE, ...) {
  cat("tirko_control: tuning of the initial estimate, the final grid, the selection,",
      "the cross-validated error and memory of a tirko fit\n")
  show <- function(v) {
    if (is.list(v)) return(paste(names(v), collapse = " "))
    s <- vapply(v, format, "")
    if (!is.null(names(v))) s <- paste0(names(v), "=", s)
    paste(s, collapse = " ")
  }
  defaults <- control_defaults()
  fields <- intersect(names(control_table), names(x))
  vals <- vapply(fields, function(k) show(x[[k]]), "")
  # (the kinds hold closures, made anew with every control)
  changed <- !vapply(fields, function(k) identical(x[[k]], defaults[[k]], ignore.environment = TRUE), NA)
  group <- vapply(control_table[fields], `[[`, "", "group")
  w <- max(nchar(fields))
  for (g in names(control_groups)) {
    in_g <- group == g
    if (!any(in_g)) next
    cat(control_groups[[g]], ":\n", sep = "")
    line <- sprintf("  %-*s %s %s", w, fields[in_g], ifelse(changed[in_g], "*", " "), vals[in_g])
    if (reasons) {
      line <- paste0(line, "\n      ", vapply(control_table[fields[in_g]], `[[`, "", "reason"))
    }
    cat(line, sep = "\n")
  }
  if (any(changed)) cat("(* differs from the default)\n")
  invisible(x)
}

# The control object of a fit: the default, or one from tirko_control().  A
# control saved by an earlier version (or kept in an earlier version's fit)
# lacks the fields added since: they are completed from the table's
# defaults, in the table's order, and the fields it holds are checked as
# tirko_control() checks them, so that a value no longer valid fails here,
# naming its field, rather than deep in the fit.  Its attributes (a cv
# fold's shared start) are kept.
check_control <- function(control) {
  if (is.null(control)) return(tirko_control())
  if (!inherits(control, "tirko_control")) {
    stop_arg("control must come from tirko_control()")
  }
  lacking <- setdiff(names(control_table), names(control))
  if (!length(lacking)) return(control)
  held <- intersect(names(control_table), names(control))
  at <- attributes(control)
  vals <- unclass(control)
  for (k in held) vals[[k]] <- control_value(k, vals[[k]])
  vals[lacking] <- control_defaults()[lacking]
  vals <- vals[c(names(control_table), setdiff(names(vals), names(control_table)))]
  attributes(vals) <- c(list(names = names(vals)), at[setdiff(names(at), "names")])
  vals
}
