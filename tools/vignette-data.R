# The results that the vignette shows from packages in Suggests, saved in
# inst/extdata/vignette.rds so that a vignette built without them (as
# tools/install-user.R builds it, with only the imports and the vignette's
# builders) is complete: the lasso of glmnet on the vignette's simulated
# data, and the 100 genes of robustHD's NCI-60 data that its real-data
# section fits (the tirko fits themselves run whenever the vignette is
# built).  Where the packages are installed the vignette computes the same
# from them, and tests/testthat/test-vignette-data.R checks that the saved
# results are what they compute.
#
#   R_LIBS=.Rlib:/path/to/a/library/with/robustHD Rscript tools/vignette-data.R

# the vignette's simulation (section "High dimension"), as it draws it
simulate <- function() {
  set.seed(1)
  n <- 100
  p <- 200
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, sprintf("x%03d", 1:p)))
  beta <- c(3, -2, 1.5, 2, -1.5, rep(0, p - 5))
  y <- drop(1 + x %*% beta) + rnorm(n)
  y[1:10] <- y[1:10] + 15 + rnorm(10)
  x[11:15, 1:5] <- x[11:15, 1:5] + 6
  y[11:15] <- 1 + rnorm(5)
  list(x = x, y = y)
}

# the lasso's coefficients at lambda.min, as the vignette's glmnet chunk
# computes them
lasso_coefficients <- function(x, y) {
  set.seed(2)
  lasso <- glmnet::cv.glmnet(x, y)
  as.matrix(coef(lasso, s = "lambda.min"))[-1, 1]
}

# protein 92 and the 100 genes of the largest absolute Huber correlation
# with it, as the vignette's NCI-60 chunk selects them
nci60_genes <- function() {
  env <- new.env()
  utils::data("nci60", package = "robustHD", envir = env)
  y60 <- env$protein[, 92]
  correlations <- apply(env$gene, 2, robustHD::corHuber, y60)
  list(x = env$gene[, order(abs(correlations), decreasing = TRUE)[1:100]], y = y60)
}

if (sys.nframe() == 0L) {
  stopifnot(requireNamespace("glmnet"), requireNamespace("robustHD"))
  out <- "inst/extdata/vignette.rds"
  d <- simulate()
  saved <- list(
    lasso = list(coefficients = lasso_coefficients(d$x, d$y),
                 glmnet = as.character(utils::packageVersion("glmnet")),
                 R = paste(R.version$major, R.version$minor, sep = ".")),
    nci60 = c(nci60_genes(), robustHD = as.character(utils::packageVersion("robustHD")))
  )
  dir.create(dirname(out), showWarnings = FALSE, recursive = TRUE)
  saveRDS(saved, out, version = 2)
  cat("wrote", out, "(", file.size(out), "bytes )\n")
}
