# Seconds per sweep of the native solver against the chained-sum floor and the
# straightforward three-pass sweep, all measured in one run on the same data
# (medians of three rounds).
#   Rscript bench/sweep.R
suppressPackageStartupMessages(library(tirko))
out <- file.path("bench", "out")
dir.create(out, showWarnings = FALSE)
so <- file.path(out, paste0("floor", .Platform$dynlib.ext))
if (!file.exists(so) || file.mtime(so) < file.mtime("bench/floor.cpp")) {
  Sys.setenv(PKG_CXXFLAGS = "-ffp-contract=off -O2")
  stopifnot(system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", so, "bench/floor.cpp")) == 0)
}
dyn.load(so)

time_it <- function(f, min_time = 0.5) {
  reps <- 0L
  t0 <- proc.time()[["elapsed"]]
  repeat {
    f(); reps <- reps + 1L
    el <- proc.time()[["elapsed"]] - t0
    if (el >= min_time) break
  }
  el / reps
}

sizes <- expand.grid(n = c(1e3, 1e4, 1e5), p = c(10, 100, 1000))
sizes <- sizes[sizes$n * sizes$p <= 1e8, ]
rows <- list()
for (s in seq_len(nrow(sizes))) {
  n <- sizes$n[s]; p <- sizes$p[s]
  set.seed(s)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x[, 1:min(5, p)] %*% rep(1, min(5, p))) + rnorm(n)
  sweeps <- max(5L, as.integer(2e7 / (n * p)))
  bthr <- rep(0.01, p)
  wthr <- rep(4, n)
  # a point with a threshold that keeps several coefficients moving
  grid <- function() .Call("TIRKO_GRID", x, y, "L1", "L1", 0.01, 4 / n, rep(1, p),
                           rep(0, n), 0, as.double(sweeps), 0, NULL, NULL,
                           PACKAGE = "tirko")
  # three rounds, the three routines timed side by side in each; the
  # medians damp the noise of a shared machine
  t <- replicate(3L, c(
    grid = time_it(grid),
    base = time_it(function() .Call("baseline_sweeps", x, y, bthr, wthr, sweeps)),
    floor = time_it(function() .Call("chain_sum", x, sweeps))
  ) / sweeps)
  rows[[s]] <- data.frame(n = n, p = p, sec_per_sweep = signif(stats::median(t["grid", ]), 3),
                          ratio_to_floor = round(stats::median(t["grid", ] / t["floor", ]), 2),
                          ratio_to_baseline = round(stats::median(t["grid", ] / t["base", ]), 2))
}
res <- do.call(rbind, rows)
print(res, row.names = FALSE)
peak <- as.numeric(sub(".*:\\s*([0-9]+) kB", "\\1",
                       grep("VmHWM", readLines("/proc/self/status"), value = TRUE)))
cat(sprintf("peak memory of the process: %.0f MB\n", peak / 1024))
