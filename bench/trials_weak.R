# The high-dimensional search ranked at every level (the default) against
# ranked once at the middle level (trial_level = 2, nsamp_high = 300), seed
# by seed on the contaminated weak-signal setting of bench/efficiency.R (n
# 100, p 200, 5 true, SNR 2, 10% vertical + 5% leverage outliers), both on
# the same data in one process.
#   Rscript bench/trials_weak.R [seeds]
# BENCH_CORES caps the parallel replications (default 4).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(tirko)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 40L
cores <- bench_cores()
beta_five <- c(3, -2, 1.5, 2, -1.5, rep(0, 195))
one <- function(r) {
  d <- simulate_snr(100, 200, beta_five, 2, 26000 + r, frac_vertical = 0.1, frac_leverage = 0.05)
  score <- function(ctrl) {
    b <- coef(tirko(d$x, d$y, control = ctrl))[-1]
    c(err = sum((b - d$beta)^2), tp = sum(b[1:5] != 0), fp = sum(b[-(1:5)] != 0))
  }
  c(seed = r, every = score(tirko_control()),
    once = score(tirko_control(trial_level = 2L, nsamp_high = 300L)))
}
res <- do.call(rbind, mclapply(seq_len(seeds), one, mc.cores = cores))
print(round(res, 2), row.names = FALSE)
print(colMeans(res[, -1]))
d <- res[, "once.err"] - res[, "every.err"]
margin <- 0.1 * res[, "every.err"] + 0.05
cat(sprintf("paired difference %.3f (standard error %.3f); seeds worse by more than 10%% + 0.05: %d, better: %d\n",
            mean(d), stats::sd(d) / sqrt(length(d)), sum(d > margin), sum(-d > margin)))
