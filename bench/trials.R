# The high-dimensional search's trials: variants of how the random subsets
# and the sensitivity row sets are ranked (tirko_control fields), on
# generators the start was not tuned on, every variant on the same data and
# seeds in one process.
#   Rscript bench/trials.R [part] [seeds]
# part: "quality" (default; squared slope error, false and missed
# variables, outliers found, clean rows flagged, seconds) or "time" (warm,
# interleaved medians of 5 fits at bench/warm.R's high-dimensional sizes).
# TRIAL_VARIANTS: comma-separated names of the variants run (default all);
# BENCH_CORES caps the parallel replications (default 1).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages(library(tirko))
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
part <- if (length(args) >= 1) args[1] else "quality"
seeds <- if (length(args) >= 2) as.integer(args[2]) else 10L

# every variant as fields changed from the default search (100 subsets
# drawn and ranked at each level, trials of up to 50 sweeps)
before <- list(trial_level = 0L, nsamp_high = 100L, trial_max_iter = 50L)
v <- function(...) utils::modifyList(before, list(...))
variants <- list(
  every = v(),                                 # drawn and ranked anew at every level
  middle = v(trial_level = 2L),                # 100 drawn and ranked once, at the middle level
  middle_keep8 = v(trial_level = 2L, trial_keep_high = 8L),
  middle_300 = v(trial_level = 2L, nsamp_high = 300L),  # as many subsets as before, ranked once
  middle_200 = v(trial_level = 2L, nsamp_high = 200L),
  # middle_300 with the trials' lasso fits stopped earlier
  middle_300_tol3 = v(trial_level = 2L, nsamp_high = 300L, trial_tol = 1e-3),
  middle_300_iter10 = v(trial_level = 2L, nsamp_high = 300L, trial_max_iter = 10L),
  steps1 = v(trial_steps = 1L),                # at every level, one concentration step each
  middle_300_steps1 = v(trial_level = 2L, nsamp_high = 300L, trial_steps = 1L),
  one_fit = v(trial_steps = 0L)                # at every level, one lasso fit each
)
keep_v <- Sys.getenv("TRIAL_VARIANTS")
if (nzchar(keep_v)) variants <- variants[strsplit(keep_v, ",")[[1]]]
fit_v <- function(v, x, y) {
  withCallingHandlers(tirko(x, y, control = do.call(tirko_control, variants[[v]])),
                      warning = function(w) invokeRestart("muffleWarning"))
}

# n rows, p columns (AR(1) correlation rho), `k` true coefficients of size
# `size` (alternating signs) at random positions, noise "normal", "t2" or
# "cauchy" (scale sigma); the first round(fv n) responses shifted by 10-20,
# the next round(fl n) rows a cluster (spread 0.3) at `dist` along the true
# coefficients with responses `gap` below the plane.
gen <- function(n, p, k, size, seed, noise = "normal", sigma = 1, fv = 0, fl = 0,
                dist = 6, gap = 15, rho = 0) {
  set.seed(seed)
  beta <- numeric(p)
  beta[sort(sample.int(min(p, 60), k))] <- size * rep_len(c(1, -1), k)
  z <- matrix(rnorm(n * p), n, p)
  x <- z
  if (rho != 0) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
  e <- switch(noise, normal = rnorm(n), t2 = rt(n, 2), cauchy = rcauchy(n))
  y <- drop(1 + x %*% beta) + sigma * e
  nv <- round(fv * n)
  nl <- round(fl * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 10 + 10 * runif(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    at <- dist * beta / sqrt(sum(beta^2))
    x[lev, ] <- rep(at, each = nl) + 0.3 * matrix(rnorm(nl * p), nl, p)
    y[lev] <- 1 + sum(at * beta) - gap + rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = seq_len(nv + nl))
}

gens <- list(
  "clean, n 100 p 300, 5 of 2" = function(s) gen(100, 300, 5, 2, s),
  "clean weak, n 120 p 500, 8 of 0.5" = function(s) gen(120, 500, 8, 0.5, s),
  "t(2), n 100 p 200, 5 of 2" = function(s) gen(100, 200, 5, 2, s, "t2"),
  "Cauchy, n 150 p 300, 5 of 2" = function(s) gen(150, 300, 5, 2, s, "cauchy"),
  "25% vertical, n 100 p 250" = function(s) gen(100, 250, 5, 2, s, fv = 0.25),
  "20% v + 10% cluster, n 120 p 300" =
    function(s) gen(120, 300, 5, 2, s, fv = 0.2, fl = 0.1, dist = 8, gap = 30),
  "15% cluster, AR 0.6, n 150 p 400" =
    function(s) gen(150, 400, 6, 1.5, s, fl = 0.15, dist = 5, gap = 12, rho = 0.6),
  "10% v + 15% cluster near centre, n 200 p 200" =
    function(s) gen(200, 200, 5, 1.5, s, fv = 0.1, fl = 0.15, dist = 2, gap = 8),
  "10% v + 10% cluster, t(2), n 100 p 1000" =
    function(s) gen(100, 1000, 5, 2, s, "t2", fv = 0.1, fl = 0.1, dist = 8, gap = 25),
  "30% v + cluster, n 150 p 2000" =
    function(s) gen(150, 2000, 5, 2, s, fv = 0.2, fl = 0.1, dist = 8, gap = 25)
)

if (part == "quality") {
  if (nzchar(Sys.getenv("TRIAL_GENS"))) gens <- gens[as.integer(strsplit(Sys.getenv("TRIAL_GENS"), ",")[[1]])]
  one <- function(g, s) {
    d <- gens[[g]](41000 + s)
    do.call(rbind, lapply(names(variants), function(v) {
      cbind(data.frame(gen = g, seed = s, variant = v),
            score_variant(function(x, y) fit_v(v, x, y), d)$score)
    }))
  }
  jobs <- expand.grid(g = names(gens), s = seq_len(seeds), stringsAsFactors = FALSE)
  res <- do.call(rbind, parallel::mclapply(seq_len(nrow(jobs)), function(j) one(jobs$g[j], jobs$s[j]),
                                           mc.cores = bench_cores(1L),
                                           mc.preschedule = FALSE))
  saveRDS(res, Sys.getenv("TRIAL_OUT", "trials_quality.rds"))
  res$gen <- factor(res$gen, names(gens))
  res$variant <- factor(res$variant, names(variants))
  agg <- aggregate(cbind(err, fp, fn, found, fa, sec) ~ gen + variant, res, mean, na.action = na.pass)
  print(agg[order(agg$gen, agg$variant), ], row.names = FALSE, digits = 3)
  # per seed, the error against the first variant's: how often it is worse by
  # more than 10% (and by more than 0.05), and the largest ratio
  base <- res[res$variant == names(variants)[1], c("gen", "seed", "err")]
  m <- merge(res, base, by = c("gen", "seed"), suffixes = c("", ".base"))
  m <- m[m$variant != names(variants)[1], ]
  worse <- aggregate(cbind(worse = err > 1.1 * err.base + 0.05, better = err.base > 1.1 * err + 0.05,
                           identical = err == err.base) ~ variant, m, sum)
  cat("\nseeds (of", nrow(base), ") where a variant's error is off the first's by more than 10% + 0.05:\n")
  print(worse, row.names = FALSE)
}

if (part == "time") {
  sizes <- c("300x50", "2000x200", "100x2000", "200x1000")
  rows <- lapply(sizes, function(s) {
    np <- as.numeric(strsplit(s, "x")[[1]])
    d <- contaminated(np[1], np[2], 1)
    fs <- lapply(names(variants), function(v) function() fit_v(v, d$x, d$y))
    for (f in fs) f()
    t <- matrix(NA, 5, length(fs))
    for (r in 1:5) for (k in sample(seq_along(fs))) t[r, k] <- system.time(fs[[k]]())[["elapsed"]]
    m <- apply(t, 2, stats::median)
    data.frame(size = s, t(stats::setNames(round(m, 3), names(variants))),
               t(stats::setNames(round(m / m[1], 2), paste0(names(variants), "/first"))),
               check.names = FALSE)
  })
  print(do.call(rbind, rows), row.names = FALSE)
}
