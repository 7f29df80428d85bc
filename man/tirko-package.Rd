\name{tirko-package}
\alias{tirko-package}
\docType{package}
\title{Robust Sparse Regression with Estimated Observation Weights}
\description{
Robust, penalized linear regression in which every observation carries a
weight in [0, 1] that is estimated together with the coefficients. Outliers
are found and down-weighted while an adaptive L1 (or ridge) penalty selects
variables.
}
\details{
The main functions:
\itemize{
  \item \code{\link{tirko}} fits the grid of penalty levels and selects one
    point; its help page describes the objective, the automatic grids, the
    initial estimates and the criterion.
  \item \code{\link{coef.tirko}}: \code{coef}, \code{weights},
    \code{\link{outliers}}, \code{fitted}, \code{residuals} and
    \code{predict} at the selected point or at any other.
  \item \code{\link{summary.tirko}} and \code{\link{plot.tirko}}
    (coefficient paths, weights, criterion over the grid).
}

The compiled core fits the whole two-dimensional grid of penalty levels by
weighted coordinate descent with warm starts. Its arithmetic is defined bit
for bit: every sum runs left to right and no multiply-add is fused, so a fit
is reproduced exactly on every platform the package builds on, with or
without SSE2.

The vignette, \code{vignette("tirko", package = "tirko")}, walks through a
robust sparse analysis from start to end: why least squares and the lasso
break on contaminated data, how to read a fit, its summary and its plots,
high-dimensional and genomic examples, the BIC against cross-validation,
parallel folds and the tidiers.
What changed between versions: \code{news(package = "tirko")} (which reads
the installed NEWS.md with the packages commonmark and xml2), or
\code{file.show(system.file("NEWS.md", package = "tirko"))}. How to cite
the package and the methods it builds on: \code{citation("tirko")}.
}
\references{
Maronna, R. A., Martin, R. D., Yohai, V. J. and Salibi\enc{á}{a}n-Barrera, M.
(2019). \emph{Robust Statistics: Theory and Methods (with R)}, 2nd edition.
Wiley.

Zou, H. (2006). The adaptive lasso and its oracle properties.
\emph{Journal of the American Statistical Association}, \bold{101}(476),
1418--1429.
}
\seealso{
\code{\link{tirko}}, \code{\link[robustbase]{lmrob}} for the MM-estimate
that gives the initial estimates.
}
\examples{
fit <- tirko(stack.loss ~ ., data = stackloss)
summary(fit)
citation("tirko")
}
\keyword{package}
