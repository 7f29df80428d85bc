# Statistical quality on simulated contamination: coefficient error, false
# and missed variables, and outlier detection, against peers on the same data.
#   Rscript bench/quality.R [replications]
source(file.path("bench", "common.R"))
use_methods()
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args)) as.integer(args[1]) else 10L

score <- function(b, truth, flagged = NULL, outliers = NULL, n = NULL) {
  act <- truth != 0
  c(err = sum((b - truth)^2),
    fp = sum(b != 0 & !act), fn = sum(b == 0 & act),
    out_found = if (is.null(flagged)) NA else mean(outliers %in% flagged),
    false_alarm = if (is.null(flagged)) NA else
      length(setdiff(flagged, outliers)) / (n - length(outliers)))
}

run <- function(setting, n, p, beta, fv, fl, methods) {
  res <- list()
  for (r in seq_len(reps)) {
    d <- simulate(n, p, beta, fv, fl, seed = 1000 * r + n + p)
    for (m in names(methods)) {
      t0 <- proc.time()[["elapsed"]]
      s <- tryCatch(methods[[m]](d), error = function(e) {
        message(m, ": ", conditionMessage(e)); NULL })
      el <- proc.time()[["elapsed"]] - t0
      if (!is.null(s)) res[[length(res) + 1L]] <- data.frame(method = m, t(s), seconds = el)
    }
  }
  df <- do.call(rbind, res)
  agg <- aggregate(. ~ method, data = df, FUN = mean, na.action = na.pass)
  cat(sprintf("\n%s (n = %d, p = %d, %d%% vertical outliers, %d%% bad leverage points, %d replications)\n",
              setting, n, p, round(100 * fv), round(100 * fl), reps))
  print(format(agg, digits = 3), row.names = FALSE)
}

m_tirko <- function(d) {
  f <- fits$tirko(d)
  score(coef(f)[-1], d$beta, outliers(f), d$outliers, nrow(d$x))
}
m_lmrob <- function(d) {
  f <- fits$lmrob(d)
  score(unname(coef(f)[-1]), d$beta, which(f$rweights < 0.25), d$outliers, nrow(d$x))
}
m_glmnet <- function(d) {
  f <- fits$cv.glmnet(d)
  score(as.numeric(coef(f, s = "lambda.min"))[-1], d$beta)
}
m_hqreg <- function(d) {
  f <- fits$cv.hqreg(d)
  score(unname(coef(f))[-1], d$beta)
}
m_sparselts <- function(d) {
  f <- fits$sparseLTS(d)
  b <- unname(coef(f))[-1]
  w <- weights(f, type = "robustness")
  score(b, d$beta, which(w == 0), d$outliers, nrow(d$x))
}

set.seed(1)
beta_low <- c(3, 1.5, 0, 0, 2, 0, 0, 0)
run("Low dimension", 200, 8, beta_low, 0.1, 0.1,
    list(tirko = m_tirko, lmrob = m_lmrob, cv.glmnet = m_glmnet))
beta_high <- c(3, -2, 1.5, 2, -1.5, rep(0, 195))
run("High dimension", 100, 200, beta_high, 0.1, 0.05,
    list(tirko = m_tirko, cv.glmnet = m_glmnet, cv.hqreg = m_hqreg, sparseLTS = m_sparselts))
run("High dimension, heavier contamination", 100, 200, beta_high, 0.2, 0.05,
    list(tirko = m_tirko, cv.hqreg = m_hqreg, sparseLTS = m_sparselts))
