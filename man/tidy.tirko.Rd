\name{tidy.tirko}
\alias{tidy.tirko}
\alias{glance.tirko}
\alias{augment.tirko}
\title{Tidy data frames from a tirko fit}
\description{
Methods for the \code{tidy}, \code{glance} and \code{augment} generics of
the \pkg{generics} package (the ones \pkg{broom} extends): the coefficients,
one row about the fit, and one row per observation, each as a plain data
frame. \pkg{tirko} re-exports the generics, so \pkg{broom} need not be
loaded.
}
\usage{
\method{tidy}{tirko}(x, lambda = NULL, lambda_weight = NULL, path = FALSE, ...)
\method{glance}{tirko}(x, lambda = NULL, lambda_weight = NULL, ...)
\method{augment}{tirko}(x, data = NULL, newdata = NULL, lambda = NULL,
        lambda_weight = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{tirko}}.}
  \item{lambda, lambda_weight}{penalty levels of another grid point, as in
    \code{\link{coef.tirko}}: the nearest grid levels (on the log scale) are
    used, and a level left \code{NULL} is that of the selected point.}
  \item{path}{\code{tidy} only: \code{TRUE} gives the coefficients at every
    grid point (then \code{lambda} and \code{lambda_weight} must be left
    unset).}
  \item{data}{\code{augment} only: a data frame (or matrix) with one row per
    observation fitted, or one row per row given to the fit when its
    \code{na.action} left rows out (those rows get \code{NA}). The
    observation columns are appended to it. Default: the model frame of a
    formula fit, or \code{x} as a data frame for a matrix fit, when the fit
    kept its data (\code{keep_data = TRUE}); otherwise only the observation
    columns, with the observations' names as row names.}
  \item{newdata}{\code{augment} only: new predictors, as for
    \code{\link{predict.tirko}}; the result is \code{newdata} (as a data
    frame) with the predictions in \code{.fitted}. Give \code{data} or
    \code{newdata}, not both.}
  \item{\dots}{not used: any other argument is an error.}
}
\details{
Residuals and fitted values at the selected point are always kept in the
fit; at any other grid point \code{augment} needs the data, and so the fit
must have been made with \code{keep_data = TRUE}.
}
\value{
A data frame.

\code{tidy}: one row per coefficient, \code{"(Intercept)"} first, with
columns \code{term} (character), \code{estimate} (in the units of the data)
and \code{selected} (logical: the coefficient is nonzero at that grid
point). With \code{path = TRUE}, one row per coefficient and grid point, the
points in the order of \code{x$path}, with the point's \code{lambda} and
\code{lambda_weight} added.

\code{glance}: one row with \code{lambda}, \code{lambda_weight}, the
\code{criterion} (BIC), \code{df} (nonzero coefficients, the intercept
included), \code{n_outliers} (observations with weight below 1),
\code{nobs}, \code{sigma} (the robust residual scale of the initial fit, at
which the criterion holds the scale), \code{penalty} and
\code{weight_penalty}.

\code{augment}: \code{data} with, per observation fitted, \code{.fitted},
\code{.resid} (response minus fitted value), \code{.std.resid} (the
residual divided by \code{sigma}, as in \code{plot(x, "diagnostic")}),
\code{.weight} (the estimated weight) and \code{.outlier} (logical: weight
below 1). With \code{newdata}: \code{newdata} and \code{.fitted}.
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
}
\keyword{regression}
\keyword{models}
