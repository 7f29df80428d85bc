\name{tirko}
\alias{tirko}
\alias{tirko.default}
\alias{tirko.formula}
\title{Fit a robust sparse regression with estimated observation weights}
\description{
Fits a linear regression in which every observation carries a weight in
[0, 1] estimated together with the coefficients, over a two-dimensional grid
of penalty levels, and selects one grid point by an information criterion.
}
\usage{
tirko(x, ...)

\method{tirko}{formula}(formula, data, subset, weights, na.action, ...)

\method{tirko}{default}(x, y, penalty = c("L1", "RIDGE"),
      weight_penalty = c("log", "L1"), lambda = NULL, lambda_weight = NULL,
      nlambda = 20L, nlambda_weight = 10L, lambda_min_ratio = NULL,
      intercept = TRUE, standardize = TRUE, beta_init = NULL,
      weight_init = NULL, tol = 1e-8, max_iter = 1000L, keep_data = TRUE,
      weights = NULL, penalty_factor = NULL, exclude = NULL,
      control = tirko_control(), keep = "path", ...)
}
\arguments{
  \item{x}{a numeric matrix (or numeric data frame) of predictors, one row
    per observation, without a column of ones. It may have no columns when
    \code{intercept = TRUE} (a robust location fit).}
  \item{formula, data, subset, na.action}{as in \code{\link[stats]{lm}}; the
    formula's intercept sets \code{intercept}. \code{y ~ 1} fits a robust
    location and flags outliers; \code{offset()} terms are refused.
    With \code{na.action = na.exclude}, residuals, fitted values and weights
    are padded with \code{NA} for the excluded rows.}
  \item{y}{the numeric response, one value per row of \code{x}. A text or
    factor response is refused (numbers held as text with the advice to
    convert them); a text predictor of the formula interface that holds only
    numbers gives a warning (it becomes a factor). A missing or infinite
    value is refused with its row and column. At least 3 observations (of
    positive case weight) are needed: of two, either could be the outlier.}
  \item{weights}{case (prior) weights, as in \code{lm} and \code{glmnet}:
    one finite, non-negative weight per observation (for the formula method
    evaluated in \code{data}). See \dQuote{Case weights} in Details.}
  \item{penalty_factor}{one non-negative factor per variable (the intercept
    has none; glmnet's name \code{penalty.factor} is accepted), multiplying
    the variable's coefficient threshold: 0 leaves the coefficient
    unpenalised (always in the model), \code{Inf} excludes the variable. As
    in glmnet the factors are scaled to sum to the number of variables.
    Named factors are matched to the variables by name, the variables not
    named at factor 1 (so \code{update()} can drop a variable). For the
    formula method a name may also be a term of the formula: a factor
    \code{f} (or an interaction) gives its factor to all its columns of the
    model matrix (\code{c(f = 0)}; the columns' own names, \code{f2} say,
    work too, but a column named both ways is refused).}
  \item{exclude}{variables (positions or names among the columns of
    \code{x}, or of the model matrix) left out of the fit: their
    coefficients are 0 at every grid point, and the initial estimate does
    not see them. For the formula method a name may also be a term of the
    formula, which leaves out all its columns (all the dummies of a
    factor). Excluding every variable with \code{intercept = FALSE}
    is refused: there is nothing to fit.}
  \item{penalty}{\code{"L1"} (adaptive lasso: small coefficients become exactly
    zero) or \code{"RIDGE"} (adaptive ridge shrinkage).}
  \item{weight_penalty}{the penalty on the observation weights: \code{"log"}
    (penalises \eqn{|\log w|}) or \code{"L1"} (penalises \eqn{|1 - w|}).}
  \item{lambda, lambda_weight}{decreasing grids of coefficient and weight
    penalty levels, or \code{NULL} for automatic grids. Levels refer to the
    standardized problem (see Details).}
  \item{nlambda, nlambda_weight}{sizes of the automatic grids.}
  \item{lambda_min_ratio}{the smallest automatic level as a fraction of the
    largest; default 0.001 when n > p and 0.01 otherwise. glmnet's name
    \code{lambda.min.ratio} is accepted.}
  \item{intercept}{fit an unpenalised intercept.}
  \item{standardize}{scale the columns to unit root mean square before the
    fit. Coefficients are always reported on the original scale.}
  \item{beta_init}{initial coefficients (original scale) that make the
    coefficient thresholds adaptive, or \code{NULL}. The intercept may be
    omitted; it then starts at the median residual of the given slopes.}
  \item{weight_init}{initial observation weights in [0, 1] that make the
    weight thresholds adaptive, or \code{NULL}. At least one must be
    positive; under \code{"log"} an initial weight of 0 keeps that
    observation at weight 0.}
  \item{tol}{convergence tolerance. A sweep updates every coefficient and
    then every weight; the sweeps at a grid point stop when the squared
    Euclidean length of the change that one sweep made to the coefficients
    of the standardized problem (see Details) and to the weights falls below
    \code{tol}.}
  \item{max_iter}{the most sweeps at one grid point (any whole number; it is
    not limited to the integer range). A warning names the number of grid
    points that reached it, and says whether the selected point is among
    them.}
  \item{keep_data}{keep \code{x} and \code{y} (and, for a formula fit, the
    model frame) in the fit. Without them the
    fit still holds the residuals and fitted values of the selected point,
    and predicts new data; residuals and fitted values at other grid points,
    and the robust distances of \code{plot(fit, "diagnostic")}, need the data.}
  \item{control}{the tuning of the initial estimate (the high-breakdown
    start), from \code{\link{tirko_control}}.}
  \item{keep}{what the fit keeps of its grid: \code{"path"} (the default: the
    coefficients of every grid point, the per-point summaries of \code{path}
    and the weights of the selected point) or \code{c("path", "grid")} (the
    weights of every grid point as well, an n x 200 matrix with the default
    grid). The grid is fitted and the point selected alike; \code{weights()},
    \code{outliers()} and \code{augment()} at other grid points need
    \code{"grid"} and say so. \code{\link{cv.tirko}} keeps the grid of its
    full fit unless \code{keep} is given.}
  \item{\dots}{for the formula method, arguments passed to the default
    method. glmnet's \code{lambda.min.ratio} and \code{penalty.factor} are
    taken for tirko's \code{lambda_min_ratio} and \code{penalty_factor};
    glmnet's names whose meaning differs from tirko's nearest argument
    (\code{thresh}, \code{maxit}, \code{alpha}, \code{family}) are refused
    with a message naming tirko's. (\code{nlambda}, \code{intercept},
    \code{standardize} and \code{exclude} are the same in both.) Any other
    argument is an error.}
}
\details{
At levels \eqn{(\lambda, \lambda_w)} the fit minimises
\deqn{\frac{1}{2n}\sum_m w_m^2 (y_m - x_m^T\beta)^2 + \sum_k \frac{\lambda}{|\tilde\beta_k|}|\beta_k| + \sum_m \frac{\lambda_w}{d(\tilde w_m)} P(w_m)}{(1/2n) sum w^2 r^2 + sum lambda/|beta0| |beta| + sum lambda_w/d(w0) P(w)}
over the coefficients and the weights \eqn{w_m \in (0, 1]}, where
\eqn{P(w) = |\log w|} and \eqn{d = |\log \tilde w|} under \code{"log"},
\eqn{P(w) = |1 - w|} and \eqn{d = |1 - \tilde w|} under \code{"L1"}, and
\eqn{\tilde\beta, \tilde w} are the initial estimates. An observation with an
initial weight of 1 keeps weight 1; one with a small initial weight is easily
down-weighted. The ridge penalty replaces \eqn{|\beta_k|} by \eqn{\beta_k^2/2}.

\strong{Case weights.} A case weight \eqn{c_m} multiplies observation
\eqn{m}'s share of the objective, its loss and its weight penalty alike,
so that a whole-number weight counts the observation as that many copies
(each would get the same estimated weight) and its effective weight in the
loss is \eqn{c_m w_m^2}: the case weight combined with the estimated one.
A weight of 0 leaves the row out: the fit is exactly that without the row
(its robustness weight is \code{NA}; its residual and fitted value are
given, as in \code{lm}). The positive weights are scaled to mean 1 (as
glmnet scales them), so multiplying all of them by a constant changes
nothing. With the estimated weights held at 1 (\code{weight_init = 1}) and
no penalty (\code{penalty_factor = 0}) the fit is \code{lm(weights = )}'s.
The initial estimate sees the rows of positive weight as they are (its
robust search judges rows by their values); the levels, the grid fit, the
criterion (whose \eqn{n} counts the rows of positive weight) and
cross-validation see the weights.

\strong{Penalty factors.} With factors \eqn{f_k} the coefficient penalty
is \eqn{\sum_k \lambda f_k |\beta_k| / |\tilde\beta_k|}{sum lambda f |beta| / |beta0|};
a factor of 0 leaves the coefficient unpenalised whatever its initial
estimate. With the weights held at 1, the same initial estimate for every
coefficient and \code{standardize = FALSE}, the fit is glmnet's lasso with
\code{penalty.factor} at glmnet's level \eqn{\lambda s_y^2} (\eqn{s_y} is
\code{fit$scale_y}).

\strong{Inference after selection.} The penalised coefficients have no
standard errors, and textbook standard errors of the selected model would
be too small: the variables and the observation weights are chosen from the
same data the coefficients are estimated from. \code{summary(fit, refit =
TRUE)} adds a weighted least-squares refit of the selected variables
(weights: the estimated weights squared times the case weights) with
\code{lm}'s standard errors, clearly labelled as conditional on the
selection: a description of the selected model on the observations it
trusts, not a test of it. Intervals and p-values that hold after the
selection come from multi-sample splitting, the selection on one half of
the data and a robust refit on the other: \code{\link{confint.tirko}},
\code{summary(fit, inference = TRUE)}, \code{tidy(fit, conf.int = TRUE)};
prediction intervals from \code{predict(fit, newdata, interval =
"prediction")}; the stability of the selected variables and flagged
observations from \code{plot(tirko_splits(fit))}.

\strong{The standardized problem.} With an intercept, every column of
\code{x} is centred at its median and the response at its median, the
unpenalised intercept absorbing the centres; without this, a column far from
zero (a year, a timestamp) is nearly collinear with the column of ones and
coordinate descent crawls. Each centred column is divided by its largest
absolute value (so that no sum of squares overflows or underflows) and,
with \code{standardize}, scaled to unit root mean square; the response is
divided by its MAD. Shifting or rescaling a column of \code{x} or the
response therefore changes the coefficients accordingly and leaves the
weights, the outliers and the levels unchanged (up to rounding), for the
default initial estimate and for supplied ones. Coefficients are reported in
the units of the data. Without \code{standardize} the centred columns are
used as they are, and a column whose squares would overflow or underflow is
refused. A column without variation gets coefficient 0.

Grids whose results (with \code{keep = c("path", "grid")} the weight grid
as well) would need more memory than
\code{getOption("tirko.max_grid_memory")} (4 GiB by default) are refused
before anything is computed, and so are the grids of the initial estimate
that fields of \code{\link{tirko_control}} size (\code{reweight_nlambda},
\code{refine_nlambda}, \code{refine_folds}, \code{coarse_grid},
\code{nsamp}, \code{nsamp_high}, \code{start_rows}), the field named. Beside \code{x}, a large fit holds the solver's
copy of it only until its final grid is walked (see
\code{formed_design_bytes} in \code{\link{tirko_control}}).

\strong{Automatic grids.} The largest coefficient level is the smallest at
which every penalised coefficient is zero when the observations are weighted
by their initial weights; the largest weight level is the smallest at which
every weight stays 1 at the initial residuals, those the initial weights
came from (observations whose initial weight is 0 cannot be kept under
\code{"log"} and are left out). Both grids
fall geometrically to \code{lambda_min_ratio} times their largest level.

\strong{Initial estimates.} A zero initial coefficient keeps a variable out
for good, and an initial weight near 1 on an outlier keeps it in at every
level, so the default initial estimate is a high-breakdown one. It is
computed on the standardized design with every column rescaled by its MAD,
on at most 500 rows (a seeded random subsample beyond) and at most 500 variables (the strongest by
absolute Spearman correlation with the response beyond). A marginal screen
can miss a true variable whose effect the others or the outliers hide; so,
once the start has found the outliers, the variables are screened again by
their correlation with its residuals on the rows it trusts (weight above
1/2): its active variables stay, the others are replaced by the strongest of
all the rest, and its final cross-validated lasso (below) is fitted again on
them.
Several candidate fits are each concentrated to a local minimum of a trimmed
criterion, as in (sparse) LTS: starting from a set of \eqn{h = 0.7n} rows,
fit least squares (low dimension) or a lasso at fixed levels, relaxed on its
active variables while they are at most a third of the rows, else on its
largest coefficients, as many as a sixth of the rows (high dimension), keep the \eqn{h} rows with the smallest
absolute residuals, and repeat until the set is stable. The candidate sets
are the central responses; the rows least outlying in the variables most
rank-correlated with the response; in high dimension the rows not in tight
groups (a tight cluster of leverage points has near-zero distances to its
nearest neighbours), and where some rows sit in a tight group, the central
responses, the least outlying rows and the MM-estimate's smallest residuals
among the rows outside it, and the smallest residuals of an MM-estimate
screened on and fitted to those rows alone; the smallest residuals of an MM-estimate (all variables
in low dimension, at most 25 screened ones in high dimension) and of the S-estimate;
random elemental subsets (in high dimension 100 subsets of 6 rows at each
of the search's levels, each fitted by a lasso and concentrated twice, the
best five then fully; in low dimension robustbase's S-estimate, which
refines 500 subsets of its own, stands for them); and the Pe\~na--Yohai
principal sensitivity components, whose ends are left out (a cluster of
leverage points moves the fit together and loads on one component even where
every single-case diagnostic is masked), ranked like the subsets (the best
five, ten in low dimension, after two concentration steps are concentrated
fully). Candidates are compared by
\eqn{n \log s_M^2 + c\,\mathrm{df}}{n log(sM^2) + c df}, with \eqn{s_M} the
bisquare M-scale of all residuals (breakdown point 1/2; with \eqn{n - p}
degrees of freedom in low dimension and \eqn{n - \mathrm{df}}{n - df} in high
dimension, so that a fit cannot buy a small scale with coefficients that fit
its own rows) and \eqn{c = \log n} (low dimension) or the extended-BIC cost
\eqn{\log n + \log p} (high dimension). In low dimension the best candidates are refined to local minima
of the S-criterion and then by the M-step of the MM-estimate (bisquare, 95\%
efficiency), the one of smallest M-loss kept (observations beyond 3.5
S-scales of the best S-fit get weight 0 when the M-step lets two or more of
them back in). The bias of an MM-estimate under a moderately distant group
of leverage points grows with its efficiency, and the final grid cannot
reject what the start's weights keep near 1: where the same M-steps at 85\%
efficiency (\code{robust_efficiency}) give weight below 1/2 to two or more
observations that the 95\% fit gives at least 1/2, the start is the 85\%
fit. A group of bad leverage points can draw every fit of all the rows
through itself, the S-estimate's and even an M-step from the true
coefficients, but not a fit of the rows with ordinary \eqn{x}: rows with a
robust z-score (median and MAD) beyond the two-sided normal quantile of
level \eqn{0.05/p} in some column (\code{leverage_level}) are far out, the
M-step of the start's fit is run on the other rows, and a far row whose
residual from it exceeds 2.5 scales times \eqn{\sqrt{1 + h}}{sqrt(1 + h)}
(\eqn{h} its leverage against the other rows' weighted design, for that
fit's uncertainty at the row) gets weight 0; good leverage points lie near
that fit and keep their weights. With a subsample, the rule judges every
row. Its scale, the \eqn{\hat\sigma}{sigma} of the final grid's criterion, is
the S-scale; with \code{rescale_low = TRUE} the root mean square of its
residuals within 2.5 S-scales (the rows the S-fit's rule rejects left out),
made consistent at the normal (the S-scale is inefficient and raised by the
outliers it rejects; the smaller scale flags more rows, outliers and clean
ones alike), its weights staying at the S-scale. In high dimension the leading candidates are reweighted by a
lasso path on their rows within 2.5 scales, each level relaxed and pruned by
backward elimination (a variable stays while it lowers the residual sum of
squares by more than the criterion's price of a coefficient), in up to three
rounds. Pruning matters in correlated designs: the lasso lets in neighbours
of the true variables before it has them all, and a clean fit that keeps
them would lose to a sparser fit through a leverage cluster. The winner is
refitted by a lasso on its rows within 2.5 scales at the level chosen by
five-fold cross-validation, its scale the cross-validated root mean square
error made consistent for the trimming. The initial weights are the bisquare
weights of the resulting residuals at the start's scale, which also serves
as \eqn{\hat\sigma} in the criterion of the start's coarse grid fits (and in
the final one with \code{own_scale = FALSE}, below); with a subsample, those of all
rows, the S-fit's rejections applied to every row. For the rows the lasso
was fitted to, the residuals are the cross-validated ones (each from the fit
without its fold): the cross-validated level can keep nearly as many
coefficients as rows, their own residuals are then a small fraction of the
scale, and weights near 1 for every clean row would set the largest weight
level (below) so low that every level flags clean observations. A second
set of initial coefficients comes from a plain L1 grid fit over the start's
rows and variables with its weights (a coarse grid, the point chosen by the
criterion below at the start's scale); each set starts a coarse adaptive
grid fit on those rows and variables, and the one whose selected point has
the smaller criterion is kept. The lasso on the trimmed rows keeps weak
true variables where outliers are planted; on heavy-tailed data without
them it can settle on neighbours of the true variables, which the fit that
weighs every row avoids.

Breakdown point: the concentration of a clean candidate keeps a clean
\eqn{h}-subset while fewer than \eqn{n - h} (30\%) of the observations are
contaminated, and the M-scale comparison does not prefer a contaminated fit
to a clean one below that fraction; as for every subsampling estimator this
needs a clean candidate among those tried, which the random subsets give with
high probability in low dimension and the deterministic candidates (central
responses, outlyingness, tight groups, sensitivity components) aim at in high
dimension. Everything random runs under a fixed seed and leaves the random
number generator as it was. The start runs in the session under any
\code{future} plan (its trials are too short to pay for workers). Where the start cannot be computed (no
predictors, or a degenerate design), the MM-estimate of
\code{\link[robustbase]{lmrob}} on all variables, or screened MM rounds in
high dimension, take over.

\strong{Adaptive thresholds of the final grid.} The thresholds divide each
level by an initial coefficient, so a variable the start set to 0 would get
an infinite threshold and could never enter. Each penalised coefficient of
the start below \code{start_floor} (default 1) standard errors
\eqn{\hat\sigma / \sqrt{\sum_m x_{mk}^2}} of a univariate coefficient (the
size the start cannot tell from 0) is raised to that size, for at most
\code{floor_columns_per_row} \eqn{\times n} variables, those most
correlated with the start's weighted residuals (a lasso fit has at most
\eqn{n} nonzero coefficients). Coefficients given in \code{beta_init} are
used as they are.

\strong{Selection.} Every grid point gets the criterion
\deqn{\mathrm{BIC} = n \log s^2 + \frac{\sum_m w_m^2 r_m^2}{s^2} + \log(n)\,(\mathrm{df} + o) + 2\gamma \log(p)\,\mathrm{df} + 2\gamma_o \log(n)\,o}{BIC = n log(s^2) + sum(w^2 r^2)/s^2 + log(n) (df + o) + 2 gamma log(p) df + 2 gamma_o log(n) o}
computed on the standardized problem, where \eqn{s} is, where the rows
are few for the columns (fewer than 3 per column, plus 2: the defaults of
\code{mm_rows_per_column} and \code{mm_spare_rows}), the point's own
robust scale (the M-scale of its residuals, bisquare with breakdown point
1/2, corrected for its df coefficients as the S-estimate's) and otherwise
the start's robust scale \eqn{\hat\sigma} held fixed (and the constant
\eqn{n \log s^2} left out), df the number
of nonzero coefficients (the intercept included; the counts that print,
summary and glance show leave it out, as glmnet's do), \eqn{o} the number of
observations with weight below 1, and \eqn{\gamma} =
\code{select_gamma} (default 0.25) the extended BIC's price of choosing
the variables among the \eqn{p} of the design: a Gaussian BIC in which each
down-weighted observation costs one parameter, as in a mean-shift outlier
model. Where the rows are few for the columns, \eqn{\gamma_o} =
\code{select_gamma_rows} (default 0.25) prices the choice of the
down-weighted observations among the \eqn{n} in the same way, and
otherwise \eqn{\gamma_o = 0}: with few rows a point that down-weights clean
observations lets its coefficients fit the others more closely and so
buys itself a smaller scale, and at \eqn{\log n} alone about 3\% of the
rows of clean data with a dense weak signal got weights below 1/2 (1.5\%
with the price); with rows enough a higher price would leave moderate
outliers at full weight. Judging each point at its own robust scale prices its down-weighted
observations at that scale: at the start's scale (which with few rows for
the columns is low, the start's lasso fitting some noise), a point that
leaves out
weak signal the start fitted would see its clean observations as outlying
(about 5\% of clean rows got weights below 1/2 on clean weak signals), and a
point that fits noise variables would be judged too leniently. With
\code{tirko_control(own_scale = FALSE, select_gamma = 0, select_gamma_rows = 0)} the criterion is
\eqn{\sum_m w_m^2 r_m^2 / \hat\sigma^2 + \log(n)(\mathrm{df} + o)}{sum(w^2 r^2)/sigma^2 + log(n) (df + o)}
at the start's scale \eqn{\hat\sigma}, the criterion of earlier versions. The selected point is the
one with the smallest criterion among the admissible points: those that flag
fewer than half of the observations, for which df + \eqn{o} is smaller than
n, and whose criterion is finite. If no point is admissible, the smallest
finite criterion over all points is taken; if none is finite, the first grid
point. Ties go to the first point in the order of \code{path}.

\strong{Second round.} In high dimension (where the start is not the
MM-estimate and the rows are few for the columns, as for the own scale
above), with \code{threshold_rounds = 2} (the default), the grid is
fitted once more with its thresholds taken from the selected point
of the first: its coefficients (raised as above) and the bisquare weights
(95\% efficiency) of its residuals at their M-scale, provided that fit
explains the data better than the start (a smaller M-scale of its
residuals, each corrected for its nonzero coefficients; where the grid
cannot reach the start's fit, as with strongly collinear variables, the
first round stands); the path, the levels and the selected point are those
of the last round. The first round's fit
is closer to the truth than the start, and its thresholds no longer favour
the noise variables the start's cross-validated lasso let in. Any other
point is reached through the \code{lambda} and \code{lambda_weight}
arguments of the methods.
}
\value{
An object of class \code{"tirko"}, a list with
\item{call}{the matched call, as a call of \code{tirko} (so that
  \code{update()} works).}
\item{beta}{coefficients in the units of the data, one row per grid point
  (the rows of \code{path}), \code{"(Intercept)"} first.}
\item{weights}{with \code{keep = c("path", "grid")}, observation weights in
  [0, 1], one row per grid point, one column per observation fitted
  (\code{NA} for those of case weight 0; 0 for a row whose value in y or in
  a column of x lies more than 2^511 times the column's typical distance
  from its median, which the arithmetic of doubles cannot hold with the
  others and which is fitted at weight 0, the fit being the one without it);
  otherwise \code{NULL}.}
\item{selected_weights, kept_point}{the weights of the selected point, and
  that point.}
\item{keep}{what the fit keeps of its grid (argument \code{keep}).}
\item{lambda, lambda_weight}{the two grids, decreasing; the levels refer to
  the standardized problem.}
\item{path}{a data frame with one row per grid point: \code{lambda},
  \code{lambda_weight}, the number of nonzero coefficients \code{df}, the
  number of observations with weight below 1 \code{n_outliers}, the residual
  sum of squares \code{rss} and the weighted loss \eqn{\sum w^2 r^2}
  \code{weighted_loss} (both in squared units of the response, so that a
  response whose scale exceeds about \eqn{10^{154}} gives \code{Inf} here:
  the square of its scale is beyond the range of doubles; the solver and the
  criterion work on the standardized response and are not affected), the
  \code{sweeps} run and the \code{criterion}. The weight level varies
  fastest.}
\item{selected}{the row of \code{path} chosen by the criterion.}
\item{penalty, weight_penalty, intercept, standardize, tol, max_iter}{the
  settings used.}
\item{init}{the initial estimates: \code{beta} (units of the data),
  \code{weights}, the robust residual \code{scale} of the initial fit (units
  of the response) and the \code{method} that produced them.}
\item{center_x, center_y, scale_y, scale_x}{the centres of the columns and
  of the response, the scale of the response, and per coefficient the factor
  that turns a coefficient of the data into one of the standardized problem
  (0 for a column without variation).}
\item{nobs}{the number of observations fitted (with case weights, also
  those of weight 0; \code{nobs()} counts those of positive weight).}
\item{prior_weights, penalty_factor, exclude}{the case weights and penalty
  factors as given (\code{NULL} without them; factors named by a term of
  the formula as the term's columns) and the names of the excluded
  columns.}
\item{xnames, obsnames}{the names of the predictors and of the
  observations.}
\item{residuals, fitted.values}{residuals and fitted values at the selected
  point.}
\item{x, y}{the data, with \code{keep_data = TRUE}; otherwise \code{NULL}.}
\item{terms, xlevels, contrasts, na.action}{for formula fits, as in
  \code{\link[stats]{lm}}.}
\item{model}{for formula fits with \code{keep_data = TRUE}, the model frame
  (the default \code{data} of \code{\link{augment.tirko}}).}
}
\seealso{\code{\link{coef.tirko}}, \code{\link{plot.tirko}},
  \code{\link{summary.tirko}}, \code{\link{tidy.tirko}}}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
fit
outliers(fit)

# a sparse problem with vertical outliers
set.seed(1)
x <- matrix(rnorm(100 * 10), 100, 10)
y <- drop(x[, 1:2] \%*\% c(2, -1)) + rnorm(100)
y[1:8] <- y[1:8] + 15
fit <- tirko(x, y)
coef(fit)
outliers(fit)

# case weights, an unpenalised and an excluded variable
w <- rep(1:2, 50)
fit <- tirko(x, y, weights = w, penalty_factor = c(0, rep(1, 9)), exclude = 10)
coef(fit)
}
\keyword{regression}
\keyword{robust}
