\name{coef.tirko}
\alias{coef.tirko}
\alias{weights.tirko}
\alias{nobs.tirko}
\alias{outliers}
\alias{outliers.tirko}
\alias{predict.tirko}
\alias{fitted.tirko}
\alias{residuals.tirko}
\title{Coefficients, weights, outliers and predictions of a tirko fit}
\description{
Extract the results of a \code{\link{tirko}} fit at the selected grid point
or at any other.
}
\usage{
\method{coef}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{weights}{tirko}(object, type = c("robustness", "prior"), lambda = NULL,
        lambda_weight = NULL, ...)
\method{nobs}{tirko}(object, ...)
outliers(object, ...)
\method{outliers}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{predict}{tirko}(object, newx, lambda = NULL, lambda_weight = NULL,
        newdata, ...)
\method{fitted}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{residuals}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{tirko}}.}
  \item{lambda, lambda_weight}{penalty levels; the nearest grid levels (on the
    log scale) are used. A level left \code{NULL} is that of the selected
    point.}
  \item{type}{\code{"robustness"}: the weights the fit estimated;
    \code{"prior"}: the prior weights, all 1 (the fit takes none).}
  \item{newx, newdata}{new predictors (either name): a matrix with the
    columns of the fit (matched by name when it has column names, otherwise
    by position), or, for a formula fit, a data frame. A row with a missing
    value predicts \code{NA}. Missing: the fitted values.}
  \item{\dots}{not used: any other argument is an error.}
}
\value{
\code{coef}: the named coefficients, \code{"(Intercept)"} first.
\code{weights}: the observation weights (\code{NA} for rows that
\code{na.exclude} left out). \code{nobs}: the number of observations fitted. \code{outliers}: the indices of the
observations with weight below 1, named by their row names.
\code{predict}, \code{fitted}, \code{residuals}: numeric vectors.
\code{weights} and \code{outliers} at a grid point other than the selected
one need a fit with \code{keep = c("path", "grid")} (see \code{\link{tirko}})
and otherwise stop with an error that says so.
}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
coef(fit)
round(weights(fit), 3)
outliers(fit)
predict(fit, stackloss[1:3, ])
coef(fit, lambda = max(fit$lambda))
}
\keyword{regression}
