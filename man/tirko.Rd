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
      control = tirko_control(), keep = "path", alpha = 1, ...)
}
\arguments{
  % the arguments most users change first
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
  \item{lambda_min_ratio}{the smallest automatic level as a fraction of the
    largest; default 0.001 when n > p and 0.01 otherwise. glmnet's name
    \code{lambda.min.ratio} is accepted. Make it smaller where the fit warns that
    the BIC still falls at the edge of the grid.}
  \item{nlambda, nlambda_weight}{sizes of the automatic grids.}
  \item{lambda, lambda_weight}{decreasing grids of coefficient and weight
    penalty levels, or \code{NULL} for automatic grids. Levels refer to the
    standardized problem (\dQuote{How it works} in Details).}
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
  \item{keep_data}{keep \code{x} and \code{y} (and, for a formula fit, the
    model frame) in the fit. Without them the
    fit still holds the residuals and fitted values of the selected point,
    and predicts new data; residuals and fitted values at other grid points,
    and the robust distances of \code{plot(fit, "diagnostic")}, need the data.}
  \item{penalty}{\code{"L1"} (adaptive lasso: small coefficients become exactly
    zero) or \code{"RIDGE"} (adaptive ridge shrinkage).}
  \item{weight_penalty}{the penalty on the observation weights: \code{"log"}
    (penalises \eqn{|\log w|}) or \code{"L1"} (penalises \eqn{|1 - w|}).}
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
    of the standardized problem and to the weights falls below
    \code{tol}.}
  \item{max_iter}{the most sweeps at one grid point (any whole number; it is
    not limited to the integer range). A warning names the number of grid
    points that reached it, and says whether the selected point is among
    them.}
  \item{control}{the tuning of the fit, from \code{\link{tirko_control}}: of
    its high-breakdown start, the final grid's adaptive thresholds, the
    selection, the cross-validated error of \code{\link{cv.tirko}} and
    memory. A control saved by an earlier version, or kept in an earlier
    version's fit, is completed with the defaults of the fields it lacks.}
  \item{keep}{what the fit keeps of its grid: \code{"path"} (the default: the
    coefficients of every grid point, the per-point summaries of \code{path}
    and the weights of the selected point) or \code{c("path", "grid")} (the
    weights of every grid point as well, an n x 200 matrix with the default
    grid). The grid is fitted and the point selected alike; \code{weights()},
    \code{outliers()} and \code{augment()} at other grid points need
    \code{"grid"} and say so. \code{\link{cv.tirko}} keeps the grid of its
    full fit unless \code{keep} is given.}
  \item{alpha}{the elastic net's mixing of the L1 and the ridge penalty on
    the coefficients, as glmnet's \code{alpha}: 1 (the default) the
    adaptive lasso, the fit of earlier versions to the bit; 0 a ridge; in
    between an elastic net, which keeps correlated predictors together
    where the lasso keeps one of each group (see Details). Several values
    (\code{alpha = c(1, 0.5, 0.1)}) or \code{"auto"} (the five values 1,
    0.75, 0.5, 0.25, 0.1) fit the final grid at each and keep the one whose
    selected point has the smallest BIC (the first of equal ones). The
    first value's point is selected as a single fit's is; every later
    value's among the points at the same weight level (the same place in
    its weight grid) that flag no more observations, and a value whose
    grid has none is not chosen: the mixing is chosen for the coefficients,
    at the observations the first value flagged, and never trades a
    coefficient's price for more rows flagged (on a few dozen rows the BIC
    is nearly flat over the weight levels, and the elastic net's smaller
    degrees of freedom would tip it). Under \code{"auto"} the observations
    flagged are therefore those of the default fit \code{alpha = 1}.
    \code{cv.tirko(alpha = )} chooses by cross-validation instead. Only
    with \code{penalty = "L1"}. Not to be confused with
    \code{tirko_control(alpha = )}, the share of the observations in the
    start's concentrated sets.}
  \item{\dots}{for the formula method, arguments passed to the default
    method. glmnet's \code{lambda.min.ratio} and \code{penalty.factor} are
    taken for tirko's \code{lambda_min_ratio} and \code{penalty_factor};
    glmnet's names whose meaning differs from tirko's nearest argument
    (\code{thresh}, \code{maxit}, \code{family}) are refused
    with a message naming tirko's. (\code{nlambda}, \code{intercept},
    \code{standardize} and \code{exclude} are the same in both.) Any other
    argument is an error.}
}
\details{
\strong{In brief.} At levels \eqn{(\lambda, \lambda_w)} the fit minimises
\deqn{\frac{1}{2n}\sum_m w_m^2 (y_m - x_m^T\beta)^2 + \sum_k \frac{\lambda}{|\tilde\beta_k|}|\beta_k| + \sum_m \frac{\lambda_w}{d(\tilde w_m)} P(w_m)}{(1/2n) sum w^2 r^2 + sum lambda/|beta0| |beta| + sum lambda_w/d(w0) P(w)}
over the coefficients and the weights \eqn{w_m \in (0, 1]}, where
\eqn{P(w) = |\log w|} and \eqn{d = |\log \tilde w|} under \code{"log"},
\eqn{P(w) = |1 - w|} and \eqn{d = |1 - \tilde w|} under \code{"L1"}, and
\eqn{\tilde\beta, \tilde w} are the initial estimates. An observation with an
initial weight of 1 keeps weight 1; one with a small initial weight is easily
down-weighted. The ridge penalty replaces \eqn{|\beta_k|} by \eqn{\beta_k^2/2}. The point of the grid with the smallest robust BIC is
selected; \code{print()} and \code{summary()} show it, \code{outliers()}
lists the rows of the data it down-weights, and \code{coef()},
\code{predict()} and \code{plot()} take it or any other grid point.

\strong{The arguments most users change.} Most fits need only the data
(\code{x} and \code{y}, or \code{formula} and \code{data}). Beyond them:
\itemize{
  \item \code{weights}: case weights, as in \code{lm} (\dQuote{Case weights} below).
  \item \code{lambda_min_ratio}, \code{nlambda}, \code{nlambda_weight}: how far
    and how finely the grids reach. \code{print()} and \code{summary()} say
    whether the selected point lies on the edge of the grid (its smallest
    \code{lambda} or \code{lambda_weight}). The fit warns (a condition of class
    \code{tirko_edge_warning}) where the BIC still falls there, so that a
    longer grid likely holds a better point: on the step onto the edge the
    model grew (another nonzero coefficient or down-weighted observation) and
    the BIC fell, or the BIC fell by more than \eqn{2 \log n}{2 log(n)}, the
    price of two parameters. A smaller \code{lambda_min_ratio} makes the grid longer.
  \item \code{penalty_factor} and \code{exclude}: keep a variable in
    unpenalised, or leave it out.
  \item \code{keep_data = FALSE}: a smaller fit for large data.
  \item \code{penalty = "RIDGE"} and \code{weight_penalty = "L1"}: the other
    penalties.
}
The others (\code{beta_init}, \code{weight_init}, \code{tol},
\code{max_iter}, \code{control}, \code{keep}, \code{standardize}) serve
special purposes.

\strong{BIC or cross-validation.} The BIC needs one fit;
\code{\link{cv.tirko}} fits every fold again (\code{nfolds} more fits) and
judges the grid points by a robust scale of their held-out residuals. On
data that follow the model (a sparse linear model with normal errors for
the good observations) the BIC is at least as good and much cheaper.
Cross-validation is the safer choice where that model is in doubt, since it
judges fits only by how well they predict; its \code{"min"} choice tends to
down-weight more observations than it should, and \code{"1se"} guards
against that but shrinks the coefficients more (the vignette's section
\dQuote{Choosing the grid point} compares them on simulated data).

\strong{Time of a fit.} With the default settings, on data with 5 true
variables, 10\% vertical outliers and 5\% bad leverage points (from the
benchmarks of the sources, \file{bench/README.md}; two cores, reference
BLAS):
\tabular{rrr}{
  n \tab p \tab seconds \cr
  1000 \tab 20 \tab 0.5 \cr
  10000 \tab 20 \tab 1 \cr
  100000 \tab 20 \tab 3 \cr
  10000 \tab 200 \tab 3 \cr
  1000 \tab 1000 \tab 5 \cr
  100 \tab 10000 \tab 2.5 \cr
  100000 \tab 1000 \tab 21 \cr
  1000000 \tab 50 \tab 32 \cr
}
The fits of the examples (stackloss, 21 rows) take a few hundredths of a
second. In small fits most of the time goes to the high-breakdown initial
estimate, in large ones to the grid. \code{cv.tirko()} takes about
\code{nfolds + 1} times as long, shared among the workers of a
\code{future} plan.

\strong{Elastic net.} With \code{alpha} \eqn{= \alpha < 1} the
coefficients' penalty is
\deqn{\lambda \sum_k \left(\alpha \frac{|\beta_k|}{|\tilde\beta_k|} + \frac{1 - \alpha}{2} \beta_k^2\right)}{lambda sum (alpha |beta|/|beta0| + (1 - alpha)/2 beta^2)}
over the penalised coefficients (not the intercept, nor a variable of
penalty factor 0; the adaptive weights and the penalty factors act on the
L1 part). Like the levels, the ridge part refers to the standardized
problem: the coefficients of columns at unit root mean square and of the
response divided by its MAD, as glmnet's \code{standardize = TRUE}; in the
units of the data coefficient \eqn{b_k} pays
\eqn{(1 - \alpha)\lambda/2 \, (b_k s_k / s_y)^2}, \eqn{s_k} the column's
scale (\code{scale_x}) and \eqn{s_y} the response's. Each coordinate step
is the lasso's soft threshold at \eqn{\lambda\alpha/|\tilde\beta_k|} divided
by the column's weighted scale plus \eqn{\lambda(1-\alpha)}. The largest
automatic level is that of the lasso divided by \eqn{\max(\alpha,
10^{-3})}. The initial coefficients \eqn{\tilde\beta} of the adaptive
weights are then those of a ridge fit at the start's weights (at 0.3 times
the mean squared singular value of the weighted design): the start's
own estimate may give a group's effect to one of its members, and the
others' adaptive weights would keep them out; in high dimension only the
\code{floor_columns_per_row} \eqn{\times n} largest of them are kept. The
start itself (its candidates and concentration steps) is the same at every
\code{alpha}. At a grid point the BIC (see Selection) counts the elastic
net's effective degrees of freedom instead of the nonzero coefficients,
\deqn{\mathrm{df} = \mathrm{tr}\left((X_A^T W^2 X_A/n + R)^{-1} X_A^T W^2 X_A/n\right),}{df = tr((X_A' W^2 X_A / n + R)^-1 X_A' W^2 X_A / n),}
\eqn{X_A} the columns of the nonzero coefficients, \eqn{W} the point's
weights, \eqn{R} diagonal with \eqn{\lambda(1-\alpha)} for the penalised
coefficients and 0 for the intercept and the unpenalised ones (the trace
of the point's hat matrix on its active set, Zou and Hastie's), the
extended BIC's price for the choice among the \eqn{p} variables too
(\eqn{2\gamma\log(p)} per effective degree of freedom): the members of a
correlated group that the ridge part shrinks together pay for the share
of a coefficient they add, not each for a choice of its own, which held
the BIC to one member of each group. The path then holds it as
\code{edf}.

\strong{Case weights.} A case weight \eqn{c_m} multiplies observation
\eqn{m}'s share of the objective, its loss and its weight penalty alike,
so that in the objective at given levels a whole-number weight counts the
observation as that many copies would (each would get the same estimated
weight), and its effective weight in the loss is \eqn{c_m w_m^2}: the case
weight combined with the estimated one. They are relative (precision or
sampling) weights, not frequency weights: the fit with a weight of 3 is not
the fit of three copies of the row, since the initial estimate judges rows
(a copy would be more rows that agree, which a robust search counts), the
criterion counts rows (its \eqn{n}, and each down-weighted row is priced
once), and the weights are scaled to mean 1 (which copies are not); to fit
copies, repeat the rows.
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

\strong{Memory.} Grids whose results (with \code{keep = c("path", "grid")} the weight grid
as well) would need more memory than
\code{getOption("tirko.max_grid_memory")} (4 GiB by default) are refused
before anything is computed, and so are the grids of the initial estimate
that fields of \code{\link{tirko_control}} size (\code{reweight_nlambda},
\code{refine_nlambda}, \code{refine_folds}, \code{coarse_grid},
\code{nsamp}, \code{nsamp_high}, \code{start_rows}), the field named. Beside \code{x}, a large fit holds the solver's
copy of it only until its final grid is walked (see
\code{formed_design_bytes} in \code{\link{tirko_control}}).

\strong{How it works.} The standardized problem (the levels refer to it),
the automatic grids, the high-breakdown initial estimate and its breakdown
point, the adaptive thresholds, the criterion and the second round in high
dimension are described in the vignette, sections \dQuote{What the fit
computes} and \dQuote{How the fit works, in detail}:
\code{vignette("tirko", package = "tirko")}.

\strong{Trade-offs on clean small samples.} The final grid selects
variables and down-weighted rows by BIC at the start's scale, the smallest
S-scale of the search, which at small \eqn{n} is biased low (median 0.86
\eqn{\sigma} at \eqn{n = 30}, \eqn{p = 3}). On clean Gaussian data with
slopes (1, 0.5, 0) the fit's squared slope error is then about 1.9 times
least squares' at \eqn{n = 30}, 1.25 times at 50 and below it at 100
(\file{bench/losses.R}): at \eqn{n = 30} the BIC drops the slope of 0.5
in about a fifth of the samples (BIC selection of least squares itself
costs about 12\% there) and flags some clean rows (median 0, in 5 of 40
samples more than 10\%); of the excess over least squares the flagged
rows cost about 45\%, the selection 35\% and the lasso's shrinkage 20\%
(\file{bench/small_samples.R}). The price per coefficient
\eqn{\log(n/2\pi)}{log(n / (2 pi))} instead of \eqn{\log n}{log(n)}
(\code{tirko_control(laplace_price = TRUE)}) keeps weak slopes more often
(error 1.56 times least squares' at \eqn{n = 30}, 1.14 at 50) but lets
noise variables in where most slopes are 0 (clean \eqn{n = 100},
\eqn{p = 8} with 5 zero slopes: error 15\% larger; the low-dimensional
masking setting 4\%), and refitting the selected variables without the
shrinkage costs where outliers are partly down-weighted, so neither is the
default. A scale consistent at small \eqn{n} (the M-scale of the
MM-estimate's residuals, or a finite-sample factor) halves the clean rows
flagged at \eqn{n = 30} but drops weak variables more often and masks more
moderate outliers where they are planted (20\% at 5 \eqn{\sigma}, \eqn{n =
60}: error 0.75 to 0.89), so the S-scale is kept: the fit is tuned to find
outliers, and on clean samples of a few dozen rows least squares or
\code{lmrob} is the more efficient choice.

\strong{Errors.} An error in the arguments or the data (of \code{tirko},
\code{cv.tirko}, their methods and \code{tirko_control}) names the
argument and has class \code{"tirko_argument_error"} (also a
\code{simpleError}), so that \code{tryCatch(..., tirko_argument_error = )}
tells it from an error of the session.

\strong{Moderate outliers.} Outliers only 2.5--3.5 \eqn{\sigma} off, in a
fifth of the rows, tilt the start and raise its S-scale (to about 1.3
\eqn{\sigma}); at that scale most of them do not pay for their weight of 0,
and about a fifth are found (squared slope error 0.30 at \eqn{n = 100},
\eqn{p = 10}, against sparseLTS's 0.21 with 44\% found and 2.9 noise
variables kept, to tirko's 1.0; \file{bench/losses.R}). Even the BIC at
the true scale finds only about half of them; the S-fit's rejections at
2.5 of its scales and an LTS start find fewer and flag clean rows on small
samples (\file{bench/mild.R}), so the fit keeps its efficiency there. Where the rows are few for the
columns, each down-weighted row also pays for its choice among the
\eqn{n}; a fifth of the rows shifted together (by 5 \eqn{\sigma} at
\eqn{n = p = 100}) then stays at full weight in most fits.
\code{tirko_control(rows_as_set = TRUE)} prices them as a set among the
\eqn{n} instead (error 0.39 to 0.27, found 30\% to 65\%) at the cost of
more clean rows flagged on clean \eqn{p > n} data (for example 2.0--2.9\%
to 2.8--4.3\%), which is why it is off by default.

\strong{Responses with an exact majority.} Where more than half of the
responses are one value (counts with many zeros), their MAD is 0 and every
fit with a breakdown point of 1/2 can follow them exactly and take the
other observations for outliers: the fit warns of it (class
\code{"tirko_exact_fit_warning"}), as \code{lmrob} warns of an exact fit.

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
\item{alpha, alpha_path}{the elastic net's mixing of the fit (1: the
  adaptive lasso) and, where it was chosen among several, a data frame with
  one row per mixing: its selected point's \code{lambda},
  \code{lambda_weight}, \code{df}, \code{edf}, \code{n_outliers},
  \code{criterion} and \code{within} (whether it kept the first mixing's
  weight level and count of flagged observations, without which it is
  not chosen; see \code{alpha}) (otherwise \code{NULL}).}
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
