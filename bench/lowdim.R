# Outlier detection in low dimension (rows at least mm_rows_per_column per
# column): variants of tirko's fit and lmrob on the same data, over a family
# of generators the estimator was not tuned on.
#   Rscript bench/lowdim.R [replications]
# Data: n 60, 100, 200; p 6 on an AR(1) 0.5 design; slopes 2, -1, 1, 0, ...
# kinds: "vert" (vertical outliers shifted up), "twosided" (shifted up or
# down), "lev" (half of them also leverage points at x1 = 3) at 5, 10, 20%
# and shifts of 3, 5, 8 sigma; "clean", "t2", "t3" (no planted outliers);
# "masking", the low-dimensional masking setting of bench/efficiency.R (n 100,
# p 8, 10 vertical outliers at 5 sigma, 5 of them also leverage in x1).
# BENCH_CORES caps the parallel settings (default 4).  TIRKO_VARIANTS holds
# an R expression for a named list of lists of extra tirko() arguments
# (default list(default = list())), e.g.
#   'list(default = list(), w40 = list(nlambda_weight = 40))'.
# Columns: err = squared slope error; mask = share of the planted outliers
# with weight >= 1/2; swamp = share of the other rows with weight < 1/2;
# mask_grid (tirko) = the least masking among the final grid's points that
# swamp no more rows than the selected one and whose slope error is at most
# twice its own (what a better selection could reach on that grid).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
  library(robustbase)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
cores <- bench_cores()
variants <- eval(parse(text = Sys.getenv("TIRKO_VARIANTS", "list(default = list())")))

generate <- function(kind, n, p, frac, shift, seed) {
  if (kind == "masking") {
    d <- simulate_masking(seed)
    return(list(x = d$x, y = d$y, beta = d$beta, out = d$outliers))
  }
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  for (j in seq_len(p)[-1]) x[, j] <- 0.5 * x[, j - 1] + sqrt(0.75) * x[, j]
  beta <- c(2, -1, 1, rep(0, p - 3))
  e <- switch(kind, t2 = rt(n, 2), t3 = rt(n, 3), rnorm(n))
  y <- drop(x %*% beta) + e
  out <- seq_len(round(frac * n))
  if (length(out)) {
    up <- if (kind == "twosided") sign(runif(length(out)) - 0.5) else 1
    y[out] <- y[out] + shift * up
    if (kind == "lev") {
      k <- ceiling(length(out) / 2)
      x[out[seq_len(k)], 1] <- 3 + 0.25 * rnorm(k)
    }
  }
  list(x = x, y = y, beta = beta, out = out)
}

settings <- rbind(
  expand.grid(kind = c("vert", "twosided", "lev"), n = c(60, 100, 200),
              frac = c(0.05, 0.1, 0.2), shift = c(3, 5, 8), stringsAsFactors = FALSE),
  expand.grid(kind = c("clean", "t2", "t3"), n = c(60, 100, 200), frac = 0, shift = 0,
              stringsAsFactors = FALSE),
  data.frame(kind = "masking", n = 100, frac = 0.1, shift = 5))

score <- function(b, w, d) outlier_score(b, d$beta, w, d$out)

grid_mask <- function(f, d) {
  if (!length(d$out)) return(NA)
  W <- f$weights
  err <- rowSums((f$beta[, -1, drop = FALSE] - rep(d$beta, each = nrow(W)))^2)
  mk <- rowSums(W[, d$out, drop = FALSE] >= 0.5)
  sw <- rowSums(W[, -d$out, drop = FALSE] < 0.5)
  g <- f$selected
  ok <- sw <= sw[g] & err <= 2 * err[g]
  min(mk[ok]) / length(d$out)
}

one <- function(i) {
  s <- settings[i, ]
  rows <- list()
  for (r in seq_len(reps)) {
    d <- generate(s$kind, s$n, 6L, s$frac, s$shift, 1000L * i + r)
    for (v in names(variants)) {
      f <- suppressWarnings(do.call(tirko, c(list(d$x, d$y, keep = c("path", "grid")),
                                             variants[[v]])))
      rows[[length(rows) + 1L]] <- data.frame(s, method = v,
        t(score(coef(f)[-1], weights(f), d)), mask_grid = grid_mask(f, d))
    }
    f <- lmrob(d$y ~ d$x, control = lmrob.control(seed = NULL))
    rows[[length(rows) + 1L]] <- data.frame(s, method = "lmrob",
      t(score(unname(coef(f)[-1]), f$rweights, d)), mask_grid = NA)
  }
  do.call(rbind, rows)
}

res <- do.call(rbind, mclapply(seq_len(nrow(settings)), one, mc.cores = cores,
                               mc.preschedule = FALSE))
res$group <- ifelse(res$frac == 0, res$kind, paste0(res$kind, ", shift ", res$shift))
agg <- aggregate(cbind(err, mask, swamp, mask_grid) ~ group + method, data = res,
                 FUN = mean, na.action = na.pass)
agg <- agg[order(agg$group, match(agg$method, c(names(variants), "lmrob"))), ]
print(format(agg, digits = 3), row.names = FALSE)
