# The screens of the variables (R/screen.R).

test_that("column ranks are those rank() gives each column", {
  set.seed(9)
  cases <- list(
    continuous = matrix(rnorm(60), 12, 5),
    ties = matrix(sample(c(-1, 0, -0, 1, 2, Inf, -Inf), 120, replace = TRUE), 20, 6),
    constant = matrix(3, 7, 2),
    one_row = matrix(c(2, -1, 5), 1, 3),
    one_column = matrix(c(1, 1, 0, 2, 1), 5, 1),
    empty = matrix(0, 0, 3)
  )
  for (name in names(cases)) {
    m <- cases[[name]]
    expected <- m
    for (j in seq_len(ncol(m))) expected[, j] <- rank(m[, j])
    expect_identical(column_ranks(m), expected, label = name)
  }
})

test_that("a screened MM-estimate takes four rows per column, at most its cap", {
  ctrl <- tirko_control()
  cases <- rbind(
    # n, candidates, intercept, cap, expected
    c(102, 500, 1, 25, 24),
    c(102, 500, 0, 25, 25),
    c(30, 500, 1, 25, 6),
    c(200, 10, 1, 25, 10),
    c(5, 500, 1, 25, 1),
    c(1000, 500, 1, 49, 49)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    expect_equal(screen_size(k[1], k[2], k[3] == 1, k[4], ctrl), k[5], label = paste("case", i))
  }
})
