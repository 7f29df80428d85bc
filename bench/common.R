# Shared by the benchmarks: the contaminated data and the default fits of
# tirko and its peers, each called the same way wherever it is timed or
# scored.  Sourcing this file loads no package: use_methods() attaches the
# packages of the methods a script runs (bench/fit_one.R loads only the one
# it times).

# Linear data with vertical outliers (the first rows, shifted by about 15)
# and bad leverage points (the next rows, far out in the true variables with
# responses off the plane).
simulate <- function(n, p, beta, frac_vertical, frac_leverage, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(1 + x %*% beta) + rnorm(n)
  nv <- round(frac_vertical * n)
  nl <- round(frac_leverage * n)
  out <- seq_len(nv + nl)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 + rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + 6
    y[lev] <- 1 + rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = out)
}

# The timing and memory benchmarks' data: 5 true variables, 10% vertical
# outliers, 5% bad leverage points (p >= 5).
contaminated <- function(n, p, seed) {
  simulate(n, p, c(3, -2, 1.5, 2, -1.5, rep(0, p - 5)), 0.1, 0.05, seed)
}

# the package each method comes from
method_package <- c(tirko = "tirko", lmrob = "robustbase", cv.glmnet = "glmnet",
                    cv.hqreg = "hqreg", sparseLTS = "robustHD", adapense_cv = "pense")

use_methods <- function(methods = names(method_package)) {
  for (pkg in unique(method_package[methods])) {
    suppressPackageStartupMessages(library(pkg, character.only = TRUE))
  }
}

# BENCH_CORES: the forked processes a script's replications run on, at most
# (`default` where it is not set)
bench_cores <- function(default = 4L) as.integer(Sys.getenv("BENCH_CORES", as.character(default)))

# TIRKO_ARGS: an R expression for a list of extra tirko() arguments (e.g.
# 'list(control = tirko::tirko_control(mm_nsamp = 250))'), as in
# bench/efficiency.R, so that variants are scored on the same data
tirko_extra <- function() eval(parse(text = Sys.getenv("TIRKO_ARGS", "list()")))
fits <- list(
  tirko = function(d) do.call(tirko::tirko, c(list(d$x, d$y), tirko_extra())),
  lmrob = function(d) robustbase::lmrob(d$y ~ d$x,
                                        control = robustbase::lmrob.control(seed = NULL)),
  cv.glmnet = function(d) glmnet::cv.glmnet(d$x, d$y),
  cv.hqreg = function(d) {
    utils::capture.output(f <- hqreg::cv.hqreg(d$x, d$y, method = "huber"))  # it prints every fold
    f
  },
  sparseLTS = function(d) robustHD::sparseLTS(d$x, d$y,
                                              lambda = seq(0.5, 0.02, length.out = 10),
                                              mode = "fraction")
)

# The classic robust-regression data sets of robustbase (formula, data) that
# bench/classic.R and bench/s_step.R fit.
classic_sets <- function() {
  e <- environment()
  data(list = c("hbk", "starsCYG", "wood", "salinity", "telef", "coleman",
                "delivery", "education", "aircraft", "phosphor", "heart",
                "alcohol"), package = "robustbase", envir = e)
  list(
    stackloss = list(stack.loss ~ ., stackloss),
    hbk = list(Y ~ ., hbk),
    starsCYG = list(log.light ~ log.Te, starsCYG),
    wood = list(y ~ ., wood),
    salinity = list(Y ~ ., salinity),
    telef = list(Calls ~ Year, telef),
    coleman = list(Y ~ ., coleman),
    delivery = list(delTime ~ ., delivery),
    education = list(Y ~ Region + X1 + X2 + X3, education),
    aircraft = list(Y ~ ., aircraft),
    phosphor = list(plant ~ inorg + organic, phosphor),
    heart = list(clength ~ ., heart),
    alcohol = list(logSolubility ~ ., alcohol)
  )
}

# Clean-data efficiency family: a linear model on an AR(1) Gaussian design
# (rho between neighbouring columns) whose noise is scaled to a signal-to-
# noise ratio snr = var(x beta) / var(noise), with Gaussian, t(df) or
# contaminated noise.  `errors` is "normal", "t2" (t with 2 degrees of
# freedom, scaled like the normal by its quartiles) or "cauchy".
simulate_snr <- function(n, p, beta, snr, seed, rho = 0, errors = "normal",
                         frac_vertical = 0, frac_leverage = 0) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  if (rho != 0 && p > 1) {
    for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  }
  # variance of x beta under the AR(1) design
  idx <- which(beta != 0)
  S <- rho^abs(outer(idx, idx, "-"))
  sigma <- sqrt(drop(t(beta[idx]) %*% S %*% beta[idx]) / snr)
  e <- switch(errors, normal = rnorm(n), t2 = rt(n, 2) * qnorm(0.75) / qt(0.75, 2),
              cauchy = rcauchy(n) * qnorm(0.75))
  y <- drop(1 + x %*% beta) + sigma * e
  nv <- round(frac_vertical * n)
  nl <- round(frac_leverage * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 15 * sigma + sigma * rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    x[lev, idx] <- x[lev, idx] + 6
    y[lev] <- 1 + sigma * rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = seq_len(nv + nl), sigma = sigma)
}

# Low-dimensional masking: n 100, p 8, AR(1) 0.5 design, unit noise; the
# first 10 rows are vertical outliers (responses shifted by `shift`), and the
# first 5 of them also leverage points, their first variable set near `lev`.
# Every outlier lies `shift` above the true plane at its own x, so the
# leverage points pull the slope of the first variable up together with the
# intercept.
simulate_masking <- function(seed, n = 100L, p = 8L, shift = 5, lev = 4,
                             beta = c(3, 1.5, 0, 0, 2, 0, 0, 0)) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  for (j in 2:p) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * z[, j]
  x[1:5, 1] <- lev + 0.25 * rnorm(5)
  y <- drop(1 + x %*% beta) + rnorm(n)
  y[1:10] <- y[1:10] + shift
  list(x = x, y = y, beta = beta, outliers = 1:10, sigma = 1)
}

# A fit's slopes b against the true ones (err, the squared error) and its
# weights w against the planted outliers: the share of those with weight
# >= 1/2 (mask) and of the other rows with weight < 1/2 (swamp); NA where
# the method gives no weights (w NULL) or nothing was planted.
outlier_score <- function(b, truth, w, outliers) {
  clean <- setdiff(seq_along(w), outliers)
  c(err = sum((b - truth)^2),
    mask = if (is.null(w) || !length(outliers)) NA else mean(w[outliers] >= 0.5),
    swamp = if (is.null(w)) NA else mean(w[clean] < 0.5))
}

# One variant's fit of the data d (list(x, y, beta, outliers)) scored: the
# squared slope error, false and missed variables, the share of the planted
# outliers flagged and of the other rows flagged, and its seconds.  `fit`
# is a function of x and y.
score_variant <- function(fit, d) {
  t0 <- proc.time()[["elapsed"]]
  f <- fit(d$x, d$y)
  el <- proc.time()[["elapsed"]] - t0
  b <- coef(f)[-1]
  act <- d$beta != 0
  fl <- tirko::outliers(f)
  list(fit = f,
       score = data.frame(err = sum((b - d$beta)^2), fp = sum(b != 0 & !act), fn = sum(b == 0 & act),
                          found = if (length(d$outliers)) mean(d$outliers %in% fl) else NA,
                          fa = length(setdiff(fl, d$outliers)) / (nrow(d$x) - length(d$outliers)),
                          sec = el))
}
