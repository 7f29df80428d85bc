\name{plot.tirko}
\alias{plot.tirko}
\title{Plot a tirko fit}
\description{
Coefficient paths, observation weights, the criterion over the grid, or the
regression diagnostic of robust fits: standardized residuals against robust
distances of the predictors or against the fitted values.
}
\usage{
\method{plot}{tirko}(x, type = c("coef", "weights", "criterion", "diagnostic",
     "residuals"), ...)
}
\arguments{
  \item{x}{a fit from \code{\link{tirko}}.}
  \item{type}{\code{"coef"}: the coefficient paths against
    \code{log(lambda)} at the selected weight level, the selected level dotted;
    \code{"weights"}: an index plot of the observation weights at the selected
    point, down-weighted observations in red and labelled;
    \code{"criterion"}: a heat map of the criterion over the two grids, the
    selected point crossed;
    \code{"diagnostic"}: standardized residuals against robust distances of
    the predictors (see Details);
    \code{"residuals"}: standardized residuals against the fitted values.}
  \item{\dots}{passed to the base graphics function that draws the plot;
    for the diagnostic plots, a \code{main}, \code{xlab}, \code{ylab},
    \code{xlim} or \code{ylim} given here replaces the default.}
}
\details{
The diagnostic plots show the residuals at the selected point divided by
the robust residual scale of the initial fit (\code{x$init$scale}), with
dashed lines at \eqn{\pm 2.5}{+-2.5}; the down-weighted observations (weight
below 1) are filled in red and labelled by name (or position), the most
outlying first, at most 20 and only where a label does not cover another
label or a down-weighted point.

For \code{"diagnostic"} the distances are robust Mahalanobis distances of
the rows of \code{x} from the minimum covariance determinant estimate of
their location and scatter (\code{\link[robustbase]{covMcd}}, with a fixed
seed that leaves the random number generator as it was), and a dashed
vertical line marks \eqn{\sqrt{\chi^2_{p, 0.975}}}{sqrt(qchisq(0.975, p))}.
Observations beyond the horizontal lines are vertical outliers, those right
of the vertical line leverage points, and those beyond both bad leverage
points. The predictors are kept in the fit only with
\code{keep_data = TRUE}; without them \code{"diagnostic"} is an error
(\code{"residuals"} needs only what every fit keeps). When the distances
cannot be had (no predictors, \eqn{n \le 2p}{n <= 2p}, or a singular MCD
scatter, as dummy columns of a factor often give) a message says so and the
residuals are plotted against the fitted values instead. When every slope
is zero at the selected point, the fitted values are all the intercept and
the residuals are plotted by observation.
}
\value{\code{x}, invisibly.}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
op <- par(mfrow = c(1, 3))
plot(fit, "coef")
plot(fit, "weights")
plot(fit, "criterion")
par(op)
op <- par(mfrow = c(1, 2))
plot(fit, "diagnostic")
plot(fit, "residuals")
par(op)
}
\keyword{hplot}
