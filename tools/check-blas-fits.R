# One process of `make check-blas`: the default fits of the check's data
# under the BLAS this R process loaded, saved for tools/check-blas.R to
# compare bit for bit with another process's.
#   Rscript tools/check-blas-fits.R <data.rds> <out.rds> <expected BLAS directory>
# The data come from the calling process (tools/check-blas.R), so that
# both processes fit the same bits: the simulated sets are made with %*%,
# which is itself the BLAS's.
args <- commandArgs(trailingOnly = TRUE)
sets <- readRDS(args[1])
out <- args[2]
want <- normalizePath(args[3])
blas <- extSoftVersion()[["BLAS"]]
lapack <- La_library()
if (!startsWith(normalizePath(blas), want) || !startsWith(normalizePath(lapack), want)) {
  stop(sprintf("this process loaded BLAS %s and LAPACK %s, not those in %s", blas, lapack, want))
}
suppressPackageStartupMessages(library(tirko))
source(file.path("tools", "fit-parts.R"))
res <- lapply(names(sets), function(nm) {
  s <- sets[[nm]]
  fit <- withCallingHandlers(do.call(tirko, s), warning = function(w) invokeRestart("muffleWarning"))
  fit_parts(fit)
})
names(res) <- names(sets)
saveRDS(list(blas = blas, lapack = lapack, fits = res), paste0(out, ".part"))
invisible(file.rename(paste0(out, ".part"), out))
cat(sprintf("check-blas: %d fits under %s\n", length(res), blas))
