# The R-side cost of one fit and of 10-fold cv.tirko() at n x 20, one core:
# the minimum elapsed time of REPS runs (default 5) per size.  Run once per
# installed build (R_LIBS) to compare a change against its base:
#   R_LIBS=<lib> OMP_NUM_THREADS=1 Rscript bench/fold_cost.R 1000 10000 100000
suppressMessages(library(tirko))
sizes <- as.numeric(commandArgs(TRUE))
if (!length(sizes)) sizes <- c(1000, 1e4, 1e5)
reps <- as.integer(Sys.getenv("REPS", "5"))
best <- function(f) min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
for (n in sizes) {
  set.seed(1)
  p <- 20
  x <- matrix(rnorm(n * p), n)
  y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(n)
  y[seq_len(n / 10)] <- y[seq_len(n / 10)] + 10
  fit <- best(function() tirko(x, y))
  cv <- best(function() cv.tirko(x, y, nfolds = 10, seed = 1))
  cat(sprintf("n %g: fit %.3f s, cv %.3f s\n", n, fit, cv))
}
