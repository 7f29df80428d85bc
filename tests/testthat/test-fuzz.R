# Malformed .Call invocations, generated at random: every one must return or
# give an R error, never crash.  The calls run in child R processes, a batch
# each, so that a crash shows as a batch that did not finish; the calls of a
# batch that crashed are then rerun one by one to name the culprit.

fuzz_names <- c(
  # the registered routines
  "TIRKO_GRID", "TIRKO_WALK", "Standardize", "TIRKO_CHECK_INTERRUPT",
  "TIRKO_START_ROWS", "TIRKO_MSCALE", "TIRKO_START_SMALLEST", "TIRKO_START_STEPS",
  "TIRKO_START_PRUNE", "TIRKO_START_ROW_KTH", "TIRKO_COLUMN_SCALES",
  # exported for native callers, with raw pointers in their signatures:
  # never reachable from R
  "VectorProduct", "CrossProduct", "UpdateBeta", "HasIntercept", "CleanupG",
  "R_init_tirko",
  # nothing of that name, or a name in another case
  "tirko_grid", "standardize", "TIRKO_GRID ", "malloc", "free")

# A pool of argument values: every type, awkward shapes and special values,
# and matrices whose dim attribute lies (see lying_dim()).
fuzz_values <- function() {
  list(NULL, 1, 0, -1, NaN, Inf, -Inf, NA_real_, 1e308, 2^31, 1:3, TRUE, NA,
       "L1", "log", "RIDGE", c("L1", "log"), character(0), NA_character_,
       numeric(0), c(0.5, 0.5, 0.5), rnorm(5), list(), list(1, 2, 3, 4, 5),
       list(c(0, 0), rep(1, 3), NULL, 0, 0), function() 1, globalenv(),
       as.name("x"), quote(1 + 2), 1i, as.raw(1:3),
       matrix(rnorm(6), 3), matrix(1:6, 3), matrix(0, 0, 2), matrix(0, 2, 0),
       matrix("a", 2, 2), array(1, c(2, 2, 2)),
       lying_dim(1:4, c(5L, 5L)), lying_dim(numeric(0), c(2L, 3L)),
       crafted_dim(numeric(0), c(-1L, 10000000L)),
       crafted_dim(numeric(0), c(NA_integer_, 2L)),
       crafted_dim(numeric(4), c(2, 2)),
       crafted_dim(numeric(4), "a"), crafted_dim(numeric(4), integer(0)))
}

fuzz_calls <- function(count, seed) {
  set.seed(seed)
  pool <- fuzz_values()
  lapply(seq_len(count), function(i) {
    routine <- sample(fuzz_names, 1)
    nargs <- if (runif(1) < 0.6) c(TIRKO_GRID = 13, TIRKO_WALK = 13, Standardize = 2,
                                   TIRKO_CHECK_INTERRUPT = 0, TIRKO_START_ROWS = 3,
                                   TIRKO_MSCALE = 5, TIRKO_START_SMALLEST = 2,
                                   TIRKO_START_STEPS = 5, TIRKO_START_PRUNE = 5,
                                   TIRKO_START_ROW_KTH = 2,
                                   TIRKO_COLUMN_SCALES = 2)[routine] else NA
    if (is.na(nargs)) nargs <- sample(0:15, 1)
    list(routine = routine, args = pool[sample.int(length(pool), nargs, replace = TRUE)])
  })
}

# Runs the calls in one child process; TRUE when it finished all of them.
run_batch <- function(calls) {
  dir <- tempfile("tirko-fuzz")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  input <- file.path(dir, "calls.rds")
  done <- file.path(dir, "done")
  saveRDS(calls, input)
  status <- run_rscript(c(
    sprintf("calls <- readRDS(%s)", deparse(input)),
    "for (cl in calls) try(do.call(.Call, c(list(cl$routine), cl$args, list(PACKAGE = 'tirko'))), silent = TRUE)",
    sprintf("writeLines('done', %s)", deparse(done))
  ), dir)
  identical(status, 0L) && file.exists(done)
}

describe_call <- function(cl) {
  sprintf("%s(%s)", cl$routine, paste(vapply(cl$args, function(a) {
    paste(class(a)[1], if (!is.null(dim(a))) paste(dim(a), collapse = "x") else length(a))
  }, ""), collapse = ", "))
}

# Each batch of calls in a child process: a batch that crashed is rerun
# call by call, and the calls that crash alone are named.
expect_no_crash <- function(batches) {
  for (b in seq_along(batches)) {
    calls <- batches[[b]]
    if (run_batch(calls)) {
      succeed()
      next
    }
    culprits <- Filter(function(cl) !run_batch(list(cl)), calls)
    fail(paste0("crash in batch ", b, ": ",
                paste(vapply(culprits, describe_call, ""), collapse = "; ")))
  }
}

test_that("random malformed .Call invocations give R errors, never a crash", {
  skip_on_cran()
  expect_no_crash(lapply(1:8, function(b) fuzz_calls(40, seed = 1000 + b)))
})

test_that("registered routines given numbers of the right kind but wrong values never crash", {
  skip_on_cran()
  counts <- c(TIRKO_GRID = 13, TIRKO_WALK = 13, Standardize = 2, TIRKO_START_ROWS = 3,
              TIRKO_MSCALE = 5, TIRKO_START_SMALLEST = 2, TIRKO_START_STEPS = 5,
              TIRKO_START_PRUNE = 5, TIRKO_START_ROW_KTH = 2, TIRKO_COLUMN_SCALES = 2)
  pool <- list(NULL, numeric(0), c(1, 2, 3), c(NaN, 1), c(Inf, -Inf), 1:3, c(0L, 5L), -1L,
               NA_integer_, 1e10, -1, 0.5, 2^31, 0, 1, "L1", "log", "RIDGE",
               matrix(c(1, 2, 3, 4), 2), matrix(0, 0, 3), matrix(1, 3, 0),
               list(c(0, 0), c(1, 1), NULL, 0, 0), list(1, 2, 3, 4, 5),
               crafted_dim(numeric(0), c(-1L, 3L)), lying_dim(1:3, c(2L, 2L)),
               # options of the start's concentration steps
               c(1, 1e-7, 10, 2, 3, 0, 3, 6, 1), c(0.5, NaN, 1e10, 1, 2^31, 1, 0, -1, 0),
               c(1, 3, 6, 2), c(0, NaN, -1, Inf))
  expect_no_crash(lapply(1:3, function(b) {
    set.seed(2000 + b)
    lapply(seq_len(150), function(i) {
      routine <- sample(names(counts), 1)
      list(routine = routine,
           args = pool[sample.int(length(pool), counts[[routine]], replace = TRUE)])
    })
  }))
})

test_that("the walk's formed designs with wrong pieces never crash", {
  skip_on_cran()
  x <- matrix(rnorm(12), 4)
  good <- list(x, 1:3, numeric(3), rep(1, 3), rep(1, 3), rep(1, 4), NULL, c(1, 1), 6)
  pieces <- list(NULL, numeric(0), 1:3, c(0L, 9L), NA_integer_, c(1, 2, 3), c(NaN, 1),
                 rep(1, 4), 6, 5, 1e10, -1, "a", list(), x, matrix(0, 0, 3),
                 lying_dim(1:3, c(4L, 3L)), crafted_dim(numeric(0), c(-1L, 3L)))
  expect_no_crash(lapply(1:3, function(b) {
    set.seed(3000 + b)
    lapply(seq_len(100), function(i) {
      f <- good
      for (k in sample(9, sample(1:3, 1))) f[k] <- list(pieces[[sample(length(pieces), 1)]])
      list(routine = "TIRKO_WALK",
           args = list(f, rnorm(4), "L1", "log", 0.1, 0.1, rep(1, 4), rep(0.5, 4), 1e-8, 5,
                       1, NULL, c(5, 2)))
    })
  }))
})
