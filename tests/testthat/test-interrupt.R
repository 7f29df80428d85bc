# The start's native loops stop on an interrupt or a time limit: control
# values that make them run for minutes (a tolerance of 0 is never met, the
# limits 2e9) leave a fit that SIGINT or setTimeLimit() ends within seconds.
# Each fit runs in a child process; the child marks the moment it enters the
# R function that makes the native call (trace()), the parent waits a second
# more (the fit is then in the native loop, however fast the machine), and the
# child reports what ended the fit, when, and in which R functions.

interrupt_cases <- data.frame(
  setting = c("lasso", "trial", "reweight", "refine"),
  control = c("lasso_tol = 0, lasso_max_iter = 2e9", "trial_tol = 0, trial_max_iter = 2e9",
              "reweight_tol = 0, lasso_max_iter = 2e9", "s_refine_tol = 0, s_refine_steps = 2e9"),
  # high dimension: the concentration steps' lasso (TIRKO_START_STEPS) and the
  # reweighting's lasso path (TIRKO_START_GRID); low: TIRKO_S_REFINE
  data = c("high", "high", "high", "low"),
  entered = c("search_steps", "search_steps", "search_reweight", "s_refine"),
  stringsAsFactors = FALSE)

start_child <- function(cs, how, dir) {
  tag <- paste(cs$setting, how, sep = "-")
  entered <- file.path(dir, paste0(tag, ".entered"))
  ended <- file.path(dir, paste0(tag, ".ended"))
  data <- if (cs$data == "low") {
    "x <- matrix(rnorm(600), 100); y <- x[, 1] + rnorm(100)"
  } else {
    "x <- matrix(rnorm(60 * 120), 60); y <- x[, 1] + rnorm(60)"
  }
  run_rscript(c(
    paste("set.seed(1);", data),
    sprintf("ctrl <- tirko_control(%s)", cs$control),
    sprintf("trace(%s, quote(if (!file.exists(%s)) writeLines(as.character(Sys.getpid()), %s)),",
            deparse(cs$entered), deparse(entered), deparse(entered)),
    "      where = asNamespace('tirko'), print = FALSE)",
    "frames <- character(0)",
    "keep_frames <- function(e) frames <<- vapply(sys.calls(), function(cl) deparse(cl[[1]])[1], '')",
    if (how == "limit") "setTimeLimit(elapsed = 1)",
    "res <- tryCatch(withCallingHandlers({ tirko(x, y, control = ctrl); 'finished' },",
    "                                    interrupt = keep_frames),",
    "                interrupt = function(e) 'interrupted', error = conditionMessage)",
    "setTimeLimit()",
    sprintf("writeLines(c(res, format(as.numeric(Sys.time()), digits = 15), frames), %s)",
            deparse(ended))
  ), dir, wait = FALSE)
  list(tag = tag, entered = entered, ended = ended, how = how, case = cs)
}

wait_for_file <- function(path, seconds) {
  limit <- Sys.time() + seconds
  while (!(file.exists(path) && length(readLines(path)) > 0) && Sys.time() < limit) {
    Sys.sleep(0.05)
  }
  file.exists(path) && length(readLines(path)) > 0
}

test_that("an interrupt or a time limit stops the start's native loops at any control value", {
  skip_on_cran()
  skip_on_os("windows")
  dir <- tempfile("tirko-interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  # every child at once: each takes its second in the loop in parallel
  children <- list()
  for (i in seq_len(nrow(interrupt_cases))) {
    for (how in c("signal", "limit")) {
      children <- c(children, list(start_child(interrupt_cases[i, ], how, dir)))
    }
  }
  for (k in seq_along(children)) {
    ch <- children[[k]]
    entered <- wait_for_file(ch$entered, 60)
    expect_true(entered, label = paste(ch$tag, "reached", ch$case$entered))
    children[[k]]$pid <- if (entered) as.integer(readLines(ch$entered)[1]) else NA_integer_
  }
  Sys.sleep(1)  # into the native loop, which would run for minutes
  for (ch in children) {
    if (ch$how == "signal" && !is.na(ch$pid)) tools::pskill(ch$pid, tools::SIGINT)
  }
  sent <- as.numeric(Sys.time())
  for (ch in children) {
    ok <- wait_for_file(ch$ended, max(0.1, sent + 15 - as.numeric(Sys.time())))
    if (!ok && !is.na(ch$pid)) tools::pskill(ch$pid, tools::SIGKILL)
    expect_true(ok, label = paste(ch$tag, "ended"))
    if (!ok) next
    out <- readLines(ch$ended)
    if (ch$how == "signal") {
      expect_identical(out[1], "interrupted", label = ch$tag)
      # served in the loop the setting reaches
      expect_true(ch$case$entered %in% out[-(1:2)], label = paste(ch$tag, "frames"))
      # within about a second (a generous bound for a loaded machine)
      expect_lt(as.numeric(out[2]) - sent, 5, label = ch$tag)
    } else {
      # R's own error, not taken for a failed start and fitted otherwise
      expect_identical(out[1], "reached elapsed time limit", label = ch$tag)
      expect_lt(as.numeric(out[2]) - sent, 5, label = ch$tag)
    }
  }
})
