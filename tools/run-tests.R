# Runs the testthat suite against the installed package and closes with one
# "N passed, N failed" line; exits non-zero on any failure or error.  The
# warnings that tests gave are listed only when a test failed (they may
# explain it); otherwise a test should expect the warnings it meets.
suppressMessages(library(testthat))
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[1] else "tests/testthat"
# testthat's summary, its list of warnings left out where nothing failed
QuietSummary <- R6::R6Class("QuietSummary", inherit = SummaryReporter, public = list(
  end_reporter = function() {
    if (self$failures$size() == 0L) {
      self$warnings <- list(as_list = function() list(), size = function() 0L)
    }
    super$end_reporter()
  }
))
res <- as.data.frame(test_dir(dir, package = "tirko", load_package = "installed",
                              stop_on_failure = FALSE, reporter = QuietSummary$new()))
failed <- sum(res$failed) + sum(res$error)
passed <- sum(res$passed)
skipped <- sum(res$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
