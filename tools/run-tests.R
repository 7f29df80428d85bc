# Runs the testthat suite against the installed package and closes with one
# "N passed, N failed" line; exits non-zero on any failure or error.  The
# warnings that tests gave are listed only when a test failed (they may
# explain it); otherwise a test should expect the warnings it meets.
suppressMessages(library(testthat))
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[1] else "tests/testthat"
# An optional second argument picks files: a file name (test-cv.R) that file
# alone, any other text a pattern their names (without test- and .R) match.
filter <- if (length(args) > 1L && nzchar(args[2])) args[2]
if (!is.null(filter) && grepl("^test-.*\\.[rR]$", filter)) {
  filter <- paste0("^", gsub("([.|()\\^{}+$*?]|\\[|\\])", "\\\\\\1",
                             sub("^test-(.*)\\.[rR]$", "\\1", filter)), "$")
}
# testthat's summary, its list of warnings left out where nothing failed
QuietSummary <- R6::R6Class("QuietSummary", inherit = SummaryReporter, public = list(
  end_reporter = function() {
    if (self$failures$size() == 0L) {
      self$warnings <- list(as_list = function() list(), size = function() 0L)
    }
    super$end_reporter()
  }
))
res <- as.data.frame(test_dir(dir, filter = filter, package = "tirko", load_package = "installed",
                              stop_on_failure = FALSE, reporter = QuietSummary$new()))
failed <- sum(res$failed) + sum(res$error)
passed <- sum(res$passed)
skipped <- sum(res$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
