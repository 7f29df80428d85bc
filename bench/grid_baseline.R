# The final grid of a default fit against the same grid of an earlier build
# of tirko (installed into another library), on the same problem and initial
# estimates: bench/timing.R's data (contaminated(), seed 1) at the chosen
# sizes.  Each fit runs in its own process; the problem and initial
# estimates are made once, by this build, and saved.
#   Rscript bench/grid_baseline.R LIBRARY_OF_EARLIER_BUILD [--sizes 3,7,8]
args <- commandArgs(trailingOnly = TRUE)
if (!length(args)) stop("usage: Rscript bench/grid_baseline.R LIBRARY [--sizes 3,7,8]")
old_lib <- normalizePath(args[1])
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(script)
source(file.path(bench_dir, "runner.R"))
sizes <- if ("--sizes" %in% args) parse_rows(args[match("--sizes", args) + 1L]) else c(3, 7, 8)
child <- tempfile(fileext = ".R")
writeLines(c(
  'a <- commandArgs(TRUE); z <- readRDS(a[1]); ns <- asNamespace("tirko")',
  'f <- names(formals(ns$fit_grid))',
  'extra <- if ("sigma" %in% f) list(sigma = z$init$scale) else list()',
  't0 <- proc.time()[["elapsed"]]',
  'g <- do.call(ns$fit_grid, c(list(z$prob, z$init$beta, z$init$weights, resid = z$init$resid, walk = TRUE), extra))',
  'el <- proc.time()[["elapsed"]] - t0',
  'saveRDS(list(seconds = el, beta = g$beta, path = g$path), a[2])'), child)
run <- function(lib, input) {
  out <- tempfile(fileext = ".rds")
  libs <- paste(c(lib, .libPaths()), collapse = ":")
  stopifnot(system2(file.path(R.home("bin"), "Rscript"), c(child, input, out),
                    env = paste0("R_LIBS=", libs)) == 0)
  readRDS(out)
}
rows <- list()
for (s in sizes) {
  n <- bench_sizes$n[s]; p <- bench_sizes$p[s]
  source(file.path(bench_dir, "common.R"))
  d <- contaminated(n, p, 1)
  ns <- asNamespace("tirko")
  prob <- ns$new_problem(d$x, d$y, TRUE, TRUE, "L1", "log", 20L, 10L,
                         if (n > p) 1e-3 else 1e-2, 1e-8, 1000L)
  rm(d)
  init <- ns$initial_estimates(prob, NULL, NULL)
  input <- tempfile(fileext = ".rds")
  saveRDS(list(prob = prob, init = init), input, compress = FALSE)
  rm(prob, init)
  new <- run(dirname(find.package("tirko")), input)
  old <- run(old_lib, input)
  unlink(input)
  same <- identical(new$beta, old$beta, num.eq = FALSE) &&
    identical(new$path[c("rss", "weighted_loss", "sweeps", "df", "n_outliers")],
              old$path[c("rss", "weighted_loss", "sweeps", "df", "n_outliers")], num.eq = FALSE)
  rows[[length(rows) + 1L]] <- data.frame(n = n, p = p, earlier_s = signif(old$seconds, 3),
                                          this_s = signif(new$seconds, 3),
                                          speedup = round(old$seconds / new$seconds, 2),
                                          identical = same)
  print(rows[[length(rows)]], row.names = FALSE)
}
cat("\nFinal grid: an earlier build against this one (identical: coefficients and path to the bit)\n")
print(do.call(rbind, rows), row.names = FALSE)
