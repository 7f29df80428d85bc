# Why the default fit falls short on clean data with a dense weak signal
# (bench/efficiency.R's setting 2: n 100, p 200, 20 true coefficients of
# +-1, SNR 2): what the final grid offers, what its criterion picks, and
# what in-sample criteria pick on glmnet's lasso path of the same data.
#   Rscript bench/dense.R [replications] [generators]
# generators: comma-separated names of `gens` below (default dense).
# BENCH_CORES caps the parallel replications (default 4); TIRKO_ARGS as in
# bench/efficiency.R; DENSE_CV=1 adds cv.tirko() (10 folds, seed 1) at its
# min and 1se points.
# Columns (means over the replications):
#   tirko grid: err/fp/df/swamp of the selected point; of the point with the
#   smallest error among those with at most 5% false positives (oracle);
#   of the point the criterion picks with each price per coefficient
#   (price2 ... price7.25; the default is log n + 2 select_gamma log p =
#   7.25 at n 100, p 200; the price per flagged row stays log n).
#   The scale: at the selected point, the root mean square of its residuals
#   over its own M-scale (rms_over_s), and the number of rows with weight
#   below 1/2 (flagged).
#   The start: its nonzero coefficients (init_nz), the true ones among them
#   (init_tp).
#   glmnet's lasso path: err/fp at lambda.min and with n log(RSS/(n - df)) +
#   price * df for the same prices, and the oracle with at most 5% false
#   positives.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(parallel)
  library(tirko)
  library(glmnet)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 20L
cores <- bench_cores()
extra <- tirko_extra()

dense <- function(k, p = 200L) c(rep(c(1, -1), length.out = k), rep(0, p - k))
gens <- list(
  dense = list(function(s) simulate_snr(100, 200, dense(20), 2, s), 25100),
  dense10 = list(function(s) simulate_snr(100, 200, dense(10), 2, s), 27100),
  dense40 = list(function(s) simulate_snr(100, 200, dense(40), 2, s), 27200),
  dense_snr5 = list(function(s) simulate_snr(100, 200, dense(20), 5, s), 27300),
  dense_ar = list(function(s) simulate_snr(100, 200, dense(20), 2, s, rho = 0.5), 27400),
  dense_p1000 = list(function(s) simulate_snr(100, 1000, dense(20, 1000), 2, s), 27500)
)
which_gens <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else "dense"

one <- function(gen, r) {
  seed <- gen[[2]] + r
  d <- gen[[1]](seed)
  n <- nrow(d$x)
  p <- ncol(d$x)
  prices <- c(2, 3, 4, log(n), log(n) + 2 * tirko_control()$select_gamma * log(p))
  set.seed(seed)
  f <- do.call(tirko, c(list(d$x, d$y, keep = c("path", "grid")), extra))
  act <- d$beta != 0
  B <- f$beta[, -1, drop = FALSE]
  err <- rowSums((B - rep(d$beta, each = nrow(B)))^2)
  fp <- rowSums(B[, !act, drop = FALSE] != 0) / sum(!act)
  sw <- rowMeans(f$weights < 0.5)
  path <- f$path
  point <- function(g, tag) {
    stats::setNames(c(err[g], fp[g], path$df[g], sw[g]), paste0(tag, c("_err", "_fp", "_df", "_sw")))
  }
  ok5 <- which(fp <= 0.05)
  out <- c(point(f$selected, "sel"), point(ok5[which.min(err[ok5])], "oracle"))
  # the criterion without its price, then each price per coefficient
  gamma <- tirko_control()$select_gamma
  base <- path$criterion - (log(n) * (path$df + path$n_outliers) + 2 * gamma * log(p) * path$df)
  adm <- path$n_outliers < n / 2 & path$df + path$n_outliers < n
  for (pr in prices) {
    cr <- base + log(n) * path$n_outliers + pr * path$df
    cr[!adm] <- Inf
    out <- c(out, point(which.min(cr), sprintf("price%.2f", pr)))
  }
  b <- f$beta[f$selected, ]
  res <- d$y - b[1L] - drop(d$x %*% b[-1L])
  s <- tirko:::m_scale(res, dof = max(1, n - path$df[f$selected]))
  low <- f$selected_weights < 0.5
  out <- c(out, rms_over_s = sqrt(mean(res^2)) / s,
           flagged = sum(low),
           wlevel = match(path$lambda_weight[f$selected], f$lambda_weight),
           flagged_r_over_s = if (any(low)) min(abs(res[low])) / s else NA,
           init_nz = sum(f$init$beta[-1L] != 0), init_tp = sum(f$init$beta[-1L][act] != 0))
  # glmnet's lasso path, its cross-validated choice and in-sample criteria
  set.seed(seed)
  cv <- cv.glmnet(d$x, d$y)
  gb <- as.matrix(cv$glmnet.fit$beta)
  le <- colSums((gb - d$beta)^2)
  lfp <- colSums(gb[!act, , drop = FALSE] != 0) / sum(!act)
  rss <- colSums((d$y - predict(cv$glmnet.fit, d$x))^2)
  ldf <- cv$glmnet.fit$df
  j <- which(cv$glmnet.fit$lambda == cv$lambda.min)
  out <- c(out, lasso_min_err = le[[j]], lasso_min_fp = lfp[[j]])
  for (pr in prices) {
    cr <- n * log(rss / pmax(1, n - ldf)) + pr * ldf
    cr[ldf >= n - 1] <- Inf
    k <- which.min(cr)
    out <- c(out, stats::setNames(c(le[[k]], lfp[[k]]), sprintf("lasso_price%.2f_%s", pr, c("err", "fp"))))
  }
  k5 <- which(lfp <= 0.05)
  out <- c(out, lasso_oracle_err = min(le[k5]))
  if (Sys.getenv("DENSE_CV") == "1") {
    cvt <- do.call(cv.tirko, c(list(d$x, d$y, seed = 1), extra))
    for (s in c("min", "1se")) {
      b <- coef(cvt, s = s)[-1L]
      out <- c(out, stats::setNames(c(sum((b - d$beta)^2), mean(b[!act] != 0),
                                      mean(weights(cvt, s = s) < 0.5)),
                                    paste0("cv_", s, c("_err", "_fp", "_sw"))))
    }
  }
  out
}

for (gn in which_gens) {
  rows <- mclapply(seq_len(reps), function(r) one(gens[[gn]], r), mc.cores = min(cores, reps))
  bad <- vapply(rows, inherits, NA, "try-error")
  if (any(bad)) stop(rows[[which(bad)[1L]]])
  all <- do.call(rbind, rows)
  m <- colMeans(all)
  swamped <- all[, "sel_sw"] > 0.02
  cat(sprintf("\n%s (%d replications)\n", gn, reps))
  grid <- grep("^(sel|oracle|price)", names(m), value = TRUE)
  tab <- matrix(m[grid], 4, dimnames = list(c("err", "fp", "df", "swamp"), unique(sub("_[a-z]+$", "", grid))))
  print(round(tab, 4))
  print(round(m[c("rms_over_s", "flagged", "wlevel", "init_nz", "init_tp")], 3))
  # the replications that flag more than 2% of the rows: the selected
  # point's weight level (1 = the largest), its residuals' root mean square
  # over its own M-scale, and the smallest |residual| / M-scale of a row
  # with weight below 1/2
  cat(sprintf("%d of %d replications flag over 2%% of the rows (%.1f%% of all rows flagged in all)\n",
              sum(swamped), reps, 100 * m[["sel_sw"]]))
  if (any(swamped)) {
    print(round(colMeans(all[swamped, c("wlevel", "rms_over_s", "flagged_r_over_s", "flagged"), drop = FALSE]), 3))
    print(round(colMeans(all[!swamped, c("wlevel", "rms_over_s"), drop = FALSE]), 3))
  }
  lasso <- grep("^lasso_(min|price)", names(m), value = TRUE)
  lt <- matrix(m[lasso], 2, dimnames = list(c("err", "fp"), unique(sub("_(err|fp)$", "", lasso))))
  print(round(lt, 4))
  cat(sprintf("lasso path, best error with at most 5%% false positives: %.3f\n", m[["lasso_oracle_err"]]))
  if ("cv_min_err" %in% names(m)) print(round(m[grep("^cv_", names(m))], 4))
}
