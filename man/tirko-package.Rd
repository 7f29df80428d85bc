\name{tirko-package}
\alias{tirko-package}
\docType{package}
\title{Robust Sparse Regression with Estimated Observation Weights}
\description{
Robust, penalized linear regression in which every observation carries a
weight in [0, 1] that is estimated together with the coefficients. Outliers
are found and down-weighted while an adaptive L1 (or ridge) penalty selects
variables. The main function is \code{\link{tirko}}; see
\code{\link{coef.tirko}} and \code{\link{plot.tirko}} for what a fit offers.
}
\details{
The compiled core fits the whole two-dimensional grid of penalty levels by
weighted coordinate descent with warm starts. Its arithmetic is defined bit
for bit: every sum runs left to right and no multiply-add is fused, so a fit
is reproduced exactly on every platform the package builds on.
}
\keyword{package}
