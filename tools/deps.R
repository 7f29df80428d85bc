# Installs the R packages that are missing into the library given as the
# first argument (created if need be), from the repositories R is set up with.
# tools/jobs.R, beside this script
local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE)[1L])
  source(file.path(if (is.na(me)) "tools" else dirname(me), "jobs.R"))
})
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
pkgs <- args[-1]
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
.libPaths(c(lib, .libPaths()))
missing <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
if (length(missing)) {
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  install.packages(missing, lib = lib, Ncpus = install_jobs(), quiet = TRUE)
  # looked for on disk: a package that brought a newer version of one this
  # session has loaded already (rlang, loaded with testthat above) cannot be
  # loaded here, although install.packages() has test-loaded it
  on_disk <- function(p) nzchar(system.file(package = p, lib.loc = lib))
  still <- missing[!vapply(missing, on_disk, logical(1))]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
}
