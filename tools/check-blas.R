# make check-blas: the default fits of tools/check-blas-data.R under the
# reference BLAS and under OpenBLAS, each in its own R process that loads
# that library through its library path (the machine's choice of BLAS, its
# alternatives, is not touched), compared bit for bit.
#   Rscript tools/check-blas.R [openblas directory]
# OpenBLAS is taken from the argument, from .blas/ (Debian's
# libopenblas0-pthread unpacked there: apt-get download, dpkg -x, no root
# needed; this script does so where .blas/ is empty) or from where Debian
# installs it.  Exits non-zero where a fit differs or a library is missing.
args <- commandArgs(trailingOnly = TRUE)
arch <- "/usr/lib/x86_64-linux-gnu"
has_libs <- function(d) length(d) && all(file.exists(file.path(d, c("libblas.so.3", "liblapack.so.3"))))
local_openblas <- file.path(getwd(), ".blas", sub("^/", "", arch), "openblas-pthread")
fetch_openblas <- function() {
  if (!nzchar(Sys.which("apt-get")) || !nzchar(Sys.which("dpkg"))) return(FALSE)
  dir.create(".blas", showWarnings = FALSE)
  old <- setwd(".blas")
  on.exit(setwd(old))
  ok <- system("apt-get download libopenblas0-pthread >download.log 2>&1") == 0
  deb <- Sys.glob("libopenblas0-pthread_*.deb")
  ok && length(deb) && system2("dpkg", c("-x", deb[1], ".")) == 0
}
openblas <- Filter(has_libs, c(args[1], local_openblas, file.path(arch, "openblas-pthread")))
if (!length(openblas) && fetch_openblas() && has_libs(local_openblas)) openblas <- local_openblas
if (!length(openblas)) {
  message("check-blas: OpenBLAS not found. It is in Debian's package libopenblas0-pthread: ",
          "unpack it into .blas/ without installing it (cd .blas && apt-get download ",
          "libopenblas0-pthread && dpkg -x libopenblas0-pthread_*.deb .), or name the ",
          "directory that holds its libblas.so.3 and liblapack.so.3: ",
          "Rscript tools/check-blas.R <directory>")
  quit(status = 1)
}
openblas <- normalizePath(openblas[1])
reference <- file.path(arch, c("blas", "lapack"))
if (!all(file.exists(file.path(reference, c("libblas.so.3", "liblapack.so.3"))))) {
  message("check-blas: the reference BLAS and LAPACK are not in ", arch,
          "/blas and /lapack: Debian's packages libblas3 and liblapack3 provide them")
  quit(status = 1)
}
rhome <- R.home()
rscript <- file.path(R.home("bin"), "Rscript")
runs <- list(reference = list(path = reference, want = arch),
             openblas = list(path = openblas, want = openblas))
tmp <- tempfile("check-blas")
dir.create(tmp)
source(file.path("bench", "common.R"))
source(file.path("tools", "check-blas-data.R"))
# Both processes at once, one thread each, on the data in `sets`; the
# results of each, in `runs`' order.
run_pair <- function(sets, tag) {
  data_file <- file.path(tmp, paste0(tag, "-data.rds"))
  saveRDS(sets, data_file)
  jobs <- lapply(names(runs), function(nm) {
    r <- runs[[nm]]
    out <- file.path(tmp, paste0(tag, "-", nm, ".rds"))
    env <- c(sprintf("R_LD_LIBRARY_PATH=%s", paste(c(r$path, file.path(rhome, "lib"), arch), collapse = ":")),
             "OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1")
    log <- file.path(tmp, paste0(tag, "-", nm, ".log"))
    system2(rscript, c("tools/check-blas-fits.R", data_file, out, r$want), env = env, wait = FALSE,
            stdout = log, stderr = log)
    list(out = out, log = log)
  })
  names(jobs) <- names(runs)
  # system2(wait = FALSE) gives no status: wait for the results (renamed
  # into place once written) or the logs' end
  repeat {
    done <- vapply(jobs, function(j) file.exists(j$out) ||
                     (file.exists(j$log) &&
                       any(grepl("^Error|Execution halted", readLines(j$log, warn = FALSE)))), TRUE)
    if (all(done)) break
    Sys.sleep(1)
  }
  for (nm in names(jobs)) {
    cat(readLines(jobs[[nm]]$log), sep = "\n")
    if (!file.exists(jobs[[nm]]$out)) {
      message("check-blas: the ", nm, " run failed")
      quit(status = 1)
    }
  }
  # CHECK_BLAS_KEEP: a directory the results are copied to
  keep <- Sys.getenv("CHECK_BLAS_KEEP")
  if (nzchar(keep)) {
    dir.create(keep, showWarnings = FALSE, recursive = TRUE)
    file.copy(vapply(jobs, `[[`, "", "out"), keep, overwrite = TRUE)
  }
  lapply(jobs, function(j) readRDS(j$out))
}
sets <- check_blas_sets()
whole <- run_pair(sets, "whole")
# The same data again, each fit from the reference run's start (its
# coefficients and weights as the user's beta_init and weight_init): the
# part of a fit after its start on its own.
from_start <- Map(function(s, f) c(s, list(beta_init = f$init_beta, weight_init = f$init_weights)),
                  sets, whole$reference$fits)
after <- run_pair(from_start, "after")
differ <- function(u, v) {
  if (identical(u, v)) return(NULL)
  if (is.numeric(u) && is.numeric(v) && length(u) == length(v)) {
    d <- abs(u - v)
    sprintf("%d of %d entries, largest %.2g", sum(u != v | xor(is.na(u), is.na(v)), na.rm = TRUE),
            length(u), max(d, na.rm = TRUE))
  } else "differs"
}
# One line per fit that differs: the largest differences in the start, the
# grid's penalties and the grid; the count of fits that differ.
compare <- function(pair, what) {
  a <- pair$reference
  b <- pair$openblas
  cat(sprintf("check-blas, %s: %s against %s\n", what, a$blas, b$blas))
  rows <- list()
  for (fx in names(a$fits)) {
    d <- Filter(Negate(is.null), Map(differ, a$fits[[fx]], b$fits[[fx]]))
    if (length(d)) {
      rows[[length(rows) + 1L]] <- data.frame(fit = fx, part = names(d), difference = unlist(d))
    }
  }
  n_fits <- length(a$fits)
  if (!length(rows)) {
    cat(sprintf("check-blas, %s: all %d fits the same to the bit\n", what, n_fits))
    return(0L)
  }
  tab <- do.call(rbind, rows)
  if (nzchar(Sys.getenv("CHECK_BLAS_VERBOSE"))) {
    print(tab, row.names = FALSE, right = FALSE)
  } else {
    short <- do.call(rbind, lapply(split(tab, factor(tab$fit, unique(tab$fit))), function(t) {
      pick <- function(p) if (p %in% t$part) sub(".*largest ", "", t$difference[t$part == p]) else "same"
      data.frame(fit = t$fit[1], start = pick("init_beta"), start_weights = pick("init_weights"),
                 lambda = pick("lambda"), coefficients = pick("coefficients"),
                 criterion = pick("criterion"))
    }))
    print(short, row.names = FALSE, right = FALSE)
    cat("(CHECK_BLAS_VERBOSE=1 lists every part)\n")
  }
  n_diff <- length(unique(tab$fit))
  cat(sprintf("check-blas, %s: %d of %d fits differ\n", what, n_diff, n_fits))
  n_diff
}
bad <- compare(after, "from the reference start") + compare(whole, "whole default fits")
if (bad > 0) quit(status = 1)
