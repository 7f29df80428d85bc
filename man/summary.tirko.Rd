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
\method{summary}{tirko}(object, ...)
\method{print}{summary.tirko}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{print}{tirko}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{object, x}{a fit from \code{\link{tirko}}, or its summary.}
  \item{digits}{significant digits to print.}
  \item{\dots}{not used.}
}
\value{
\code{summary}: an object of class \code{"summary.tirko"} holding the
selected levels, the criterion, the coefficients and a data frame of the
down-weighted observations with their weights and residuals.
}
\examples{
summary(tirko(stack.loss ~ ., data = stackloss))
}
\keyword{regression}
