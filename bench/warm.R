# Time of a default tirko() fit against a peer's default fit on the same
# data, warm in one process: both fitted once first, then interleaved
# medians of `reps` fits each, in elapsed and in CPU seconds (the latter is
# less moved by other work on a shared machine).  Data as contaminated() in
# common.R, or a classic data set of robustbase named by classic_sets()
# (fitted by its formula).  Fits of under a tenth of a second are repeated
# within each timing (20 times for the classic sets, 5 up to 500 rows).
#   Rscript bench/warm.R [reps] [sizes, e.g. 300x50,1000x20,stackloss] [peer]
# peer: cv.glmnet (default) or lmrob.
# WARM_BEFORE: an R expression for a list of tirko() arguments (e.g.
# 'list(control = tirko::tirko_control(trial_level = 0))'); a fit with them
# is timed too, interleaved with the others, as "before"; e.g.
# 'list(control = tirko::tirko_control(mm_native = FALSE))' times the
# low-dimensional start on robustbase's S- and MM-estimates beside its own.
# WARM_LIBS: comma-separated libraries, each holding an installed copy of
# tirko (e.g. main's and a change's): the script then runs once per copy,
# in turn, each in its own process with that library first, and prints the
# copies' seconds and ratios side by side.
args <- commandArgs(trailingOnly = TRUE)
warm_libs <- Sys.getenv("WARM_LIBS")
if (nzchar(warm_libs)) {
  libs <- strsplit(warm_libs, ",")[[1]]
  runs <- lapply(libs, function(lib) {
    out <- tempfile(fileext = ".rds")
    path <- paste(c(lib, Sys.getenv("R_LIBS")), collapse = ":")
    status <- system2("Rscript", c(file.path("bench", "warm.R"), args),
                      env = c(paste0("R_LIBS=", path), "WARM_LIBS=", paste0("WARM_OUT=", out)))
    if (status != 0) stop("the run with ", lib, " failed")
    readRDS(out)
  })
  tab <- runs[[1]][, "size", drop = FALSE]
  for (i in seq_along(libs)) {
    tag <- basename(libs[i])
    tab[[paste0(tag, "_s")]] <- runs[[i]]$tirko_s
    tab[[paste0(tag, "_ratio")]] <- runs[[i]]$ratio
    tab[[paste0(tag, "_cpu_ratio")]] <- runs[[i]]$cpu_ratio
  }
  cat("\n")
  print(tab, row.names = FALSE, digits = 3)
  quit(save = "no")
}
source(file.path("bench", "common.R"))
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
sizes <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else
  c("300x50", "1000x20", "2000x200", "100x2000")
peer <- if (length(args) >= 3) args[3] else "cv.glmnet"
if (!peer %in% c("cv.glmnet", "lmrob")) stop("peer must be cv.glmnet or lmrob")
use_methods(c("tirko", peer))
before <- if (nzchar(Sys.getenv("WARM_BEFORE"))) eval(parse(text = Sys.getenv("WARM_BEFORE")))
elapsed <- function(f) {
  t <- system.time(f())
  c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
}
classic <- classic_sets()
rows <- lapply(sizes, function(s) {
  if (s %in% names(classic)) {
    fo <- classic[[s]][[1]]
    dat <- classic[[s]][[2]]
    tk1 <- function() suppressWarnings(tirko::tirko(fo, data = dat))
    bf1 <- function() suppressWarnings(do.call(tirko::tirko, c(list(fo, data = dat), before)))
    pe1 <- if (peer == "lmrob") {
      function() robustbase::lmrob(fo, data = dat, control = robustbase::lmrob.control(seed = NULL))
    } else {
      function() { set.seed(1); suppressWarnings(glmnet::cv.glmnet(model.matrix(fo, dat)[, -1], model.response(model.frame(fo, dat)))) }
    }
    inner <- 20L
  } else {
    np <- as.numeric(strsplit(s, "x")[[1]])
    d <- contaminated(np[1], np[2], 1)
    tk1 <- function() fits$tirko(d)
    bf1 <- function() do.call(tirko::tirko, c(list(d$x, d$y), before))
    pe1 <- if (peer == "lmrob") function() fits$lmrob(d) else function() { set.seed(1); fits$cv.glmnet(d) }
    inner <- if (np[1] <= 500) 5L else 1L
  }
  tk <- function() for (i in seq_len(inner)) tk1()
  pe <- function() for (i in seq_len(inner)) pe1()
  fs <- list(tk, pe)
  if (!is.null(before)) fs[[3]] <- function() for (i in seq_len(inner)) bf1()
  for (f in fs) f()
  # elapsed and cpu of each, in turn (every other replication in reverse)
  t <- matrix(NA, reps, 2 * length(fs))
  for (r in seq_len(reps)) {
    for (k in if (r %% 2) seq_along(fs) else rev(seq_along(fs))) t[r, 2 * k - 1:0] <- elapsed(fs[[k]])
  }
  m <- apply(t, 2, stats::median) / inner
  out <- data.frame(size = s, tirko_s = m[1], peer_s = m[3], ratio = m[1] / m[3],
                    tirko_cpu = m[2], peer_cpu = m[4], cpu_ratio = m[2] / m[4])
  names(out)[c(3, 6)] <- paste0(peer, c("_s", "_cpu"))
  if (!is.null(before)) {
    out$before_s <- m[5]
    out$before_ratio <- m[5] / m[3]
    out$tirko_before <- m[1] / m[5]
  }
  out
})
res <- do.call(rbind, rows)
print(res, row.names = FALSE, digits = 3)
if (nzchar(Sys.getenv("WARM_OUT"))) saveRDS(res, Sys.getenv("WARM_OUT"))
