# The low-dimensional start's check of rows far out in x, on generators it
# was not tuned on: tirko's default fit against the fit without the check
# (tirko_control(leverage_level = 0)) and lmrob, on the same data.
#   Rscript bench/leverage.R [replications]
# Columns: err = squared slope error; mask = share of the planted outliers
# with weight >= 1/2; swamp = share of the other rows with weight < 1/2
# (lmrob: its robustness weights); s = seconds per fit.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
  library(robustbase)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 8L
cores <- bench_cores()

# n rows of p columns (AR(1) with correlation rho, or t(3) columns), slopes
# beta on the first columns, normal or t(2) errors; `bad` rows: the first
# nv shifted by `shift` in y, the next nl also moved to `at` in x1 (spread
# 0.25, or `tight` 0.05 in every column) with responses `shift` off the
# plane; `good` rows moved far out in x but left on the plane.
generate <- function(seed, n, p, rho = 0, xdist = "normal", errors = "normal",
                     nv = 0, nl = 0, at = 4, shift = 5, tight = FALSE, good = 0,
                     dummy = FALSE) {
  set.seed(seed)
  z <- if (xdist == "t3") matrix(rt(n * p, 3), n, p) else matrix(rnorm(n * p), n, p)
  x <- z
  if (rho != 0) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  if (dummy) x[, p] <- as.numeric(runif(n) < 0.2)
  beta <- c(3, -2, 1.5, rep(0, p - 3))
  if (good) {
    g <- nv + nl + seq_len(good)
    x[g, 2] <- 6 + rnorm(good)
  }
  lev <- nv + seq_len(nl)
  if (nl) {
    if (tight) {
      x[lev, ] <- rep(c(at, rep(0, p - 1)), each = nl) + 0.05 * matrix(rnorm(nl * p), nl, p)
    } else {
      x[lev, 1] <- at + 0.25 * rnorm(nl)
    }
  }
  e <- if (errors == "t2") rt(n, 2) else rnorm(n)
  y <- drop(1 + x %*% beta) + e
  bad <- seq_len(nv + nl)
  if (length(bad)) y[bad] <- y[bad] + shift
  list(x = x, y = y, beta = beta, outliers = bad)
}

settings <- list(
  "clean, n 1000, p 20" = function(s) generate(s, 1000, 20),
  "clean, t(3) columns, n 300, p 10" = function(s) generate(s, 300, 10, xdist = "t3"),
  "clean, 10% good leverage (x2 at 6), n 200, p 6" = function(s) generate(s, 200, 6, good = 20),
  "clean, a 0/1 column, n 200, p 8" = function(s) generate(s, 200, 8, dummy = TRUE),
  "clean, n 60, p 10" = function(s) generate(s, 60, 10),
  "t(2) errors, n 300, p 10" = function(s) generate(s, 300, 10, errors = "t2"),
  "t(2) errors, t(3) columns, n 300, p 10" = function(s) generate(s, 300, 10, xdist = "t3", errors = "t2"),
  "30% vertical at 6, n 200, p 5" = function(s) generate(s, 200, 5, nv = 60, shift = 6),
  "5% vertical + 5% leverage at 3 in x1, shift 6, n 300, p 8, AR 0.5" =
    function(s) generate(s, 300, 8, rho = 0.5, nv = 15, nl = 15, at = 3, shift = 6),
  "10% leverage at 5 in x1, shift 4, n 1000, p 10" =
    function(s) generate(s, 1000, 10, nl = 100, at = 5, shift = 4),
  "10% vertical + 10% leverage at 4, shift 5, n 5000, p 10" =
    function(s) generate(s, 5000, 10, nv = 500, nl = 500),
  "15% tight cluster at 4 in x1, shift 6, n 300, p 10" =
    function(s) generate(s, 300, 10, nl = 45, shift = 6, tight = TRUE),
  "10% leverage at 4 in x1, shift 5, 10% good leverage, n 400, p 40" =
    function(s) generate(s, 400, 40, nl = 40, good = 40),
  "5% leverage at 4, shift 5, t(3) columns, n 200, p 6" =
    function(s) generate(s, 200, 6, xdist = "t3", nl = 10)
)

score <- function(b, w, d) outlier_score(b, d$beta, w, d$outliers)
timed <- function(f) {
  t0 <- proc.time()[["elapsed"]]
  v <- f()
  list(v = v, s = proc.time()[["elapsed"]] - t0)
}
run_one <- function(name, seed) {
  d <- settings[[name]](seed)
  out <- list()
  for (v in c("default", "no check")) {
    ctrl <- if (v == "default") tirko_control() else tirko_control(leverage_level = 0)
    f <- timed(function() suppressWarnings(tirko(d$x, d$y, control = ctrl)))
    out[[v]] <- c(score(coef(f$v)[-1], weights(f$v), d), s = f$s)
  }
  f <- timed(function() tryCatch(lmrob(d$y ~ d$x, control = lmrob.control(seed = NULL)),
                                 error = function(e) NULL))
  out$lmrob <- if (is.null(f$v)) c(err = NA, mask = NA, swamp = NA, s = f$s) else
    c(score(coef(f$v)[-1], f$v$rweights, d), s = f$s)
  do.call(rbind, lapply(names(out), function(m) data.frame(setting = name, method = m, t(out[[m]]))))
}
jobs <- expand.grid(name = names(settings), seed = 30000 + seq_len(reps), stringsAsFactors = FALSE)
res <- do.call(rbind, mclapply(seq_len(nrow(jobs)), function(i) run_one(jobs$name[i], jobs$seed[i]),
                               mc.cores = cores))
agg <- aggregate(cbind(err, mask, swamp, s) ~ setting + method, data = res, FUN = mean,
                 na.action = na.pass)
agg <- agg[order(match(agg$setting, names(settings)), match(agg$method, c("default", "no check", "lmrob"))), ]
agg[c("err", "mask", "swamp")] <- lapply(agg[c("err", "mask", "swamp")], signif, 3)
agg$s <- round(agg$s, 3)
print(agg, row.names = FALSE)
