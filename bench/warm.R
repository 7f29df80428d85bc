# Time of a default tirko() fit against cv.glmnet() (its defaults) on the
# same data, warm in one process: both fitted once first, then interleaved
# medians of `reps` fits each, in elapsed and in CPU seconds (the latter is
# less moved by other work on a shared machine).  Data as contaminated() in
# common.R.
#   Rscript bench/warm.R [reps] [sizes, e.g. 300x50,1000x20]
# WARM_BEFORE: an R expression for a list of tirko() arguments (e.g.
# 'list(control = tirko::tirko_control(trial_level = 0))'); a fit with them
# is timed too, interleaved with the others, as "before".
source(file.path("bench", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
sizes <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
  c("300x50", "1000x20", "2000x200", "100x2000")
use_methods(c("tirko", "cv.glmnet"))
before <- if (nzchar(Sys.getenv("WARM_BEFORE"))) eval(parse(text = Sys.getenv("WARM_BEFORE")))
elapsed <- function(f) {
  t <- system.time(f())
  c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
}
rows <- lapply(sizes, function(s) {
  np <- as.numeric(strsplit(s, "x")[[1]])
  d <- contaminated(np[1], np[2], 1)
  tk <- function() fits$tirko(d)
  gl <- function() { set.seed(1); fits$cv.glmnet(d) }
  fs <- list(tk, gl)
  if (!is.null(before)) fs[[3]] <- function() do.call(tirko::tirko, c(list(d$x, d$y), before))
  for (f in fs) f()
  # elapsed and cpu of each, in turn (every other replication in reverse)
  t <- matrix(NA, reps, 2 * length(fs))
  for (r in seq_len(reps)) {
    for (k in if (r %% 2) seq_along(fs) else rev(seq_along(fs))) t[r, 2 * k - 1:0] <- elapsed(fs[[k]])
  }
  m <- apply(t, 2, stats::median)
  out <- data.frame(size = s, tirko_s = m[1], cv.glmnet_s = m[3], ratio = m[1] / m[3],
                    tirko_cpu = m[2], cv.glmnet_cpu = m[4], cpu_ratio = m[2] / m[4])
  if (!is.null(before)) {
    out$before_s <- m[5]
    out$before_ratio <- m[5] / m[3]
    out$tirko_before <- m[1] / m[5]
  }
  out
})
print(do.call(rbind, rows), row.names = FALSE, digits = 3)
