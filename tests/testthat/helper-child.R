# Runs the R code `lines` in a child Rscript that sees this session's
# libraries; returns its exit status (NA when wait = FALSE).  A crash of the
# child shows as a failed status instead of ending the suite.
run_rscript <- function(lines, dir, wait = TRUE) {
  script <- tempfile("child", tmpdir = dir, fileext = ".R")
  writeLines(c("suppressMessages(library(tirko))", lines), script)
  lib_env <- paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep))
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                    env = lib_env, wait = wait, stdout = FALSE, stderr = FALSE)
  if (wait) status else NA_integer_
}

