# One default fit in a fresh R process, run by bench/timing.R and
# bench/memory.R.
#   Rscript bench/fit_one.R METHOD n p seed [unscreened]
# Generates contaminated(n, p, seed) of bench/common.R (the same seed gives
# the same data), loads the package of METHOD only, and times only the fit.
# Prints two lines:
#   start <seconds since the process started, as the fit begins>
#   <seconds of the fit> <peak rise in MB> [name=value ...]
# The peak rise is the process's peak resident memory during the fit
# (VmHWM, reset just before the fit through /proc/self/clear_refs) less its
# resident memory just before the fit, after gc().  For tirko the extra
# fields are the sizes in MB of x, of the result grids (fit$beta and
# fit$weights) and of the whole fit without x and y (which it references),
# the seconds spent in each stage of tirko.default() and the share of the
# grid walks' coefficient steps that the solver skipped; with
# `unscreened` 1, the fit is then run again with every column read
# (t_grid_unscreened: the seconds of its grid stage; identical: 1 when the
# two fits are identical to the bit).
args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 4:5) stop("usage: Rscript bench/fit_one.R METHOD n p seed [unscreened]")
# with a fifth argument 1, a tirko fit is repeated without the screening
unscreened <- length(args) == 5L && args[5] == "1"

method <- args[1]
n <- as.numeric(args[2])
p <- as.numeric(args[3])
seed <- as.integer(args[4])
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
source(file.path(dirname(script), "common.R"))
if (!method %in% names(fits)) stop("unknown method ", method)
# loaded before the clock starts
invisible(loadNamespace(method_package[[method]]))

status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub(".*:\\s*([0-9]+) kB", "\\1", line)) / 1024
}
# Writing 5 to clear_refs sets the peak (VmHWM) back to the current resident
# memory, so that the peak read after the fit is the fit's own and not the
# data generation's.
reset_peak <- function() {
  tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE },
           error = function(e) FALSE, warning = function(w) FALSE)
}
mb <- function(o) as.numeric(utils::object.size(o)) / 2^20

# Seconds spent in the stages of a tirko fit: each stage function of the
# namespace is wrapped with a clock.  A stage called from within another
# (the grid fit of the initial estimates) counts towards the outer one; the
# arguments of a top-level stage are evaluated before its clock starts, so
# select_grid(fit_grid(...)) counts the grid fit as grid.  Stages that the
# package does not define stay NA.
time_stages <- function(stages) {
  ns <- asNamespace("tirko")
  seconds <- stats::setNames(rep(NA_real_, length(stages)), names(stages))
  depth <- 0L
  for (stage in names(stages)) {
    fname <- stages[[stage]]
    if (!exists(fname, envir = ns, mode = "function", inherits = FALSE)) next
    seconds[[stage]] <- 0
    wrapped <- local({
      stage <- stage
      original <- get(fname, envir = ns)
      function(...) {
        if (depth > 0L) return(original(...))
        invisible(list(...))
        depth <<- depth + 1L
        t0 <- proc.time()[["elapsed"]]
        on.exit({
          seconds[[stage]] <<- seconds[[stage]] + proc.time()[["elapsed"]] - t0
          depth <<- depth - 1L
        })
        original(...)
      }
    })
    unlockBinding(fname, ns)
    assign(fname, wrapped, envir = ns)
    lockBinding(fname, ns)
  }
  function() seconds
}

d <- contaminated(n, p, seed)
stages <- if (method == "tirko") {
  time_stages(c(problem = "new_problem", init = "initial_estimates",
                grid = "fit_grid", select = "select_grid", result = "new_fit"))
}
# the coefficient steps of every grid walk of the fit, and those skipped by
# the screening of zero coefficients
if (method == "tirko") {
  counters <- asNamespace("tirko")$walk_counters
  switches <- asNamespace("tirko")$walk_switch
  counters$steps <- numeric(2)
}
invisible(gc())
reset <- reset_peak()
before <- status_mb("VmRSS")
cat(sprintf("start %.3f\n", proc.time()[["elapsed"]]))
flush(stdout())
t0 <- proc.time()[["elapsed"]]
fit <- fits[[method]](d)
seconds <- proc.time()[["elapsed"]] - t0
peak <- status_mb("VmHWM") - before

extra <- c(peak_reset = as.numeric(reset))
if (method == "tirko") {
  st <- stages()
  counts <- counters$steps
  extra <- c(extra,
             x_MB = mb(d$x), grids_MB = mb(fit$beta) + mb(fit$weights),
             fit_MB = mb(fit) - mb(fit$x) - mb(fit$y),
             stats::setNames(st, paste0("t_", names(st))),
             t_other = seconds - sum(st, na.rm = TRUE),
             skipped = counts[2] / counts[1])
  if (unscreened) {
    # the same fit again with every column read, after the measurements
    # above: the grid's seconds and whether every result is the same
    counters$steps <- NULL
    switches$skip_zero <- FALSE
    before_grid <- stages()[["grid"]]
    fit2 <- fits[[method]](d)
    switches$skip_zero <- NULL
    extra <- c(extra, t_grid_unscreened = stages()[["grid"]] - before_grid,
               identical = as.numeric(identical(fit, fit2, num.eq = FALSE)))
  }
}
cat(sprintf("%.4f %.1f %s\n", seconds, peak,
            paste(sprintf("%s=%.4g", names(extra), extra), collapse = " ")))
