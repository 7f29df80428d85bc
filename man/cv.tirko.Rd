\name{cv.tirko}
\alias{cv.tirko}
\alias{cv.tirko.default}
\alias{cv.tirko.formula}
\alias{coef.cv.tirko}
\alias{weights.cv.tirko}
\alias{outliers.cv.tirko}
\alias{predict.cv.tirko}
\alias{fitted.cv.tirko}
\alias{residuals.cv.tirko}
\alias{nobs.cv.tirko}
\alias{sigma.cv.tirko}
\alias{deviance.cv.tirko}
\alias{df.residual.cv.tirko}
\alias{model.frame.cv.tirko}
\alias{model.matrix.cv.tirko}
\alias{terms.cv.tirko}
\alias{formula.cv.tirko}
\alias{print.cv.tirko}
\alias{summary.cv.tirko}
\alias{print.summary.cv.tirko}
\alias{plot.cv.tirko}
\title{Choose the penalty levels of a tirko fit by robust cross-validation}
\description{
Fits \code{\link{tirko}} to all the data, refits it with the same grid of
penalty levels on the training part of every fold, and measures the error of
each grid point on the held-out observations with a robust scale, so that
outliers among the held-out observations do not decide the choice. The grid
points with the smallest error and chosen by a one-standard-error rule are
returned with the full fit; both rules choose among the points that the BIC
may select (fewer than half of the observations down-weighted), each
down-weighted observation priced as in the BIC.
}
\usage{
cv.tirko(x, ...)

\method{cv.tirko}{default}(x, y, ..., nfolds = 10L, repeats = 1L, foldid = NULL,
      error = c("tau", "trimmed"), trim = 0.25, seed = NULL,
      fold_start = c("auto", "shared", "local"))

\method{cv.tirko}{formula}(formula, data, subset, weights, na.action, ..., nfolds = 10L,
      repeats = 1L, foldid = NULL, error = c("tau", "trimmed"), trim = 0.25,
      seed = NULL, fold_start = c("auto", "shared", "local"))

\method{coef}{cv.tirko}(object, s = c("min", "1se"), lambda_weight = NULL, ...)
\method{weights}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{outliers}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{predict}{cv.tirko}(object, newx, s = c("min", "1se"), newdata,
        type = c("response", "link", "coefficients", "nonzero"),
        lambda_weight = NULL, ...)
\method{fitted}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{residuals}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{deviance}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{df.residual}{cv.tirko}(object, s = c("min", "1se"), ...)
\method{nobs}{cv.tirko}(object, ...)
\method{sigma}{cv.tirko}(object, ...)
\method{model.frame}{cv.tirko}(formula, ...)
\method{model.matrix}{cv.tirko}(object, ...)
\method{terms}{cv.tirko}(x, ...)
\method{formula}{cv.tirko}(x, ...)
\method{summary}{cv.tirko}(object, s = c("min", "1se"), inference = FALSE, level = 0.95, ...)
\method{plot}{cv.tirko}(x, type = c("both", "surface", "path"), s = c("min", "1se"), ...)
}
\arguments{
  \item{x, y, formula, data, subset, weights, na.action}{as in
    \code{\link{tirko}}. Case weights (\code{weights}) are cut to the
    training rows of every fold, and the held-out losses are weighted by
    them (observations of weight 0 do not count). For \code{plot},
    \code{terms} and \code{formula}, a \code{cv.tirko} object; for
    \code{model.frame}, \code{formula} is one too.}
  \item{\dots}{for \code{cv.tirko}, arguments of \code{\link{tirko}} (penalty,
    grid sizes or levels, tolerance, initial estimates, the
    \code{\link{tirko_control}} of the start, ...), used for the
    full fit and, with the full fit's levels, for every fold (a term of the
    formula named by \code{exclude} or \code{penalty_factor} as its
    columns). Not used by the methods, except \code{type} of
    \code{weights} (as in \code{\link{weights.tirko}}). Several values of
    \code{alpha} (the elastic net's mixing), or \code{alpha = "auto"}, make
    a cross-validation over an (\eqn{\alpha}, \eqn{\lambda},
    \eqn{\lambda_w}) grid: the cross-validation is run at each mixing on the
    same folds (with neither \code{foldid} nor \code{seed}, a seed is drawn
    from the session's generator and put in the call), and the mixing whose
    \code{"min"} point has the smallest error is kept (the first of equal
    ones).}
  \item{nfolds}{the number of folds, at least 3 and at most the number of
    observations. Ignored when \code{foldid} is given.}
  \item{repeats}{how many times the cross-validation is repeated with fresh
    folds; the errors of all repeats are pooled.}
  \item{foldid}{fold numbers 1, ..., K (K at least 3, no fold empty), one
    per observation; a matrix with one column per repeat for repeated
    cross-validation. \code{NULL}: drawn at random (balanced fold sizes).}
  \item{error}{the robust scale of the held-out residuals: \code{"tau"} or
    \code{"trimmed"} (see Details).}
  \item{trim}{the share of the largest squared residuals left out by
    \code{error = "trimmed"}; between 0 and 0.5.}
  \item{seed}{a seed for drawing the folds, under the generator the initial
    estimate uses (Mersenne-Twister, \code{sample.kind = "Rejection"}), so
    that a seed gives the same folds whatever the caller's
    \code{RNGkind()}; the caller's random number generator is then left as
    it was. \code{NULL}: the folds are drawn from
    the caller's generator, as \code{sample} would.}
  \item{fold_start}{how a fold's initial estimate is searched.
    \code{"shared"}: from the candidate fits that the full fit's
    high-breakdown start compared last, each re-concentrated on the fold's
    training rows; \code{"local"}: by the whole high-breakdown start on the
    fold's training rows, as \code{tirko} on them alone would;
    \code{"auto"} (the default): \code{"shared"} where the full fit's start
    is low-dimensional, \code{"local"} in high dimension. See Details for
    what each costs and gives.}
  \item{object}{a \code{cv.tirko} object.}
  \item{s}{the grid point: \code{"min"} (or glmnet's \code{"lambda.min"}),
    the smallest cross-validated error, or \code{"1se"} (\code{"lambda.1se"}),
    the one-standard-error choice. For \code{coef} and \code{predict}, as in
    glmnet, also levels of \eqn{\lambda} as numbers, each a level of the
    grid (\code{cv$lambda}); several give a column per level. The other
    methods refuse a number (\code{cv$fit} answers at any grid point).}
  \item{lambda_weight}{with a numeric \code{s}, the weight level, one of
    \code{cv$lambda_weight}; \code{NULL}: the \code{"min"} rule's.}
  \item{inference, level}{for \code{summary}: intervals (at \code{level}),
    adjusted p-values and selection frequencies after selection at point
    \code{s}, as in \code{\link{summary.tirko}}: \code{TRUE} (50 splits,
    seed 1), a number of splits, or \code{tirko_splits(object, s = s)}; see
    \code{\link{confint.tirko}}, which also documents \code{confint(object,
    s = )} and \code{predict(object, newx, s = , interval = "prediction")}.}
  \item{newx, newdata}{new predictors (either name), as for
    \code{\link{predict.tirko}}; missing or \code{NULL}: the fitted values
    of the full fit's rows at point \code{s} (\code{fitted(object, s = )}).}
  \item{type}{for \code{predict}, as in \code{\link{predict.tirko}}. For
    \code{plot}, \code{"surface"}: a heat map of the error over the two levels
    with a colour key, the minimum marked by a cross and the 1se point by a
    circle (a legend above the map says which), with a warning when the
    minimum lies on the edge of the grid;
    \code{"path"}: the error with one-standard-error bars along lambda at the
    weight level of point \code{s}, the y axis naming the error measure, the
    numbers of nonzero slopes (the intercept not counted) at the top, the
    minimum dotted and the 1se level dashed (a legend says which; a point on
    another weight level is drawn as a circle at its own error and its
    level named); \code{"both"}: the two side by side.}
}
\details{
\strong{Folds.} The full fit sets the grid. Every fold calls
\code{\link{tirko}} on its training rows alone with \code{lambda} and
\code{lambda_weight} set to the full fit's levels and the other arguments as
given (a \code{weight_init} is cut to the training rows). The fold's
screening of variables and its scaling are therefore computed without the
held-out rows; only a user-supplied \code{beta_init}, which is used as
given, can carry information from them, and, where the folds share the
full fit's start, its candidates, as follows. The levels refer to each
fit's own standardized problem, as in \code{tirko}.

\strong{The folds' starts.} Most of a fit's time at moderate sizes is its
high-breakdown start, a search over many candidate row sets. With
\code{fold_start = "shared"} the full fit's start keeps the candidate fits it
compared last (the leading ones and the best of each kind); from each, a
fold takes its training rows that the fit does not reject (within 2.5
M-scales of its residuals), concentrates, refines and compares them as the
start does with its own candidates, and finishes its start (M-steps,
rejections; in high dimension the cross-validated lasso) on the training
rows alone. The held-out rows reach the fold's start only through the
training rows the full fit's candidates reject. With \code{"local"} every
fold searches afresh, and its initial estimate is that of \code{tirko} on
its training rows. Measured (\file{bench/cv_folds.R}: ten generators of
clean and contaminated data, n 100 to 500, p 3 to 200, 40 replications
each): in low dimension both chose the same points in all but a few
replications, with the same error; in high dimension they chose the same
point in a quarter to four fifths of the replications, with the same true
prediction error on average, but on clean data with weak dense signals the
shared folds' held-out error was 0.2-0.3\% lower against their own error
on fresh data. \code{"auto"} therefore shares in low dimension only.
10-fold cross-validation on one core took 3.4 fits' time shared against
11.8 local at 1000 x 20 and 5.3 against 11.4 at 10^4 x 20 (where the grid
walk is half of a fold); in high dimension \code{"shared"} took 2.3 to 7.3
against 10 to 12 (300 x 50 to 100 x 10^4). Where the full fit has no start to share (initial
estimates given by the user, or a fallback) the folds search their own.
The warnings of the folds' fits are given once all folds are done, one
per distinct message, naming the folds that gave it (\dQuote{the fits of
folds 2, 5 and 7 warned: ...}); each is of class
\code{"tirko_fold_warning"} (before the classes of the fold's own warning)
and holds the folds in its field \code{folds}.

\strong{Robust error.} Each held-out observation has one residual per grid
point (per repeat). At every grid point the residuals of all folds are
pooled and measured by
\describe{
  \item{\code{"tau"}}{the second stage of a tau-scale at one scale for
    every grid point: with \eqn{\sigma}{sigma} the initial robust scale of
    the full fit (\code{fit$init$scale}, the scale its BIC holds fixed),
    \eqn{\tau^2 = \mathrm{mean}\,\min(r^2, (3\sigma)^2) / \kappa}{tau^2 =
    mean(min(r^2, (3 sigma)^2)) / kappa}, the bound of 3 scales
    \code{\link{tirko_control}}'s \code{cv_tau_scales}. The residuals are not centred: a
    biased prediction is an error. The scale is the same for all points so
    that they are compared by one loss: a scale of each point's own
    residuals (their median) would be smallest for a fit pulled towards
    outliers that lie on one side, and would lower that point's bound.
    (Without a positive initial scale, each point's
    \eqn{\mathrm{median}|r| / \Phi^{-1}(0.75)}{median|r| / qnorm(0.75)}.)}
  \item{\code{"trimmed"}}{a trimmed root mean square: the square root of the
    mean of the smallest \eqn{1 - } \code{trim} share of the squared
    residuals, divided by \eqn{\kappa}.}
}
\eqn{\kappa}{kappa} makes either scale estimate the standard deviation of
normal errors. A plain root mean square is ruled by the largest residuals,
and the held-out folds contain the outliers that the fit rightly
down-weights: the point that fits the outliers best would win. Both scales
bound the influence of a single residual. The tau-scale is the default: it
needs no guess of the share of outliers (its scale is the full fit's
robust initial scale, so up to half of the residuals may be
outlying), and each residual within three
scales counts fully, which makes it nearly as efficient as the root mean
square on clean data; the trimmed scale is simpler to explain and is what
\code{robustHD} reports, but it must trim more than the share of outliers
and wastes the trimmed share of good observations. Both are square roots of
a mean of bounded per-observation losses; the standard error of that mean is
taken, as in \code{cv.glmnet}, from the spread of the folds' mean losses
(weighted by fold size) and carried to the scale by the delta method.

\strong{Choices.} Both rules choose among the grid points that the BIC of
\code{tirko} may select: those that down-weight fewer than half of the
observations and leave more observations than parameters (nonzero
coefficients and down-weighted observations); only when no point does are
all points candidates. They compare the points by the \emph{priced} error
(\code{cvm_priced} in \code{path}),
\deqn{\sqrt{\mathrm{cvm}^2 + \sigma^2 \log(n)\, n_{out} / n},}{sqrt(cvm^2 + sigma^2 log(n) n_out / n),}
where \eqn{n_{out}}{n_out} is the point's number of down-weighted observations
(weight below 1) and \eqn{n} the number of observations: each down-weighted
observation costs what it costs in the BIC. The robust error bounds every
held-out residual's loss, so it hardly sees what a fit loses by trusting
fewer rows, and points that down-weight many clean observations are within
noise of the best; without the price the minimum often falls on one of them,
on clean data too (with Gaussian errors, \eqn{n} 50 to 500, it down-weighted
up to 60\% of the observations in some replications).
\code{"min"} is the admissible grid point with the smallest priced error.
\code{"1se"}: of the admissible points whose priced error exceeds the
minimum's by at most one standard error of the difference (from the folds'
paired differences of mean losses, so that a fold's share of outliers, which
moves the error of every point alike, does not count), the one with the
fewest parameters (nonzero coefficients plus down-weighted observations);
ties go to the larger \code{lambda} and then to the larger
\code{lambda_weight} (fewer observations down-weighted). It is the most
regularised point that the data cannot tell from the best. This rule
measures on the folds' mean losses averaged, at each point, over the points
of its weight level at most two \code{lambda} levels away (one on a grid of
5 to 8 levels, none on a shorter one), minimum and differences alike: along
\code{lambda} the error is flat near its minimum and where the minimum falls
is noisy, and the most regularised point within one standard error moved
with that noise. The \code{"min"} point is always among its candidates, so
the 1se point never has more parameters than it. The BIC choice of
\code{tirko} stays the full fit's \code{selected} point and is shown by
\code{print} for comparison.

\strong{Parallel folds.} The folds are independent fits, run through
\code{\link[future.apply]{future_lapply}}, so they run where the user's
\code{future} plan says: sequentially by default,
\code{future::plan(future::multisession, workers = 4)} on four local cores,
\code{future::plan(future::cluster, workers = c("host1", "host2"))} on other
machines, without any change of code. Results do not depend on the plan or
the number of workers: the folds are drawn before they are handed out, the
fits draw no random numbers of their own (the initial estimate's seed is
fixed inside \code{tirko}) and every fold runs under the caller's kind of
random number generator. The full fit runs first, in the session (its grid
is the folds'), so \code{K} folds take about one fit plus
\code{ceiling(K / workers)} fold fits: with 10 folds, 2 and 4 workers are at
most 1.8 and 2.75 times as fast as the sequential plan. With a
multi-threaded BLAS give each worker one BLAS thread, or the workers'
threads compete for the cores (twice the time was measured with OpenBLAS
on 4 workers): for OpenBLAS, \code{Sys.setenv(OPENBLAS_NUM_THREADS = 1)}
before \code{future::plan(future::multisession)} reaches the workers it
starts; \code{multicore} workers are copies of the
session and keep its BLAS threads, so set the variable before R starts
(e.g. in \file{~/.Renviron}).

\strong{Progress and interrupts.} Progress is reported through
\pkg{progressr}, one step per fold and weight level, and stays silent unless
asked for, e.g. \code{progressr::with_progress(cv <- cv.tirko(x, y))} or
\code{progressr::handlers(global = TRUE)}. A user interrupt (Ctrl-C) stops
the cross-validation: under a plan that evaluates in the R session itself
(the default, sequential) the folds run in a plain loop and the interrupt is
served in the running fold, as soon as the native call running then returns;
on parallel workers \code{future.apply} cancels the folds not yet started and
interrupts the running ones where the backend can (multisession and
multicore can; on a cluster the running folds finish). R stays usable and
the plan's workers stay available.
}
\value{
An object of class \code{"cv.tirko"}: a list with
\item{fit}{the full fit, a \code{\link{tirko}} object.}
\item{lambda, lambda_weight}{the levels of the grid.}
\item{path}{a data frame with one row per grid point in the order of
  \code{fit$path}: \code{lambda}, \code{lambda_weight}, \code{df} and
  \code{n_outliers} of the full fit, \code{nzero} (nonzero coefficients,
  the intercept not counted), \code{cvm} (the cross-validated error),
  \code{cvsd} (its standard error) and \code{cvm_priced} (the error with
  each down-weighted observation priced, which the two rules compare; see
  Details).}
\item{cvm, cvsd, nzero}{the same columns as vectors (glmnet's names).}
\item{lambda.min, lambda.1se, lambda_weight.min, lambda_weight.1se}{the
  levels of the points chosen by the two rules.}
\item{index}{the rows of \code{path} chosen by \code{"min"} and \code{"1se"}.}
\item{error, trim}{the robust scale used.}
\item{foldid, nfolds, repeats}{the folds (a matrix when repeated).}
\item{fold_start}{how the folds' starts were searched: \code{"shared"} or
  \code{"local"} (also where the full fit had no start to share).}
\item{fold_init}{per fold, its number and repeat and the initial estimate of
  its fit (\code{fit$init} of the fold's \code{tirko} fit: coefficients on
  the original scale, weights of the training rows, scale, method).}
\item{call}{the call.}
\item{alpha_path}{where several mixings were cross-validated, one row per
  mixing with the levels of its \code{"min"} point and that point's
  \code{cvm} and \code{cvsd}; the kept mixing is \code{fit$alpha}.}
A \code{cv.tirko} object answers as its full fit at the chosen point
\code{s}: \code{coef}, \code{weights}, \code{outliers}, \code{predict},
\code{fitted}, \code{residuals}, \code{deviance} and \code{df.residual}
give those of the full fit at that point (as the methods of
\code{\link{tirko}} give them at its levels); \code{nobs}, \code{sigma},
\code{model.frame}, \code{model.matrix}, \code{terms} and \code{formula},
which do not depend on the point, those of the full fit.
\code{summary} gives the full fit's summary at that point, with the error.
Every method refuses arguments it does not know. \code{tidy},
\code{glance} and \code{augment} are described in \code{\link{tidy.tirko}}.
}
\seealso{\code{\link{tirko}}, \code{\link{coef.tirko}}}
\examples{
cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
               nlambda = 10, nlambda_weight = 5)
cv
coef(cv)
coef(cv, s = "lambda.1se")
c(cv$lambda.min, cv$lambda.1se)
predict(cv, newdata = stackloss[1:3, ])
outliers(cv, s = "1se")
summary(cv)
plot(cv)
\donttest{
# the same on two local cores; the result is identical
if (requireNamespace("future", quietly = TRUE)) {
  future::plan(future::multisession, workers = 2)
  cv2 <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 5, seed = 1,
                  nlambda = 10, nlambda_weight = 5)
  future::plan(future::sequential)
  identical(cv$cvm, cv2$cvm)
}
}
}
\keyword{regression}
\keyword{robust}
