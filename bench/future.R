# cv.tirko() with its folds on future plans, and where its time goes on one
# core.
#   Rscript bench/future.R [--sizes 1:3] [--reps 3] [--workers 1,2,4]
# Data: contaminated() of bench/common.R (seed 1), 10 folds drawn once per
# size and given to every run as foldid.
#
# Plans: sequential (the folds in a plain loop in the session), and
# multisession and multicore with each number of workers; one worker is a
# real one (workers = I(1): without I(), future evaluates in the session),
# so that its row against the sequential one is the cost of running the
# folds elsewhere.  Each plan's workers are
# started and have loaded tirko before the clock runs; the seconds that takes
# are reported apart ("start-up").  Each replication runs the plans in turn,
# every other one in reverse order; the cells are medians over replications
# and the speed-ups are the sequential median over the plan's.  Every run's
# result must be identical to the sequential one's (cvm, cvsd, the chosen
# points, the folds' initial estimates), or the script stops.
#
# One core: cv.tirko() against cv.glmnet() with the same foldid, and
# cv.tirko()'s seconds split into the full fit, the ten folds' fits (each
# timed alone, with the arguments cv.tirko gives it) and the rest.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(tirko)
  library(glmnet)
  library(future)
})

sizes <- data.frame(n = c(300, 2000, 1e4), p = c(50, 200, 200))
opt <- list(sizes = seq_len(nrow(sizes)), reps = 3, workers = c(1L, 2L, 4L))
args <- commandArgs(trailingOnly = TRUE)
if (length(args) %% 2L) stop("options: --sizes, --reps, --workers, each followed by its value")
for (i in seq(1L, length(args), by = 2L)) {
  key <- sub("^--", "", args[i])
  val <- args[i + 1L]
  opt[[key]] <- switch(key,
    sizes = eval(parse(text = paste0("c(", val, ")"))),
    reps = as.integer(val),
    workers = as.integer(strsplit(val, ",", fixed = TRUE)[[1]]),
    stop("unknown option ", args[i]))
}
stopifnot(all(opt$workers >= 1L & opt$workers <= 4L))  # a shared machine

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

plans <- c(list(list(name = "sequential", workers = 1L)),
           lapply(opt$workers, function(w) list(name = "multisession", workers = w)),
           lapply(opt$workers, function(w) list(name = "multicore", workers = w)))
set_plan <- function(pl) {
  w <- if (pl$workers == 1L) I(1L) else pl$workers
  switch(pl$name,
         sequential = plan(sequential),
         multisession = plan(multisession, workers = w),
         multicore = plan(multicore, workers = w))
  # the workers start and load tirko
  invisible(future.apply::future_lapply(seq_len(pl$workers), function(i) {
    requireNamespace("tirko", quietly = TRUE)
  }, future.chunk.size = 1L))
}
same <- c("cvm", "cvsd", "index", "fold_init")

speed <- NULL
split <- NULL
for (s in opt$sizes) {
  n <- sizes$n[s]
  p <- sizes$p[s]
  d <- contaminated(n, p, 1)
  set.seed(1)
  foldid <- sample(rep_len(1:10, n))
  ref <- NULL
  secs <- matrix(NA_real_, opt$reps, length(plans))
  startup <- secs
  one <- matrix(NA_real_, opt$reps, 4L, dimnames = list(NULL, c("full", "folds", "cv", "glmnet")))
  for (r in seq_len(opt$reps)) {
    # one core: the split of a sequential cv.tirko and cv.glmnet on the same folds
    plan(sequential)
    full <- NULL
    one[r, "full"] <- elapsed(full <- tirko(d$x, d$y, keep = c("path", "grid")))
    one[r, "folds"] <- sum(vapply(1:10, function(k) {
      tr <- foldid != k
      elapsed(tirko(d$x[tr, , drop = FALSE], d$y[tr], lambda = full$lambda,
                    lambda_weight = full$lambda_weight))
    }, 1))
    one[r, "glmnet"] <- elapsed(cv.glmnet(d$x, d$y, foldid = foldid))
    order <- if (r %% 2L) seq_along(plans) else rev(seq_along(plans))
    for (j in order) {
      startup[r, j] <- elapsed(set_plan(plans[[j]]))
      cv <- NULL
      secs[r, j] <- elapsed(cv <- cv.tirko(d$x, d$y, foldid = foldid))
      if (is.null(ref)) ref <- cv[same]
      if (!identical(ref, cv[same])) {
        stop(sprintf("%d x %d: %s with %d workers gave another result", n, p,
                     plans[[j]]$name, plans[[j]]$workers))
      }
      plan(sequential)
    }
    one[r, "cv"] <- secs[r, 1L]
    cat(sprintf("%d x %d, replication %d done\n", n, p, r))
  }
  med <- apply(secs, 2L, stats::median)
  speed <- rbind(speed, data.frame(
    size = sprintf("%g x %g", n, p),
    plan = vapply(plans, `[[`, "", "name"),
    workers = vapply(plans, `[[`, 1L, "workers"),
    seconds = round(med, 2),
    speedup = round(med[1L] / med, 2),
    startup = round(apply(startup, 2L, stats::median), 2)))
  m <- apply(one, 2L, stats::median)
  split <- rbind(split, data.frame(
    size = sprintf("%g x %g", n, p),
    cv_tirko = round(m[["cv"]], 2), full_fit = round(m[["full"]], 2),
    folds = round(m[["folds"]], 2), per_fold = round(m[["folds"]] / 10, 3),
    rest = round(m[["cv"]] - m[["full"]] - m[["folds"]], 2),
    cv_glmnet = round(m[["glmnet"]], 3),
    ratio = round(m[["cv"]] / m[["glmnet"]], 1)))
}

cat(sprintf("\ncv.tirko(), 10 folds, on future plans: medians of %d replications\n", opt$reps))
print(speed, row.names = FALSE)
cat("(speedup: the sequential plan's seconds over the plan's; startup: seconds to start the\n",
    "workers and load tirko on them, not in `seconds`; every result identical to the sequential one)\n", sep = "")
cat("\nOne core: cv.tirko() and cv.glmnet() on the same 10 folds\n")
print(split, row.names = FALSE)
cat("(full_fit: tirko(keep = c(\"path\", \"grid\")) on all rows; folds: the ten fold fits, each timed\n",
    "alone; rest: cv_tirko - full_fit - folds; ratio: cv_tirko / cv_glmnet)\n", sep = "")
