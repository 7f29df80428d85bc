# Malformed .Call invocations, generated at random: every one must return or
# give an R error, never crash.  The calls run in child R processes, a batch
# each, so that a crash shows as a batch that did not finish; the calls of a
# batch that crashed are then rerun one by one to name the culprit.

fuzz_names <- c(
  # the registered routines
  "TIRKO_GRID", "TIRKO_START_GRID", "TIRKO_WALK", "TIRKO_WALK_ENET", "Standardize",
  "TIRKO_CHECK_INTERRUPT", "TIRKO_DESIGN", "TIRKO_DESIGN_COLUMNS",
  "TIRKO_START_ROWS", "TIRKO_MSCALE", "TIRKO_START_SMALLEST", "TIRKO_START_STEPS",
  "TIRKO_START_PRUNE", "TIRKO_S_REFINE", "TIRKO_START_ROW_KTH", "TIRKO_COLUMN_SCALES",
  "TIRKO_LANES_PRODUCT", "TIRKO_LM_FIT", "TIRKO_QR", "TIRKO_QR_QY", "TIRKO_UPPER_SOLVE",
  "TIRKO_CHOL", "TIRKO_SEST", "TIRKO_SEST_MSTEP",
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

# The registered routines' argument counts (src/entry.cpp).
fuzz_counts <- c(TIRKO_GRID = 13, TIRKO_START_GRID = 13, TIRKO_WALK = 13,
                 TIRKO_WALK_ENET = 14, Standardize = 2,
                 TIRKO_CHECK_INTERRUPT = 0, TIRKO_DESIGN = 4, TIRKO_DESIGN_COLUMNS = 5,
                 TIRKO_START_ROWS = 3, TIRKO_MSCALE = 5, TIRKO_START_SMALLEST = 2,
                 TIRKO_START_STEPS = 5, TIRKO_START_PRUNE = 5, TIRKO_S_REFINE = 5,
                 TIRKO_START_ROW_KTH = 2, TIRKO_COLUMN_SCALES = 2,
                 TIRKO_LANES_PRODUCT = 3, TIRKO_LM_FIT = 3, TIRKO_QR = 2, TIRKO_QR_QY = 5,
                 TIRKO_UPPER_SOLVE = 4, TIRKO_CHOL = 1, TIRKO_SEST = 3, TIRKO_SEST_MSTEP = 4)

fuzz_calls <- function(count, seed) {
  set.seed(seed)
  pool <- fuzz_values()
  lapply(seq_len(count), function(i) {
    routine <- sample(fuzz_names, 1)
    nargs <- if (runif(1) < 0.6) fuzz_counts[routine] else NA
    if (is.na(nargs)) nargs <- sample(0:15, 1)
    list(routine = routine, args = pool[sample.int(length(pool), nargs, replace = TRUE)])
  })
}

# Runs, in a child process that has the list `calls` as `calls`, the lines
# that `body` makes from the path of the file the child writes; returns the
# child's exit status and what it wrote.
calls_in_child <- function(calls, body) {
  dir <- tempfile("tirko-fuzz")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  input <- file.path(dir, "calls.rds")
  out <- file.path(dir, "out.txt")
  saveRDS(calls, input)
  status <- run_rscript(c(sprintf("calls <- readRDS(%s)", deparse(input)),
                          body(deparse(out))), dir)
  list(status = status, written = if (file.exists(out)) readLines(out) else character(0))
}

# Runs the calls in one child process; TRUE when it finished all of them.
run_batch <- function(calls) {
  res <- calls_in_child(calls, function(out) c(
    "for (cl in calls) try(do.call(.Call, c(list(cl$routine), cl$args, list(PACKAGE = 'tirko'))), silent = TRUE)",
    sprintf("writeLines('done', %s)", out)))
  identical(res$status, 0L) && identical(res$written, "done")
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
  counts <- fuzz_counts[names(fuzz_counts) != "TIRKO_CHECK_INTERRUPT"]
  pool <- list(NULL, numeric(0), c(1, 2, 3), c(NaN, 1), c(Inf, -Inf), 1:3, c(0L, 5L), -1L,
               NA_integer_, 1e10, -1, 0.5, 2^31, 0, 1, "L1", "log", "RIDGE",
               matrix(c(1, 2, 3, 4), 2), matrix(0, 0, 3), matrix(1, 3, 0),
               list(c(0, 0), c(1, 1), NULL, 0, 0), list(1, 2, 3, 4, 5),
               crafted_dim(numeric(0), c(-1L, 3L)), lying_dim(1:3, c(2L, 2L)),
               # options of the start's concentration steps
               c(1, 1e-7, 10, 2, 3, 0, 3, 6, 1), c(0.5, NaN, 1e10, 1, 2^31, 1, 0, -1, 0),
               c(1, 3, 6, 2), c(0, NaN, -1, Inf),
               # options of the S-refinement
               c(50, 1e-7, 6, 1.55, 0.5, 1e-8, 1e-3), c(5, 0, NaN, -1, 0, Inf, NA))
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

# Every registered routine, argument by argument: a good call with one
# argument replaced by a bad value (NULL, another type, empty or short, NA,
# NaN or Inf, a crafted dim, an index vector longer than 32 bits can count).
# A bad value is refused with an R error that names the argument; a few are
# accepted by design (fuzz_accepted).  All calls run in one child process
# that records each outcome before the next call, so that a crash names its
# call.
fuzz_routines <- function() {
  set.seed(5)
  x <- matrix(rnorm(20), 5)
  x1 <- cbind(1, matrix(rnorm(40), 20, 2))
  y5 <- rnorm(5)
  y20 <- rnorm(20)
  grid <- list(x = x, y = y5, beta_penalty = "L1", weight_penalty = "log",
               lambda_beta = c(0.2, 0.1), lambda_weight = 0.1, beta_init = rep(1, 4),
               weight_init = rep(0.5, 5), tol = 1e-8, max_iter = 5, intercept = 0,
               beta_start = NULL, weight_start = NULL)
  walk <- grid[1:11]
  walk$state <- NULL
  walk["state"] <- list(NULL)
  walk$limits <- c(5, 2)
  list(
    TIRKO_GRID = grid,
    TIRKO_START_GRID = grid,
    TIRKO_WALK = walk,
    TIRKO_WALK_ENET = c(walk, list(alpha = 0.5)),
    Standardize = list(x = x, y = y5),
    TIRKO_CHECK_INTERRUPT = list(),
    TIRKO_DESIGN = list(x = x, center = numeric(4), intercept = 1, standardize = 1),
    TIRKO_DESIGN_COLUMNS = list(x = x, center = numeric(4), intercept = 1, standardize = 1,
                                cols = 2:3),
    TIRKO_START_ROWS = list(x = x, rows = 1:3, cols = NULL),
    TIRKO_MSCALE = list(r = rnorm(9), cc = 1.55, b = 0.5, tol = 1e-8, dof = 9),
    TIRKO_START_SMALLEST = list(v = rnorm(9), h = 4),
    TIRKO_START_STEPS = list(x = x1, y = y20, rows = 1:10, lambda = NULL,
                             opt = c(1, 1e-7, 10, 14, 3, 0, 3, 6, 1)),
    TIRKO_START_PRUNE = list(x = x1, y = y20, rows = 1:10, b = c(0.1, 1, 0),
                             opt = c(1, 3, 6, 2)),
    TIRKO_S_REFINE = list(x = x1, y = y20, b = c(0, 1, 1), known = NULL,
                          opt = c(50, 1e-7, 6, 1.55, 0.5, 1e-8, 1e-3)),
    TIRKO_START_ROW_KTH = list(d = matrix(rnorm(12), 3), k = 2),
    TIRKO_COLUMN_SCALES = list(x = x, otherwise = 1),
    TIRKO_LANES_PRODUCT = list(x = x, v = rnorm(4), kind = "xb"),
    TIRKO_LM_FIT = list(x = x1, y = y20, tol = 1e-7),
    TIRKO_QR = list(x = x1, tol = 1e-7),
    TIRKO_QR_QY = c(unclass(tirko:::lsq_qr(x1))[c("qr", "qraux")], list(k = 3L),
                    list(y = matrix(rnorm(40), 20), transpose = FALSE)),
    TIRKO_UPPER_SOLVE = list(r = matrix(c(2, 0, 0, 1, 3, 0, -1, 1, 4), 3), b = diag(3), k = 3L,
                             transpose = FALSE),
    TIRKO_CHOL = list(a = crossprod(matrix(rnorm(12), 4))),
    TIRKO_SEST = list(x = x1, y = y20, opt = c(5, 1, 2, 20, 1e-7, 1.55, 5)),
    TIRKO_WALK_BELOW = list(block = c(0.5, 1, 1, 0, 2, 0.9), K = 3, done = 2),
    TIRKO_GROSS_ROWS = list(x = x, y = y5, intercept = TRUE),
    TIRKO_SEST_MSTEP = list(x = x1, y = y20, b = c(0, 1, 1), opt = c(20, 1e-7, 1, 4.69)))
}

fuzz_bad_values <- function() {
  list(null = NULL, character = "a", empty = numeric(0), list = list(), logical = NA,
       nan = NaN, inf = Inf, integer = 1:2, short = 1,
       lying = lying_dim(1:3 + 0.5, c(4L, 4L)),
       negative_dim = crafted_dim(numeric(0), c(-1L, 3L)),
       # 2^31 integers (an ALTREP sequence: nothing is allocated unless read)
       long_index = -1073741824L:1073741823L)
}

# Accepted by design: "routine:argument:value" (value a name of
# fuzz_bad_values()), "*" for any argument or value.
fuzz_accepted <- c(
  # optional starts, state and subsets; the low-dimensional steps (no lambda)
  "TIRKO_GRID:beta_start:null", "TIRKO_GRID:weight_start:null",
  "TIRKO_START_GRID:beta_start:null", "TIRKO_START_GRID:weight_start:null",
  "TIRKO_WALK:state:null", "TIRKO_WALK_ENET:state:null", "TIRKO_START_ROWS:cols:null", "TIRKO_START_STEPS:lambda:null",
  "TIRKO_S_REFINE:known:null",
  # empty grids, and levels or values that are only numbers in the arithmetic
  "TIRKO_GRID:lambda_beta:empty", "TIRKO_GRID:lambda_weight:empty",
  "TIRKO_START_GRID:lambda_beta:empty", "TIRKO_START_GRID:lambda_weight:empty",
  "TIRKO_WALK:lambda_weight:empty", "TIRKO_WALK:lambda_beta:empty",
  "TIRKO_WALK_ENET:lambda_weight:empty", "TIRKO_WALK_ENET:lambda_beta:empty",
  # alpha = 1 (the "short" value) is a mixing like any other
  "TIRKO_WALK_ENET:alpha:short",
  "*:lambda_beta:nan", "*:lambda_beta:inf", "*:lambda_weight:nan", "*:lambda_weight:inf",
  "*:lambda_beta:short", "*:lambda_weight:short", "*:lambda:nan", "*:lambda:inf",
  "*:lambda:short",
  "TIRKO_GRID:intercept:short", "TIRKO_START_GRID:intercept:short",
  "TIRKO_WALK:intercept:short", "TIRKO_WALK_ENET:intercept:short",
  "TIRKO_DESIGN:intercept:short",
  "TIRKO_DESIGN_COLUMNS:intercept:short", "*:standardize:short",
  "*:intercept:nan", "*:intercept:inf", "*:standardize:nan", "*:standardize:inf",
  "*:tol:short", "*:max_iter:short",
  "TIRKO_MSCALE:*:nan", "TIRKO_MSCALE:*:inf", "TIRKO_MSCALE:*:short",
  "TIRKO_MSCALE:r:short", "*:otherwise:*",
  # NULL where a value is not finite or h is out of range (R computes then)
  "TIRKO_START_SMALLEST:v:empty", "TIRKO_START_SMALLEST:v:short",
  "TIRKO_START_SMALLEST:v:nan", "TIRKO_START_SMALLEST:v:inf", "TIRKO_START_SMALLEST:h:*",
  "TIRKO_START_ROW_KTH:k:*", "TIRKO_START_ROW_KTH:d:short", "TIRKO_START_ROW_KTH:d:nan",
  "TIRKO_START_ROW_KTH:d:inf", "TIRKO_COLUMN_SCALES:x:short", "TIRKO_COLUMN_SCALES:x:nan",
  "TIRKO_COLUMN_SCALES:x:inf", "TIRKO_COLUMN_SCALES:x:empty",
  "TIRKO_START_ROWS:rows:integer", "TIRKO_START_ROWS:cols:integer",
  "TIRKO_START_STEPS:rows:integer", "TIRKO_START_PRUNE:rows:integer",
  "TIRKO_DESIGN_COLUMNS:cols:integer",
  # a rank of 1 (k = 1, or the first entry of 1:2) is a valid one
  "TIRKO_QR_QY:k:short", "TIRKO_QR_QY:k:integer", "TIRKO_UPPER_SOLVE:k:short",
  "TIRKO_UPPER_SOLVE:k:integer",
  # 1 is a positive definite 1 x 1 matrix
  "TIRKO_CHOL:a:short",
  # no S-estimate (NULL) where a value is not finite; an M-step from
  # coefficients that are not finite takes no step
  "TIRKO_SEST:x:nan", "TIRKO_SEST:x:inf", "TIRKO_SEST:y:nan", "TIRKO_SEST:y:inf",
  "TIRKO_SEST_MSTEP:x:nan", "TIRKO_SEST_MSTEP:x:inf", "TIRKO_SEST_MSTEP:y:nan",
  "TIRKO_SEST_MSTEP:y:inf", "TIRKO_SEST_MSTEP:b:nan", "TIRKO_SEST_MSTEP:b:inf",
  # a block of points on no rows, and the count of its first point only
  "TIRKO_WALK_BELOW:block:empty", "TIRKO_WALK_BELOW:done:short",
  # an intercept of 1 is TRUE
  "TIRKO_GROSS_ROWS:intercept:short")

# The routines that take a plain vector for x as its one column.
fuzz_vector_x <- c("TIRKO_GRID", "TIRKO_START_GRID", "TIRKO_WALK", "TIRKO_WALK_ENET",
                   "Standardize",
                   "TIRKO_DESIGN", "TIRKO_DESIGN_COLUMNS", "TIRKO_QR")

fuzz_is_accepted <- function(routine, arg, value) {
  # the dim attribute of a vector argument is not read; a matrix's is
  if (value %in% c("lying", "negative_dim")) return(!arg %in% c("x", "d", "known"))
  if (arg == "x" && routine %in% fuzz_vector_x && value %in% c("empty", "nan", "inf", "short")) {
    return(TRUE)
  }
  keys <- c(paste(routine, arg, value, sep = ":"), paste("*", arg, value, sep = ":"),
            paste(routine, arg, "*", sep = ":"), paste(routine, "*", value, sep = ":"),
            paste("*", arg, "*", sep = ":"))
  any(keys %in% fuzz_accepted)
}

test_that("every registered routine refuses each bad argument with an error naming it", {
  skip_on_cran()
  routines <- fuzz_routines()
  # the routines registered in src/entry.cpp, every one of them here
  registered <- names(getDLLRegisteredRoutines(getLoadedDLLs()[["tirko"]])$.Call)
  expect_setequal(names(routines), registered)
  bad <- fuzz_bad_values()
  calls <- list()
  for (routine in names(routines)) {
    good <- routines[[routine]]
    calls[[length(calls) + 1L]] <- list(routine = routine, arg = "", value = "good",
                                        args = unname(good))
    for (arg in names(good)) {
      for (v in names(bad)) {
        a <- good
        a[arg] <- list(bad[[v]])
        calls[[length(calls) + 1L]] <- list(routine = routine, arg = arg, value = v,
                                            args = unname(a))
      }
    }
  }
  res <- calls_in_child(calls, function(out) c(
    sprintf("con <- file(%s, 'w')", out),
    "for (cl in calls) {",
    "  msg <- tryCatch({",
    "    do.call(.Call, c(list(cl$routine), cl$args, list(PACKAGE = 'tirko')))",
    "    ''",
    "  }, error = function(e) gsub('\\n', ' ', conditionMessage(e)))",
    "  writeLines(if (nzchar(msg)) msg else '<returned>', con); flush(con)",
    "}",
    "close(con)"))
  outcomes <- res$written
  expect_identical(res$status, 0L)
  expect_identical(length(outcomes), length(calls),
                   label = if (length(outcomes) < length(calls)) {
                     cl <- calls[[length(outcomes) + 1L]]
                     sprintf("calls finished (crash at %s, %s = %s)", cl$routine, cl$arg, cl$value)
                   })
  for (i in seq_along(outcomes)) {
    cl <- calls[[i]]
    label <- sprintf("%s, %s = %s: %s", cl$routine, cl$arg, cl$value, outcomes[i])
    if (cl$value == "good") {
      expect_identical(outcomes[i], "<returned>", label = label)
    } else if (outcomes[i] == "<returned>") {
      expect_true(fuzz_is_accepted(cl$routine, cl$arg, cl$value), label = label)
    } else {
      # the argument's name begins the message, or stands in it as a word
      expect_match(outcomes[i], sprintf("(^|[^[:alnum:]_$])%s([^[:alnum:]_]|$)", cl$arg),
                   label = label)
    }
  }
})
