# The R-side cost of one fit and of 10-fold cv.tirko() at n x 20, one core:
# the minimum elapsed time of REPS runs (default 5) per size.  Run once per
# installed build (R_LIBS) to compare a change against its base:
#   R_LIBS=<lib> OMP_NUM_THREADS=1 Rscript bench/fold_cost.R 1000 10000 100000
# With --timing ROWS (rows of bench_sizes in bench/runner.R, e.g. 1:6), the
# sizes of bench/timing.R on its contaminated() data (seed 1) instead: one
# fit, 10-fold cv.tirko() and cv.glmnet() (glmnet's default 10 folds), each
# the minimum of REPS runs, and the ratios cv.tirko / tirko and
# cv.tirko / cv.glmnet.
suppressMessages(library(tirko))
args <- commandArgs(TRUE)
reps <- as.integer(Sys.getenv("REPS", "5"))
best <- function(f) min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
if (length(args) && args[1L] == "--timing") {
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  bench_dir <- dirname(script)
  source(file.path(bench_dir, "common.R"))
  source(file.path(bench_dir, "runner.R"))
  rows <- eval(parse(text = if (length(args) > 1L) args[2L] else "1:6"))
  # glmnet loaded and warm before anything is timed
  invisible(glmnet::cv.glmnet(matrix(stats::rnorm(500), 50), stats::rnorm(50)))
  for (i in rows) {
    n <- bench_sizes$n[i]
    p <- bench_sizes$p[i]
    d <- contaminated(n, p, 1)
    fit <- best(function() tirko(d$x, d$y))
    cv <- best(function() suppressWarnings(cv.tirko(d$x, d$y, nfolds = 10, seed = 1)))
    gl <- best(function() glmnet::cv.glmnet(d$x, d$y))
    cat(sprintf("%g x %g: fit %.3f s, cv.tirko %.3f s (%.1f x fit), cv.glmnet %.3f s, cv.tirko / cv.glmnet %.1f\n",
                n, p, fit, cv, cv / fit, gl, cv / gl))
  }
  quit(save = "no")
}
sizes <- as.numeric(args)
if (!length(sizes)) sizes <- c(1000, 1e4, 1e5)
for (n in sizes) {
  set.seed(1)
  p <- 20
  x <- matrix(rnorm(n * p), n)
  y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(n)
  y[seq_len(n / 10)] <- y[seq_len(n / 10)] + 10
  fit <- best(function() tirko(x, y))
  cv <- best(function() cv.tirko(x, y, nfolds = 10, seed = 1))
  cat(sprintf("n %g: fit %.3f s, cv %.3f s (%.1f x fit)\n", n, fit, cv, cv / fit))
}
