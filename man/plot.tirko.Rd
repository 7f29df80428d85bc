\name{plot.tirko}
\alias{plot.tirko}
\title{Plot a tirko fit}
\description{
Coefficient paths, observation weights, or the criterion over the grid.
}
\usage{
\method{plot}{tirko}(x, type = c("coef", "weights", "criterion"), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{tirko}}.}
  \item{type}{\code{"coef"}: the coefficient paths against
    \code{log(lambda)} at the selected weight level, the selected level dotted;
    \code{"weights"}: an index plot of the observation weights at the selected
    point, down-weighted observations in red and labelled;
    \code{"criterion"}: a heat map of the criterion over the two grids, the
    selected point crossed.}
  \item{\dots}{passed to the base graphics function that draws the plot.}
}
\value{\code{x}, invisibly.}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
op <- par(mfrow = c(1, 3))
plot(fit, "coef")
plot(fit, "weights")
plot(fit, "criterion")
par(op)
}
\keyword{hplot}
