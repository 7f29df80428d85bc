\name{confint.tirko}
\alias{confint.tirko}
\alias{vcov.tirko}
\alias{confint.cv.tirko}
\alias{vcov.cv.tirko}
\alias{tirko_splits}
\alias{print.tirko_splits}
\alias{plot.tirko_splits}
\title{Intervals, p-values, prediction intervals and stability after selection}
\description{
Confidence intervals and p-values for the coefficients of a
\code{\link{tirko}} fit that hold although the variables and the
observation weights were chosen from the same data (multi-sample
splitting), prediction intervals for new observations (cross-validation+),
and how often each variable is selected and each observation flagged over
the splits.
}
\usage{
\method{confint}{tirko}(object, parm, level = 0.95, splits = 50L, seed = 1L, ...)
\method{vcov}{tirko}(object, ...)
\method{confint}{cv.tirko}(object, parm, level = 0.95, s = c("min", "1se"), splits = 50L,
        seed = 1L, ...)
\method{vcov}{cv.tirko}(object, ...)
tirko_splits(fit, splits = 50L, seed = 1L, gamma_min = 0.05, s = c("min", "1se"))
\method{print}{tirko_splits}(x, ...)
\method{plot}{tirko_splits}(x, type = c("variables", "rows"), top = 30L, ...)
}
\arguments{
  \item{object, fit}{a fit from \code{\link{tirko}} made with
    \code{keep_data = TRUE} (the default), or from
    \code{\link{cv.tirko}}: the procedure is fitted again on parts of its
    data.}
  \item{s}{for a \code{cv.tirko} fit, the point whose uncertainty is
    measured: \code{"min"} (\code{"lambda.min"}) or \code{"1se"}
    (\code{"lambda.1se"}), as in \code{\link{coef.cv.tirko}} (not used for
    a tirko fit).}
  \item{parm}{the coefficients (names or positions among
    \code{coef(object)}); all by default.}
  \item{level}{the confidence level.}
  \item{splits}{the number of random splits into halves, or the result of
    \code{tirko_splits()} (then reused: a table at another level, or for
    other coefficients, costs no fit; splits made for another point, a
    tirko fit's or another rule's, are refused).}
  \item{seed}{the seed from which the splits and the seeds of the refits are
    drawn (the caller's random numbers are left as they were).}
  \item{gamma_min}{the lowest quantile of the aggregation over splits (see
    Details); 1 aggregates by the largest p-value.}
  \item{x}{the result of \code{tirko_splits()}.}
  \item{type}{\code{"variables"}: the selection frequency of the variables
    selected at least once (at most \code{top}, the most often selected
    first); \code{"rows"}: for every observation the share of the fits on
    a half holding it that flagged it (weight below 1).}
  \item{top}{the number of variables drawn.}
  \item{\dots}{\code{confint}, \code{vcov}: not used; \code{plot}:
    graphical arguments (\code{main}, \code{xlim}, ...).}
}
\details{
\strong{Why splitting.} A penalised fit selects its variables and its
observation weights from the data; standard errors of a refit of the
selected variables on the same rows (\code{summary(fit, refit = TRUE)})
ignore that choice and are too small, and the penalised coefficients have
no useful standard error at all (their distribution has a point mass at
0). Multi-sample splitting (Meinshausen, Meier and Bühlmann, 2009) makes
the choice and the test on different rows: each of \code{splits} random
halves is fitted by the procedure of \code{object} (\code{tirko()} with the
same penalties, grid sizes, factors and control, its point chosen by its
own BIC), and the variables it selects are refitted on the other half,
which took no part in the selection. The refit is robust, robustbase's
MM-estimate (\code{lmrob}: bisquare, 50\% breakdown, 95\% efficiency, its
own estimated weights), so that outliers of the held-out half are
down-weighted as the fit down-weights them, not least squares. The
MM-estimate bounds the influence of a residual but not that of a row's
position, and a bad leverage point whose residual stays within the
bisquare's reach pulls it; so the refit gives weight 0 beforehand to the
held-out rows far out in the space of the refitted variables: those whose
robust Mahalanobis distance, from the reweighted MCD of these variables on
the held-out rows (\code{robustbase::covMcd}), is beyond the 99.9\% point
of the chi-square (where the held-out rows are at least five per variable).
These weights depend on the predictors alone, so the tests given the
predictors stay valid; a clean row that far out is lost, at little
efficiency. A split refits at most as many variables as its half has rows for
(\code{tirko_control()$mm_rows_per_column} per variable and
\code{mm_spare_rows} beside; the largest standardised coefficients are
kept).

Under the screening property (each half's selection holds the truly
nonzero coefficients) the refit's t-test on the held-out half is valid, and
so is its p-value times the number of variables refitted (Bonferroni within
the split; 1 for a variable not selected). A single split (Wasserman and
Roeder, 2009) depends on the luck of the split; the p-values of all splits
are aggregated by the adaptive quantile rule of Meinshausen et al.:
\deqn{P_j = \min\{1, (1 - \log\gamma_{min}) \inf_{\gamma \in [\gamma_{min}, 1]} q_\gamma(P_j^{(b)}/\gamma)\}}{
P_j = min(1, (1 - log gamma_min) inf over gamma in [gamma_min, 1] of q_gamma(P_j^(b) / gamma))}
with \eqn{q_\gamma} the empirical \eqn{\gamma}-quantile over splits. These
p-values control the family-wise error: the chance that any variable whose
coefficient is 0 gets \eqn{P_j \le \alpha} is at most \eqn{\alpha}.

\strong{Intervals.} The adjusted p-values answer "is any of these
variables needed?" for all variables at once, and their Bonferroni factor
and the quantile rule's factor \eqn{1 - \log\gamma_{min}} are the price
of that. An interval for one coefficient needs neither: the multiplicity
belongs to the screening, not to one coefficient's interval. Inverting the
aggregated test would moreover give, at best, the interval of a single
half (and at a level raised by \eqn{1 - \log\gamma_{min}}): about
\eqn{\sqrt 2}{sqrt(2)} times too wide, and conservative (98--100\% for
a nominal 95\% in \file{bench/README.md}). The intervals are therefore
built by splitting and smoothing (Fei, Zhu, Banerjee and Li, 2019; Fei and
Li, 2021): for a variable of the \emph{common set}, every split estimates
its coefficient on its held-out half, by one refit of the variables it
selected together with the common set, whether it selected this one or not
(a partial regression, so that the estimate does not rest on the splits
that happened to see the variable strongly). The common set is the
variables that at least half of the splits refitted and those whose
adjusted p-value is below 0.05. Taking it into every refit matters where
the halves are too small to select every true variable: at \eqn{n = 100},
\eqn{p = 500} a half of 50 rows misses one of five true variables in most
splits, a refit of its own selection alone carries the missed variables'
effect in its residuals, with an inflated scale, and the intervals held
every true coefficient (100\% for a nominal 95\%; 97.5\% with the common
set, \file{bench/README.md}). A variable that fewer than half of the
splits refitted enters the common set only on the evidence of the
adjusted p-values, whose family-wise error is controlled, so that a null
variable enters it that way with a chance of at most 5\%; a null column in
a refit costs a residual degree of freedom, which the refit's \eqn{t}
quantile counts. Each estimate comes from rows that took no part in that
split's selection, so it carries no selection bias; over the splits every row is
held out about half of the time, and the median of the estimates has about
the precision of an estimate on all rows. The interval is that median plus
or minus the \eqn{t} quantile (with the residual degrees of freedom of a
refit on all rows) times the median of the splits' standard errors scaled
from the held-out rows to all rows (\eqn{\sqrt{n_{held out} / n}}{sqrt(n
held out / n)}). Fei and Li estimate the variance of the smoothed
estimate by the nonparametric delta method over the splits (Efron, 2014),
which needs many more splits than 50 to be stable; here the robust refits'
own standard errors, scaled to all rows, are used, and their coverage is
measured in \file{bench/README.md}. A bootstrap of the whole procedure would need
the selection's distribution to be smooth, which a lasso's is not;
selective inference for the lasso (Lee et al., 2016) conditions on one
fixed-\eqn{\lambda} selection under Gaussian errors and does not cover
estimated observation weights.

A variable outside the common set gets the interval
by inversion of the aggregated test: the values \eqn{c} that the
aggregated test of \eqn{\beta_j = c} does not reject at \eqn{1 - level}
(without the Bonferroni factor). A split that refitted the variable tests
\eqn{c} by its t-statistic; a split whose selection left it out, or whose
refit failed, has no test of it and rejects no value; the interval is the
hull of the values kept. A variable that the halves seldom select is then
tested by too few splits to reject anything, and its interval is infinite,
\code{(-Inf, Inf)}: the data say nothing about its coefficient beyond that
it is seldom needed (its adjusted p-value is 1). The two constructions
differ on purpose: an interval may exclude 0 while the adjusted p-value,
which pays for testing every variable, is above 0.05.

The two rules meet where a variable's share of the splits crosses one half
without an adjusted p-value below 0.05: above it the smoothed interval,
below it the inverted one, wider or infinite. That jump is kept (a
variable of the common set by its p-value has the smoothed interval at any
share; with the inverted one instead the intervals at \eqn{n = 100},
\eqn{p = 500} covered 98.3\% against 95.0\%, 12 replications, both with a
scale by degrees of freedom tried then). Doing
without it would mean the smoothed interval, and a place in every refit,
for every variable that a few splits refitted; a null variable selected by
one split would then get a 95\% interval on every data set, and on a
response of pure noise one of ten null variables misses 0 often; in the
simulations of \file{bench/README.md} taking such variables into every
refit also widened the intervals of the true ones by 7\% at \eqn{n = 100},
\eqn{p = 10} and left them at 91\% among bad leverage points (30
replications). Nor is the full fit's selection taken into the refits: it is
chosen on all rows, and the median of the held-out estimates of a null
variable it selected would be close to the refit of that variable on all
rows, with the selection's bias.

\strong{Cross-validated fits.} For a \code{cv.tirko} fit the procedure
is the fit at the point rule \code{s} chooses: every half (and every fold
of the prediction intervals) walks the full fit's grid, as the folds of
\code{cv.tirko()} do, and answers at the levels cross-validation chose on
all rows. The cross-validation itself is not repeated inside each half (it
would cost \code{nfolds} fits per split): the variables and the weights
are chosen on each half, the two levels are those of the full data.
\code{confint(cv, s = )}, \code{summary(cv, s = , inference = )},
\code{tidy(cv, conf.int = TRUE, s = )} and \code{predict(cv, newx, s = ,
interval = "prediction")} answer at that point; the splits are made by
\code{tirko_splits(cv, s = )} and are refused for another point. A
cross-validation over several mixings (\code{alpha = "auto"}) is taken at
the mixing it chose.

\code{vcov} stops with an error: no covariance matrix gives intervals that
hold after the selection.

\strong{Prediction intervals.} \code{predict(fit, newdata, interval =
"prediction", level = 0.95, nfolds = 10, seed = 1)} returns a matrix with
columns \code{fit} (the fit's prediction), \code{lwr} and \code{upr}, as
\code{predict.lm} does. The interval is the CV+ interval of Barber, Candès,
Ramdas and Tibshirani (2021): the procedure is fitted on \code{nfolds}
folds, and for a new row \eqn{x} the ends are the
\eqn{\lfloor\alpha(m+1)\rfloor}-th smallest of \eqn{\hat\mu_{-k(i)}(x) -
R_i} and the \eqn{\lceil(1-\alpha)(m+1)\rceil}-th smallest of
\eqn{\hat\mu_{-k(i)}(x) + R_i}, over the \eqn{m} trusted observations
\eqn{i}, \eqn{R_i} the absolute residual of observation \eqn{i} from the
fold that did not see it and \eqn{\alpha = 1 - level}. The trusted
observations are those of weight 1 in the fit, and those it flagged whose
held-out residual is within the bisquare's rejection point (4.685 times
the MAD of the held-out residuals): a long-tailed error makes the fit flag
some clean observations, and leaving them out would make the intervals too
short. The coverage holds for a new row drawn like the trusted rows (from
the model the clean observations follow), not like the outliers: a new
outlier is outside its interval as often as it is far from the fit. The
trusted rows are chosen from the data, so the guarantee of CV+ (at least
\eqn{1 - 2\alpha}, for exchangeable rows) is approximate;
\file{bench/README.md} reports the coverage measured on clean new rows. Only \code{interval =
"prediction"} is available (\code{"none"} gives \code{predict(fit,
newdata)}), at the point chosen by the criterion. It needs new rows:
without \code{newdata} (missing or \code{NULL}) it stops with an error of
class \code{tirko_argument_error}, since a fitted row took part in all
folds but its own and is not a new observation.

\strong{Stability.} \code{tirko_splits()} also records, over the splits,
how often each variable is selected (\code{selection_frequency}, as in
stability selection, Meinshausen and Bühlmann, 2010) and, for every
observation, the share of the fits on a half holding it that flagged it
(\code{flag_frequency}): near 1 an outlier whatever the other rows, in
between an observation flagged only with some of them. \code{plot} draws
both.

\strong{Repetitions.} The splits (and the folds of the prediction
intervals) are independent fits and run through \pkg{future.apply}, as the
folds of \code{\link{cv.tirko}}: on the plan set by
\code{future::plan()} (sequential by default, multisession, multicore, a
cluster, future.callr, future.batchtools, ...), with progress through
\pkg{progressr}. The row sets and the refits' seeds are drawn in the
calling session from \code{seed}, and the fits draw no random numbers of
their own, so the results are the same, to the bit, on every plan.
}
\value{
\code{confint}: a matrix with one row per coefficient of \code{parm} and
the columns \code{"2.5 \%"} and \code{"97.5 \%"} (for \code{level =
0.95}), as \code{confint.lm}.

\code{tirko_splits}: an object of class \code{"tirko_splits"} with the
number of \code{splits}, the \code{seed} and \code{gamma_min}, the refits'
\code{estimate} and \code{se} (splits by coefficients, \code{NA} where not
refitted), their residual degrees of freedom \code{df}, \code{ok} (the
refit converged), \code{partial_estimate}, \code{partial_se} and
\code{partial_df} (as \code{estimate}, \code{se} and \code{df}, with the
refits of the common set where a split's own refit did not hold all of
it), \code{common} (the positions among the slopes of the common set), the rows a split may use and holds out
(\code{n_used}, \code{n_test}) and those of each refit with a positive
weight (\code{refit_rows}), \code{procedure} (\code{"criterion"}, or
\code{"cv min"}, \code{"cv 1se"} for a cross-validated fit's point), the logical matrix \code{selected} (splits by variables),
\code{selection_frequency}, \code{flag_frequency} (one per observation,
\code{NA} for one never in a fitted half) and the fitted halves
\code{rows}. \code{summary(fit, inference = )} and \code{tidy(fit, conf.int
= TRUE)} take it.
}
\references{
Meinshausen, N., Meier, L. and Bühlmann, P. (2009). P-values for
high-dimensional regression. \emph{Journal of the American Statistical
Association} 104, 1671--1681.

Wasserman, L. and Roeder, K. (2009). High-dimensional variable selection.
\emph{Annals of Statistics} 37, 2178--2201.

Barber, R. F., Candès, E. J., Ramdas, A. and Tibshirani, R. J. (2021).
Predictive inference with the jackknife+. \emph{Annals of Statistics} 49,
486--507.

Meinshausen, N. and Bühlmann, P. (2010). Stability selection.
\emph{Journal of the Royal Statistical Society B} 72, 417--473.

Fei, Z., Zhu, J., Banerjee, M. and Li, Y. (2019). Drawing inferences for
high-dimensional linear models: a selection-assisted partial regression
and smoothing approach. \emph{Biometrics} 75, 551--561.

Fei, Z. and Li, Y. (2021). Estimation and inference for high dimensional
generalized linear models: a splitting and smoothing approach.
\emph{Journal of Machine Learning Research} 22(58), 1--32.

Efron, B. (2014). Estimation and accuracy after model selection.
\emph{Journal of the American Statistical Association} 109, 991--1007.

Lee, J. D., Sun, D. L., Sun, Y. and Taylor, J. E. (2016). Exact
post-selection inference, with application to the lasso. \emph{Annals of
Statistics} 44, 907--927.
}
\seealso{\code{\link{summary.tirko}} (\code{inference = }),
\code{\link{tidy.tirko}} (\code{conf.int = TRUE}).}
\examples{
set.seed(1)
x <- matrix(rnorm(80 * 6), 80, dimnames = list(NULL, paste0("x", 1:6)))
y <- drop(1 + x[, 1:2] \%*\% c(2, -1)) + rnorm(80)
y[1:6] <- y[1:6] + 10
fit <- tirko(x, y)
s <- tirko_splits(fit, splits = 10)
confint(fit, splits = s)
summary(fit, inference = s)
predict(fit, x[1:3, ] + 0.1, interval = "prediction", level = 0.9, nfolds = 5)
plot(s, type = "rows")
}
\keyword{regression}
