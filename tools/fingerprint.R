# Every result of a set of fits, saved so that two builds of the package
# can be compared bit for bit: a refactoring must leave them identical.
#   Rscript tools/fingerprint.R <out.rds>            fit and save
#   Rscript tools/fingerprint.R --compare <a> <b>    list what differs
# The fits: the default fits of `make check-blas` (test fixtures, the
# classic data sets, quality and efficiency settings), the same data under
# the other weight penalty, with case weights and with alpha < 1, and
# cv.tirko() under each fold start.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "--compare") {
  a <- readRDS(args[2]); b <- readRDS(args[3])
  keys <- union(names(a), names(b))
  bad <- 0L
  for (k in keys) {
    if (!identical(a[[k]], b[[k]])) {
      bad <- bad + 1L
      parts <- union(names(a[[k]]), names(b[[k]]))
      diff <- parts[!vapply(parts, function(p) identical(a[[k]][[p]], b[[k]][[p]]), TRUE)]
      cat(sprintf("differs: %s [%s]\n", k, paste(diff, collapse = ", ")))
    }
  }
  cat(sprintf("fingerprint: %d of %d fits identical\n", length(keys) - bad, length(keys)))
  quit(status = if (bad) 1 else 0)
}
stopifnot(length(args) == 1)
suppressPackageStartupMessages(library(tirko))
source(file.path("bench", "common.R"))
source(file.path("tools", "check-blas-data.R"))
quiet <- function(expr) withCallingHandlers(expr, warning = function(w) invokeRestart("muffleWarning"),
                                            message = function(m) invokeRestart("muffleMessage"))
source(file.path("tools", "fit-parts.R"))
cv_parts <- function(cv) {
  list(cvm = cv$path$cvm, cvsd = cv$path$cvsd, cvm_priced = cv$path$cvm_priced,
       index = cv$index, lambda_min = cv$lambda.min, lambda_1se = cv$lambda.1se,
       fit = fit_parts(cv$fit))
}
sets <- check_blas_sets()
out <- list()
for (nm in names(sets)) {
  s <- sets[[nm]]
  out[[nm]] <- fit_parts(quiet(do.call(tirko, s)))
}
small <- c("contaminated 200x8", "contaminated 100x200", "masking 100x8", "classic/stackloss",
           "classic/hbk", "classic/starsCYG")
small <- intersect(small, names(sets))
for (nm in small) {
  s <- sets[[nm]]
  out[[paste0(nm, " / L1")]] <- fit_parts(quiet(do.call(tirko, c(s, list(weight_penalty = "L1")))))
  out[[paste0(nm, " / alpha 0.5")]] <- fit_parts(quiet(do.call(tirko, c(s, list(alpha = 0.5)))))
}
for (nm in c("contaminated 200x8", "contaminated 100x200")) {
  s <- sets[[nm]]
  n <- NROW(s[[2]])
  w <- rep(c(1, 2, 0.5), length.out = n)
  out[[paste0(nm, " / case weights")]] <- fit_parts(quiet(do.call(tirko, c(s, list(weights = w)))))
  for (fs in c("auto", "shared", "local")) {
    out[[paste0(nm, " / cv ", fs)]] <- cv_parts(quiet(do.call(cv.tirko, c(s, list(nfolds = 5,
      seed = 1, fold_start = fs)))))
  }
}
saveRDS(out, args[1])
cat(sprintf("fingerprint: %d fits saved to %s\n", length(out), args[1]))
