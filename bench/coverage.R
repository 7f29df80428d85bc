# Coverage of tirko's inference after selection (confint(), the adjusted
# p-values of summary(fit, inference = )) and of its prediction intervals
# (predict(interval = "prediction")), against the naive robust refit of the
# selected variables on all rows (intervals that ignore the selection) and,
# where p < n, lmrob on every variable.
#
#   Rscript bench/coverage.R [setting ...]     (all settings by default)
#   REPS=200 SPLITS=50 BENCH_CORES=4
#
# Each replication draws a data set, fits tirko, runs tirko_splits() and
# the CV+ folds, and scores them on the true coefficients and on 200 new
# rows drawn like the clean rows.  Replications run on BENCH_CORES workers
# (parallel::mclapply); inside each, the splits run sequentially.
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
})
source("bench/common.R")

# n rows, p variables, coefficients beta (1 + x beta + error), errors
# "normal" or "t3", a share frac_y of vertical outliers (y shifted by 10 to
# 20) and frac_x of bad leverage points (the true variables shifted by 6,
# the response off the plane).  new: clean rows of the same model.
generate <- function(n, p, beta, errors, frac_y, frac_x, seed, new = 200L) {
  set.seed(seed)
  err <- function(m) if (errors == "t3") rt(m, 3) else rnorm(m)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  y <- drop(1 + x %*% beta) + err(n)
  ny <- round(frac_y * n)
  nx <- round(frac_x * n)
  if (ny) y[seq_len(ny)] <- y[seq_len(ny)] + runif(ny, 10, 20)
  if (nx) {
    lev <- ny + seq_len(nx)
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + 6
    y[lev] <- 1 + err(nx)
  }
  xn <- matrix(rnorm(new * p), new, p, dimnames = list(NULL, colnames(x)))
  yn <- drop(1 + xn %*% beta) + err(new)
  list(x = x, y = y, beta = beta, xnew = xn, ynew = yn)
}

strong <- function(p) c(2, -1.5, 1, 1, -1, rep(0, p - 5))
weak <- function(p) c(0.6, -0.5, 0.4, 0.5, -0.4, rep(0, p - 5))

settings <- list(
  clean_n100_p10 = list(n = 100, p = 10, beta = strong, errors = "normal", fy = 0, fx = 0),
  y10_n100_p10 = list(n = 100, p = 10, beta = strong, errors = "normal", fy = 0.1, fx = 0),
  xy20_n200_p20_weak = list(n = 200, p = 20, beta = weak, errors = "normal", fy = 0.1, fx = 0.1),
  t3_n100_p10 = list(n = 100, p = 10, beta = strong, errors = "t3", fy = 0.1, fx = 0),
  y10_n500_p50 = list(n = 500, p = 50, beta = strong, errors = "normal", fy = 0.1, fx = 0,
                      reps = 60),
  y10_n100_p500 = list(n = 100, p = 500, beta = strong, errors = "normal", fy = 0.1, fx = 0,
                       reps = 60)
)

REPS <- as.integer(Sys.getenv("REPS", "200"))
SPLITS <- as.integer(Sys.getenv("SPLITS", "50"))
# PI_ONLY=1: the prediction intervals alone (bench/out/coverage-pi-*.rds)
PI_ONLY <- nzchar(Sys.getenv("PI_ONLY"))
# NO_PI=1: the coefficients alone (the prediction intervals do not use the
# splits)
NO_PI <- nzchar(Sys.getenv("NO_PI"))
level <- 0.95
plevel <- 0.9

covers <- function(ci, b) ci[, 1] <= b & b <= ci[, 2]

# The held-out estimates of the rule before (from the same splits): a
# variable j refitted by at least half of the splits, in a split that left
# it out, from the refit of the split's own variables and j alone (the
# other variables the split missed stay out), under the split's seed; the
# splits that refitted j keep their own refit.  Rows unweighted, none set
# aside (as in generate()).
partial_before <- function(f, s, seed) {
  n <- length(f$y)
  half <- floor(n / 2)
  seeds <- tirko:::with_seed(seed, vapply(seq_len(s$splits), function(b) {
    sample.int(n, half)
    sample.int(.Machine$integer.max, 1L)
  }, 1L))
  est <- s$estimate
  se <- s$se
  df <- matrix(s$df, nrow(est), ncol(est))
  df[is.na(est)] <- NA_real_
  share <- colSums(s$refitted)
  todo <- which(2 * share >= s$splits & share < sum(s$ok))
  ctrl <- tirko_control()
  for (j in todo) {
    for (b in which(s$ok & !s$refitted[, j])) {
      cols <- sort(c(which(s$refitted[b, ]), j))
      test <- setdiff(seq_len(n), s$rows[[b]])
      if (length(test) < ctrl$mm_rows_per_column * (length(cols) + 1L)) next
      r <- tirko:::robust_refit(f$x[test, cols, drop = FALSE], f$y[test], NULL, TRUE,
                                seeds[b], ctrl)
      if (!r$ok) next
      at <- which(cols == j) + 1L
      est[b, j + 1L] <- r$estimate[at]
      se[b, j + 1L] <- r$se[at]
      df[b, j + 1L] <- r$df
    }
  }
  s$partial_estimate <- est
  s$partial_se <- se
  s$partial_df <- df
  s
}

# The interval of the rule before: the inversion for a variable refitted by
# fewer than half of the splits, else the median of partial_before()'s
# estimates plus or minus t times the median standard error scaled by
# sqrt(n_test / n_used).
# df_scale: the scale by degrees of freedom instead (to measure the two
# changes apart).
interval_before <- function(s, sb, j, level, df_scale = FALSE) {
  if (2 * sum(s$refitted[, j - 1L]) < s$splits) return(tirko:::inverted_interval(s, j, level))
  est <- sb$partial_estimate[, j]
  on <- s$ok & !is.na(est)
  dt <- stats::median(sb$partial_df[on, j])
  df <- dt + s$n_used - s$n_test
  scale <- if (df_scale) sqrt((dt - 1) / (df - 1)) else sqrt(s$n_test / s$n_used)
  se <- stats::median(sb$partial_se[on, j]) * scale
  stats::median(est[on]) + c(-1, 1) * se * stats::qt(1 - (1 - level) / 2, df)
}

one_rep <- function(st, seed) {
  d <- generate(st$n, st$p, st$beta(st$p), st$errors, st$fy, st$fx, seed)
  true <- which(d$beta != 0)
  null <- which(d$beta == 0)
  t0 <- proc.time()[[3]]
  f <- tirko(d$x, d$y)
  t_fit <- proc.time()[[3]] - t0
  if (PI_ONLY) {
    pr <- predict(f, d$xnew, interval = "prediction", level = plevel, seed = seed)
    return(list(pi_cover = mean(pr[, "lwr"] <= d$ynew & d$ynew <= pr[, "upr"]),
                pi_width = mean(pr[, "upr"] - pr[, "lwr"])))
  }
  s <- tirko_splits(f, splits = SPLITS, seed = seed)
  ci <- confint(f, splits = s, level = level)[-1L, , drop = FALSE]
  sb <- partial_before(f, s, seed)
  ci_b <- t(vapply(true + 1L, function(j) interval_before(s, sb, j, level), numeric(2)))
  # the inversion of the aggregated test (the intervals of tirko 0.x before
  # the smoothed ones), from the same splits
  ci_inv <- t(vapply(true + 1L, function(j) tirko:::inverted_interval(s, j, level), numeric(2)))
  p_adj <- tirko:::split_pvalues(s)
  out <- list(
    cover = mean(covers(ci[true, , drop = FALSE], d$beta[true])),
    # a true variable that the halves seldom select has an infinite interval:
    # the widths are medians, and the share of infinite ones is counted
    width = stats::median(ci[true, 2] - ci[true, 1]),
    infinite = mean(is.infinite(ci[true, 2] - ci[true, 1])),
    cover_before = mean(covers(ci_b, d$beta[true])),
    # the common set alone (the old scale) and the scale alone
    cover_common = mean(covers(t(vapply(true + 1L, function(j) interval_before(s, s, j, level),
                                        numeric(2))), d$beta[true])),
    cover_scale = mean(covers(t(vapply(true + 1L, function(j) {
      interval_before(s, sb, j, level, df_scale = TRUE)
    }, numeric(2))), d$beta[true])),
    width_before = stats::median(ci_b[, 2] - ci_b[, 1]),
    # true variables refitted by fewer than half of the splits (their
    # interval the inversion's)
    rare = mean(2 * colSums(s$refitted)[true] < s$splits),
    cover_inv = mean(covers(ci_inv, d$beta[true])),
    width_inv = stats::median(ci_inv[, 2] - ci_inv[, 1]),
    fwer = any(p_adj[null] < 0.05),
    power = mean(p_adj[true] < 0.05),
    t_fit = t_fit)
  # naive: the MM-refit of the variables tirko selected, on all rows, as if
  # they had been chosen beforehand (a variable left out is not covered)
  sel <- which(coef(f)[-1L] != 0)
  naive_cover <- rep(FALSE, length(true))
  naive_width <- NA_real_
  if (length(sel) && length(sel) < st$n / 3) {
    m <- try(lmrob(d$y ~ d$x[, sel, drop = FALSE]), silent = TRUE)
    cim <- try(suppressWarnings(confint(m, level = level))[-1L, , drop = FALSE], silent = TRUE)
    if (!inherits(cim, "try-error")) {
      k <- match(true, sel)
      naive_cover <- !is.na(k) & covers(cim[pmax(k, 1L), , drop = FALSE], d$beta[true])
      naive_width <- mean((cim[, 2] - cim[, 1])[k[!is.na(k)]])
    }
  }
  out$naive_cover <- mean(naive_cover)
  out$naive_width <- naive_width
  if (!NO_PI) {
    pr <- predict(f, d$xnew, interval = "prediction", level = plevel, seed = seed)
    out$pi_cover <- mean(pr[, "lwr"] <= d$ynew & d$ynew <= pr[, "upr"])
    out$pi_width <- mean(pr[, "upr"] - pr[, "lwr"])
  }
  if (st$p < st$n / 3) {
    m <- try(lmrob(y ~ ., data = data.frame(y = d$y, d$x)), silent = TRUE)
    cil <- try(suppressWarnings(confint(m, level = level))[-1L, , drop = FALSE], silent = TRUE)
    if (!inherits(cil, "try-error")) {
      out$lmrob_cover <- mean(covers(cil[true, , drop = FALSE], d$beta[true]))
      out$lmrob_width <- mean(cil[true, 2] - cil[true, 1])
      if (!NO_PI) {
        pl <- suppressWarnings(predict(m, data.frame(d$xnew), interval = "prediction",
                                       level = plevel))
        out$lmrob_pi_cover <- mean(pl[, "lwr"] <= d$ynew & d$ynew <= pl[, "upr"])
        out$lmrob_pi_width <- mean(pl[, "upr"] - pl[, "lwr"])
      }
    }
  }
  out
}

which_settings <- commandArgs(TRUE)
if (!length(which_settings)) which_settings <- names(settings)
dir.create("bench/out", showWarnings = FALSE)
for (nm in which_settings) {
  st <- settings[[nm]]
  reps <- min(REPS, if (is.null(st$reps)) REPS else st$reps)
  t0 <- proc.time()[[3]]
  res <- parallel::mclapply(seq_len(reps), function(r) {
    tryCatch(one_rep(st, 1000L + r), error = function(e) list(error = conditionMessage(e)))
  }, mc.cores = bench_cores(), mc.preschedule = FALSE)
  errs <- vapply(res, function(r) !is.null(r$error), NA)
  if (any(errs)) message(nm, ": ", sum(errs), " replications failed: ", res[[which(errs)[1]]]$error)
  res <- res[!errs]
  get <- function(k) vapply(res, function(r) if (is.null(r[[k]])) NA_real_ else as.double(r[[k]]), 1)
  keys <- c("cover", "width", "infinite", "cover_before", "width_before", "cover_common",
            "cover_scale", "rare", "cover_inv", "width_inv", "fwer", "power", "naive_cover",
            "naive_width", "pi_cover", "pi_width", "lmrob_cover", "lmrob_width",
            "lmrob_pi_cover", "lmrob_pi_width", "t_fit")
  # widths: medians over replications (a replication's width may be infinite)
  row <- vapply(keys, function(k) {
    v <- get(k)
    if (grepl("width", k)) stats::median(v, na.rm = TRUE) else mean(v, na.rm = TRUE)
  }, 1)
  row <- c(reps = length(res), row, seconds = proc.time()[[3]] - t0)
  saveRDS(list(setting = st, summary = row, reps = res),
          file.path("bench/out", paste0(if (PI_ONLY) "coverage-pi-" else "coverage-", nm, ".rds")))
  cat(nm, paste(names(row), format(row, digits = 3), sep = "=", collapse = " "), "\n")
}
