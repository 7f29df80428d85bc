# The classic robust-regression data sets of robustbase: flagged outliers,
# sweeps of the selected grid point and grid points that reached the sweep
# limit, for the default fit.
#   Rscript bench/classic.R
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
})
data(list = c("hbk", "starsCYG", "wood", "salinity", "telef", "coleman",
              "delivery", "education", "aircraft", "phosphor", "heart",
              "alcohol"), package = "robustbase")
sets <- list(
  stackloss = list(stack.loss ~ ., stackloss),
  hbk = list(Y ~ ., hbk),
  starsCYG = list(log.light ~ log.Te, starsCYG),
  wood = list(y ~ ., wood),
  salinity = list(Y ~ ., salinity),
  telef = list(Calls ~ Year, telef),
  coleman = list(Y ~ ., coleman),
  delivery = list(delTime ~ ., delivery),
  education = list(Y ~ Region + X1 + X2 + X3, education),
  aircraft = list(Y ~ ., aircraft),
  phosphor = list(plant ~ inorg + organic, phosphor),
  heart = list(clength ~ ., heart),
  alcohol = list(logSolubility ~ ., alcohol)
)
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
