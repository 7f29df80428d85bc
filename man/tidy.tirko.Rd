\name{tidy.tirko}
\alias{tidy.tirko}
\alias{glance.tirko}
\alias{augment.tirko}
\alias{tidy.cv.tirko}
\alias{glance.cv.tirko}
\alias{augment.cv.tirko}
\title{Tidy tables from a tirko fit}
\description{
Methods for the \code{tidy}, \code{glance} and \code{augment} generics of
the \pkg{generics} package (the ones \pkg{broom} extends): the coefficients,
one row about the fit, and one row per observation. They follow broom's
conventions and pass its conformance checks (the \pkg{modeltests} package):
they return tibbles where the \pkg{tibble} package is installed (plain data
frames otherwise), and name their columns by broom's glossary where it has a
column of the same meaning. \pkg{tirko} re-exports the generics, so
\pkg{broom} need not be loaded.
}
\usage{
\method{tidy}{tirko}(x, lambda = NULL, lambda_weight = NULL, path = FALSE, ...,
        conf.int = FALSE, conf.level = 0.95, splits = 50L)
\method{glance}{tirko}(x, lambda = NULL, lambda_weight = NULL, ...)
\method{augment}{tirko}(x, data = NULL, newdata = NULL, lambda = NULL,
        lambda_weight = NULL, ...)
\method{tidy}{cv.tirko}(x, ..., conf.int = FALSE, conf.level = 0.95, s = c("min", "1se"),
     splits = 50L)
\method{glance}{cv.tirko}(x, ...)
\method{augment}{cv.tirko}(x, data = NULL, newdata = NULL, s = c("min", "1se"), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{tirko}} or \code{\link{cv.tirko}}.}
  \item{lambda, lambda_weight}{penalty levels of another grid point, as in
    \code{\link{coef.tirko}} (levels of the grid; a level left \code{NULL}
    is that of the selected point).}
  \item{s}{the rule of a cross-validated fit, as in \code{\link{coef.cv.tirko}}.}
  \item{path}{\code{tidy} only: \code{TRUE} gives the coefficients at every
    grid point (then \code{lambda} and \code{lambda_weight} must be left
    unset).}
  \item{conf.int, conf.level, splits}{\code{tidy} only: with
    \code{conf.int = TRUE}, add broom's \code{conf.low}, \code{conf.high}
    (at level \code{conf.level}) and \code{p.value} (adjusted for all
    variables, \code{NA} for the intercept), and
    \code{selection_frequency}, from multi-sample splitting (see
    \code{\link{confint.tirko}}): \code{splits} is a number of splits
    (seed 1) or the result of \code{\link{tirko_splits}}. The intervals are
    those of the fit's procedure, its point chosen by the criterion: leave
    \code{path}, \code{lambda} and \code{lambda_weight} unset. For a
    \code{cv.tirko} fit, \code{conf.int = TRUE} gives this table (one row
    per coefficient) at the point rule \code{s} chooses, in place of the
    table of grid points; \code{splits} are then those of
    \code{tirko_splits(cv, s = s)}.}
  \item{data}{\code{augment} only: a data frame (or matrix) with one row per
    observation fitted, or one row per row given to the fit when its
    \code{na.action} left rows out (those rows get \code{NA}). The
    observation columns are appended to it. Default: the model frame of a
    formula fit, or \code{x} and the response \code{y} (\code{.y} when a
    predictor is named \code{y}) for a matrix fit, when the fit kept its
    data (\code{keep_data = TRUE}); otherwise only the observation
    columns.}
  \item{newdata}{\code{augment} only: new predictors, as for
    \code{\link{predict.tirko}}; the result is \code{newdata} with the
    predictions in \code{.fitted}. As in broom, \code{newdata} takes
    precedence over \code{data}.}
  \item{\dots}{not used: any other argument is an error.}
}
\details{
Residuals and fitted values at the selected point are always kept in the
fit; at any other grid point \code{augment} needs the data, and so the fit
must have been made with \code{keep_data = TRUE}. Row names of the data
other than 1, ..., n go into a first column \code{.rownames}, as in broom.
}
\value{
A tibble (a data frame without the \pkg{tibble} package).

\code{tidy}: one row per coefficient, \code{"(Intercept)"} first, with
columns \code{term} (character), \code{estimate} (in the units of the data)
and \code{selected} (logical: the coefficient is nonzero at that grid
point). With \code{path = TRUE}, one row per coefficient and grid point, the
points in the order of \code{x$path}, with the point's \code{lambda} and
\code{lambda_weight} added.

\code{glance}: one row with \code{lambda}, \code{lambda_weight}, \code{BIC}
(the criterion), \code{df} (nonzero coefficients, the intercept not
counted, as glmnet counts), \code{n_outliers} (observations with weight below
1), \code{nobs}, \code{sigma} (the robust residual scale of the initial fit,
at which the criterion holds the scale), \code{deviance} and
\code{df.residual} (as \code{\link{deviance.tirko}} and
\code{\link{df.residual.tirko}}), \code{converged} (the point stopped by the
tolerance, not \code{max_iter}), \code{penalty}, \code{weight_penalty} and
\code{alpha} (the elastic net's mixing of the fit, chosen or given; 1 for
the adaptive lasso, \code{NA} for the ridge penalty).

\code{augment}: \code{data} with, per observation fitted, \code{.fitted},
\code{.resid} (response minus fitted value), \code{.std.resid} (the
residual divided by \code{sigma}, as in \code{plot(x, "diagnostic")}),
\code{.weight} (the estimated weight) and \code{.outlier} (logical: weight
below 1). With \code{newdata}: \code{newdata} and \code{.fitted}.

For a \code{cv.tirko} fit, \code{tidy} gives one row per grid point with
\code{lambda}, \code{lambda_weight}, the cross-validated error
\code{estimate}, its \code{std.error}, the band \code{conf.low},
\code{conf.high} of one standard error (as broom's tidier of
\code{cv.glmnet}), \code{nzero} and \code{n_outliers}; \code{glance} the
levels \code{lambda.min}, \code{lambda.1se}, \code{lambda_weight.min},
\code{lambda_weight.1se}, \code{nobs} and \code{alpha} (the full fit's
mixing, the one chosen where several were cross-validated); \code{augment} that of the full
fit at the point of rule \code{s}.

Columns without a glossary equivalent are kept: \code{selected},
\code{lambda_weight}, \code{n_outliers}, \code{penalty},
\code{weight_penalty}, \code{lambda_weight.min}, \code{lambda_weight.1se}
and \code{.outlier}.
}
\seealso{\code{\link{coef.tirko}}, \code{\link{plot.tirko}},
  \code{\link[generics]{tidy}}}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
tidy(fit)
glance(fit)
head(augment(fit))
augment(fit, newdata = stackloss[1:3, ])
# coefficients along the grid, at the selected weight level
tp <- tidy(fit, path = TRUE)
head(tp[tp$lambda_weight == glance(fit)$lambda_weight, ])
cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
               nlambda = 10, nlambda_weight = 5)
head(tidy(cv))
glance(cv)
}
\keyword{regression}
