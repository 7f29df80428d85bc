# The results that the vignette shows from glmnet and robustHD where they are
# not installed are saved with the package (tools/vignette-data.R writes
# them): they must be what the vignette's own code computes.

test_that("the vignette's saved results are what its code computes with glmnet and robustHD", {
  script <- file.path("..", "..", "tools", "vignette-data.R")
  rmd <- file.path("..", "..", "vignettes", "tirko.Rmd")
  skip_if_not(file.exists(script) && file.exists(rmd), "not in the source tree")
  saved <- readRDS(system.file("extdata", "vignette.rds", package = "tirko"))
  env <- new.env()
  sys.source(script, envir = env)
  # the simulation of the script is the vignette's: its chunk up to the fit
  lines <- readLines(rmd)
  from <- grep("^```\\{r simulate\\}", lines) + 1L
  to <- grep("^planted <- ", lines)
  expect_length(from, 1L)
  expect_length(to, 1L)
  vig <- new.env()
  eval(parse(text = lines[from:to]), envir = vig)
  d <- env$simulate()
  expect_identical(d$x, vig$x)
  expect_identical(d$y, vig$y)
  expect_identical(names(saved$lasso$coefficients), colnames(d$x))
  expect_identical(dim(saved$nci60$x), c(59L, 100L))
  expect_length(saved$nci60$y, 59L)
  if (requireNamespace("glmnet", quietly = TRUE)) {
    expect_equal(env$lasso_coefficients(d$x, d$y), saved$lasso$coefficients, tolerance = 1e-6)
  }
  skip_if_not_installed("robustHD")
  expect_identical(env$nci60_genes(), saved$nci60[c("x", "y")])
})
