# Efficiency on clean data with weak or dense signals, against robustness
# where the noise is heavy-tailed or contaminated, and masking in low
# dimension: tirko's default (BIC) fit and cv.tirko beside cv.glmnet
# (lambda.min and lambda.1se) and lmrob (where p < n), on the same data.
#   Rscript bench/efficiency.R [replications] [settings] [diagnose]
# settings: comma-separated numbers (default all); diagnose = 1 adds, for
# tirko's fit, the causes of its errors (see diagnose() below).
# BENCH_CORES caps the parallel replications (default 4); TIRKO_ARGS holds
# an R expression for a list of extra tirko() arguments (e.g.
# 'list(control = tirko_control(trim_scales = 3))') given to both tirko and
# cv.tirko, so that variants are compared on the same data.
# Columns: err = squared slope error; tpr, fpr = shares of the true and of
# the null variables selected; mask = share of the planted outliers with
# weight >= 1/2; swamp = share of the other rows with weight < 1/2 (on clean
# data: every row).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
  library(glmnet)
  library(robustbase)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
only <- if (length(args) >= 2 && args[2] != "all") as.integer(strsplit(args[2], ",")[[1]]) else NULL
diag_on <- length(args) >= 3 && args[3] == "1"
cores <- bench_cores()
extra <- eval(parse(text = Sys.getenv("TIRKO_ARGS", "list()")))
methods_kept <- Sys.getenv("BENCH_METHODS")

beta_five <- c(3, -2, 1.5, 2, -1.5, rep(0, 195))
beta_dense <- c(rep(c(1, -1), 10), rep(0, 180))
beta_low <- c(3, 1.5, 0, 0, 2, 0, 0, 0)

settings <- list(
  list("clean, weak: n 100, p 200, 5 true, SNR 0.5",
       function(s) simulate_snr(100, 200, beta_five, 0.5, s), 25000),
  list("clean, dense: n 100, p 200, 20 small true, SNR 2",
       function(s) simulate_snr(100, 200, beta_dense, 2, s), 25100),
  list("clean, clear: n 100, p 200, 5 true, SNR 21.5 (sigma 1)",
       function(s) simulate_snr(100, 200, beta_five, 21.5, s), 25200),
  list("clean, AR(1) 0.5, weak: n 150, p 400, 5 true, SNR 1",
       function(s) simulate_snr(150, 400, beta_five[c(1:5, rep(6, 395))], 1, s, rho = 0.5), 25300),
  list("clean, low dimension: n 100, p 8, SNR 15.25 (sigma 1)",
       function(s) simulate_snr(100, 8, beta_low, 15.25, s), 25400),
  list("clean, low dimension, weak: n 100, p 8, SNR 1",
       function(s) simulate_snr(100, 8, beta_low, 1, s), 25500),
  list("t(2) noise: n 100, p 200, 5 true, sigma 1",
       function(s) simulate_snr(100, 200, beta_five, 21.5, s, errors = "t2"), 25600),
  list("Cauchy noise: n 100, p 200, 5 true, sigma 1",
       function(s) simulate_snr(100, 200, beta_five, 21.5, s, errors = "cauchy"), 25700),
  list("t(2) noise, weak: n 100, p 200, 5 true, SNR 2",
       function(s) simulate_snr(100, 200, beta_five, 2, s, errors = "t2"), 25800),
  list("contaminated: n 100, p 200, 5 true, sigma 1, 10% vertical + 5% leverage",
       function(s) simulate_snr(100, 200, beta_five, 21.5, s, frac_vertical = 0.1,
                                frac_leverage = 0.05), 25900),
  list("contaminated, weak: n 100, p 200, 5 true, SNR 2, 10% vertical + 5% leverage",
       function(s) simulate_snr(100, 200, beta_five, 2, s, frac_vertical = 0.1,
                                frac_leverage = 0.05), 26000),
  list("clean, weak, p >> n: n 100, p 1000, 5 true, SNR 1",
       function(s) simulate_snr(100, 1000, beta_five[c(1:5, rep(6, 995))], 1, s), 26200),
  list("t(2) noise, dense: n 100, p 200, 20 small true, SNR 4",
       function(s) simulate_snr(100, 200, beta_dense, 4, s, errors = "t2"), 26300),
  list("low-dimensional masking: n 100, p 8, AR(1) 0.5, 10 vertical (5 also leverage in x1)",
       function(s) simulate_masking(s), 26100)
)

score_w <- function(b, truth, w, outliers) {
  act <- truth != 0
  s <- outlier_score(b, truth, w, outliers)
  c(s["err"], tpr = mean(b[act] != 0), fpr = mean(b[!act] != 0), nsel = sum(b != 0),
    s[c("mask", "swamp")])
}

# Causes, from tirko's BIC fit: the best slope error anywhere on its grid
# (what a perfect selection would give) and among its points with at most 5%
# false positives (grid_fp5; Inf where there is none), the share of the
# true variables whose initial coefficient is 0 (they enter only through
# the floors, start_floor in tirko_control()), the start's nonzero
# coefficients and the selected point's weight-level index (1 = the largest).
diagnose <- function(f, d) {
  B <- f$beta[, -1, drop = FALSE]
  errs <- rowSums((B - rep(d$beta, each = nrow(B)))^2)
  act <- d$beta != 0
  fp <- rowSums(B[, !act, drop = FALSE] != 0) / max(1, sum(!act))
  c(grid_best = min(errs), grid_fp5 = min(errs[fp <= 0.05], Inf),
    init_miss = mean(f$init$beta[-1][act] == 0),
    init_nz = sum(f$init$beta[-1] != 0),
    wlevel = match(f$path$lambda_weight[f$selected], f$lambda_weight))
}

methods <- list(
  tirko = function(d) {
    f <- do.call(tirko, c(list(d$x, d$y), extra))
    s <- score_w(coef(f)[-1], d$beta, weights(f), d$outliers)
    if (diag_on) c(s, diagnose(f, d)) else s
  },
  cv.tirko = function(d) {
    f <- do.call(cv.tirko, c(list(d$x, d$y, seed = 1), extra))
    score_w(coef(f, s = "min")[-1], d$beta, weights(f, s = "min"), d$outliers)
  },
  glmnet_min = function(d) {
    f <- cv.glmnet(d$x, d$y)
    score_w(as.numeric(coef(f, s = "lambda.min"))[-1], d$beta, NULL, d$outliers)
  },
  glmnet_1se = function(d) {
    f <- cv.glmnet(d$x, d$y)
    score_w(as.numeric(coef(f, s = "lambda.1se"))[-1], d$beta, NULL, d$outliers)
  },
  lmrob = function(d) {
    if (ncol(d$x) >= nrow(d$x) / 2) return(NULL)
    f <- lmrob(d$y ~ d$x, control = lmrob.control(seed = NULL))
    score_w(unname(coef(f)[-1]), d$beta, f$rweights, d$outliers)
  }
)
if (nzchar(methods_kept)) methods <- methods[names(methods) %in% strsplit(methods_kept, ",")[[1]]]

one <- function(st, r) {
  seed <- st[[3]] + r
  d <- st[[2]](seed)
  out <- list()
  for (m in names(methods)) {
    set.seed(seed)
    t0 <- proc.time()[["elapsed"]]
    s <- tryCatch(withCallingHandlers(methods[[m]](d),
                                      warning = function(w) invokeRestart("muffleWarning")),
                  error = function(e) { message(m, ": ", conditionMessage(e)); NULL })
    if (!is.null(s)) {
      out[[m]] <- data.frame(method = m, seed = seed, t(s),
                             seconds = proc.time()[["elapsed"]] - t0)
    }
  }
  out
}

if (!is.null(only)) settings <- settings[only]
for (st in settings) {
  rows <- mclapply(seq_len(reps), function(r) one(st, r), mc.cores = min(cores, reps),
                   mc.preschedule = FALSE)
  rows <- unlist(rows, recursive = FALSE)
  cols <- unique(unlist(lapply(rows, names)))
  df <- do.call(rbind, lapply(rows, function(o) { o[setdiff(cols, names(o))] <- NA; o[cols] }))
  agg <- aggregate(. ~ method, data = df[, names(df) != "seed"], FUN = mean, na.action = na.pass)
  agg$reps <- as.vector(table(df$method)[agg$method])
  agg <- agg[order(match(agg$method, names(methods))), ]
  cat(sprintf("\n%s\n", st[[1]]))
  print(format(agg, digits = 3), row.names = FALSE)
}
