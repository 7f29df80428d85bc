# Every R object the routines allocate is protected while it must be: with
# gctorture on, each allocation runs the garbage collector.

test_that("the .Call routines hold up under gctorture", {
  skip_on_cran()
  cases <- list(
    grid_case(1, 6, 2, 2, 2, "L1", "L1", starts = TRUE),
    grid_case(2, 5, 3, 1, 2, "RIDGE", "log"),
    grid_case(3, 4, 0, 2, 1, "L1", "log")
  )
  for (a in cases) {
    want <- do.call(ref_grid, a)
    gctorture(TRUE)
    got <- do.call(native_grid, a)
    gctorture(FALSE)
    expect_identical(got, want)
  }
  x <- matrix(c(3, 4, 0, 0, 1, 1), 2)
  gctorture(TRUE)
  got <- .Call("Standardize", x, c(1, 2), PACKAGE = "tirko")
  gctorture(FALSE)
  expect_identical(got, ref_standardize(x, c(1, 2)))
  # an error raised after the result vectors exist leaves R intact
  gctorture(TRUE)
  err <- tryCatch(.Call("TIRKO_GRID", x, c(1, 2), "L1", "L1", 1, 1, c(1, 1, 1),
                        c(0.5, 0.5), 1e-8, 3, 0, NULL, NULL, PACKAGE = "tirko"),
                  error = conditionMessage)
  gctorture(FALSE)
  expect_type(err, "list")
})
