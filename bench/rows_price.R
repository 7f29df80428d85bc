# The price of a down-weighted row where the rows are few for the columns
# (tirko_control(select_gamma_rows)): tirko at several prices beside
# cv.glmnet (lambda.min) on generators the price was not chosen on (clean
# p > n data with weak, dense and correlated signals, t(3) noise, vertical
# outliers), the same data for every method.
#   Rscript bench/rows_price.R [replications] [prices]
# prices: comma-separated values of select_gamma_rows (default 0,0.15,0.25).
# BENCH_CORES caps the parallel jobs (default 4).
# Columns (means over the replications): err = squared slope error; fp =
# null variables selected; swamp = share of the clean rows with weight
# below 1/2; mask = share of the planted outliers with weight >= 1/2.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
  library(glmnet)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 30L
prices <- if (length(args) >= 2) as.numeric(strsplit(args[2], ",")[[1]]) else c(0, 0.15, 0.25)
cores <- bench_cores()

# n rows, p Gaussian columns (AR(1) rho between neighbours), coefficients b,
# noise "normal" at signal-to-noise snr or "t3" (unit scale), and the first
# n_out responses shifted by `shift`
gen <- function(n, p, b, snr = NULL, rho = 0, noise = "normal", n_out = 0, shift = 8) {
  force(b)
  function(seed) {
    set.seed(seed)
    z <- matrix(rnorm(n * p), n, p)
    x <- z
    if (rho != 0) for (j in 2:p) x[, j] <- rho * x[, j - 1] + sqrt(1 - rho^2) * z[, j]
    f <- drop(x %*% b)
    e <- if (noise == "t3") rt(n, 3) else rnorm(n, sd = if (is.null(snr)) 1 else sqrt(var(f) / snr))
    y <- f + e
    out <- seq_len(n_out)
    y[out] <- y[out] + shift
    list(x = x, y = y, beta = b, outliers = out)
  }
}
gens <- list(
  "clean, n 60, p 120, 12 true of +-1, SNR 2" = gen(60, 120, c(rep(c(1, -1), 6), numeric(108)), 2),
  "clean, n 50, p 200, 5 true of +-2, SNR 1" = gen(50, 200, c(2, -2, 2, -2, 2, numeric(195)), 1),
  "clean, n 200, p 500, 30 true of +-0.8, SNR 3" =
    gen(200, 500, c(rep(c(0.8, -0.8), 15), numeric(470)), 3),
  "clean, n 80, p 100, AR(1) 0.7, 10 true, SNR 2" =
    gen(80, 100, replace(numeric(100), seq(1, 50, by = 5), 1), 2, rho = 0.7),
  "t(3) noise, n 60, p 120, 5 true" = gen(60, 120, c(3, -2, 1.5, 2, -1.5, numeric(115)), noise = "t3"),
  "10% vertical outliers at 8, n 100, p 300, 10 true of 1.5" =
    gen(100, 300, c(rep(1.5, 10), numeric(290)), n_out = 10)
)

score <- function(b, w, d) {
  s <- outlier_score(b, d$beta, w, d$outliers)
  data.frame(err = s[["err"]], fp = sum(b != 0 & d$beta == 0), swamp = s[["swamp"]],
             mask = s[["mask"]])
}

jobs <- expand.grid(g = seq_along(gens), r = seq_len(reps))
res <- mclapply(seq_len(nrow(jobs)), function(j) {
  d <- gens[[jobs$g[j]]](40000L + jobs$r[j])
  rows <- lapply(prices, function(g) {
    f <- tirko(d$x, d$y, control = tirko_control(select_gamma_rows = g))
    cbind(method = sprintf("tirko, select_gamma_rows %g", g), score(coef(f)[-1], weights(f), d))
  })
  set.seed(1)
  cg <- cv.glmnet(d$x, d$y)
  rows[[length(rows) + 1L]] <- cbind(method = "cv.glmnet (min)",
                                     score(as.numeric(coef(cg, s = "lambda.min"))[-1], NULL, d))
  cbind(setting = names(gens)[jobs$g[j]], do.call(rbind, rows))
}, mc.cores = cores, mc.preschedule = FALSE)
res <- do.call(rbind, res)
for (s in names(gens)) {
  a <- aggregate(cbind(err, fp, swamp, mask) ~ method, res[res$setting == s, ], mean,
                 na.action = na.pass)
  cat(sprintf("\n%s (%d replications)\n", s, reps))
  print(format(a, digits = 3), row.names = FALSE)
}
