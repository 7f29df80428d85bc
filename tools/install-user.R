# Installs tirko from this source tree into the user's own R library, with
# whatever packages it needs (DESCRIPTION's Depends, Imports and LinkingTo)
# that no library on .libPaths() has yet, from CRAN.
#
#   Rscript tools/install-user.R          # run from the top of a clone
#   Rscript tools/install-user.R LIB      # into the library LIB instead
#
# The library is LIB when given, otherwise the first one on .libPaths() if
# it is writable (where install.packages() would install), otherwise the
# personal library R_LIBS_USER, created if need be (which every later R
# session then puts on its library path).
args <- commandArgs(trailingOnly = TRUE)

if (!file.exists("DESCRIPTION") ||
    !identical(unname(read.dcf("DESCRIPTION", "Package")[1L, 1L]), "tirko")) {
  stop("run this from the top directory of the tirko sources", call. = FALSE)
}
desc <- read.dcf("DESCRIPTION")[1L, ]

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

if (length(missing)) {
  repos <- getOption("repos")
  if (is.null(repos) || !length(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
    repos <- c(CRAN = "https://cloud.r-project.org")
  }
  message("installing into ", lib, ": ", paste(missing, collapse = ", "))
  utils::install.packages(missing, lib = lib, repos = repos)
  ok <- mapply(have, req$package, req$op, req$version)
  if (!all(ok)) {
    stop("could not install: ", paste(req$package[!ok], collapse = ", "), call. = FALSE)
  }
}

# --preclean: objects left in src/ by another build (a sanitizer build, say)
# must not end up in the user's library.
message("installing tirko ", desc[["Version"]], " into ", lib)
utils::install.packages(".", lib = lib, repos = NULL, type = "source",
                        INSTALL_opts = "--preclean")
got <- suppressWarnings(utils::packageDescription("tirko", lib.loc = lib, fields = "Version"))
if (!identical(got, desc[["Version"]])) {
  stop("tirko was not installed into ", lib, call. = FALSE)
}
if (!lib %in% later) {
  message("note: ", lib, " is not on R's default library path; use ",
          "library(tirko, lib.loc = \"", lib, "\") or add it to R_LIBS_USER")
}
message("done: library(tirko) in a new R session")
