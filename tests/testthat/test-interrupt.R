# The start's native loops stop on an interrupt or a time limit: control
# values that make them run for minutes (a tolerance of 0 is never met, the
# limits 2e9) leave a fit that SIGINT or setTimeLimit() ends within seconds.
# Each fit runs in a child process, which fits again and again until it is
# stopped (so that a start that gets faster never finishes first); the child
# marks each entry into and exit from the R function that makes the native
# call (trace()), and the parent signals once the child has been inside it
# for a second (it is then in the native loop, however fast the machine and
# the rest of the start).  A time limit of a second is set on the first
# entry.  The child reports what ended the fit, when, and in which R
# functions.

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
  pid <- file.path(dir, paste0(tag, ".pid"))
  marks <- file.path(dir, paste0(tag, ".marks"))
  ended <- file.path(dir, paste0(tag, ".ended"))
  data <- if (cs$data == "low") {
    "x <- matrix(rnorm(600), 100); y <- x[, 1] + rnorm(100)"
  } else {
    "x <- matrix(rnorm(60 * 120), 60); y <- x[, 1] + rnorm(60)"
  }
  entry <- sprintf(paste0("{cat('in', format(as.numeric(Sys.time()), digits = 15), '\\n', ",
                          "file = %s, append = TRUE)%s}"), deparse(marks),
                   if (how == "limit") "; if (!exists('limited')) { limited <<- TRUE; setTimeLimit(elapsed = 1) }" else "")
  run_rscript(c(
    paste("set.seed(1);", data),
    sprintf("ctrl <- tirko_control(%s)", cs$control),
    sprintf("trace(%s, tracer = quote(%s),", deparse(cs$entered), entry),
    sprintf("      exit = quote(cat('out\\n', file = %s, append = TRUE)),", deparse(marks)),
    "      where = asNamespace('tirko'), print = FALSE)",
    "frames <- character(0)",
    "fallback <- FALSE",
    "keep_frames <- function(e) frames <<- vapply(sys.calls(), function(cl) deparse(cl[[1]])[1], '')",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid)),
    "res <- tryCatch(withCallingHandlers(repeat tirko(x, y, control = ctrl),",
    "                                    interrupt = keep_frames,",
    "                                    tirko_fallback_warning = function(w) fallback <<- TRUE),",
    "                interrupt = function(e) 'interrupted', error = conditionMessage)",
    "setTimeLimit()",
    sprintf("writeLines(c(res, format(as.numeric(Sys.time()), digits = 15), fallback, frames), %s)",
            deparse(ended))
  ), dir, wait = FALSE)
  list(tag = tag, pid_file = pid, marks = marks, ended = ended, how = how, case = cs)
}

file_lines <- function(path) if (file.exists(path)) readLines(path, warn = FALSE) else character(0)

wait_for_file <- function(path, seconds) {
  limit <- Sys.time() + seconds
  while (!(file.exists(path) && length(readLines(path)) > 0) && Sys.time() < limit) {
    Sys.sleep(0.05)
  }
  file.exists(path) && length(readLines(path)) > 0
}

# The time of the child's entry into its function when it is inside it now
# (its last mark an entry), else NA.
inside_since <- function(marks) {
  m <- file_lines(marks)
  last <- if (length(m)) strsplit(trimws(m[length(m)]), " ")[[1]] else ""
  if (identical(last[1], "in") && length(last) == 2) as.numeric(last[2]) else NA_real_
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
  # each child inside its function for a second: the signal (or the time
  # limit, set on the first entry) comes then
  sent <- rep(NA_real_, length(children))
  first_in <- rep(NA_real_, length(children))
  limit <- Sys.time() + 90
  while (anyNA(sent) && Sys.time() < limit) {
    for (k in which(is.na(sent))) {
      ch <- children[[k]]
      since <- inside_since(ch$marks)
      if (is.na(first_in[k]) && length(file_lines(ch$marks))) {
        first_in[k] <- as.numeric(strsplit(file_lines(ch$marks)[1], " ")[[1]][2])
      }
      if (ch$how == "limit" && !is.na(first_in[k])) {
        sent[k] <- first_in[k] + 1
      } else if (ch$how == "signal" && !is.na(since) && as.numeric(Sys.time()) - since >= 1) {
        tools::pskill(as.integer(file_lines(ch$pid_file)[1]), tools::SIGINT)
        sent[k] <- as.numeric(Sys.time())
      }
    }
    Sys.sleep(0.05)
  }
  for (k in seq_along(children)) {
    ch <- children[[k]]
    pid <- suppressWarnings(as.integer(file_lines(ch$pid_file)[1]))
    expect_false(is.na(sent[k]), label = paste(ch$tag, "stayed a second in", ch$case$entered))
    if (is.na(sent[k])) {
      if (!is.na(pid)) tools::pskill(pid, tools::SIGKILL)
      next
    }
    ok <- wait_for_file(ch$ended, max(0.1, sent[k] + 15 - as.numeric(Sys.time())))
    if (!ok && !is.na(pid)) tools::pskill(pid, tools::SIGKILL)
    expect_true(ok, label = paste(ch$tag, "ended"))
    if (!ok) next
    out <- readLines(ch$ended)
    # R's own error or interrupt, not taken for a failed start and fitted
    # otherwise
    expect_identical(out[3], "FALSE", label = paste(ch$tag, "fell back"))
    if (ch$how == "signal") {
      expect_identical(out[1], "interrupted", label = ch$tag)
      # served in the loop the setting reaches
      expect_true(ch$case$entered %in% out[-(1:3)], label = paste(ch$tag, "frames"))
      # within about a second (a generous bound for a loaded machine)
      expect_lt(as.numeric(out[2]) - sent[k], 5, label = ch$tag)
    } else {
      expect_identical(out[1], "reached elapsed time limit", label = ch$tag)
      expect_lt(as.numeric(out[2]) - sent[k], 5, label = ch$tag)
    }
  }
})
