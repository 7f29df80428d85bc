# Which grid points cross-validation may choose: the rows each rule flags
# (weight below 1/2) and its slope error, beside the BIC fit and lmrob, for
# the choice of cv.tirko before its points were restricted ("before"),
# candidate choices computed from the same folds' held-out residuals, and
# cv.tirko as installed ("after", checked against its recomputation here:
# `s5_1se`).
#   Rscript bench/cv_choice.R [replications] [cores] [first]
# (replications use seeds first + 1, ..., first + replications).
# Three families: the classic robust-regression sets (those of
# classic_sets() and others that the choice was not tuned on), clean data
# from several generators (Gaussian and t(5) errors), and contaminated and
# weak-signal data.  Replications run on forked processes
# (parallel::mclapply).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(tirko)
  library(robustbase)
  library(parallel)
})
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
cores <- if (length(args) >= 2) as.integer(args[2]) else max(1L, min(12L, detectCores() - 2L))
# seeds of the replications start after `first` (fresh data with another)
first <- if (length(args) >= 3) as.integer(args[3]) else 0L
# CV_CHOICE_FAMILIES: the simulated families to run (default all)
families <- strsplit(Sys.getenv("CV_CHOICE_FAMILIES", "clean,contaminated,weak"), ",")[[1]]

# ---- the choices, from a cv.tirko object's folds ------------------------------

# The held-out error of every grid point from the folds' residuals (kept by
# a wrapper of cv_error()), under the tau loss min(r^2, (3 s0)^2) / kappa:
# s0 each point's own median |r| / qnorm(0.75) (cv.tirko before) or one
# scale for all (s0 given: the full fit's initial scale, as now); with the
# folds' mean losses fm and weights w for standard errors.
stash <- new.env()
local({
  orig <- tirko:::cv_error
  assignInNamespace("cv_error", function(folds, ...) {
    stash$folds <- folds
    orig(folds, ...)
  }, "tirko")
})
cv_tirko <- function(...) {
  cv <- cv.tirko(...)
  cv$folds_ <- stash$folds
  cv
}
# c: the bound of the loss in scales (3 in cv.tirko).
held_out_error <- function(folds, s0 = NULL, c = 3) {
  resid <- do.call(rbind, lapply(folds, `[[`, "resid"))
  fold_of <- rep(seq_along(folds), vapply(folds, function(f) length(f$test), 1L))
  if (is.null(s0)) s0 <- rep(apply(abs(resid), 2, median) / qnorm(0.75), each = nrow(resid))
  kappa <- (2 * pnorm(c) - 1) - 2 * c * dnorm(c) + c^2 * 2 * pnorm(-c)
  loss <- pmin(resid^2, c^2 * s0^2) / kappa
  sizes <- tabulate(fold_of, length(folds))
  fm <- rowsum(loss, fold_of, reorder = TRUE) / sizes
  w <- sizes / sum(sizes)
  m <- colSums(fm * w)
  se <- sqrt(colSums(w * sweep(fm, 2L, m)^2) / (length(folds) - 1))
  list(cvm = sqrt(m), cvsd = se / (2 * sqrt(m)), fm = fm, w = w)
}

n_used <- function(cv) sum(if (is.null(cv$fit$prior_weights)) rep(1, cv$fit$nobs) else
  cv$fit$prior_weights > 0)
admit <- function(P, n) P$n_outliers < n / 2 & P$df + P$n_outliers < n
price <- function(cv, e) {
  n <- n_used(cv)
  sqrt(e$cvm^2 + cv$fit$init$scale^2 * log(n) * cv$path$n_outliers / n)
}

# The minimum and the 1se point among the points `ok` by the error `err` of
# e, within the minimum's own standard error (e$cvsd) or, paired, the
# standard error of the difference from it; count: the 1se rule counts the
# down-weighted rows with the nonzero coefficients.
pick <- function(cv, e, ok, err = e$cvm, count = FALSE, paired = FALSE) {
  P <- cv$path
  ok <- which(ok & is.finite(err))
  if (!length(ok)) return(c(min = 1L, `1se` = 1L))
  best <- ok[which.min(err[ok])]
  if (paired) {
    d <- e$fm[, ok, drop = FALSE] - e$fm[, best]
    md <- colSums(d * e$w)
    se <- sqrt(colSums(e$w * sweep(d, 2L, md)^2) / (nrow(d) - 1)) / (2 * err[best])
    cand <- ok[err[ok] - err[best] <= se]
  } else {
    cand <- ok[err[ok] <= err[best] + e$cvsd[best]]
  }
  size <- P$df[cand] + if (count) P$n_outliers[cand] else 0
  c(min = best, `1se` = cand[order(size, -P$lambda[cand], -P$lambda_weight[cand])[1L]])
}

own <- function(cv) held_out_error(cv$folds_)
one <- function(cv) held_out_error(cv$folds_, cv$fit$init$scale)
choices <- list(
  # cv.tirko before: each point's own scale, every point, 1se by nonzero
  # coefficients within the minimum's standard error
  before = function(cv) pick(cv, own(cv), rep(TRUE, nrow(cv$path))),
  # ... among the BIC's admissible points only
  admissible = function(cv) pick(cv, own(cv), admit(cv$path, n_used(cv))),
  # ... at the weight level of the BIC's point: cross-validation chooses lambda
  bic_weight = function(cv) {
    P <- cv$path
    pick(cv, own(cv), admit(P, n_used(cv)) & P$lambda_weight == P$lambda_weight[cv$fit$selected])
  },
  # ... admissible, each down-weighted row priced log(n) sigma^2 / n, 1se
  # counting the down-weighted rows
  priced = function(cv) {
    e <- own(cv)
    pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE)
  },
  # ... and the loss at one scale for every point
  one_scale = function(cv) {
    e <- one(cv)
    pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE)
  },
  # ... and 1se within the standard error of the difference (cv.tirko
  # before the 1se rule's averaged surface)
  paired = function(cv) {
    e <- one(cv)
    pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
  },
  # cv.tirko as installed (checked against s5_1se below)
  after = function(cv) {
    stopifnot(all.equal(one(cv)$cvm, cv$path$cvm))
    idx <- s5_1se(cv)
    if (!identical(idx, cv$index)) message("after: cv.tirko's choice is not s5_1se's recomputation")
    cv$index
  },
  # `paired` with the loss bounded at 4 or 5 scales: more of the clean rows'
  # squared errors count (with t(5) errors 3% of them lie beyond 3 scales)
  c4 = function(cv) {
    e <- held_out_error(cv$folds_, cv$fit$init$scale, 4)
    pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
  },
  c5 = function(cv) {
    e <- held_out_error(cv$folds_, cv$fit$init$scale, 5)
    pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
  }
)
# `paired`, but the minimum stays at an anchor point (the BIC's, or at the
# weight level of the minimum the point the BIC criterion prefers there)
# unless the minimum's priced error is below the anchor's by more than k
# standard errors of their paired difference: the held-out error overrules
# the BIC where it can tell the points apart.
anchored <- function(cv, k = 1, level = FALSE) {
  e <- one(cv)
  P <- cv$path
  ok <- admit(P, n_used(cv))
  err <- price(cv, e)
  idx <- pick(cv, e, ok, err, count = TRUE, paired = TRUE)
  best <- idx[["min"]]
  a <- cv$fit$selected
  if (level) {
    at <- which(ok & P$lambda_weight == P$lambda_weight[best] & is.finite(P$criterion))
    if (length(at)) a <- at[which.min(P$criterion[at])]
  }
  if (!ok[a] || a == best) return(idx)
  d <- e$fm[, a] - e$fm[, best]
  se <- sqrt(sum(e$w * (d - sum(d * e$w))^2) / (length(d) - 1)) / (2 * err[best])
  if (err[a] - err[best] <= k * se) idx[["min"]] <- a
  idx
}
choices$anchor <- function(cv) anchored(cv)
choices$anchor_half <- function(cv) anchored(cv, 0.5)
choices$anchor_level <- function(cv) anchored(cv, 1, TRUE)
choices$anchor_level_half <- function(cv) anchored(cv, 0.5, TRUE)
# `paired` on the folds' mean losses averaged over each point and its
# neighbours along lambda at its weight level (a running mean of 3): the
# error is flat along lambda and its minimum noisy; the mean trades a
# little bias for less noise in where the minimum falls.
smoothed <- function(cv, half = 1L) {
  e <- one(cv)
  P <- cv$path
  li <- match(P$lambda, cv$lambda)
  key <- paste(P$lambda_weight, li)
  fm <- e$fm
  for (g in seq_len(nrow(P))) {
    nb <- match(paste(P$lambda_weight[g], li[g] + (-half):half), key)
    nb <- nb[!is.na(nb)]
    fm[, g] <- rowMeans(e$fm[, nb, drop = FALSE])
  }
  e$fm <- fm
  e$cvm <- sqrt(colSums(fm * e$w))
  pick(cv, e, admit(P, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
}
choices$smooth3 <- function(cv) smoothed(cv, 1L)
choices$smooth5 <- function(cv) smoothed(cv, 2L)
# the folds' mean losses averaged over a box of neighbours: +-half levels of
# lambda and +-wh weight levels (wh 0: along lambda only, as smoothed())
smooth_box <- function(cv, half = 2L, wh = 0L) {
  e <- one(cv)
  P <- cv$path
  li <- match(P$lambda, cv$lambda)
  wi <- match(P$lambda_weight, cv$lambda_weight)
  key <- paste(wi, li)
  fm <- e$fm
  for (g in seq_len(nrow(P))) {
    nb <- match(paste(rep(wi[g] + (-wh):wh, each = 2L * half + 1L),
                      li[g] + (-half):half), key)
    nb <- nb[!is.na(nb)]
    fm[, g] <- rowMeans(e$fm[, nb, drop = FALSE])
  }
  e$fm <- fm
  e$cvm <- sqrt(colSums(fm * e$w))
  e
}
# the minimum of the plain (priced, paired) error as `paired`, the 1se point
# from the surface averaged over 5 lambda levels
s5_1se <- function(cv) {
  idx <- pick(cv, one(cv), admit(cv$path, n_used(cv)), price(cv, one(cv)), count = TRUE, paired = TRUE)
  e <- smooth_box(cv, 2L, 0L)
  sm <- pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
  # never more parameters than the min point
  P <- cv$path
  a <- c(sm[["1se"]], idx[["min"]])
  k <- P$df[a] + P$n_outliers[a]
  c(min = idx[["min"]], `1se` = a[order(k, -P$lambda[a], -P$lambda_weight[a])[1L]])
}
choices$s5_1se <- s5_1se
# both rules on the surface averaged over 5 lambda x 3 weight levels
choices$s2d <- function(cv) {
  e <- smooth_box(cv, 2L, 1L)
  pick(cv, e, admit(cv$path, n_used(cv)), price(cv, e), count = TRUE, paired = TRUE)
}
# min: each fold's own minimum of its priced mean loss; the lower medians
# over folds of their lambda and weight-level indices (the plain minimum
# where that point is not admitted); 1se as `paired`
choices$foldmed <- function(cv) {
  e <- one(cv)
  P <- cv$path
  n <- n_used(cv)
  ok <- admit(P, n) & is.finite(e$cvm)
  idx <- pick(cv, e, ok, price(cv, e), count = TRUE, paired = TRUE)
  pen <- cv$fit$init$scale^2 * log(n) * P$n_outliers / n
  pf <- sweep(e$fm, 2L, pen, `+`)
  pf[, !ok] <- Inf
  gk <- apply(pf, 1L, which.min)
  li <- match(P$lambda, cv$lambda)
  wi <- match(P$lambda_weight, cv$lambda_weight)
  med <- function(v) sort(v)[ceiling(length(v) / 2)]
  g <- which(li == med(li[gk]) & wi == med(wi[gk]))
  if (length(g) == 1L && ok[g]) idx[["min"]] <- g
  idx
}
# min: at the weight level of the plain minimum, each fold's own minimum
# along lambda of its priced mean loss; the lower median over folds of
# their lambda indices; 1se as `paired`
choices$foldmed_l <- function(cv) {
  e <- one(cv)
  P <- cv$path
  n <- n_used(cv)
  ok <- admit(P, n) & is.finite(e$cvm)
  idx <- pick(cv, e, ok, price(cv, e), count = TRUE, paired = TRUE)
  at <- which(ok & P$lambda_weight == P$lambda_weight[idx[["min"]]])
  pen <- cv$fit$init$scale^2 * log(n) * P$n_outliers[at] / n
  pf <- sweep(e$fm[, at, drop = FALSE], 2L, pen, `+`)
  gk <- at[apply(pf, 1L, which.min)]
  li <- match(P$lambda, cv$lambda)
  m <- sort(li[gk])[ceiling(length(gk) / 2)]
  idx[["min"]] <- at[li[at] == m][1L]
  idx
}
# CV_CHOICE_ONLY: the choices to score (default all)
if (nzchar(Sys.getenv("CV_CHOICE_ONLY"))) {
  choices <- choices[strsplit(Sys.getenv("CV_CHOICE_ONLY"), ",")[[1]]]
}

# the rows a fit flags, and its slopes, at grid point g
flagged_at <- function(cv, g) {
  which(weights(cv$fit, lambda = cv$path$lambda[g], lambda_weight = cv$path$lambda_weight[g]) < 0.5)
}
slopes_at <- function(cv, g) {
  b <- coef(cv$fit, lambda = cv$path$lambda[g], lambda_weight = cv$path$lambda_weight[g])
  unname(b[-1])
}

# One cross-validated fit scored under every choice: per rule, the flagged
# rows (all, or the clean ones when the outliers are known) and the slope
# error when the truth is known; the BIC fit alike.
score_cv <- function(cv, beta = NULL, outliers = integer(0)) {
  out <- list()
  one <- function(name, g) {
    fl <- flagged_at(cv, g)
    b <- slopes_at(cv, g)
    data.frame(choice = name, flagged = length(fl),
               clean_share = length(setdiff(fl, outliers)) / (n_used(cv) - length(outliers)),
               err = if (is.null(beta)) NA else sum((b - beta)^2))
  }
  out[[1]] <- one("BIC", cv$fit$selected)
  for (nm in names(choices)) {
    idx <- choices[[nm]](cv)
    out[[length(out) + 1L]] <- rbind(one(paste(nm, "min"), idx[["min"]]),
                                     one(paste(nm, "1se"), idx[["1se"]]))
  }
  do.call(rbind, out)
}

# lmrob's rows flagged and slope error (NA where its iterations did not converge)
lmrob_score <- function(fit, beta = NULL, outliers = integer(0), n) {
  if (!isTRUE(fit$converged)) {
    return(data.frame(choice = "lmrob", flagged = NA, clean_share = NA, err = NA))
  }
  w <- weights(fit, type = "robustness")
  fl <- which(w < 0.5)
  data.frame(choice = "lmrob", flagged = length(fl),
             clean_share = length(setdiff(fl, outliers)) / (n - length(outliers)),
             err = if (is.null(beta)) NA else sum((unname(coef(fit)[-1]) - beta)^2))
}

# ---- family 1: classic data sets ---------------------------------------------

extra_sets <- function() {
  e <- environment()
  data(list = c("toxicity", "wagnerGrowth", "Animals2", "steamUse", "kootenay",
                "pilot", "milk", "vaso"), package = "robustbase", envir = e)
  list(
    toxicity = list(toxicity ~ ., toxicity),
    wagnerGrowth = list(y ~ PA + GPA + HS + GHS, wagnerGrowth),
    Animals2 = list(log(brain) ~ log(body), Animals2),
    steamUse = list(Steam ~ ., steamUse),
    kootenay = list(Libby ~ Newgate, kootenay),
    pilot = list(Y ~ X, pilot),
    milk = list(X1 ~ ., milk),
    airquality = list(Ozone ~ ., stats::na.omit(datasets::airquality))
  )
}

classic <- function() {
  sets <- c(classic_sets(), extra_sets())
  tuned <- names(classic_sets())
  res <- mclapply(names(sets), function(nm) {
    f <- sets[[nm]]
    cv <- cv_tirko(f[[1]], data = f[[2]], seed = 1)
    set.seed(1)
    lm <- tryCatch(lmrob(f[[1]], data = f[[2]]), error = function(e) NULL)
    n <- n_used(cv)
    s <- score_cv(cv)
    nl <- if (is.null(lm)) NA else lmrob_score(lm, n = n)$flagged
    data.frame(set = nm, tuned = nm %in% tuned, n = n, lmrob = nl,
               limit = nl + max(2, floor(0.05 * n)),
               t(setNames(s$flagged, s$choice)), check.names = FALSE)
  }, mc.cores = cores)
  do.call(rbind, res)
}

# ---- families 2 and 3: simulated data -----------------------------------------

# A linear model with independent Gaussian columns; errors Gaussian or t(5)
# (unit scale); the first round(frac * n) rows shifted (vertical outliers)
# and, with lev, the next ones bad leverage points.
generate <- function(n, p, beta, errors, seed, frac_vertical = 0, frac_leverage = 0) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  e <- if (errors == "normal") rnorm(n) else rt(n, 5)
  y <- drop(1 + x %*% beta) + e
  nv <- round(frac_vertical * n)
  nl <- round(frac_leverage * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 10 + rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + 5
    y[lev] <- 1 + rnorm(nl)
  }
  list(x = x, y = y, beta = beta, outliers = seq_len(nv + nl))
}

sparse <- function(p, k = min(p, 3)) c(seq(2, 1, length.out = k), rep(0, p - k))
settings <- list()
for (e in c("normal", "t5")) {
  for (np in list(c(50, 3), c(100, 5), c(200, 10), c(500, 20), c(100, 200))) {
    settings[[length(settings) + 1L]] <- list(
      family = "clean", name = sprintf("n %d, p %d, %s", np[1], np[2], e),
      n = np[1], p = np[2], beta = sparse(np[2]), errors = e)
  }
}
settings <- c(settings, list(
  list(family = "contaminated", name = "n 100, p 5, 10% vertical", n = 100, p = 5,
       beta = sparse(5), errors = "normal", fv = 0.1, fl = 0),
  list(family = "contaminated", name = "n 100, p 5, 5% vertical + 5% leverage", n = 100, p = 5,
       beta = sparse(5), errors = "normal", fv = 0.05, fl = 0.05),
  list(family = "contaminated", name = "n 200, p 10, 10% vertical, t5", n = 200, p = 10,
       beta = sparse(10), errors = "t5", fv = 0.1, fl = 0),
  list(family = "contaminated", name = "n 100, p 200, 10% vertical", n = 100, p = 200,
       beta = sparse(200, 5), errors = "normal", fv = 0.1, fl = 0),
  list(family = "weak", name = "n 100, p 200, 20 coefficients 0.3", n = 100, p = 200,
       beta = c(rep(0.3, 20), rep(0, 180)), errors = "normal"),
  list(family = "weak", name = "n 100, p 50, 20 coefficients 0.3", n = 100, p = 50,
       beta = c(rep(0.3, 20), rep(0, 30)), errors = "normal"),
  list(family = "weak", name = "n 200, p 20, all 0.15", n = 200, p = 20,
       beta = rep(0.15, 20), errors = "normal"),
  # added after the choice was settled on the others: p 50, bad leverage
  # points and t(5) errors
  list(family = "contaminated", name = "n 150, p 50, 5% vertical + 5% leverage, t5", n = 150,
       p = 50, beta = sparse(50, 5), errors = "t5", fv = 0.05, fl = 0.05)
))

simulated <- function() {
  run <- which(vapply(settings, `[[`, "", "family") %in% families)
  jobs <- expand.grid(s = run, r = first + seq_len(reps))
  jobs <- jobs[order(-vapply(settings, function(s) s$n * s$p, 1)[jobs$s]), ]
  res <- mclapply(seq_len(nrow(jobs)), function(j) {
    st <- settings[[jobs$s[j]]]
    seed <- 1000 * jobs$s[j] + jobs$r[j]
    d <- generate(st$n, st$p, st$beta, st$errors, seed,
                  if (is.null(st$fv)) 0 else st$fv, if (is.null(st$fl)) 0 else st$fl)
    cv <- cv_tirko(d$x, d$y, seed = seed)
    s <- score_cv(cv, d$beta, d$outliers)
    if (st$p < st$n) {
      lm <- tryCatch(lmrob(d$y ~ d$x), error = function(e) NULL)
      if (!is.null(lm)) s <- rbind(s, lmrob_score(lm, d$beta, d$outliers, st$n))
    }
    cbind(setting = jobs$s[j], rep = jobs$r[j], s)
  }, mc.cores = cores, mc.preschedule = FALSE)
  bad <- vapply(res, inherits, TRUE, "try-error")
  if (any(bad)) stop(res[[which(bad)[1]]])
  do.call(rbind, res)
}

# ---- run and tables -----------------------------------------------------------

t0 <- proc.time()[["elapsed"]]
cl <- if (nzchar(Sys.getenv("CV_CHOICE_FAMILIES"))) NULL else classic()
sim <- simulated()
elapsed <- proc.time()[["elapsed"]] - t0

md <- function(df, digits = 3) {
  if (!nrow(df)) return(invisible())
  f <- format(df, digits = digits)
  cat("| ", paste(names(f), collapse = " | "), " |\n", sep = "")
  cat("|", paste(rep("---", ncol(f)), collapse = "|"), "|\n", sep = "")
  for (i in seq_len(nrow(f))) cat("| ", paste(unlist(f[i, ]), collapse = " | "), " |\n", sep = "")
  cat("\n")
}
order_cols <- c("BIC", "lmrob", paste(rep(names(choices), each = 2), c("min", "1se")))

cat(sprintf("cv.tirko defaults (nfolds 10, seed 1 on the data sets); %d replications per setting; %d cores; %.0f s\n\n",
            reps, cores, elapsed))
if (!is.null(cl)) {
  cat("## Classic data sets: rows flagged (weight < 1/2); limit = lmrob + max(2, 5% of n)\n\n")
  md(cl[, c("set", "tuned", "n", "lmrob", "limit", intersect(order_cols[-2], names(cl)))])
  over <- vapply(intersect(order_cols[-(1:2)], names(cl)), function(ch)
    sum(cl[[ch]] > cl$limit, na.rm = TRUE), 1)
  cat("sets over the limit, per choice:\n")
  md(as.data.frame(t(over)))
}

sim$name <- vapply(settings, `[[`, "", "name")[sim$setting]
sim$family <- vapply(settings, `[[`, "", "family")[sim$setting]
summ <- function(fam, stat, fun) {
  s <- sim[sim$family == fam, ]
  if (!nrow(s)) return(data.frame())
  tab <- tapply(s[[stat]], list(s$name, s$choice), fun, na.rm = TRUE)
  tab <- tab[unique(s$name[order(s$setting)]), intersect(order_cols, colnames(tab)), drop = FALSE]
  data.frame(setting = rownames(tab), tab, check.names = FALSE, row.names = NULL)
}
pct <- function(tab) { tab[-1] <- round(100 * tab[-1], 1); tab }
cat("## Clean data: median % of rows flagged (weight < 1/2)\n\n")
md(pct(summ("clean", "clean_share", median)))
cat("## Clean data: largest % of rows flagged in one replication\n\n")
md(pct(summ("clean", "clean_share", max)))
cat("## Contaminated data: mean slope error (squared)\n\n")
md(summ("contaminated", "err", mean))
cat("## Contaminated data: median % of clean rows flagged\n\n")
md(pct(summ("contaminated", "clean_share", median)))
cat("## Weak or dense signals (clean): mean slope error (squared)\n\n")
md(summ("weak", "err", mean))
cat("## Clean data: mean slope error (squared)\n\n")
md(summ("clean", "err", mean))
# CV_CHOICE_RDS: a file for the scores of every replication
if (nzchar(Sys.getenv("CV_CHOICE_RDS"))) saveRDS(list(classic = cl, sim = sim), Sys.getenv("CV_CHOICE_RDS"))
