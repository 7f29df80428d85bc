\name{confint.tirko}
\alias{confint.tirko}
\alias{vcov.tirko}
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
tirko_splits(fit, splits = 50L, seed = 1L, gamma_min = 0.05)
\method{print}{tirko_splits}(x, ...)
\method{plot}{tirko_splits}(x, type = c("variables", "rows"), top = 30L, ...)
}
\arguments{
  \item{object, fit}{a fit from \code{\link{tirko}} made with
    \code{keep_data = TRUE} (the default): the procedure is fitted again on
    parts of its data.}
  \item{parm}{the coefficients (names or positions among
    \code{coef(object)}); all by default.}
  \item{level}{the confidence level.}
  \item{splits}{the number of random splits into halves, or the result of
    \code{tirko_splits()} (then reused: a table at another level, or for
    other coefficients, costs no fit).}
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
down-weighted as the fit down-weights them, not least squares. A split
refits at most as many variables as its half has rows for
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
coefficient is 0 gets \eqn{P_j \le \alpha} is at most \eqn{\alpha}. A
bootstrap of the whole procedure would need the selection's distribution to
be smooth, which a lasso's is not; selective inference for the lasso
(Lee et al., 2016) conditions on one fixed-\eqn{\lambda} selection under
Gaussian errors and does not cover estimated observation weights.

The interval of a coefficient is the set of values \eqn{c} that the
aggregated test of \eqn{\beta_j = c} does not reject at \eqn{1 -
level} (here without the Bonferroni factor: one coefficient at a time). A
split that refitted the variable tests \eqn{c} by its t-statistic; a split
whose selection left it out, or whose refit failed, has no test of it and
rejects no value. The interval is the hull of the values kept. A variable
that the halves seldom select is tested by too few splits to reject
anything, and its interval is infinite, \code{(-Inf, Inf)}: the data say
nothing about its coefficient beyond that it is seldom needed (its
adjusted p-value is 1). Treating a split that left the variable out as a
test of \eqn{\beta_j = 0} would give such variables the interval
\eqn{[0, 0]}, but where a true variable is missed by some halves (the
screening property fails) the splits then contradict each other and no
value is kept. The aggregation is conservative: intervals of strongly
selected variables cover more often than \code{level} (see
\file{bench/README.md} for the coverage measured).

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
newdata)}), at the point chosen by the criterion.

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
refit converged), the logical matrix \code{selected} (splits by variables),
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
