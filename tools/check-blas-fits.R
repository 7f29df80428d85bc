# One process of `make check-blas`: the default fits of the check's data
# under the BLAS this R process loaded, saved for tools/check-blas.R to
# compare bit for bit with another process's.
#   Rscript tools/check-blas-fits.R <out.rds> <expected BLAS directory>
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
want <- normalizePath(args[2])
blas <- extSoftVersion()[["BLAS"]]
lapack <- La_library()
if (!startsWith(normalizePath(blas), want) || !startsWith(normalizePath(lapack), want)) {
  stop(sprintf("this process loaded BLAS %s and LAPACK %s, not those in %s", blas, lapack, want))
}
suppressPackageStartupMessages(library(tirko))
source(file.path("bench", "common.R"))
source(file.path("tools", "check-blas-data.R"))
fit_parts <- function(fit) {
  list(coefficients = fit$beta, selected_weights = fit$selected_weights,
       criterion = fit$path$criterion, rss = fit$path$rss,
       weighted_loss = fit$path$weighted_loss, sweeps = fit$path$sweeps,
       selected = fit$selected, lambda = fit$lambda, lambda_weight = fit$lambda_weight,
       init_beta = fit$init$beta, init_weights = fit$init$weights,
       init_scale = fit$init$scale, init_method = fit$init$method)
}
sets <- check_blas_sets()
res <- lapply(names(sets), function(nm) {
  s <- sets[[nm]]
  fit <- withCallingHandlers(do.call(tirko, s), warning = function(w) invokeRestart("muffleWarning"))
  fit_parts(fit)
})
names(res) <- names(sets)
saveRDS(list(blas = blas, lapack = lapack, fits = res), out)
cat(sprintf("check-blas: %d fits under %s\n", length(res), blas))
