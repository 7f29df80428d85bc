# The classic robustbase data sets: observations flagged (weight below 1) by
# the default fit and by the fit started from the high-breakdown start
# (R/start.R) through the public arguments and with its own scale kept
# (see bench/start_fit.R), beside lmrob's (robustness weight below 0.25).
#   Rscript bench/classic.R
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
})
source(file.path("bench", "start_fit.R"))
sets <- list(
  stackloss = list(stack.loss ~ ., stackloss),
  hbk = list(Y ~ ., robustbase::hbk),
  starsCYG = list(log.light ~ log.Te, robustbase::starsCYG),
  wood = list(y ~ ., robustbase::wood),
  salinity = list(Y ~ ., robustbase::salinity),
  telef = list(Calls ~ Year, robustbase::telef),
  coleman = list(Y ~ ., robustbase::coleman),
  delivery = list(delTime ~ ., robustbase::delivery),
  education = list(Y ~ Region + X1 + X2 + X3, robustbase::education),
  aircraft = list(Y ~ ., robustbase::aircraft),
  phosphor = list(plant ~ inorg + organic, robustbase::phosphor),
  heart = list(clength ~ height + weight, robustbase::heart),
  alcohol = list(logSolubility ~ ., robustbase::alcohol)
)
show <- function(idx) if (length(idx)) paste(idx, collapse = " ") else "-"
for (nm in names(sets)) {
  f <- sets[[nm]][[1]]
  d <- stats::model.frame(f, sets[[nm]][[2]])
  x <- stats::model.matrix(f, d)[, -1, drop = FALSE]
  y <- stats::model.response(d)
  t0 <- proc.time()[["elapsed"]]
  def <- tirko(x, y)
  t1 <- proc.time()[["elapsed"]]
  new <- tirko_robust_start(x, y)
  t2 <- proc.time()[["elapsed"]]
  kept <- tirko_robust_start(x, y, keep_scale = TRUE)
  mm <- tryCatch(lmrob(y ~ x), error = function(e) NULL)
  cat(sprintf("\n%s (n = %d, p = %d)\n", nm, nrow(x), ncol(x)))
  cat("  default      :", show(unname(outliers(def))), sprintf("  [%d nonzero, %.2f s]\n",
      sum(coef(def)[-1] != 0), t1 - t0))
  cat("  robust start :", show(unname(outliers(new))), sprintf("  [%d nonzero, %.2f s]\n",
      sum(coef(new)[-1] != 0), t2 - t1))
  cat("  start, scale :", show(unname(outliers(kept))), sprintf("  [%d nonzero]\n",
      sum(coef(kept)[-1] != 0)))
  if (!is.null(mm)) cat("  lmrob        :", show(which(mm$rweights < 0.25)), "\n")
}
