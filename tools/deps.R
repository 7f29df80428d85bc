# Installs the R packages that are missing into the library given as the
# first argument (created if need be), from the repositories R is set up with.
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
pkgs <- args[-1]
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))
missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  ncpus <- max(1L, min(8L, parallel::detectCores(), na.rm = TRUE))
  install.packages(missing, lib = lib, Ncpus = ncpus, quiet = TRUE)
  still <- missing[!vapply(missing, requireNamespace, logical(1), quietly = TRUE)]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
