# A fit can be stopped: the grid is walked in bounded native calls, and an
# interrupt between them is served, whatever the grid's shape and limits.

test_that("an interrupt stops a fit whose sweeps would run for hours", {
  skip_on_cran()
  skip_on_os("windows")
  dir <- tempfile("tirko-interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  started <- file.path(dir, "started")
  caught <- file.path(dir, "caught")
  for (nw in c(2, 1)) {
    unlink(c(started, caught))
    run_rscript(c(
      "set.seed(1); x <- matrix(rnorm(240), 60)",
      "y <- drop(1 + x %*% c(2, -1, 0, 0.5) + rnorm(60) * 0.3)",
      sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(started)),
      "res <- tryCatch({",
      sprintf("  tirko(x, y, max_iter = 1e12, tol = 1e-300, nlambda = 2, nlambda_weight = %d)", nw),
      "  'finished'",
      "}, interrupt = function(e) 'interrupted')",
      sprintf("writeLines(c(res, format(as.numeric(Sys.time()), digits = 15)), %s)",
              deparse(caught))
    ), dir, wait = FALSE)
    wait_for <- function(path, seconds) {
      limit <- Sys.time() + seconds
      while (!file.exists(path) && Sys.time() < limit) Sys.sleep(0.05)
      file.exists(path) && length(readLines(path)) > 0
    }
    expect_true(wait_for(started, 60), label = "the child started")
    pid <- as.integer(readLines(started))
    Sys.sleep(1.5)  # into the fit (the start, or already the grid)
    sent <- as.numeric(Sys.time())
    tools::pskill(pid, tools::SIGINT)
    ok <- wait_for(caught, 30)
    if (!ok) tools::pskill(pid, tools::SIGKILL)
    expect_true(ok, label = sprintf("nlambda_weight = %d: the fit was stopped", nw))
    if (ok) {
      out <- readLines(caught)
      expect_identical(out[1], "interrupted")
      # served within about a second (a generous bound for a loaded machine)
      expect_lt(as.numeric(out[2]) - sent, 5)
    }
  }
})
