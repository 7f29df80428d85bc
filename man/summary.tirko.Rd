\name{summary.tirko}
\alias{summary.tirko}
\alias{print.summary.tirko}
\alias{print.tirko}
\title{Summarise a tirko fit}
\description{
The selected levels, the coefficients, the down-weighted observations and
the criterion of a \code{\link{tirko}} fit.
}
\usage{
\method{summary}{tirko}(object, refit = FALSE, ...)
\method{print}{summary.tirko}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{print}{tirko}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object, x}{a fit from \code{\link{tirko}}, or its summary.}
  \item{refit}{add a refit of the selected variables by least squares
    weighted by the estimated weights squared (times the case weights, the
    weights of the fit's own loss), with \code{lm}'s standard errors. They
    are conditional on the selection: see \dQuote{Inference after
    selection} in \code{\link{tirko}}. Needs \code{keep_data = TRUE}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{not used.}
}
\value{
\code{summary}: an object of class \code{"summary.tirko"} holding the
selected levels, the criterion, the coefficients, a data frame of the
down-weighted observations (\code{row}: rows of the data as
\code{\link{outliers}} gives them) with their weights and residuals, and
with \code{refit = TRUE} the refit's coefficient table \code{refit}.
The counts of nonzero coefficients leave the intercept out, as glmnet's do.
There are no standard errors of the penalised coefficients: see
\dQuote{Inference after selection} in \code{\link{tirko}}.
}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
summary(fit)
# conditional on the selection: descriptive, not a test
summary(fit, refit = TRUE)$refit
}
\keyword{regression}
