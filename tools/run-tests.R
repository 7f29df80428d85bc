# Runs the testthat suite against the installed package and closes with one
# "N passed, N failed" line; exits non-zero on any failure or error.
suppressMessages(library(testthat))
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[1] else "tests/testthat"
res <- as.data.frame(test_dir(dir, package = "tirko", load_package = "installed",
                              stop_on_failure = FALSE, reporter = "summary"))
failed <- sum(res$failed) + sum(res$error)
passed <- sum(res$passed)
skipped <- sum(res$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
