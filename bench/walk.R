# The grid walked in bounded native calls (walk_grid) against the single
# native call: the cost of the split, the memory it needs, and how
# soon a user interrupt (SIGINT, as Ctrl-C sends) is served; then the same
# interrupt during a cross-validation on two workers.
#   Rscript bench/walk.R [rounds]
suppressPackageStartupMessages(library(tirko))
args <- commandArgs(trailingOnly = TRUE)
rounds <- if (length(args)) as.integer(args[1]) else 3L
walk_grid <- tirko:::walk_grid

# A standardized problem as tirko's final grid sees it: design with its
# column of ones scaled to unit root mean square, the response divided by
# its MAD, initial coefficients from least squares on the rows that a first
# least-squares fit does not flag, bisquare initial weights, and a 20 x 10
# geometric grid from the largest useful levels.
problem <- function(n, p, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  beta <- c(3, -2, 1.5, 2, -1.5, rep(0, p - 5))
  y <- drop(1 + x %*% beta) + rnorm(n)
  out <- seq_len(n %/% 10)
  y[out] <- y[out] + 15
  sy <- mad(y)
  std <- .Call("Standardize", cbind(1, x), y / sy, PACKAGE = "tirko")
  xs <- std[[1]]
  ys <- std[[2]]
  r0 <- ys - median(ys)
  clean <- abs(r0) < 3 * mad(r0)
  b0 <- qr.coef(qr(xs[clean, ]), ys[clean])
  r <- drop(ys - xs %*% b0)
  s <- mad(r)
  w0 <- pmax(0, 1 - (r / (4.685 * s))^2)^2
  lw_max <- max((r^2 * abs(log(w0)) / n)[is.finite(abs(log(w0)))])
  z <- abs(drop(crossprod(xs, w0^2 * (ys - sum(w0^2 * ys) / sum(w0^2)))))[-1] / n
  lb_max <- max(abs(b0[-1]) * z)
  ratio <- if (n > p) 1e-3 else 1e-2
  list(raw = list(x = x, y = y), x = xs, y = ys, beta_penalty = "L1", weight_penalty = "log",
       lambda_beta = lb_max * ratio^seq(0, 1, length.out = 20),
       lambda_weight = lw_max * ratio^seq(0, 1, length.out = 10),
       beta_init = b0, weight_init = w0, tol = 1e-8, max_iter = 1000,
       intercept = 1, beta_start = NULL, weight_start = NULL)
}

native_args <- function(a) a[names(a) != "raw"]
single <- function(a) do.call(function(...) .Call("TIRKO_GRID", ..., PACKAGE = "tirko"),
                              unname(native_args(a)))
walk <- function(a) do.call(walk_grid, native_args(a))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

cat("Cost of the split: seconds of the 20 x 10 grid, medians of", rounds,
    "rounds (the two timed side by side); fit: seconds of one default tirko() on the same data\n")
sizes <- list(c(200, 8), c(2000, 50), c(20000, 100), c(20000, 500))
res <- NULL
for (sz in sizes) {
  a <- problem(sz[1], sz[2])
  t1 <- t2 <- numeric(rounds)
  for (r in seq_len(rounds)) {
    if (sz[1] * sz[2] < 1e5) {
      # small problems: enough repetitions for a measurable time
      reps <- ceiling(2e6 / (sz[1] * sz[2]))
      t1[r] <- elapsed(for (i in seq_len(reps)) single(a)) / reps
      t2[r] <- elapsed(for (i in seq_len(reps)) walk(a)) / reps
    } else {
      t1[r] <- elapsed(single(a))
      t2[r] <- elapsed(walk(a))
    }
  }
  fit_time <- elapsed(tirko(a$raw$x, a$raw$y))
  s1 <- single(a)
  s2 <- walk(a)
  # memory: the largest rise of R's heap during one call of each
  invisible(gc(reset = TRUE))
  base <- sum(gc()[, 2])
  invisible(gc(reset = TRUE)); s1 <- single(a); m1 <- sum(gc()[, 6]) - base
  rm(s1); invisible(gc(reset = TRUE)); s2 <- walk(a); m2 <- sum(gc()[, 6]) - base
  s1 <- single(a)
  diff <- max(abs(s1[[1]] - s2[[1]]))
  res <- rbind(res, data.frame(n = sz[1], p = sz[2], single = median(t1), walk = median(t2),
                               extra = sprintf("%+.2f%%", 100 * (median(t2) / median(t1) - 1)),
                               fit = round(fit_time, 2),
                               extra_of_fit = sprintf("%+.2f%%", 100 * (median(t2) - median(t1)) / fit_time),
                               peak_single_MB = round(m1, 1), peak_walk_MB = round(m2, 1),
                               result_MB = round(sum(lengths(s1)) * 8 / 2^20, 1),
                               max_coef_diff = signif(diff, 2),
                               sweeps = sum(s1[[5]])))
  rm(a, s1, s2)
}
print(res, row.names = FALSE)

# Interrupt latency: SIGINT sent from a background shell at a given time into
# the grid fit of the largest problem; the latency is the time from the
# signal to the interrupt condition caught in R.
interrupt_after <- function(seconds, expr) {
  stamp <- tempfile()
  system(sprintf("(sleep %g; date +%%s.%%N > %s; kill -INT %d) &", seconds, stamp,
                 Sys.getpid()))
  caught <- tryCatch({
    force(expr)
    Sys.sleep(0)  # a signal that came during the last native call is served here
    NA_real_
  }, interrupt = function(e) as.numeric(Sys.time()))
  # a signal that comes after the work must not end the benchmark
  tryCatch({
    while (!file.exists(stamp) || !length(readLines(stamp, warn = FALSE))) Sys.sleep(0.05)
    Sys.sleep(0.2)
  }, interrupt = function(e) NULL)
  sent <- as.numeric(readLines(stamp))
  unlink(stamp)
  caught - sent
}

a <- problem(20000, 500)
cat("\nInterrupt latency (seconds from SIGINT to the interrupt caught), n = 20000, p = 500\n")
lat <- NULL
t_single <- elapsed(single(a))
for (at in round(c(0.25, 0.5, 0.75) * t_single, 1)) {
  lat <- rbind(lat, data.frame(signal_at = at,
                               single_call = interrupt_after(at, single(a)),
                               walk_grid = interrupt_after(at, walk(a))))
}
print(lat, row.names = FALSE, digits = 3)
rm(a)

# Cross-validation interrupted, sequentially and on two workers: how soon it
# stops, whether R goes on working, whether worker processes or memory are
# left behind.
cat("\nInterrupting cv.tirko (n = 4000, p = 100, 10 folds)\n")
# the processes of the plan's workers: two futures that overlap in time run
# on the two workers
worker_pids <- function() {
  fs <- lapply(1:2, function(i) future::future({ Sys.sleep(1); Sys.getpid() }))
  sort(unique(vapply(fs, future::value, 1)))
}
alive <- function(pids) sum(vapply(pids, function(p) isTRUE(tools::pskill(p, 0L)), TRUE))
set.seed(3)
d <- list(x = matrix(rnorm(4000 * 100), 4000, 100))
d$y <- drop(d$x[, 1:5] %*% c(3, -2, 1.5, 2, -1.5)) + rnorm(4000)
d$y[1:400] <- d$y[1:400] + 15
for (plan_name in c("sequential", "multisession")) {
  multi <- plan_name == "multisession"
  if (multi) future::plan(future::multisession, workers = 2) else future::plan(future::sequential)
  pids <- if (multi) worker_pids() else integer(0)
  invisible(gc())
  before <- sum(gc()[, 2])
  full_time <- elapsed(cv.tirko(d$x, d$y, nfolds = 10, seed = 1))
  invisible(gc())
  mid <- sum(gc()[, 2])
  latency <- interrupt_after(full_time / 3, cv.tirko(d$x, d$y, nfolds = 10, seed = 1))
  usable <- elapsed(small <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 3, seed = 1))
  rm(small)
  invisible(gc())
  after <- sum(gc()[, 2])
  pids_after <- if (multi) worker_pids() else integer(0)
  future::plan(future::sequential)
  # the workers shut down in the background
  all_pids <- unique(c(pids, pids_after))
  for (waited in seq_len(20)) {
    if (!alive(all_pids)) break
    Sys.sleep(0.5)
  }
  cat(sprintf(paste0("  %s: full CV %.1f s; interrupt at %.1f s served after %.2f s; ",
                     "a small CV right after took %.2f s; R heap %+.1f MB after a full CV, %+.1f MB after the interrupted one"),
              plan_name, full_time, full_time / 3, latency, usable, mid - before, after - mid))
  if (multi) {
    cat(sprintf(paste0("; worker processes %s before, %s after (the interrupted ones replaced: ",
                       "%d of the first alive); %d of them alive %.1f s after plan(sequential)"),
                paste(pids, collapse = " "), paste(pids_after, collapse = " "), alive(pids),
                alive(all_pids), 0.5 * waited))
  }
  cat("\n")
}
