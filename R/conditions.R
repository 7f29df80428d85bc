# Conditions of the fit.  A step that may fail on some data (a candidate of
# the start, a refinement of it, a robust estimate from robustbase) fails by
# signalling a condition of class "tirko_candidate_failed", and only that
# class is caught where the fit has another way on.  Everything else (an
# interrupt, a time limit of setTimeLimit(), a failed allocation, a user
# error, a fault in the code) reaches the user as it was raised.

# Signals that this candidate (or step) failed, with the reason.
candidate_failed <- function(...) {
  stop(structure(class = c("tirko_candidate_failed", "error", "condition"),
                 list(message = paste0(...), call = NULL)))
}

# The value of expr, or NULL where it signalled that it failed.  `reason`,
# where given, is a function that receives the reason.
try_candidate <- function(expr, reason = NULL) {
  tryCatch(expr, tirko_candidate_failed = function(e) {
    if (!is.null(reason)) reason(conditionMessage(e))
    NULL
  })
}

# R's own errors of the session rather than of the data: the limits of
# setTimeLimit(), memory that could not be had, and the evaluator's and the
# C stack's depth.  They are told by their messages in R's translation
# domain, so that they are recognised in every language R speaks.
resource_error_texts <- function() {
  msgs <- c("reached elapsed time limit", "reached CPU time limit",
            "reached session elapsed time limit", "reached session CPU time limit",
            "cannot allocate vector of size %0.1f %s",
            "cannot allocate vector of length %lld",
            "cannot allocate memory block of size %0.1f %s",
            "vector memory exhausted (limit reached?)",
            "evaluation nested too deeply: infinite recursion / options(expressions=)?",
            "C stack usage  %ld is too close to the limit",
            "memory exhausted (limit reached?)")
  texts <- c(msgs, vapply(msgs, gettext, "", domain = "R", USE.NAMES = FALSE))
  # the fixed part of each message, up to its first conversion
  unique(sub("%.*$", "", texts))
}

is_resource_error <- function(e) {
  msg <- conditionMessage(e)
  any(vapply(resource_error_texts(), function(t) grepl(t, msg, fixed = TRUE), NA))
}

# The value of expr, a computation of a third party (robustbase, LAPACK)
# whose errors on awkward data are expected: such an error becomes NULL,
# while an error of the session (see is_resource_error()) is raised again.
numerical_attempt <- function(expr) {
  tryCatch(expr, error = function(e) {
    if (is_resource_error(e)) stop(e)
    NULL
  })
}
