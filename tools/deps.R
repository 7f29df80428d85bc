# Installs the R packages that are missing into the library given as the
# first argument (created if need be), from the repositories R is set up with,
# together with the packages they need that are missing too.  It says what it
# does: the packages to install, then a line as each one is installed.  The
# packages go in rounds, each of those whose own dependencies are in place,
# installed in parallel (tools/jobs.R).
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
# looked for on disk: a package that brought a newer version of one this
# session has loaded already cannot be loaded here, although
# install.packages() has test-loaded it
have <- rownames(installed.packages())
on_disk <- function(p) p %in% have || nzchar(system.file(package = p))
missing <- pkgs[!vapply(pkgs, on_disk, logical(1))]
if (length(missing)) {
  t0 <- proc.time()[["elapsed"]]
  avail <- available.packages()
  unknown <- setdiff(missing, rownames(avail))
  if (length(unknown)) stop("not in the repositories: ", paste(unknown, collapse = ", "))
  needs <- function(p) {
    d <- tools::package_dependencies(p, db = avail, which = c("Depends", "Imports", "LinkingTo"))
    intersect(d[[1L]], rownames(avail))
  }
  # the missing packages and, recursively, the missing packages they need
  todo <- character()
  queue <- missing
  while (length(queue)) {
    p <- queue[1L]
    queue <- queue[-1L]
    if (p %in% todo || on_disk(p)) next
    todo <- c(todo, p)
    queue <- c(queue, needs(p))
  }
  deps <- lapply(stats::setNames(todo, todo), function(p) intersect(needs(p), todo))
  message(sprintf("installing %d package%s into %s: %s", length(todo),
                  if (length(todo) == 1L) "" else "s", lib, paste(todo, collapse = ", ")))
  done <- character()
  k <- 0L
  while (length(done) < length(todo)) {
    ready <- setdiff(todo[vapply(deps, function(d) all(d %in% done), NA)], done)
    if (!length(ready)) ready <- setdiff(todo, done)  # a cycle: let R order it
    for (p in ready) {
      k <- k + 1L
      message(sprintf("  [%d/%d] %s", k, length(todo), p))
    }
    install.packages(ready, lib = lib, Ncpus = install_jobs(), quiet = TRUE,
                     dependencies = FALSE)
    done <- c(done, ready)
  }
  still <- missing[!vapply(missing, on_disk, logical(1))]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
  message(sprintf("installed in %.0f s", proc.time()[["elapsed"]] - t0))
}
