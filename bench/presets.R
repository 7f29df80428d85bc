# The presets of tirko_control() against each other: each preset's fit of
# the same data and seeds, its seconds (elapsed, in forked workers) and its
# squared slope error, false and missed variables, and shares of planted
# outliers flagged and of clean rows flagged.
#   Rscript bench/presets.R [seeds] [cores]
# Measured (12 seeds, 3 workers on a shared machine; mean seconds, mean
# squared slope error, mean true variables missed of 5):
#   setting        default            fast               thorough
#   300 x 50       0.64 s, 0.0134     0.43 s, 0.0134     1.15 s, 0.0135
#   1000 x 20      0.49 s, 0.0062     0.31 s, 0.0062     0.64 s, 0.0062
#   100 x 2000     2.60 s, 1.14, 0.25 2.32 s, 1.65, 0.42 3.73 s, 0.91, 0.17
#   150 x 500, 30% 3.05 s, 0.74       1.96 s, 0.72       4.16 s, 0.52
# (outliers flagged 0.90 / 0.92 / 0.95 of the planted at 30%; in low
# dimension the three give fits of the same quality, here the same error).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages(library(tirko))
args <- commandArgs(trailingOnly = TRUE)
seeds <- if (length(args) >= 1) as.integer(args[1]) else 6L
cores <- if (length(args) >= 2) as.integer(args[2]) else 3L
settings <- list(
  "300x50" = function(s) contaminated(300, 50, s),
  "1000x20" = function(s) contaminated(1000, 20, s),
  "100x2000" = function(s) contaminated(100, 2000, s),
  # 30% outliers, exactly 1 - alpha: the random subsets are the only clean
  # candidates
  "150x500, 30%" = function(s) simulate(150, 500, c(3, -2, 1.5, 2, -1.5, rep(0, 495)), 0.2, 0.1, s)
)
presets <- c("default", "fast", "thorough")
jobs <- expand.grid(seed = seq_len(seeds), preset = presets, setting = names(settings),
                    stringsAsFactors = FALSE)
res <- parallel::mclapply(seq_len(nrow(jobs)), function(i) {
  j <- jobs[i, ]
  d <- settings[[j$setting]](j$seed)
  ctrl <- tirko_control(preset = j$preset)
  sc <- score_variant(function(x, y) suppressWarnings(tirko(x, y, control = ctrl)), d)$score
  cbind(j, sc)
}, mc.cores = cores)
res <- do.call(rbind, res)
agg <- aggregate(cbind(sec, err, fp, fn, found, fa) ~ setting + preset, res, mean)
agg$sec_median <- aggregate(sec ~ setting + preset, res, median)$sec
agg <- agg[order(agg$setting, match(agg$preset, presets)), ]
print(agg, digits = 3, row.names = FALSE)
