# Bad calls of the .Call routines: each one an R error naming the argument,
# never a read past the end of a vector.

test_that("short or unknown arguments are refused before anything is computed", {
  good <- grid_case(1, 5, 2, 2, 2, "L1", "L1", starts = TRUE)
  bad_calls <- list(
    list(y = 1:4 + 0.5, "y must hold at least 5 entries, not 4"),
    list(weight_init = numeric(3), "weight_init must hold at least 5 entries, not 3"),
    list(weight_start = numeric(4), "weight_start must hold at least 5 entries, not 4"),
    list(beta_init = 1, "beta_init must hold at least 2 entries, not 1"),
    list(beta_start = numeric(0), "beta_start must hold at least 2 entries, not 0"),
    list(tol = numeric(0), "tol must hold at least 1 entry, not 0"),
    list(max_iter = numeric(0), "max_iter must hold at least 1 entry, not 0"),
    list(intercept = numeric(0), "intercept must hold at least 1 entry, not 0"),
    list(beta_penalty = character(0), "beta_penalty must hold at least 1 entry, not 0"),
    list(weight_penalty = character(0), "weight_penalty must hold at least 1 entry, not 0"),
    list(beta_penalty = "lasso", 'beta_penalty must be "L1" or "RIDGE", not "lasso"'),
    list(weight_penalty = "LOG", 'weight_penalty must be "log" or "L1", not "LOG"'),
    list(weight_penalty = NA_character_, 'weight_penalty must be "log" or "L1", not "NA"'),
    list(x = matrix(1:10, 5), "x must be a double vector, not integer"),
    list(lambda_beta = c(1L, 2L), "lambda_beta must be a double vector, not integer"),
    list(weight_penalty = 1, "weight_penalty must be a character string, not double"),
    list(beta_penalty = NULL, "beta_penalty must be a character string, not NULL"),
    list(tol = "a", "tol must be a double vector, not character")
  )
  for (bc in bad_calls) {
    a <- good
    a[names(bc)[1]] <- list(bc[[1]])
    expect_error(do.call(native_grid, a), bc[[2]], fixed = TRUE, label = bc[[2]])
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
})

test_that("grids too large for 32-bit positions fail with R's allocation error", {
  x <- matrix(1, 2, 2)
  big <- numeric(2^20)
  # G = 2^40 grid points: 32-bit products would wrap around to 0
  expect_error(native_grid(x, c(1, 2), "L1", "L1", big, big, c(1, 1), c(0.5, 0.5),
                           1e-8, 1, 0), "cannot allocate|too large")
})
