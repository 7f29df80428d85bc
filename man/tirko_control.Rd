\name{tirko_control}
\alias{tirko_control}
\alias{print.tirko_control}
\alias{update.tirko_control}
\title{Tuning of a tirko fit: its start, final grid, selection and cross-validation}
\description{
Every statistical constant of a \code{\link{tirko}} fit in one object: of
the high-breakdown start that gives the fit its initial coefficients and
weights (its search, its candidates, the refinement of the leading ones and
the rejection rules of the low-dimensional start), of the subsampling,
screening and screened MM-estimates around it, of the final grid's adaptive
thresholds and selection, of the cross-validated error of
\code{\link{cv.tirko}}, and of memory. The defaults are the values the
estimator was tuned with; \code{tirko(x, y, control = tirko_control(alpha =
0.75))} changes one, \code{update(ctrl, levels = 0.2)} one of a control
object, and \code{tirko_control(preset = "fast")} several at once.
\code{\link{cv.tirko}} passes the control to the full fit and to every fold.
}
\usage{
tirko_control(..., preset = "default")

\method{update}{tirko_control}(object, ...)

\method{print}{tirko_control}(x, reasons = FALSE, ...)
}
\arguments{
  \item{\dots}{for \code{tirko_control} and \code{update}, fields to change,
    by name (see Details); an unknown name is an error. Not used by
    \code{print}.}
  \item{preset}{\code{"default"}, \code{"fast"} or \code{"thorough"}: the
    values the fields start from (see Presets); the fields given in
    \code{\dots} are set after it.}
  \item{object, x}{a \code{tirko_control} object.}
  \item{reasons}{\code{print} shows the reason for each field's value
    under it.}
}
\details{
The fields come from one table in the source (\file{R/control.R}): for each
its default, its type (a count, a number, a number or \code{Inf}, a flag, a
choice of values, the kinds), the values it may take, its group and the
reason for its value; \code{print(ctrl, reasons = TRUE)} shows the reasons,
and marks with \code{*} the fields that differ from the defaults. The
groups, as \code{print} shows them:
\describe{
  \item{the start's row sets and their concentration}{\code{alpha} (default
    0.7: share of rows in a concentrated set; a vector pools the searches in high
    dimension), \code{min_rows_high}, \code{concentration_steps},
    \code{levels} (default 0.4, 0.2, 0.1: the high-dimensional search's
    lasso levels, as fractions of a robust largest level), \code{gamma} (default 0.5: the extended BIC's
    price of choosing among the variables), \code{trim_scales} (default 2.5:
    the rows within this many scales of a fit are those it keeps), \code{relax_rows_per_coef},
    \code{relax_largest_rows_per_coef}, \code{lasso_tol},
    \code{lasso_max_iter}.}
  \item{the start's candidates}{\code{kinds} (the kinds of candidate row
    sets, a named list; leaving one out switches that kind off, e.g.
    \code{tirko_control(kinds = tirko_control()$kinds[-1])}); the random
    elemental subsets \code{nsamp} (default 200: of \eqn{p + 1} rows, drawn in
    low dimension only where the S-estimate fails), \code{nsamp_high}
    (default 100: at each level of the high-dimensional search), \code{subset_rows},
    \code{trial_steps}, \code{trial_keep_low}, \code{trial_keep_high},
    \code{trial_level} (default 0: the high-dimensional search draws and ranks its
    subsets and sensitivity row sets anew at every level; \eqn{k > 0}: once,
    at the \eqn{k}-th level, 7--9\% faster but with less diverse
    candidates, which lost true variables on contaminated weak signals),
    \code{trial_tol}, \code{trial_max_iter}; the sensitivity components
    \code{sensitivity_components}, \code{sensitivity_rows_per_coef},
    \code{sensitivity_ends}, \code{sensitivity_rounds}; the tight groups
    \code{knn_share}, \code{knn_min}, \code{tight_cut}; and \code{seed},
    the seed of everything random in the start (the caller's random number
    generator is left as it was).}
  \item{the MM-estimate, and the low-dimension test}{\code{mm_max_columns},
    \code{mm_rows_per_column}, \code{mm_spare_rows} (together the test for
    low dimension), \code{mm_k_max}, \code{mm_max_it}, \code{mm_nsamp} (default
    500: the S-estimate's elemental subsets), \code{mm_fast_steps},
    \code{mm_best}, \code{mm_tol}, \code{mm_redraws} (the package's
    fast-S: IRWLS steps that rank each subset, subsets refined to
    convergence, the relative tolerance of the refinement and the M-step,
    redraws of a singular subset; robustbase's defaults), \code{mm_native} (\code{TRUE}: the
    S-estimate and M-steps in the package's own arithmetic, the same on
    every BLAS; \code{FALSE}: robustbase's, through LAPACK).}
  \item{refinement of the leading candidates}{\code{reweight} (0: none),
    \code{reweight_rounds}, \code{reweight_nlambda}, \code{reweight_range},
    \code{reweight_tol}, \code{reweight_rows_per_coef}, \code{same_digits};
    in low dimension \code{s_refine}, \code{s_refine_steps},
    \code{s_refine_tol}, \code{s_refine_merge} (a refinement within this
    relative distance of a fit refined before is that fit; 0: every
    candidate refined to its end), \code{mm_steps}, \code{mm_loss_margin},
    \code{rescale_low} (\code{TRUE}: the final grid's scale is the
    consistent root mean square of the start's residuals within
    \code{trim_scales} S-scales instead of the S-scale, which flags more
    rows: fewer masked outliers, more clean rows flagged); in high
    dimension the cross-validated lasso's \code{refine_nlambda},
    \code{refine_range}, \code{refine_folds}, \code{refine_consistency}.}
  \item{the rejection rules of the low-dimensional start}{\code{robust_efficiency}
    (default 0.85: the efficiency of the less efficient MM-estimate the start turns
    to where it gives weight below \code{trusted_weight} to
    \code{reject_count} or more observations that the 95\% one trusts;
    0.95: never), \code{masking_scale} (\code{TRUE}: those observations must
    also be so at the M-scale of the 95\% fit's residuals, which is not
    biased low at small \eqn{n} as the smallest S-scale of the search is;
    without it, clean rows in the tails made the switch on clean data at
    \eqn{n} 30--50), \code{reject_at}, \code{reject_count},
    \code{reject_weight}, \code{confirm_rejection} (\code{TRUE}: an
    observation beyond \code{reject_at} scales of the S-fit stays at weight
    0 only where the start's MM-estimate puts it beyond \code{trim_scales}
    scales or the M-step on the other rows beyond \code{release_scales}
    (default 1.5) scales, widened for that fit's uncertainty at the row; elsewhere
    it keeps the weight of its residual: a good leverage point far off the
    S-fit is not rejected), \code{release_scales}, \code{leverage_level}
    (default 0.05: rows with a robust z-score beyond this two-sided normal level,
    shared among the columns, in some column are far out in \eqn{x}, and
    each is rejected where the M-step on the other rows leaves it beyond
    \code{trim_scales} scales, widened for that fit's uncertainty at the
    row; 0: no such check).}
  \item{subsampling, screening and the fallback around the start}{\code{screen_columns},
    \code{screen_rows_per_column}, \code{outlying_columns},
    \code{start_rows}, \code{start_columns}, \code{trusted_weight},
    \code{screen_min_rows} (default 3: a screen by correlation with a fit's residuals,
    the start's second screen or the fallback's, needs this many trusted
    rows), \code{screen_trim_scales} (default 3: the fallback's screen leaves out of
    its correlations every value beyond this many robust scales from its
    column's median: a bad leverage point's cells in the variables it
    masks), \code{fallback_rounds}, \code{fallback_keep} (default 0.5: the share of a
    fallback round's variables the next round keeps, the strongest; the
    others are replaced by those that best explain its residuals),
    \code{coarse_grid}.}
  \item{the final grid's adaptive thresholds}{\code{start_floor} (default 1:
    initial coefficients below this many standard errors are raised to it, so that
    a variable the start missed can enter; 0: none),
    \code{floor_columns_per_row} (at most this many raised per row, the most
    correlated with the start's residuals), \code{threshold_rounds} (default
    2: rounds of the final grid, each after the first from the fit the round before
    selected).}
  \item{the selection among the grid's points}{\code{own_scale} (where the
    rows are fewer than \code{mm_rows_per_column} per column plus
    \code{mm_spare_rows}, the BIC judges each grid point at its own robust
    scale; \code{FALSE}, and always with rows enough, where the start's
    scale is consistent: at the start's), \code{select_gamma} (default 0.25: the
    extended BIC's price of choosing among the \eqn{p} variables),
    \code{select_gamma_rows} (default 0.25: the same for the down-weighted rows among the
    \eqn{n}, where the rows are few for the columns; 0: each pays
    \eqn{\log n} only), \code{rows_as_set} (\code{TRUE}: the \eqn{o}
    down-weighted rows pay \eqn{2\gamma_o \log{n \choose o}}{2 gamma_o
    log(choose(n, o))} for their choice as a set instead of
    \eqn{2\gamma_o o \log n}{2 gamma_o o log(n)}: a fifth of the rows
    shifted together is found more often where \eqn{p} is about \eqn{n},
    and clean rows are flagged more often on clean \eqn{p > n} data;
    default \code{FALSE}, see \file{bench/README.md}), \code{laplace_price}
    (\code{TRUE}: with rows enough for the columns each nonzero coefficient
    pays \eqn{\log(n / 2\pi)}{log(n / (2 pi))}, at least 0, instead of
    \eqn{\log n}{log(n)}, the BIC that keeps the constant of its Laplace
    approximation; a down-weighted row still pays \eqn{\log n}{log(n)}.
    Weak slopes are dropped less often on small samples, noise variables
    enter more often; default \code{FALSE}, see \dQuote{Trade-offs on clean
    small samples} in \code{\link{tirko}}). \code{tirko_control(start_floor = 0, own_scale =
    FALSE, select_gamma = 0, select_gamma_rows = 0, threshold_rounds = 1)}
    gives the fits of earlier versions. See "Adaptive thresholds of the
    final grid", "Selection" and "Second round" in the vignette's section
    "How the fit works, in detail" (\code{vignette("tirko", package =
    "tirko")}).}
  \item{the cross-validated error}{\code{cv_tau_scales} (default 3: the
    \code{error = "tau"} of \code{\link{cv.tirko}} bounds each squared
    held-out residual at \eqn{(c s_0)^2}, \eqn{s_0} the full fit's robust
    scale, and divides by \eqn{E \min(Z^2, c^2)}, consistent at the normal;
    3 bounds one clean normal error in 370).}
  \item{memory}{\code{formed_design_bytes} (default 1 GiB): where the
    solver's centred and scaled copy of \code{x} takes more bytes and the
    rows are enough for the columns, the copy is freed as the final grid's
    walk starts, which forms each value it reads from \code{x} with the
    operations that made the copy: the same fit to the bit, with about a
    copy of \code{x} less at the peak, at some cost in speed. \code{Inf}
    keeps the copy.}
}
Each numeric field has a range, and a value outside it is an error that
gives the range: counts (of steps, subsets, levels, rows, columns) are whole
numbers from their least sensible value up to \code{.Machine$integer.max};
tolerances are at least 0 (0 runs every loop to its limit, which an
interrupt still stops); shares such as \code{alpha} lie in \eqn{[0.5, 1]};
cutoffs in scales (\code{trim_scales}, \code{reject_at},
\code{screen_trim_scales}, \code{cv_tau_scales}) are at least 1, as a cutoff
below one scale rejects most clean rows. \code{update()} checks the fields
it sets as \code{tirko_control()} does and keeps the others.
}
\section{Presets}{
Each preset changes a few fields of the defaults; fields given beside it
are set after it (\code{tirko_control(preset = "fast", mm_nsamp = 500)}).
\describe{
  \item{\code{"default"}}{the defaults: the values the estimator was tuned
    with.}
  \item{\code{"fast"}}{\code{trial_level = 2}, \code{mm_nsamp = 250}: the
    high-dimensional search draws and ranks its random subsets and
    sensitivity row sets once, at its middle level, and the S-estimate
    draws half its elemental subsets. It trades candidates for time: fits
    took 0.6--0.9 of the default's time (\file{bench/presets.R}, 12 seeds:
    300 x 50, 1000 x 20, 100 x 2000 and 150 x 500 with 30\% outliers), but
    the less diverse candidates lose true variables where the signal is
    sparse in many variables (at 100 x 2000 the squared error rose from
    1.14 to 1.65, and 0.42 of 5 true variables were missed against 0.25);
    at 30\% outliers in high dimension the random subsets, the only clean
    candidates there, were lost in 4 fits of 10 against 1 (bench/README);
    and at 21 rows with 20\% outliers none of 250 elemental subsets is clean
    with chance 10\% (500: 1\%).}
  \item{\code{"thorough"}}{\code{nsamp_high = 300}, \code{nsamp = 600},
    \code{mm_nsamp = 1000}: three times the random subsets at each level of
    the high-dimensional search and in low dimension, twice the
    S-estimate's elemental subsets. It trades time for candidates: fits took
    1.3--1.8 times the default's time, with smaller errors in high dimension
    (100 x 2000: 0.91 against 1.14; 150 x 500 with 30\% outliers: 0.52
    against 0.74, 95\% of the outliers flagged against 90\%) and the same in
    low dimension.}
}
}
\value{An object of class \code{"tirko_control"}: a named list of the fields.}
\seealso{\code{\link{tirko}}, \code{\link{cv.tirko}}.}
\examples{
tirko_control()
ctrl <- tirko_control(alpha = 0.75, nsamp_high = 200)
update(ctrl, levels = c(0.3, 0.1))
print(tirko_control(preset = "fast"), reasons = TRUE)
fit <- tirko(stack.loss ~ ., data = stackloss, control = ctrl)
fit$init$method
}
