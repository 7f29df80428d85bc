# The splits of tirko_splits() and the folds of the prediction intervals on
# every future backend installed here: the results must be identical to the
# bit, and 50 splits on 4 workers should cost little more than a few fits.
#
#   Rscript bench/inference_plans.R [plans] [cost]     (BENCH_CORES=4 workers)
suppressPackageStartupMessages(library(tirko))
source("bench/common.R")
workers <- bench_cores()
parts <- commandArgs(TRUE)
if (!length(parts)) parts <- c("plans", "cost")

plans <- list(
  sequential = function() future::plan(future::sequential),
  multisession = function() future::plan(future::multisession, workers = workers),
  multicore = function() future::plan(future::multicore, workers = workers),
  cluster = function() future::plan(future::cluster, workers = workers),
  callr = function() future::plan(future.callr::callr, workers = workers),
  batchtools_local = function() future::plan(future.batchtools::batchtools_local),
  batchtools_multicore = function() future::plan(future.batchtools::batchtools_multicore,
                                                 workers = workers)
)
have <- c(callr = "future.callr", batchtools_local = "future.batchtools",
          batchtools_multicore = "future.batchtools")
for (nm in names(have)) {
  if (!requireNamespace(have[[nm]], quietly = TRUE)) plans[[nm]] <- NULL
}
if (!future::supportsMulticore()) plans$multicore <- NULL

# identical results on every plan (a small problem: the point is the bits)
if ("plans" %in% parts) {
  d <- contaminated(100, 10, 1)
  fit <- tirko(d$x, d$y)
  reference <- NULL
  cat("| plan | 20 splits (s) | identical to sequential |\n|---|---:|:---:|\n")
  for (nm in names(plans)) {
    plans[[nm]]()
    t <- system.time({
      s <- tirko_splits(fit, splits = 20, seed = 1)
      pr <- predict(fit, d$x[1:5, ], interval = "prediction", nfolds = 5, seed = 1)
    })[["elapsed"]]
    got <- list(s = s, pr = pr)
    if (is.null(reference)) reference <- got
    cat(sprintf("| %s | %.1f | %s |\n", nm, t, identical(got, reference)))
  }
  future::plan(future::sequential)
}

# cost: one fit against 50 splits on `workers` multisession workers
if ("cost" %in% parts) {
  cat("\n| n | p | one fit (s) | 50 splits, sequential (s) | 50 splits,", workers,
      "workers (s) | ratio to one fit |\n|---:|---:|---:|---:|---:|---:|\n")
  for (np in list(c(500, 50), c(100, 500))) {
    d <- contaminated(np[1], np[2], 2)
    fit <- tirko(d$x, d$y)
    t_fit <- median(replicate(3, system.time(tirko(d$x, d$y))[["elapsed"]]))
    t_seq <- system.time(s1 <- tirko_splits(fit, splits = 50, seed = 1))[["elapsed"]]
    future::plan(future::multisession, workers = workers)
    invisible(tirko_splits(fit, splits = 2, seed = 1))  # workers started and loaded
    t_par <- system.time(s2 <- tirko_splits(fit, splits = 50, seed = 1))[["elapsed"]]
    future::plan(future::sequential)
    stopifnot(identical(s1, s2))
    cat(sprintf("| %d | %d | %.2f | %.1f | %.1f | %.1f |\n", np[1], np[2], t_fit, t_seq, t_par,
                t_par / t_fit))
  }
}
