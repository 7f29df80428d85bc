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
     "residuals"), xvar = c("lambda", "norm"), label = TRUE, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{tirko}}.}
  \item{type}{\code{"coef"}: the coefficient paths at the selected weight
    level, the selected level a dotted line marked "selected", the number of
    nonzero slopes (the intercept not counted) along the top axis; only
    variables that are nonzero somewhere on the path are drawn; a fit of a
    single coefficient level draws its paths along the weight levels
    instead, and a fit of a single grid point its coefficients (with a
    message that there is no path);
    \code{"weights"}: the observation weights at the selected point,
    down-weighted observations in red: up to 200 observations an index plot
    of stems against the rows of the data (the rows that a subset or the
    \code{na.action} left out skipped), the lowest weights labelled; beyond,
    their distribution: the weights sorted from the lowest against their
    rank on a log scale, a dashed line and its label at the down-weighted
    share, labels only where at most 20 are down-weighted;
    \code{"criterion"}: a heat map of the BIC over the two grids, coloured
    by its excess over the minimum on a log scale (\code{log(1 + BIC - min
    BIC)}, the key in BIC units), the selected point crossed;
    \code{"diagnostic"}: standardized residuals against robust distances of
    the predictors (see Details);
    \code{"residuals"}: standardized residuals against the fitted values.}
  \item{xvar}{for \code{"coef"}: the horizontal axis, \code{"lambda"}
    (\code{log(lambda)}) or \code{"norm"} (the L1 norm of the slopes on
    the scale of the data), as for \code{plot.glmnet}.}
  \item{label}{for \code{"coef"}: whether to label the curves by variable
    at the end of the path with the smallest \code{lambda}: the largest
    coefficients there, as many as fit one above the other, each tied to
    its curve.}
  \item{\dots}{passed to the base graphics function that draws the plot;
    for the diagnostic plots, a \code{main}, \code{xlab}, \code{ylab},
    \code{xlim} or \code{ylim} given here replaces the default. As in
    \code{plot.lm}, \code{which = 1} draws the residuals against the fitted
    values (\code{type = "residuals"}) and \code{which = 5} against the
    robust distances (\code{type = "diagnostic"}); the other numbers of
    \code{plot.lm} have no counterpart and are refused.}
}
\details{
The titles of the coefficient paths and of the criterion's (and the
cross-validated error's) surface name the elastic net's mixing of a fit
with \code{alpha} below 1 (\code{"Coefficient paths, alpha = 0.5"}).
The diagnostic plots show the residuals at the selected point divided by
the robust residual scale of the initial fit (\code{x$init$scale}), with
dashed lines at \eqn{\pm 2.5}{+-2.5}; the down-weighted observations (weight
below 1) are filled in red and labelled by name (or position), the most
outlying first, at most 20 and only where a label (above, below or beside
its point) does not cover another label or a down-weighted point; the line
under the title says how many are labelled when not all are. The weights
plot labels the same way, the lowest weights first.

The criterion plot (and the surface of \code{\link{plot.cv.tirko}}) warns
when the chosen point lies on the edge of a grid of more than one level: a
longer grid (\code{lambda_min_ratio}, \code{nlambda},
\code{nlambda_weight}) may hold a better point. The warning has class
\code{tirko_plot_edge_warning}, a \code{tirko_edge_warning} as the fit's own,
so that \code{withCallingHandlers(plot(fit), tirko_edge_warning = function(w)
invokeRestart("muffleWarning"))} muffles both. \code{print()} and
\code{summary()} of a fit say where its point lies, and the fit itself
warns where the BIC still falls at the edge (see \code{\link{tirko}}).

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
op <- par(mfrow = c(2, 2))
plot(fit, "coef")
plot(fit, xvar = "norm")
plot(fit, "weights")
plot(fit, "criterion")
par(op)
op <- par(mfrow = c(1, 2))
plot(fit, "diagnostic")
plot(fit, "residuals")
par(op)
}
\keyword{hplot}
