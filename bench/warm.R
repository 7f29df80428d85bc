# Time of a default tirko() fit against cv.glmnet() (its defaults) on the
# same data, warm in one process: both fitted once first, then interleaved
# medians of `reps` fits each, in elapsed and in CPU seconds (the latter is
# less moved by other work on a shared machine).  Data as contaminated() in
# common.R.
#   Rscript bench/warm.R [reps] [sizes, e.g. 300x50,1000x20]
source(file.path("bench", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
sizes <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
  c("300x50", "1000x20", "2000x200", "100x2000")
use_methods(c("tirko", "cv.glmnet"))
elapsed <- function(f) {
  t <- system.time(f())
  c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
}
rows <- lapply(sizes, function(s) {
  np <- as.numeric(strsplit(s, "x")[[1]])
  d <- contaminated(np[1], np[2], 1)
  tk <- function() fits$tirko(d)
  gl <- function() { set.seed(1); fits$cv.glmnet(d) }
  tk(); gl()
  t <- matrix(NA, reps, 4)  # tirko elapsed, cpu; cv.glmnet elapsed, cpu
  for (r in seq_len(reps)) {
    if (r %% 2) t[r, ] <- c(elapsed(tk), elapsed(gl)) else t[r, c(3:4, 1:2)] <- c(elapsed(gl), elapsed(tk))
  }
  m <- apply(t, 2, stats::median)
  data.frame(size = s, tirko_s = m[1], cv.glmnet_s = m[3], ratio = m[1] / m[3],
             tirko_cpu = m[2], cv.glmnet_cpu = m[4], cpu_ratio = m[2] / m[4])
})
print(do.call(rbind, rows), row.names = FALSE, digits = 3)
