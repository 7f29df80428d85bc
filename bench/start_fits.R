# One default fit's time (one core, the minimum of 5 warm fits) at the sizes
# where the high-dimensional start's short lasso fits are most of the work,
# for each installed copy of tirko given, each in its own process:
#   Rscript bench/start_fits.R LIB_BEFORE [LIB_AFTER ...]
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 0L) args <- .libPaths()[1]
reps <- 5L
sizes <- list(c(100L, 500L), c(300L, 50L), c(100L, 2000L))
child <- function(lib) {
  code <- sprintf('
    source(file.path("bench", "common.R"))
    library(tirko, lib.loc = "%s")
    sizes <- %s
    out <- vapply(sizes, function(s) {
      d <- contaminated(s[1], s[2], 1L)
      x <- as.matrix(d$x); y <- d$y
      invisible(suppressWarnings(tirko(x, y)))
      min(vapply(seq_len(%d), function(i) system.time(suppressWarnings(tirko(x, y)))[["elapsed"]], 0))
    }, 0)
    cat(out, sep = "\\n")', lib, deparse(sizes), reps)
  as.numeric(system2("Rscript", c("-e", shQuote(code)), stdout = TRUE,
                     env = c("OMP_NUM_THREADS=1", "OPENBLAS_NUM_THREADS=1")))
}
res <- sapply(args, child)
res <- matrix(res, nrow = length(sizes))
tab <- data.frame(size = vapply(sizes, function(s) paste(s, collapse = "x"), ""))
for (i in seq_along(args)) tab[[basename(args[i])]] <- round(res[, i], 3)
if (length(args) > 1L) tab$ratio <- round(res[, length(args)] / res[, 1], 3)
print(tab, row.names = FALSE)
