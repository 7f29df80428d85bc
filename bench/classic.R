# The classic robust-regression data sets of robustbase: flagged outliers,
# sweeps of the selected grid point and grid points that reached the sweep
# limit, for the default fit.
#   Rscript bench/classic.R
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
})
source(file.path("bench", "common.R"))
sets <- classic_sets()
rows <- lapply(names(sets), function(nm) {
  s <- sets[[nm]]
  t0 <- proc.time()[["elapsed"]]
  fit <- withCallingHandlers(tirko(s[[1]], data = s[[2]]),
                             warning = function(w) invokeRestart("muffleWarning"))
  el <- proc.time()[["elapsed"]] - t0
  sw <- fit$path$sweeps
  limit <- eval(formals(tirko:::tirko.default)$max_iter)
  data.frame(data = nm, n = fit$nobs, p = length(fit$xnames),
             flagged = paste(outliers(fit), collapse = " "),
             sweeps_selected = sw[fit$selected],
             at_limit = sum(sw >= limit), max_sweeps = max(sw),
             seconds = round(el, 2))
})
print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
