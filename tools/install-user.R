# Installs tirko from this source tree into the user's own R library, with
# whatever packages it needs (DESCRIPTION's Depends, Imports and LinkingTo)
# that no library on .libPaths() has yet, from CRAN.  The vignette is built
# too: the sources go through R CMD build (which needs knitr and markdown,
# installed like the imports when missing) and the tarball is installed, so
# that vignette("tirko", package = "tirko") works; its sections that use
# glmnet and robustHD (Suggests, not installed here) show their results
# as saved with the package (tools/vignette-data.R).  Where the vignette
# cannot be built, or with --no-vignette, tirko is installed from the
# sources without it.
#
#   Rscript tools/install-user.R          # run from the top of a clone
#   Rscript tools/install-user.R LIB      # into the library LIB instead
#   Rscript tools/install-user.R --no-vignette [LIB]
#   Rscript tools/install-user.R --verbose       # with the compilers' output
#
# It prints one line per package installed; the output of the compilers
# and of R CMD build is shown only when an installation fails, or with
# --verbose.  Packages are installed as many at a time as the option Ncpus
# says, otherwise as this process's share of the machine allows
# (tools/jobs.R).
#
# The library is LIB when given, otherwise the first one on .libPaths() if
# it is writable (where install.packages() would install), otherwise the
# personal library R_LIBS_USER, created if need be (which every later R
# session then puts on its library path).
args <- commandArgs(trailingOnly = TRUE)
with_vignette <- !"--no-vignette" %in% args
verbose <- "--verbose" %in% args
args <- args[!args %in% c("--no-vignette", "--verbose")]

if (!file.exists("DESCRIPTION") ||
    !identical(unname(read.dcf("DESCRIPTION", "Package")[1L, 1L]), "tirko")) {
  stop("run this from the top directory of the tirko sources", call. = FALSE)
}
desc <- read.dcf("DESCRIPTION")[1L, ]
source(file.path("tools", "jobs.R"))

writable <- function(dir) dir.exists(dir) && file.access(dir, 2L) == 0L
lib <- if (length(args)) {
  args[1L]
} else if (writable(.libPaths()[1L])) {
  .libPaths()[1L]
} else {
  path.expand(strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1L]][1L])
}
if (!nzchar(lib)) stop("no writable library: give one as the argument", call. = FALSE)
dir.create(lib, recursive = TRUE, showWarnings = FALSE)
if (!writable(lib)) stop("cannot write to the library ", lib, call. = FALSE)
lib <- normalizePath(lib)
# the libraries a new R session searches (R_LIBS_USER once it exists)
later <- normalizePath(c(.libPaths(), path.expand(strsplit(
  Sys.getenv("R_LIBS_USER"), .Platform$path.sep)[[1L]])), mustWork = FALSE)
.libPaths(c(lib, .libPaths()))

# "pkg (>= 1.2), other" -> names and version requirements
requirements <- function(field) {
  if (is.na(desc[field])) return(NULL)
  parts <- trimws(strsplit(gsub("\\s+", " ", desc[[field]]), ",")[[1L]])
  parts <- parts[nzchar(parts)]
  data.frame(
    package = sub("\\s*\\(.*$", "", parts),
    op = ifelse(grepl("\\(", parts), sub("^[^(]*\\(\\s*([<>=!]+).*$", "\\1", parts), ""),
    version = ifelse(grepl("\\(", parts), sub("^[^(]*\\([<>=!]+\\s*([^) ]+).*$", "\\1", parts), ""),
    stringsAsFactors = FALSE
  )
}
req <- do.call(rbind, lapply(c("Depends", "Imports", "LinkingTo"), requirements))
req <- req[req$package != "R", , drop = FALSE]

have <- function(package, op, version) {
  v <- suppressWarnings(utils::packageDescription(package, fields = "Version"))
  if (!is.character(v) || is.na(v)) return(FALSE)
  if (!nzchar(op)) return(TRUE)
  get(op, baseenv())(package_version(v), package_version(version))
}
ok <- mapply(have, req$package, req$op, req$version)
missing <- unique(req$package[!ok])

repos <- getOption("repos")
if (is.null(repos) || !length(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
  repos <- c(CRAN = "https://cloud.r-project.org")
}
# Packages from CRAN (with the packages they need), one line for each;
# their installation logs are shown for those that fail (R shows them
# itself when it installs several at a time), or all of them with
# --verbose.
install_cran <- function(pkgs) {
  jobs <- install_jobs()
  if (verbose) {
    return(utils::install.packages(pkgs, lib = lib, repos = repos, Ncpus = jobs))
  }
  logs <- tempfile("tirko-logs")
  dir.create(logs)
  on.exit(unlink(logs, recursive = TRUE))
  utils::install.packages(pkgs, lib = lib, repos = repos, Ncpus = jobs, quiet = TRUE,
                          keep_outputs = logs)
  for (out in list.files(logs, pattern = "[.]out$", full.names = TRUE)) {
    pkg <- sub("[.]out$", "", basename(out))
    v <- suppressWarnings(utils::packageDescription(pkg, lib.loc = lib, fields = "Version"))
    ok <- is.character(v) && !is.na(v) &&
      !any(grepl("^ERROR", readLines(out, warn = FALSE)))
    message(sprintf("  %-14s %s", pkg, if (ok) v else "FAILED"))
    if (!ok && jobs == 1L) writeLines(readLines(out, warn = FALSE))
  }
}

# R CMD args in a child R that finds the imports and builders where this
# session does; its output goes to the console with --verbose, otherwise
# to a log that is shown only when the command fails.  TRUE on success.
r_cmd <- function(args) {
  r <- file.path(R.home("bin"), "R")
  old <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(if (is.na(old)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = old))
  log <- if (verbose) "" else tempfile("tirko-log")
  status <- system2(r, c("CMD", args), stdout = log, stderr = log)
  if (status != 0L && !verbose) writeLines(readLines(log, warn = FALSE))
  if (!verbose) unlink(log)
  status == 0L
}

if (length(missing)) {
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  install_cran(missing)
  ok <- mapply(have, req$package, req$op, req$version)
  if (!all(ok)) {
    stop("could not install: ", paste(req$package[!ok], collapse = ", "), call. = FALSE)
  }
}

# The vignette's builders (DESCRIPTION's VignetteBuilder and the packages it
# renders with), from CRAN when missing.  FALSE if they cannot be had.
vignette_builders <- function() {
  vreq <- requirements("Suggests")
  vreq <- vreq[vreq$package %in% c("knitr", "markdown"), , drop = FALSE]
  vok <- mapply(have, vreq$package, vreq$op, vreq$version)
  if (all(vok)) return(TRUE)
  message("installing into ", lib, " to build the vignette: ",
          paste(vreq$package[!vok], collapse = ", "))
  try(install_cran(vreq$package[!vok]))
  all(mapply(have, vreq$package, vreq$op, vreq$version))
}

# R CMD build in a scratch directory (it leaves the sources as they were):
# the path of the tarball with the built vignette, or NULL.
build_tarball <- function() {
  out <- tempfile("tirko-build")
  dir.create(out)
  src <- normalizePath(".")
  owd <- setwd(out)
  on.exit(setwd(owd))
  message("building tirko ", desc[["Version"]], " with its vignette (R CMD build)")
  ok <- r_cmd(c("build", "--no-manual", shQuote(src)))
  tarball <- file.path(out, sprintf("tirko_%s.tar.gz", desc[["Version"]]))
  if (!ok || !file.exists(tarball)) return(NULL)
  tarball
}

tarball <- NULL
if (with_vignette) {
  if (vignette_builders()) tarball <- build_tarball()
  if (is.null(tarball)) {
    message("note: the vignette could not be built; installing tirko without it")
  }
}

# --preclean: objects left in src/ by another build (a sanitizer build, say)
# must not end up in the user's library.
message("installing tirko ", desc[["Version"]], " into ", lib)
if (!r_cmd(c("INSTALL", "--preclean", "-l", shQuote(lib),
             shQuote(if (is.null(tarball)) normalizePath(".") else tarball)))) {
  stop("the installation of tirko failed (its log is above)", call. = FALSE)
}
got <- suppressWarnings(utils::packageDescription("tirko", lib.loc = lib, fields = "Version"))
if (!identical(got, desc[["Version"]])) {
  stop("tirko was not installed into ", lib, call. = FALSE)
}
if (!lib %in% later) {
  message("note: ", lib, " is not on R's default library path; use ",
          "library(tirko, lib.loc = \"", lib, "\") or add it to R_LIBS_USER")
}
message("done: library(tirko) in a new R session",
        if (!is.null(tarball)) '; vignette("tirko", package = "tirko") for the vignette')
