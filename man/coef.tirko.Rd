\name{coef.tirko}
\alias{coef.tirko}
\alias{weights.tirko}
\alias{nobs.tirko}
\alias{outliers}
\alias{outliers.tirko}
\alias{predict.tirko}
\alias{fitted.tirko}
\alias{residuals.tirko}
\alias{sigma.tirko}
\alias{deviance.tirko}
\alias{df.residual.tirko}
\alias{model.frame.tirko}
\alias{model.matrix.tirko}
\alias{logLik.tirko}
\title{Coefficients, weights, outliers and predictions of a tirko fit}
\description{
Extract the results of a \code{\link{tirko}} fit at the selected grid point
or at any other, with the accessors of \code{lm} and the names of
\code{glmnet}.
}
\usage{
\method{coef}{tirko}(object, lambda = NULL, lambda_weight = NULL, s = NULL, ...)
\method{weights}{tirko}(object, type = c("robustness", "prior"), lambda = NULL,
        lambda_weight = NULL, ...)
\method{nobs}{tirko}(object, ...)
outliers(object, ...)
\method{outliers}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{predict}{tirko}(object, newx, lambda = NULL, lambda_weight = NULL,
        newdata, s = NULL,
        type = c("response", "link", "coefficients", "nonzero"), ...)
\method{fitted}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{residuals}{tirko}(object, type = c("response", "working", "deviance", "pearson"),
        lambda = NULL, lambda_weight = NULL, ...)
\method{sigma}{tirko}(object, ...)
\method{deviance}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{df.residual}{tirko}(object, lambda = NULL, lambda_weight = NULL, ...)
\method{model.frame}{tirko}(formula, ...)
\method{model.matrix}{tirko}(object, ...)
\method{logLik}{tirko}(object, ...)
}
\arguments{
  \item{object, formula}{a fit from \code{\link{tirko}}.}
  \item{lambda, lambda_weight}{penalty levels of the grid (\code{fit$lambda},
    \code{fit$lambda_weight}); a level left \code{NULL} is that of the
    selected point. A level must be one of the grid's, up to a relative
    difference of \eqn{10^{-6}} (so a level printed with seven digits
    finds its point): a level off the grid is refused, with the nearest
    one in the message. The fit is defined only at its grid points, and
    its weights change abruptly between levels, so neither the nearest
    point nor an interpolation would be the fit at the level asked for;
    \code{tirko(..., lambda = )} fits any level.}
  \item{s}{glmnet's name of \code{lambda} (give one of them). In
    \code{coef} and \code{predict}, several levels (\code{s = c(a, b)}) give
    one column per level, named \code{"s=a"} as glmnet names them (a list
    for \code{type = "nonzero"}), at one weight level.}
  \item{type}{\code{weights}: \code{"robustness"}, the weights the fit
    estimated (\code{NA} for observations of case weight 0, which the fit
    leaves out), or \code{"prior"}, the case weights as given (all 1
    without them). \code{predict}: \code{"response"} (or \code{"link"}, the
    same for a linear model), \code{"coefficients"} (as \code{coef}) or
    \code{"nonzero"} (the positions, among the variables, of the nonzero
    coefficients; the intercept is not counted), as in glmnet.
    \code{residuals}: \code{"response"} (or \code{"working"}, the same for
    a linear model), \eqn{y} less the fitted values, or \code{"deviance"}
    (or \code{"pearson"}), those times the estimated weight and the square
    root of the case weight (scaled to mean 1): their squares sum to
    \code{deviance(fit)}, and \code{weighted.residuals(fit)} leaves out
    the rows of weight 0.}
  \item{newx, newdata}{new predictors (either name): a matrix with the
    columns of the fit (matched by name when it has column names, otherwise
    by position), or, for a formula fit, a data frame. A numeric vector is
    one row (\code{x[1, ]}, as glmnet takes it), unless the fit has a single
    variable, whose values it then holds. A row with a missing
    value predicts \code{NA}. Missing or \code{NULL} (both, or the one not
    given), as \code{predict.lm} reads \code{newdata}: the fitted values of
    the rows fitted at the level asked (\code{fitted(fit, lambda = )}, for
    \code{type = "response"} or \code{"link"}; \code{"coefficients"} and
    \code{"nonzero"} need no rows). A message about
    columns that \code{newx} lacks names at most ten of them, and the count.}
  \item{\dots}{not used: any other argument is an error.}
}
\value{
\code{coef}: the named coefficients, \code{"(Intercept)"} first.
\code{weights}: the observation weights (\code{NA} for rows that
\code{na.exclude} left out). \code{nobs}: the number of observations the fit
uses (those of positive case weight).

\code{outliers}: the rows of the data whose weight is below 1, named by their
row names: positions among the rows given to the fit, the rows that the
\code{na.action} left out counted in, so that \code{data[outliers(fit), ]}
are the flagged rows (also after \code{subset}: rows of the whole data) and
\code{outliers(fit)} is \code{which(weights(fit) < 1)} under
\code{na.exclude}.

\code{predict}, \code{fitted}, \code{residuals}: numeric vectors
(\code{predict} and \code{coef} with several levels: a matrix, a column per
level). Levels given as \code{s} or \code{lambda} must be positive numbers,
each a level of the fit's grid.

\code{sigma}: the robust residual scale of the initial fit, the scale that
the criterion holds fixed (\code{glance(fit)$sigma}). \code{deviance}: the
loss of the criterion, \eqn{\sum c\,w^2 r^2}{sum(c w^2 r^2)} (with case
weights \eqn{c} scaled to mean 1). \code{df.residual}: the observations used
less the parameters the criterion counts, the nonzero coefficients (the
intercept included) and one per down-weighted observation.
\code{model.frame}: the model frame of a formula fit (evaluated again from
the call when the fit kept no data). \code{model.matrix}: the design with
its intercept column, from the model frame of a formula fit or from the
data a matrix fit kept.

\code{logLik} (and so \code{AIC} and \code{BIC}) stops with an error that
says why: the fit has no likelihood, since its weights are estimated rather
than a model of the errors (the robust BIC that selected the point is
\code{fit$path$criterion}). Intervals and p-values that hold after the
selection are those of \code{\link{confint.tirko}};
\code{predict(fit, newdata, interval = "prediction")} gives prediction
intervals (see there).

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
predict(fit, type = "nonzero")
coef(fit, s = max(fit$lambda))
c(sigma = sigma(fit), deviance = deviance(fit), df.residual = df.residual(fit))
# rows of the data, also where missing values were left out
aq <- tirko(Ozone ~ ., data = airquality)
airquality[outliers(aq), ]
update(aq, . ~ . - Wind)
}
\keyword{regression}
