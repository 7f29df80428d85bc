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

\method{tirko}{formula}(formula, data, subset, na.action, ...)

\method{tirko}{default}(x, y, penalty = c("L1", "RIDGE"),
      weight_penalty = c("log", "L1"), lambda = NULL, lambda_weight = NULL,
      nlambda = 20L, nlambda_weight = 10L, lambda_min_ratio = NULL,
      intercept = TRUE, standardize = TRUE, beta_init = NULL,
      weight_init = NULL, tol = 1e-8, max_iter = 1000L, ...)
}
\arguments{
  \item{x}{a numeric matrix (or numeric data frame) of predictors, one row
    per observation, without a column of ones.}
  \item{formula, data, subset, na.action}{as in \code{\link[stats]{lm}}; the
    formula's intercept sets \code{intercept}.}
  \item{y}{the numeric response, one value per row of \code{x}.}
  \item{penalty}{\code{"L1"} (adaptive lasso: small coefficients become exactly
    zero) or \code{"RIDGE"} (adaptive ridge shrinkage).}
  \item{weight_penalty}{the penalty on the observation weights: \code{"log"}
    (penalises \eqn{|\log w|}) or \code{"L1"} (penalises \eqn{|1 - w|}).}
  \item{lambda, lambda_weight}{decreasing grids of coefficient and weight
    penalty levels, or \code{NULL} for automatic grids. Levels refer to the
    standardized problem (see Details).}
  \item{nlambda, nlambda_weight}{sizes of the automatic grids.}
  \item{lambda_min_ratio}{the smallest automatic level as a fraction of the
    largest; default 0.001 when n > p and 0.01 otherwise.}
  \item{intercept}{fit an unpenalised intercept.}
  \item{standardize}{scale the columns to unit root mean square before the
    fit. Coefficients are always reported on the original scale.}
  \item{beta_init}{initial coefficients (original scale; the intercept may be
    omitted) that make the coefficient thresholds adaptive, or \code{NULL}.}
  \item{weight_init}{initial observation weights in [0, 1] that make the
    weight thresholds adaptive, or \code{NULL}.}
  \item{tol}{the sweeps at a grid point stop when the squared length of the
    change of coefficients and weights falls below \code{tol}.}
  \item{max_iter}{the most sweeps at one grid point.}
  \item{\dots}{for the formula method, arguments passed to the default method.}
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

The solver works on the design scaled to unit root mean square (when
\code{standardize}) and on the response divided by its MAD, so levels,
tolerance and criterion do not depend on the units of the data.

\strong{Automatic grids.} The largest coefficient level is the smallest at
which every penalised coefficient is zero when the observations are weighted
by their initial weights; the largest weight level is the smallest at which
every weight stays 1 at the initial residuals (observations whose initial
weight is 0 cannot be kept under \code{"log"} and are left out). Both grids
fall geometrically to \code{lambda_min_ratio} times their largest level.

\strong{Initial estimates.} When \eqn{n \ge 3p + 2} and \eqn{p \le 50}
the default is the MM-estimate of \code{\link[robustbase]{lmrob}} (bisquare,
50\% breakdown point, 95\% efficiency): it resists outliers in the response
and bad leverage points, and its robustness weights serve as initial weights.
In higher dimension the MM-estimate cannot be fitted on all variables, and
with many variables it would be slow (its cost grows with \eqn{p^2}); a single
screen of the variables is easily misled: bad leverage points hide exactly the
variables in which they lie far out. The default therefore works in rounds (at
most six). Each round fits the MM-estimate on
\eqn{k = \min(\lfloor (n-2)/4 \rfloor, 50)}{k = min(floor((n-2)/4), 50)}
screened variables (minus one for the intercept) to obtain robust weights and scale, then a grid
fit over all variables with plain (non-adaptive) L1 thresholds and those
weights, on a coarse grid of 10 coefficient levels and 5 weight levels. The first round screens by the absolute Spearman correlation with
the response; each later round keeps the strongest half of the previous grid
fit's variables and adds those most correlated with its residuals on the
observations it kept, leaving out values more than three robust scales from
their column's median. The round whose grid fit has the smallest robust BIC,
\eqn{n \log s_M^2 + \log(n)\,\mathrm{df}}{n log(sM^2) + log(n) df} with
\eqn{s_M} the bisquare M-scale of its residuals, gives the initial
coefficients, and its MM-estimate the initial weights and scale; variables
that this grid fit sets to zero stay out of the final fit. The MM-estimate is computed with a
fixed seed and leaves the random number generator as it was.

\strong{Selection.} Every grid point gets the criterion
\deqn{\mathrm{BIC} = \frac{\sum_m w_m^2 r_m^2}{\hat\sigma^2} + \log(n)\,(\mathrm{df} + o)}{BIC = sum(w^2 r^2)/sigma^2 + log(n) (df + o)}
where \eqn{\hat\sigma} is the robust residual scale of the initial fit, df the
number of nonzero coefficients and \eqn{o} the number of observations with
weight below 1: a BIC with the scale held at a robust estimate, in which each
down-weighted observation costs one parameter, as in a mean-shift outlier
model. The point with the smallest criterion among those that flag fewer than
half of the observations is selected. Any other point is reached through the
\code{lambda} and \code{lambda_weight} arguments of the methods.
}
\value{
An object of class \code{"tirko"}: a list with, among others,
\item{beta}{coefficients on the original scale, one row per grid point.}
\item{weights}{observation weights, one row per grid point.}
\item{lambda, lambda_weight}{the two grids.}
\item{path}{a data frame with one row per grid point: its levels, the number
  of nonzero coefficients (\code{df}), of down-weighted observations
  (\code{n_outliers}), the residual sum of squares, the weighted loss, the
  sweeps run and the criterion.}
\item{selected}{the row of \code{path} chosen by the criterion.}
\item{init}{the initial estimates, their residual scale and how they were
  obtained.}
}
\seealso{\code{\link{coef.tirko}}, \code{\link{plot.tirko}},
  \code{\link{summary.tirko}}}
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
}
\keyword{regression}
\keyword{robust}
