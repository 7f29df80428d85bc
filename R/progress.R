# Progress of fits, reported through progressr.
#
# A fit counts for fit_units steps, shared among its stages: the problem
# (the centred, scaled design), the initial estimate and the grid, each in
# proportion to its cost estimated from the size of the data.  The grid
# counts its weight levels (progress_grid(), through walk.R's
# walk_progress()); the first two
# stages cannot count their own work, so progress_tick(), called often
# within them, advances the bar with the time spent against the stage's
# estimated duration, short of the stage's end until the stage ends.  So
# the bar moves from the first fraction of a second of a fit.
#
# A caller that accounts for several fits (cv.tirko: the full fit and the
# folds, one bar) sets progress_hook$step, a function(amount, message) of an
# amount in fit units; otherwise a fit opens a bar of its own, and only when
# progressr is loaded: progress can only have been asked for through it (a
# session without it has no handlers), and a fit need not load it.

fit_units <- 100

# Where a caller that accounts for several fits reports them: its `step`,
# function(amount, message), set for the fits under way (cv.tirko(), the
# splits of inference.R).
progress_hook <- new.env(parent = emptyenv())

# The progress of the fit under way: its reporter, the units reported, and
# the stage (its first and last unit, its start time and estimated length).
progress_state <- new.env(parent = emptyenv())

# Estimated seconds of the stages of a fit of n rows, p columns and
# `points` grid points (from the stage times of bench/timing.R).
stage_seconds <- function(n, p, points, ctrl = tirko_control()) {
  low <- low_dimension(n, p + 1, ctrl)
  c(problem = 8e-8 * n * p,
    start = if (low) 0.5 else 0.5 + 2 * min(p, 500) / 500,
    grid = 6e-9 * n * min(p, 25) * points)
}

# Opens the progress of one fit; returns what progress_fit_end() restores.
progress_fit_begin <- function(n, p, points, label = "tirko", ctrl = tirko_control()) {
  old <- as.list(progress_state)
  report <- progress_hook$step
  own <- NULL
  if (!is.function(report) && isNamespaceLoaded("progressr")) {
    # the label leads every message (handlers that show messages show it;
    # progressr passes no label on to them)
    own <- progressr::progressor(steps = fit_units, label = label, message = label,
                                 on_exit = FALSE, envir = new.env())
    report <- function(amount, message = NULL) {
      if (is.null(message)) own(amount = amount) else own(paste0(label, ": ", message), amount = amount)
    }
  }
  secs <- stage_seconds(n, p, points, ctrl)
  share <- fit_units * pmax(secs / sum(secs), 0.02)
  share <- share / sum(share) * fit_units
  rm(list = ls(progress_state), envir = progress_state)
  progress_state$report <- if (is.function(report)) report
  progress_state$own <- own
  progress_state$done <- 0
  progress_state$ends <- cumsum(share)
  progress_state$secs <- secs
  progress_state$grid_steps <- 1
  old
}

progress_fit_end <- function(old) {
  progress_report(fit_units - progress_state$done, NULL)
  if (!is.null(progress_state$own)) progress_state$own(type = "finish")
  rm(list = ls(progress_state), envir = progress_state)
  for (nm in names(old)) assign(nm, old[[nm]], envir = progress_state)
  invisible()
}

progress_report <- function(amount, message) {
  if (!is.function(progress_state$report) || !(amount > 1e-9)) return(invisible())
  progress_state$done <- progress_state$done + amount
  progress_state$report(amount, message)
  invisible()
}

# Enters a stage of the fit ("problem", "start" or "grid"): the previous
# stages are complete.
progress_stage <- function(stage) {
  if (!is.function(progress_state$report)) return(invisible())
  k <- match(stage, c("problem", "start", "grid"))
  from <- if (k > 1L) progress_state$ends[[k - 1L]] else 0
  progress_report(from - progress_state$done,
                  c("preparing the data", "initial estimate", "grid")[k])
  progress_state$stage <- k
  progress_state$t0 <- proc.time()[["elapsed"]]
  invisible()
}

# Within a stage that cannot count its work: the bar follows the time
# spent against the stage's estimate, 1 - exp(-t / estimate) of its share
# (at most 95% of it); updates of less than half a unit wait.
progress_tick <- function() {
  k <- progress_state$stage
  if (is.null(k) || k > 2L || !is.function(progress_state$report)) return(invisible())
  from <- if (k > 1L) progress_state$ends[[k - 1L]] else 0
  to <- progress_state$ends[[k]]
  t <- proc.time()[["elapsed"]] - progress_state$t0
  target <- from + 0.95 * (to - from) * (1 - exp(-t / max(progress_state$secs[[k]], 0.05)))
  if (target - progress_state$done >= 0.5) progress_report(target - progress_state$done, NULL)
  invisible()
}

# The grid's share in `steps` steps (its weight levels).
progress_grid <- function(steps) {
  progress_state$grid_steps <- max(1, steps)
  function() progress_grid_step(1)
}

progress_grid_step <- function(amount) {
  if (!is.function(progress_state$report)) return(invisible())
  ends <- progress_state$ends
  share <- ends[[3L]] - ends[[2L]]
  progress_report(min(amount * share / progress_state$grid_steps,
                      fit_units - progress_state$done), NULL)
}

# The bar of a cross-validation: one for the full fit and every fold, in
# fit units; while it is open, the fits report to it.  Returns its
# stepper, function(message, amount) (to be handed to the folds), or NULL
# without progressr.
progress_cv_open <- function(fits) {
  if (!isNamespaceLoaded("progressr")) return(NULL)
  label <- sprintf("cv.tirko (full fit and %d folds)", fits - 1L)
  p <- progressr::progressor(steps = fits * fit_units, on_exit = FALSE, label = label,
                             message = label, envir = new.env())
  # the label leads every message; the folds' messages name the fold
  step <- function(message = NULL, amount = 1) {
    if (is.null(message)) p(amount = amount) else p(paste0(label, ": ", message), amount = amount)
  }
  progress_state$cv_old <- progress_hook$step
  progress_hook$step <- function(amount, message = NULL) {
    step(if (!is.null(message)) paste("full fit:", message), amount = amount)
  }
  structure(step, progressor = p)
}

progress_cv_close <- function(p) {
  if (is.null(p)) return(invisible())
  progress_hook$step <- progress_state$cv_old
  progress_state$cv_old <- NULL
  attr(p, "progressor")(type = "finish")
  invisible()
}
