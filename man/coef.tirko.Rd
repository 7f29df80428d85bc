\name{coef.tirko}
\alias{coef.tirko}
\alias{weights.tirko}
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
\method{weights}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
outliers(object, ...)
\method{outliers}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{predict}{tirko}(object, newx, lambda = NULL, lambda_weight = NULL, ...)
\method{fitted}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{residuals}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{tirko}}.}
  \item{lambda, lambda_weight}{penalty levels; the nearest grid levels (on the
    log scale) are used. A level left \code{NULL} is that of the selected
    point.}
  \item{newx}{new predictors: a matrix with the columns of the fit, or, for a
    formula fit, a data frame. Missing: the fitted values.}
  \item{\dots}{not used.}
}
\value{
\code{coef}: the named coefficients, \code{"(Intercept)"} first.
\code{weights}: the observation weights. \code{outliers}: the indices of the
observations with weight below 1, named by their row names.
\code{predict}, \code{fitted}, \code{residuals}: numeric vectors.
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
