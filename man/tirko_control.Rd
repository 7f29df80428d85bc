\name{tirko_control}
\alias{tirko_control}
\alias{print.tirko_control}
\title{Tuning of the initial estimate of a tirko fit}
\description{
Every constant of the high-breakdown start that gives \code{\link{tirko}} its
initial coefficients and weights, and of the screened MM-estimates that stand
in for it where it cannot be computed, and of the final grid's adaptive
thresholds and selection, in one object. The defaults are the
values the estimator was tuned with; \code{tirko(x, y, control =
tirko_control(alpha = 0.75))} changes one. \code{\link{cv.tirko}} passes it
to the full fit and to every fold.
}
\usage{
tirko_control(...)

\method{print}{tirko_control}(x, ...)
}
\arguments{
  \item{\dots}{for \code{tirko_control}, fields to change, by name (see
    Details); an unknown name is an error. Not used by \code{print}.}
  \item{x}{a \code{tirko_control} object.}
}
\details{
The start concentrates many candidate row sets (the C-steps of LTS; in high
dimension of sparse LTS) and compares them by a robust criterion. The fields
are grouped as in the source (\file{R/control.R}), where each has its reason:
\describe{
  \item{row sets}{\code{alpha} (share of rows in a concentrated set; a
    vector pools the searches in high dimension), \code{min_rows_high},
    \code{concentration_steps}, \code{levels} (the high-dimensional search's
    lasso levels, as fractions of a robust largest level), \code{gamma} (the
    extended BIC's price of choosing among the variables).}
  \item{screens}{\code{screen_columns}, \code{screen_rows_per_column},
    \code{outlying_columns}.}
  \item{MM-estimate}{\code{mm_max_columns}, \code{mm_rows_per_column},
    \code{mm_spare_rows} (together the test for low dimension),
    \code{mm_k_max}, \code{mm_max_it}, \code{mm_nsamp} (the S-estimate's
    elemental subsets), \code{mm_native} (\code{TRUE}: the S-estimate and
    M-steps in the package's own arithmetic, the same on every BLAS;
    \code{FALSE}: robustbase's, through LAPACK).}
  \item{tight groups}{\code{knn_share}, \code{knn_min}, \code{tight_cut}.}
  \item{elemental subsets}{\code{nsamp}, \code{nsamp_high},
    \code{subset_rows}, \code{trial_steps}, \code{trial_keep_low},
    \code{trial_keep_high}, \code{trial_level} (0: the high-dimensional
    search draws and ranks its subsets and sensitivity row sets anew at every
    level; \eqn{k > 0}: once, at the \eqn{k}-th level, 7--9\% faster but
    with less diverse candidates, which lost true variables on contaminated
    weak signals), \code{trial_tol},
    \code{trial_max_iter}.}
  \item{sensitivity components}{\code{sensitivity_components},
    \code{sensitivity_rows_per_coef}, \code{sensitivity_rounds},
    \code{trim_scales} (the rows within this many scales of a fit are those
    it keeps).}
  \item{search fits}{\code{relax_rows_per_coef},
    \code{relax_largest_rows_per_coef}, \code{lasso_tol},
    \code{lasso_max_iter}.}
  \item{refinement}{\code{reweight} (0: none), \code{reweight_rounds},
    \code{reweight_nlambda}, \code{reweight_range}, \code{reweight_tol},
    \code{reweight_rows_per_coef}, \code{same_digits}; in low dimension
    \code{s_refine}, \code{s_refine_steps}, \code{s_refine_tol},
    \code{s_refine_merge} (a refinement within this relative distance of a
    fit refined before is that fit; 0: every candidate refined to its end),
    \code{mm_steps}, \code{mm_loss_margin},
    \code{reject_at}, \code{reject_count}, \code{reject_weight},
    \code{robust_efficiency} (0.85: the efficiency of the less efficient
    MM-estimate the start turns to where it gives weight below
    \code{trusted_weight} to \code{reject_count} or more observations that
    the 95\% one trusts; 0.95: never), \code{masking_scale} (\code{TRUE}:
    those observations must also be so at the M-scale of the 95\% fit's
    residuals, which is not biased low at small \eqn{n} as the smallest
    S-scale of the search is; without it, clean rows in the tails made the
    switch on clean data at \eqn{n} 30--50), \code{confirm_rejection}
    (\code{TRUE}: an observation beyond \code{reject_at} scales of the
    S-fit stays at weight 0 only where the start's MM-estimate puts it
    beyond \code{trim_scales} scales or the M-step on the other rows beyond
    \code{release_scales} (1.5) scales, widened for that fit's uncertainty
    at the row; elsewhere it keeps the weight of its residual: a good
    leverage point far off the S-fit is not rejected), \code{leverage_level} (0.05: rows
    with a robust z-score beyond this two-sided normal level, shared among
    the columns, in some column are far out in \eqn{x}, and each is rejected
    where the M-step on the other rows leaves it beyond \code{trim_scales}
    scales, widened for that fit's uncertainty at the row; 0: no such
    check), \code{rescale_low} (\code{TRUE}: the final
    grid's scale is the consistent root mean square of the start's residuals
    within \code{trim_scales} S-scales instead of the S-scale, which flags
    more rows: fewer masked outliers, more clean rows flagged); in high
    dimension the cross-validated lasso's \code{refine_nlambda},
    \code{refine_range}, \code{refine_folds}, \code{refine_consistency}.}
  \item{around the start}{\code{start_rows}, \code{start_columns},
    \code{trusted_weight}, \code{fallback_rounds}, \code{coarse_grid}.}
  \item{final grid}{\code{start_floor} (initial coefficients below this
    many standard errors are raised to it, so that a variable the start
    missed can enter; 0: none), \code{floor_columns_per_row} (at most this
    many raised per row, the most correlated with the start's residuals),
    \code{own_scale} (where the rows are fewer than
    \code{mm_rows_per_column} per column plus \code{mm_spare_rows}, the BIC
    judges each grid point at its own robust scale; \code{FALSE}, and
    always with rows enough, where the start's scale is consistent: at the
    start's), \code{select_gamma} (the extended BIC's
    price of choosing among the \eqn{p} variables), \code{select_gamma_rows}
    (the same for the down-weighted rows among the \eqn{n}, where the rows
    are few for the columns; 0: each pays \eqn{\log n} only), \code{threshold_rounds}
    (rounds of the final grid, each after the first from the fit the round
    before selected). \code{tirko_control(start_floor = 0, own_scale = FALSE,
    select_gamma = 0, select_gamma_rows = 0, threshold_rounds = 1)} gives the fits of earlier
    versions. See "Adaptive thresholds of the final grid", "Selection" and
    "Second round" in the vignette's section "How the fit works, in detail"
    (\code{vignette("tirko", package = "tirko")}).}
  \item{memory}{\code{formed_design_bytes} (default 1 GiB): where the
    solver's centred and scaled copy of \code{x} takes more bytes and the
    rows are enough for the columns, the copy is freed as the final grid's
    walk starts, which forms each value it reads from \code{x} with the
    operations that made the copy: the same fit to the bit, with about a
    copy of \code{x} less at the peak, at some cost in speed. \code{Inf}
    keeps the copy.}
  \item{kinds}{the kinds of candidate row sets, a named list; leaving one
    out switches that kind off, e.g.
    \code{tirko_control(kinds = tirko_control()$kinds[-1])}.}
  \item{seed}{the seed of everything random in the start (the caller's
    random number generator is left as it was).}
}
Each numeric field has a range, and a value outside it is an error that
gives the range: counts (of steps, subsets, levels, rows, columns) are whole
numbers from their least sensible value up to \code{.Machine$integer.max};
tolerances are at least 0 (0 runs every loop to its limit, which an
interrupt still stops); shares such as \code{alpha} lie in \eqn{[0.5, 1]};
cutoffs in scales (\code{trim_scales}, \code{reject_at}) are at least 1, as
a cutoff below one scale rejects most clean rows.
}
\value{An object of class \code{"tirko_control"}: a named list of the fields.}
\seealso{\code{\link{tirko}}, \code{\link{cv.tirko}}.}
\examples{
tirko_control()
ctrl <- tirko_control(alpha = 0.75, nsamp_high = 200)
fit <- tirko(stack.loss ~ ., data = stackloss, control = ctrl)
fit$init$method
}
