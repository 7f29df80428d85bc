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
\method{summary}{tirko}(object, refit = FALSE, inference = FALSE, level = 0.95, ...)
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
  \item{inference}{add intervals and p-values that hold after the selection,
    by multi-sample splitting (see \code{\link{confint.tirko}}):
    \code{TRUE} (50 splits, seed 1), a number of splits, or the result of
    \code{\link{tirko_splits}} (reused, not recomputed). Needs
    \code{keep_data = TRUE}.}
  \item{level}{the intervals' confidence level, with \code{inference}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{not used.}
}
\value{
\code{summary}: an object of class \code{"summary.tirko"} holding the
selected levels, the criterion, the coefficients, a data frame of the
down-weighted observations (\code{row}: rows of the data as
\code{\link{outliers}} gives them) with their weights and residuals, and
with \code{refit = TRUE} the refit's coefficient table \code{refit}.
With \code{inference}, \code{inference$table} is a data frame with one row
per coefficient: the fit's \code{estimate}, the interval
(\code{conf.low}, \code{conf.high}), the \code{p.value} adjusted for all
variables (family-wise; \code{NA} for the intercept) and the
\code{selection_frequency}, the share of splits that selected the
variable.
The counts of nonzero coefficients leave the intercept out, as glmnet's do.
There are no standard errors of the penalised coefficients: see
\code{\link{confint.tirko}}.
}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
summary(fit)
# conditional on the selection: descriptive, not a test
summary(fit, refit = TRUE)$refit
# intervals and p-values that hold after the selection
summary(fit, inference = 20)
}
\keyword{regression}
