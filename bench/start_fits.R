# One default fit's time (one core, the minimum of 5 warm fits) at the sizes
# where the high-dimensional start's short lasso fits are most of the work,
# for each installed copy of tirko given, each in its own process; the
# copies take turns over `rounds` rounds (default 2), and each size reports
# the minimum over all of them, in elapsed and in CPU seconds (the latter
# less moved by other work on a shared machine):
#   Rscript bench/start_fits.R LIB_BEFORE [LIB_AFTER ...]
# START_FITS_ROUNDS and START_FITS_SIZES (e.g. 100x500,300x50) override the
# rounds and the sizes.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 0L) args <- .libPaths()[1]
reps <- 5L
rounds <- as.integer(Sys.getenv("START_FITS_ROUNDS", "2"))
size_arg <- Sys.getenv("START_FITS_SIZES", "100x500,300x50,100x2000")
sizes <- lapply(strsplit(strsplit(size_arg, ",")[[1]], "x"), as.integer)
child <- function(lib) {
  code <- sprintf('
    source(file.path("bench", "common.R"))
    library(tirko, lib.loc = "%s")
    sizes <- %s
    out <- vapply(sizes, function(s) {
      d <- contaminated(s[1], s[2], 1L)
      x <- as.matrix(d$x); y <- d$y
      invisible(suppressWarnings(tirko(x, y)))
      t <- vapply(seq_len(%d), function(i) {
        st <- system.time(suppressWarnings(tirko(x, y)))
        c(st[["elapsed"]], st[["user.self"]] + st[["sys.self"]])
      }, numeric(2))
      apply(t, 1, min)
    }, numeric(2))
    cat(out, sep = "\\n")', lib, deparse(sizes), reps)
  v <- as.numeric(system2("Rscript", c("-e", shQuote(code)), stdout = TRUE,
                          env = c("OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1")))
  matrix(v, nrow = 2)  # elapsed, cpu; a column per size
}
best <- NULL
for (r in seq_len(rounds)) {
  res <- lapply(args, child)
  best <- if (is.null(best)) res else Map(pmin, best, res)
}
tab <- data.frame(size = vapply(sizes, function(s) paste(s, collapse = "x"), ""))
for (i in seq_along(args)) tab[[paste0(basename(args[i]), "_s")]] <- round(best[[i]][1, ], 3)
for (i in seq_along(args)) tab[[paste0(basename(args[i]), "_cpu")]] <- round(best[[i]][2, ], 3)
if (length(args) > 1L) {
  tab$ratio <- round(best[[length(args)]][1, ] / best[[1]][1, ], 3)
  tab$cpu_ratio <- round(best[[length(args)]][2, ] / best[[1]][2, ], 3)
}
print(tab, row.names = FALSE)
