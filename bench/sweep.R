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

if (!"--grid-only" %in% commandArgs(trailingOnly = TRUE)) {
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
}

# The final grid of a default fit at the sizes of bench/timing.R (its data,
# contaminated() of bench/common.R, seed 1), walked with and without the
# screening of zero coefficients: seconds of each (medians of rounds run
# side by side, one round at the two largest sizes), the share of coefficient
# steps skipped, and identical() to the bit on every round.
#   Rscript bench/sweep.R [--grid-only] [--sizes 1:8]
args <- commandArgs(trailingOnly = TRUE)
source(file.path("bench", "common.R"))
source(file.path("bench", "runner.R"))
grid_sizes <- if ("--sizes" %in% args) parse_rows(args[match("--sizes", args) + 1L]) else 1:8
ns <- asNamespace("tirko")
counters <- ns$walk_counters
switches <- ns$walk_switch
rows <- list()
for (s in grid_sizes) {
  n <- bench_sizes$n[s]; p <- bench_sizes$p[s]
  d <- contaminated(n, p, 1)
  prob <- ns$new_problem(d$x, d$y, TRUE, TRUE, "L1", "log", 20L, 10L,
                         if (n > p) 1e-3 else 1e-2, 1e-8, 1000L)
  rm(d)
  prob$control <- tirko::tirko_control()
  init <- ns$initial_estimates(prob, NULL, NULL)
  walk <- function(screen) {
    switches$skip_zero <- screen
    counters$steps <- numeric(2)
    t0 <- proc.time()[["elapsed"]]
    g <- ns$fit_grid(prob, init$beta, init$weights, resid = init$resid, walk = TRUE)
    list(seconds = proc.time()[["elapsed"]] - t0, grid = g, counts = counters$steps)
  }
  rounds <- if (n * p >= 1e7) 1L else 3L
  t_off <- t_on <- numeric(rounds)
  same <- TRUE
  for (r in seq_len(rounds)) {
    a <- walk(FALSE)
    b <- walk(TRUE)
    t_off[r] <- a$seconds
    t_on[r] <- b$seconds
    same <- same && identical(a$grid[names(a$grid) != "candidates"],
                              b$grid[names(b$grid) != "candidates"], num.eq = FALSE)
  }
  switches$skip_zero <- NULL
  counters$steps <- NULL
  rows[[length(rows) + 1L]] <- data.frame(
    n = n, p = p, nonzero_start = sum(init$beta != 0),
    unscreened_s = signif(stats::median(t_off), 3), screened_s = signif(stats::median(t_on), 3),
    speedup = round(stats::median(t_off / t_on), 2),
    steps_skipped = sprintf("%.1f%%", 100 * b$counts[2] / b$counts[1]),
    identical = same)
  print(rows[[length(rows)]], row.names = FALSE)
}
cat("\nFinal grid, screened against unscreened (identical: to the bit, every round)\n")
print(do.call(rbind, rows), row.names = FALSE)
