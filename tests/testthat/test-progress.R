# Progress through progressr: one bar per fit, moving during the start as
# well as the grid; one labelled bar per cross-validation; nothing without
# progressr.

# The progression conditions of expr, under a handler that draws nothing.
progressions <- function(expr) {
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  ev <- list()
  progressr::with_progress(withCallingHandlers(expr, progression = function(c) {
    ev[[length(ev) + 1L]] <<- list(type = c$type, amount = c$amount, steps = c$steps,
                                   message = paste(c$message, collapse = ""))
  }), handlers = progressr::handler_void())
  ev
}

progress_data <- function(n, p, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  y <- drop(1 + x[, 1:2] %*% c(2, -1.5)) + rnorm(n, sd = 0.6)
  y[1:3] <- y[1:3] + c(12, -10, 15)
  list(x = x, y = y)
}

test_that("a fit has one bar, which moves before the grid and ends full", {
  d <- progress_data(n = 300, p = 30)
  ev <- progressions(tirko(d$x, d$y))
  type <- vapply(ev, `[[`, "", "type")
  expect_identical(sum(type == "initiate"), 1L)
  expect_identical(ev[[1L]]$steps, 100)
  upd <- ev[type == "update"]
  amount <- vapply(upd, `[[`, 0, "amount")
  expect_true(all(amount > 0))
  expect_equal(sum(amount), 100)
  msg <- vapply(upd, `[[`, "", "message")
  at_grid <- which(msg == "tirko: grid")
  expect_length(at_grid, 1L)
  # the start reports as it goes, not only once it is done
  expect_gt(sum(msg[seq_len(at_grid - 1L)] == "tirko"), 2L)
  # the grid: one equal step per weight level (10), then at most a crumb
  after <- amount[-seq_len(at_grid)]
  expect_gte(length(after), 10L)
  expect_equal(after[1:10], rep(after[1L], 10L))
  expect_lt(sum(after[-(1:10)]), 1e-6)
  expect_identical(type[length(type)], "finish")
})

test_that("a cross-validation has one labelled bar for the full fit and the folds", {
  d <- progress_data(n = 60, p = 4)
  ev <- progressions(cv.tirko(d$x, d$y, nfolds = 4, seed = 1, nlambda = 5, nlambda_weight = 3))
  type <- vapply(ev, `[[`, "", "type")
  expect_identical(sum(type == "initiate"), 1L)
  expect_identical(sum(type == "finish"), 1L)
  expect_identical(ev[[1L]]$steps, 500)
  expect_identical(ev[[1L]]$message, "cv.tirko (full fit and 4 folds)")
  upd <- ev[type == "update"]
  expect_equal(sum(vapply(upd, `[[`, 0, "amount")), 500)
  msg <- unique(vapply(upd, `[[`, "", "message"))
  for (part in c("full fit", paste("fold", 1:4))) {
    expect_true(any(startsWith(msg, sprintf("cv.tirko (full fit and 4 folds): %s: ", part))),
                info = part)
  }
})

test_that("a fit neither loads progressr nor prints progress without it", {
  skip_on_cran()
  rscript <- file.path(R.home("bin"), "Rscript")
  code <- paste0("library(tirko); f <- tirko(stack.loss ~ ., data = stackloss); ",
                 "cv <- cv.tirko(stack.loss ~ ., data = stackloss, nfolds = 3, seed = 1); ",
                 "cat(isNamespaceLoaded('progressr'))")
  old <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  on.exit(if (is.na(old)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = old))
  out <- system2(rscript, c("--vanilla", "-e", shQuote(code)), stdout = TRUE, stderr = TRUE)
  expect_identical(out, "FALSE")
})

test_that("the folds on workers report to the cross-validation's bar", {
  skip_on_cran()
  d <- progress_data(n = 60, p = 4)
  future::plan(future::multisession, workers = 2)
  on.exit(future::plan(future::sequential), add = TRUE)
  ev <- progressions(cv.tirko(d$x, d$y, nfolds = 4, seed = 1, nlambda = 5, nlambda_weight = 3))
  type <- vapply(ev, `[[`, "", "type")
  expect_identical(sum(type == "initiate"), 1L)
  upd <- ev[type == "update"]
  expect_equal(sum(vapply(upd, `[[`, 0, "amount")), 500)
  msg <- unique(vapply(upd, `[[`, "", "message"))
  for (k in 1:4) {
    expect_true(any(startsWith(msg, sprintf("cv.tirko (full fit and 4 folds): fold %d: ", k))),
                info = k)
  }
})
