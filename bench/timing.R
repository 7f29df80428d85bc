# Seconds of a default tirko() fit against peers on the same data, and how
# the time grows with n and with p (slope of log time on log size).
#   Rscript bench/timing.R
source(file.path("bench", "common.R"))

# 5 true variables, 10% vertical outliers, 5% bad leverage points
contaminated <- function(n, p, seed) {
  simulate(n, p, c(3, -2, 1.5, 2, -1.5, rep(0, p - 5)), 0.1, 0.05, seed)
}

seconds <- function(f) {
  t0 <- proc.time()[["elapsed"]]
  ok <- tryCatch({ f(); TRUE }, error = function(e) FALSE)
  if (ok) proc.time()[["elapsed"]] - t0 else NA
}

# each series varies one size; low dimension is lmrob's ground, high
# dimension sparseLTS's
series <- list(
  list(name = "low dimension, n grows (p = 20)", vary = "n",
       sizes = data.frame(n = c(1000, 4000, 16000), p = 20),
       methods = c("tirko", "lmrob", "cv.glmnet", "cv.hqreg")),
  list(name = "low dimension, p grows (n = 4000)", vary = "p",
       sizes = data.frame(n = 4000, p = c(20, 40, 80)),
       methods = c("tirko", "lmrob", "cv.glmnet", "cv.hqreg")),
  list(name = "high dimension, p grows (n = 100)", vary = "p",
       sizes = data.frame(n = 100, p = c(200, 400, 800)),
       methods = c("tirko", "sparseLTS", "cv.glmnet", "cv.hqreg")),
  list(name = "high dimension, n grows (p = 400)", vary = "n",
       sizes = data.frame(n = c(50, 100, 200), p = 400),
       methods = c("tirko", "sparseLTS", "cv.glmnet", "cv.hqreg"))
)

for (s in series) {
  tab <- s$sizes
  for (m in s$methods) tab[[m]] <- NA_real_
  for (i in seq_len(nrow(tab))) {
    d <- contaminated(tab$n[i], tab$p[i], seed = i)
    for (m in s$methods) tab[[m]][i] <- seconds(function() fits[[m]](d))
  }
  size <- log(tab[[s$vary]])
  expo <- vapply(s$methods, function(m) {
    t <- tab[[m]]
    if (sum(is.finite(t) & t > 0) < 2) return(NA_real_)
    unname(stats::coef(stats::lm(log(t) ~ size))[2])
  }, 0)
  cat(sprintf("\n%s: seconds per fit\n", s$name))
  print(format(tab, digits = 3), row.names = FALSE)
  cat(sprintf("growth exponent in %s: %s\n", s$vary,
              paste(sprintf("%s %.2f", names(expo), expo), collapse = ", ")))
}
