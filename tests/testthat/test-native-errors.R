# Bad calls of the .Call routines: each one an R error naming the argument,
# never a read past the end of a vector.

test_that("short or unknown arguments are refused before anything is computed", {
  good <- grid_case(1, 5, 2, 2, 2, "L1", "L1", starts = TRUE)
  bad <- function(arg, value, message) list(arg = arg, value = value, message = message)
  bad_calls <- list(
    bad("y", 1:4 + 0.5, "y must hold at least 5 entries, not 4"),
    bad("weight_init", numeric(3), "weight_init must hold at least 5 entries, not 3"),
    bad("weight_start", numeric(4), "weight_start must hold at least 5 entries, not 4"),
    bad("beta_init", 1, "beta_init must hold at least 2 entries, not 1"),
    bad("beta_start", numeric(0), "beta_start must hold at least 2 entries, not 0"),
    bad("tol", numeric(0), "tol must hold at least 1 entry, not 0"),
    bad("max_iter", numeric(0), "max_iter must hold at least 1 entry, not 0"),
    bad("intercept", numeric(0), "intercept must hold at least 1 entry, not 0"),
    bad("beta_penalty", character(0), "beta_penalty must hold at least 1 entry, not 0"),
    bad("weight_penalty", character(0), "weight_penalty must hold at least 1 entry, not 0"),
    bad("beta_penalty", "lasso", 'beta_penalty must be "L1" or "RIDGE", not "lasso"'),
    bad("weight_penalty", "LOG", 'weight_penalty must be "log" or "L1", not "LOG"'),
    bad("weight_penalty", NA_character_, 'weight_penalty must be "log" or "L1", not "NA"'),
    bad("x", matrix(1:10, 5), "x must be a double vector, not integer"),
    bad("x", lying_dim(1:8, c(5, 2)),
        "x must hold at least 10 entries for its 5 x 2 dimensions, not 8"),
    bad("lambda_beta", c(1L, 2L), "lambda_beta must be a double vector, not integer"),
    bad("weight_penalty", 1, "weight_penalty must be a character string, not double"),
    bad("beta_penalty", NULL, "beta_penalty must be a character string, not NULL"),
    bad("tol", "a", "tol must be a double vector, not character")
  )
  for (bc in bad_calls) {
    a <- good
    a[bc$arg] <- list(bc$value)
    expect_error(do.call(native_grid, a), bc$message, fixed = TRUE, label = bc$message)
  }
  # longer arguments stay allowed: only their leading entries are read
  a <- good
  a$y <- c(a$y, 99)
  a$beta_init <- c(a$beta_init, 99)
  expect_identical(do.call(native_grid, a), do.call(native_grid, good))
  expect_error(.Call("Standardize", matrix(1, 3, 2), c(1, 2), PACKAGE = "tirko"),
               "y must hold at least 3 entries, not 2", fixed = TRUE)
  expect_error(.Call("Standardize", matrix(1L, 3, 2), c(1, 2, 3), PACKAGE = "tirko"),
               "x must be a double vector, not integer", fixed = TRUE)
  expect_error(.Call("Standardize", lying_dim(1:5, c(3, 2)), c(1, 2, 3), PACKAGE = "tirko"),
               "x must hold at least 6 entries for its 3 x 2 dimensions, not 5", fixed = TRUE)
})

test_that("grids too large for 32-bit positions fail with R's allocation error", {
  x <- matrix(1, 2, 2)
  big <- numeric(2^20)
  # G = 2^40 grid points: 32-bit products would wrap around to 0
  expect_error(native_grid(x, c(1, 2), "L1", "L1", big, big, c(1, 1), c(0.5, 0.5),
                           1e-8, 1, 0), "cannot allocate|too large")
})

# R cannot check what the native code was given: a call with an argument too
# few reads past the argument list.  Each call runs in a child R process, so
# that a crash shows as a failed exit status instead of ending the suite.
run_in_child <- function(routine, args) {
  dir <- tempfile("tirko-child")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  input <- file.path(dir, "args.rds")
  output <- file.path(dir, "message.txt")
  saveRDS(list(routine = routine, args = args), input)
  status <- run_rscript(c(
    sprintf("job <- readRDS(%s)", deparse(input)),
    "msg <- tryCatch({",
    "  do.call(.Call, c(list(job$routine), job$args, list(PACKAGE = 'tirko')))",
    "  'no error'",
    "}, error = conditionMessage)",
    sprintf("writeLines(msg, %s)", deparse(output))
  ), dir)
  list(status = status,
       message = if (file.exists(output)) paste(readLines(output), collapse = "\n") else NA)
}

test_that("malformed .Call invocations are refused with an R error, not a crash", {
  good <- unname(grid_case(2, 5, 2, 2, 2, "L1", "L1", starts = TRUE))
  x <- matrix(c(3, 4, 1, 2), 2)
  count_error <- function(given, routine, want) {
    sprintf("Incorrect number of arguments (%d), expecting %d for '%s'",
            given, want, routine)
  }
  unavailable <- function(routine) {
    sprintf('"%s" not available for .Call() for package "tirko"', routine)
  }
  calls <- list(
    list(routine = "Standardize", args = list(x),
         message = count_error(1, "Standardize", 2)),
    list(routine = "Standardize", args = list(),
         message = count_error(0, "Standardize", 2)),
    list(routine = "Standardize", args = list(x, c(1, 2), 3),
         message = count_error(3, "Standardize", 2)),
    list(routine = "TIRKO_GRID", args = good[1:11],
         message = count_error(11, "TIRKO_GRID", 13)),
    list(routine = "TIRKO_GRID", args = good[1:12],
         message = count_error(12, "TIRKO_GRID", 13)),
    list(routine = "TIRKO_GRID", args = c(good, list(NULL)),
         message = count_error(14, "TIRKO_GRID", 13)),
    # the kernels and CleanupG take raw pointers: not reachable from R
    list(routine = "VectorProduct", args = list(c(1, 2), c(3, 4), 2L),
         message = unavailable("VectorProduct")),
    list(routine = "UpdateBeta", args = list(1, 0.5, 1),
         message = unavailable("UpdateBeta")),
    list(routine = "CleanupG", args = rep(list(1), 12),
         message = unavailable("CleanupG")),
    list(routine = "HasIntercept", args = list(c(1, 1), 2L),
         message = unavailable("HasIntercept")),
    list(routine = "Standardize", args = list(lying_dim(1:4, c(5, 5)), as.double(1:5)),
         message = "x must hold at least 25 entries for its 5 x 5 dimensions, not 4"),
    list(routine = "TIRKO_GRID",
         args = replace(good, 1, list(lying_dim(1:4, c(5, 2)))),
         message = "x must hold at least 10 entries for its 5 x 2 dimensions, not 4")
  )
  for (cl in calls) {
    res <- run_in_child(cl$routine, cl$args)
    label <- sprintf("%s with %d arguments: %s", cl$routine, length(cl$args), cl$message)
    expect_identical(res$status, 0L, label = label)
    expect_identical(res$message, cl$message, label = label)
  }
  # the control: a well-formed call in a child process returns normally
  expect_identical(run_in_child("Standardize", list(x, c(1, 2))),
                   list(status = 0L, message = "no error"))
})

test_that("crafted dim attributes are refused with an error naming the argument", {
  good <- grid_case(5, 5, 2, 2, 2, "L1", "L1")
  cases <- list(
    list(c(-1L, 10000000L), "x must have non-negative dimensions, not -1 x 10000000"),
    list(c(NA_integer_, 2L), "x must have non-negative dimensions, not NA x 2"),
    list(c(2L, -3L), "x must have non-negative dimensions, not 2 x -3"),
    list(c(5, 2), "x must have an integer dim attribute, not double of length 2"),
    list("a", "x must have an integer dim attribute, not character of length 1"),
    list(integer(0), "x must have an integer dim attribute, not integer of length 0")
  )
  for (cs in cases) {
    x <- crafted_dim(numeric(10), cs[[1]])
    a <- good
    a$x <- x
    expect_error(do.call(native_grid, a), cs[[2]], fixed = TRUE, label = cs[[2]])
    expect_error(.Call("Standardize", x, numeric(10), PACKAGE = "tirko"), cs[[2]],
                 fixed = TRUE, label = cs[[2]])
  }
})

test_that("the start's routines refuse what they cannot read, naming it", {
  set.seed(1)
  x1 <- cbind(1, matrix(rnorm(40), 20, 2))
  y <- rnorm(20)
  # 2^31 indices: an ALTREP sequence whose entries are never formed (its
  # length, cut to 32 bits, was read as negative or as none)
  long <- -1073741824L:1073741823L
  expect_identical(length(long), 2^31)
  over <- "must hold at most 2147483647 entries, not 2147483648"
  cases <- list(
    # a coefficient vector the routine reads
    list(quote(.Call("TIRKO_START_PRUNE", x1, y, 1:10, NULL, c(1, 3, 6, 2), PACKAGE = "tirko")),
         "b must be a double vector, not NULL"),
    list(quote(.Call("TIRKO_S_REFINE", x1, y, NULL, NULL,
                     c(50, 1e-7, 6, 1.55, .5, 1e-8, 1e-3), PACKAGE = "tirko")),
         "b must be a double vector, not NULL"),
    list(quote(.Call("TIRKO_START_ROWS", x1, long, NULL, PACKAGE = "tirko")),
         paste("rows", over)),
    list(quote(.Call("TIRKO_START_ROWS", x1, 1:3, long, PACKAGE = "tirko")),
         paste("cols", over)),
    list(quote(.Call("TIRKO_START_STEPS", x1, y, long, NULL,
                     c(1, 1e-7, 10, 14, 3, 0, 3, 6, 1), PACKAGE = "tirko")),
         paste("rows", over)),
    list(quote(.Call("TIRKO_START_PRUNE", x1, y, long, c(0, 1, 1), c(1, 3, 6, 2),
                     PACKAGE = "tirko")),
         paste("rows", over)),
    # seq_len(2^31) is a compact sequence of doubles: not formed either
    list(quote(.Call("TIRKO_START_SMALLEST", seq_len(2^31), 4, PACKAGE = "tirko")),
         paste("v", over)),
    list(quote(.Call("TIRKO_DESIGN_COLUMNS", x1, numeric(3), 1, 1, long, PACKAGE = "tirko")),
         "cols must hold at most 2147483647 columns"),
    list(quote(.Call("TIRKO_START_STEPS", x1, y, integer(0), NULL,
                     c(1, 1e-7, 10, 14, 3, 0, 3, 6, 1), PACKAGE = "tirko")),
         "rows must hold at least one row"),
    list(quote(.Call("TIRKO_START_STEPS", x1, y, 1:10, NULL,
                     c(1, 1e-7, 10, 14, 0, 0, 3, 6, 1), PACKAGE = "tirko")),
         "opt[5] (steps) must be from 1 to 1e6"),
    list(quote(.Call("TIRKO_START_PRUNE", x1[, 0], y, 1:10, numeric(0), c(1, 3, 6, 2),
                     PACKAGE = "tirko")),
         "x must have at least one column")
  )
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, label = cs[[2]])
  }
  # the walk's state: a list of the wrong length is named as such
  a <- unname(grid_case(2, 5, 2, 2, 1, "L1", "L1"))
  walk <- function(state) {
    do.call(.Call, c(list("TIRKO_WALK"), a[1:11], list(state, c(5, 2), PACKAGE = "tirko")))
  }
  expect_error(walk(list(1, 2, 3)),
               "state must be NULL or a list of 5 or 6 elements, not a list of 3", fixed = TRUE)
  expect_error(walk(1), "state must be NULL or a list of 5 or 6 elements, not double",
               fixed = TRUE)
})
