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
# the installed version of each package, as library() would find it (the
# first library on the path that has it)
inst <- installed.packages()
inst <- inst[!duplicated(inst[, "Package"]), , drop = FALSE]
installed_version <- function(p) {
  i <- match(p, inst[, "Package"])
  if (is.na(i)) NA_character_ else inst[i, "Version"]
}
on_disk <- function(p) !is.na(installed_version(p)) || nzchar(system.file(package = p))
missing <- pkgs[!vapply(pkgs, on_disk, logical(1))]
if (length(missing)) {
  t0 <- proc.time()[["elapsed"]]
  avail <- available.packages()
  unknown <- setdiff(missing, rownames(avail))
  if (length(unknown)) stop("not in the repositories: ", paste(unknown, collapse = ", "))
  # what p needs: names, with the version each asks for ("" for any)
  needs <- function(p) {
    fields <- avail[p, c("Depends", "Imports", "LinkingTo")]
    parts <- trimws(unlist(strsplit(fields[!is.na(fields)], ",")))
    parts <- parts[nzchar(parts)]
    name <- sub("^([A-Za-z0-9.]+).*$", "\\1", parts)
    req <- ifelse(grepl("(", parts, fixed = TRUE),
                  gsub("\\s", "", sub("^[^(]*\\((.*)\\)\\s*$", "\\1", parts)), "")
    keep <- name != "R"
    data.frame(name = name[keep], req = req[keep], stringsAsFactors = FALSE)
  }
  # installed, and in a version that meets the requirement
  satisfied <- function(p, req) {
    v <- installed_version(p)
    if (is.na(v)) return(on_disk(p) && !nzchar(req))
    if (!nzchar(req)) return(TRUE)
    op <- sub("^([<>=!]+).*$", "\\1", req)
    do.call(op, list(package_version(v), package_version(sub("^[<>=!]+", "", req))))
  }
  # the missing packages and, recursively, those they need that are missing
  # or too old
  todo <- character()
  queue <- missing
  while (length(queue)) {
    p <- queue[1L]
    queue <- queue[-1L]
    if (p %in% todo) next
    todo <- c(todo, p)
    d <- needs(p)
    ok <- vapply(seq_len(nrow(d)), function(i) satisfied(d$name[i], d$req[i]), NA)
    want <- d$name[d$name %in% rownames(avail) & !ok]
    queue <- c(queue, want)
  }
  deps <- lapply(stats::setNames(todo, todo), function(p) intersect(needs(p)$name, todo))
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
  # looked for on disk: a package that brought a newer version of one this
  # session has loaded cannot be loaded here, although install.packages()
  # has test-loaded it
  still <- missing[!vapply(missing, function(p) nzchar(system.file(package = p)), logical(1))]
  if (length(still)) stop("could not install: ", paste(still, collapse = ", "))
  message(sprintf("installed in %.0f s", proc.time()[["elapsed"]] - t0))
}
