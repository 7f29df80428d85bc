# Where the default fit lost to its peers: clean small samples, degenerate
# (count) responses, good leverage rows, p >> n searches, mild outliers,
# p > n regressions, low-dimensional masking and case weights as copies,
# each with least squares, lmrob, sparseLTS and (optionally) adaptive PENSE
# on the same data, and tirko from one or more builds side by side.
#   Rscript bench/losses.R [replications] [pense replications] [rows]
# rows: comma-separated names of the settings below (default all).
# TIRKO_LIBS: colon-separated libraries, each holding a build of tirko, whose
# fits are compared on the same data (default: the tirko on R_LIBS); each
# build runs in its own child process (`Rscript bench/losses.R --tirko LIB
# OUT`).  BENCH_CORES caps the parallel replications (default 4);
# BENCH_PEERS names the peers (default "ls,lmrob,sparseLTS"; sparseLTS
# takes minutes per fit at p 5000).  pense runs on the first replications.
# Columns: err = squared slope error (mean over replications); flag = share
# of the rows with weight < 1/2 (clean data: median, largest, and the
# replications above 10%); found = share of the planted outliers flagged;
# tv = true variables kept; null = fits without any slope.
source(file.path("bench", "common.R"))
suppressPackageStartupMessages(library(parallel))
args <- commandArgs(trailingOnly = TRUE)
child <- length(args) && args[1] == "--tirko"
cores <- bench_cores()

# ---------------------------------------------------------------------------
# The settings: a generator of seed, the replications (a share of the
# command's), and the scores that each reads.

clean_small <- function(n) function(seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n)
  y <- drop(x %*% c(1, 0.5, 0)) + rnorm(n)
  list(x = x, y = y, beta = c(1, 0.5, 0), outliers = integer())
}
# n 60, p 5000, 4 slopes of 2, the first 6 rows vertical outliers (+15)
wide <- function(seed) {
  set.seed(seed)
  n <- 60
  p <- 5000
  x <- matrix(rnorm(n * p), n)
  beta <- c(rep(2, 4), rep(0, p - 4))
  y <- drop(x[, 1:4] %*% beta[1:4]) + rnorm(n)
  y[1:6] <- y[1:6] + 15 + rnorm(6)
  list(x = x, y = y, beta = beta, outliers = 1:6)
}
# 20% of the rows shifted by 2.5-3.5 sigma towards sign(x1): moderate
# outliers that also tilt the first slope
mild <- function(seed) {
  set.seed(seed)
  n <- 100
  p <- 10
  x <- matrix(rnorm(n * p), n)
  beta <- c(1.5, 1, 0.5, rep(0, p - 3))
  y <- drop(x %*% beta) + rnorm(n)
  out <- 1:20
  y[out] <- y[out] + runif(20, 2.5, 3.5) * sign(x[out, 1])
  list(x = x, y = y, beta = beta, outliers = out)
}
# counts with about 60% zeros: the MAD of y is 0
counts <- function(seed) {
  set.seed(seed)
  n <- 100
  x <- matrix(rnorm(n * 5), n)
  y <- rpois(n, exp(-0.6 + 0.6 * x[, 1] + 0.3 * x[, 2]))
  list(x = x, y = y, beta = c(0.6, 0.3, 0, 0, 0), outliers = integer())
}
# p > n: clean with a moderate signal, and 20% mean-shift outliers at 5
# sigma where p is about n
wide_clean <- function(seed) {
  set.seed(seed)
  n <- 80
  p <- 200
  x <- matrix(rnorm(n * p), n)
  beta <- c(rep(1, 5), rep(0, p - 5))
  list(x = x, y = drop(x[, 1:5] %*% beta[1:5]) + 1.5 * rnorm(n), beta = beta,
       outliers = integer())
}
square_shift <- function(seed) {
  set.seed(seed)
  n <- 100
  p <- 100
  x <- matrix(rnorm(n * p), n)
  beta <- c(2, -1.5, 1, 1, -1, rep(0, p - 5))
  y <- drop(x[, 1:5] %*% beta[1:5]) + rnorm(n)
  y[1:20] <- y[1:20] + 5
  list(x = x, y = y, beta = beta, outliers = 1:20)
}
masking <- function(seed) {
  d <- simulate_masking(seed)
  d
}

settings <- list(
  clean30 = list(label = "clean Gaussian, n 30, p 3", gen = clean_small(30), share = 4, seed = 36000),
  clean50 = list(label = "clean Gaussian, n 50, p 3", gen = clean_small(50), share = 4, seed = 36100),
  clean100 = list(label = "clean Gaussian, n 100, p 3", gen = clean_small(100), share = 4, seed = 36200),
  wide = list(label = "n 60, p 5000, 4 slopes of 2, 10% vertical", gen = wide, share = 1, seed = 36300),
  mild = list(label = "20% shifted 2.5-3.5 sigma towards sign(x1), n 100, p 10", gen = mild, share = 1,
              seed = 36400),
  counts = list(label = "Poisson counts, ~60% zeros, n 100, p 5", gen = counts, share = 1, seed = 36500),
  wide_clean = list(label = "p > n clean, n 80, p 200, 5 slopes of 1, sigma 1.5", gen = wide_clean,
                    share = 1, seed = 36600),
  square_shift = list(label = "n 100, p 100, 20% shifted by 5 sigma", gen = square_shift, share = 1,
                      seed = 36700),
  masking = list(label = "low-dimensional masking (bench/efficiency.R)", gen = masking, share = 4,
                 seed = 25400 + 1000)
)

# The scores of slopes b and weights w (NULL: none) on data d.
score <- function(b, w, d) {
  flagged <- if (is.null(w)) NA else mean(w < 0.5)
  found <- if (is.null(w) || !length(d$outliers)) NA else mean(w[d$outliers] < 0.5)
  clean <- if (is.null(w)) NA else mean(w[setdiff(seq_along(d$y), d$outliers)] < 0.5)
  true <- which(d$beta != 0)
  c(err = sum((b - d$beta)^2), flag = clean, found = found, tv = sum(b[true] != 0),
    fv = sum(b[-true] != 0), null = as.numeric(all(b == 0)), all_flag = flagged)
}

quietly <- function(expr) {
  warned <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warned <<- c(warned, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  attr(value, "warned") <- warned
  value
}

fit_tirko <- function(d) {
  f <- quietly(tirko::tirko(d$x, d$y))
  c(score(unname(coef(f))[-1], weights(f), d), warned = length(attr(f, "warned")) > 0)
}
fit_ls <- function(d) {
  if (ncol(d$x) >= nrow(d$x)) return(NULL)
  c(score(unname(stats::lm.fit(cbind(1, d$x), d$y)$coefficients)[-1], NULL, d), warned = 0)
}
fit_lmrob <- function(d) {
  if (ncol(d$x) * 3 >= nrow(d$x)) return(NULL)
  f <- quietly(robustbase::lmrob(d$y ~ d$x, control = robustbase::lmrob.control(seed = NULL)))
  c(score(unname(coef(f))[-1], f$rweights, d), warned = length(attr(f, "warned")) > 0)
}
fit_sparselts <- function(d) {
  f <- tryCatch(quietly(fits$sparseLTS(d)), error = function(e) e)
  if (inherits(f, "error")) return(c(score(rep(NA, length(d$beta)), NULL, d), warned = 1))
  w <- weights(f, type = "robustness")
  c(score(unname(coef(f))[-1], w, d), warned = length(attr(f, "warned")) > 0)
}
fit_pense <- function(d) {
  f <- pense::adapense_cv(d$x, d$y, alpha = 1, cv_k = 5, nlambda = 30)
  b <- as.numeric(coef(f))
  r <- d$y - b[1] - drop(d$x %*% b[-1])
  s <- tirko:::m_scale(r)
  c(score(b[-1], as.numeric(abs(r) <= 3 * s), d), warned = 0)
}

# Every replication of the settings `which` by the methods given.
run_methods <- function(which, reps, methods, pense_reps = 0L) {
  jobs <- do.call(rbind, lapply(which, function(s) {
    data.frame(setting = s, r = seq_len(max(1L, reps * settings[[s]]$share)))
  }))
  rows <- mclapply(seq_len(nrow(jobs)), function(j) {
    st <- settings[[jobs$setting[j]]]
    d <- st$gen(st$seed + jobs$r[j])
    out <- list()
    for (m in names(methods)) {
      if (m == "pense" && jobs$r[j] > pense_reps) next
      s <- methods[[m]](d)
      if (!is.null(s)) out[[m]] <- data.frame(setting = jobs$setting[j], r = jobs$r[j], method = m, t(s))
    }
    do.call(rbind, out)
  }, mc.cores = cores, mc.preschedule = FALSE)
  bad <- vapply(rows, inherits, NA, "try-error")
  if (any(bad)) stop(rows[bad][[1]])
  do.call(rbind, rows)
}

# Case weights of 3 against three copies of the rows (low dimension):
# largest difference of the coefficients and of the flagged rows
copies <- function() {
  set.seed(36800)
  n <- 40
  x <- matrix(rnorm(n * 3), n)
  y <- drop(x %*% c(1, 0.5, 0)) + rnorm(n)
  y[1:4] <- y[1:4] + 6
  w <- rep(1, n)
  w[c(1, 5:9)] <- 3
  idx <- rep(seq_len(n), w)
  a <- tirko::tirko(x, y, weights = w)
  b <- tirko::tirko(x[idx, ], y[idx])
  wb <- tapply(weights(b), idx, min)
  c(coef_diff = max(abs(coef(a) - coef(b))), flagged_diff = sum((weights(a) < 0.5) != (wb < 0.5)))
}

# Trimmed cross-validated error on MASS's hills (time ~ dist + climb): ten
# splits into 5 folds; the root mean square of the held-out errors less
# the largest 10% of them (so that the races no model fits do not decide)
hills_cv <- function(fitter) {
  e <- new.env()
  utils::data("hills", package = "MASS", envir = e)
  h <- e$hills
  vapply(1:10, function(split) {
    set.seed(36900 + split)
    fold <- sample(rep_len(1:5, nrow(h)))
    err <- numeric(nrow(h))
    for (k in 1:5) {
      tr <- h[fold != k, ]
      te <- h[fold == k, ]
      err[fold == k] <- te$time - fitter(tr, te)
    }
    a <- sort(abs(err))
    sqrt(mean(a[seq_len(floor(0.9 * length(a)))]^2))
  }, 0)
}
hills_tirko <- function() hills_cv(function(tr, te) predict(tirko::tirko(time ~ dist + climb, data = tr), te))
hills_lmrob <- function() hills_cv(function(tr, te) {
  predict(robustbase::lmrob(time ~ dist + climb, data = tr,
                            control = robustbase::lmrob.control(seed = NULL)), te)
})
hills_weights <- function() {
  e <- new.env()
  utils::data("hills", package = "MASS", envir = e)
  f <- tirko::tirko(time ~ dist + climb, data = e$hills)
  w <- weights(f)[c("Lairig Ghru", "Moffat Chase")]
  c(lairig = w[[1]], moffat = w[[2]])
}

# ---------------------------------------------------------------------------
if (child) {
  suppressPackageStartupMessages(library(tirko, lib.loc = args[2]))
  which <- strsplit(args[4], ",")[[1]]
  res <- run_methods(which, as.integer(args[5]), list(tirko = fit_tirko))
  extra <- list(copies = copies(), hills = hills_tirko(), hills_w = hills_weights())
  saveRDS(list(res = res, extra = extra), args[3])
  quit(save = "no")
}

reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
pense_reps <- if (length(args) >= 2) as.integer(args[2]) else 0L
which <- if (length(args) >= 3) strsplit(args[3], ",")[[1]] else names(settings)
libs <- strsplit(Sys.getenv("TIRKO_LIBS", ""), ":")[[1]]
if (!length(libs)) libs <- dirname(find.package("tirko"))
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
builds <- lapply(seq_along(libs), function(i) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c(script, "--tirko", libs[i], out, paste(which, collapse = ","), reps))
  if (status != 0) stop("the tirko fits of ", libs[i], " failed")
  got <- readRDS(out)
  got$res$method <- if (length(libs) > 1) paste0("tirko[", i, "]") else "tirko"
  got
})
suppressPackageStartupMessages({
  library(robustbase)
  library(robustHD)
  if (pense_reps > 0) library(pense)
})
peers <- list(ls = fit_ls, lmrob = fit_lmrob, sparseLTS = fit_sparselts)
peers <- peers[intersect(names(peers), strsplit(Sys.getenv("BENCH_PEERS", "ls,lmrob,sparseLTS"), ",")[[1]])]
if (pense_reps > 0) peers$pense <- fit_pense
res <- do.call(rbind, lapply(builds, `[[`, "res"))
if (length(peers)) res <- rbind(res, run_methods(which, reps, peers, pense_reps))

for (s in which) {
  d <- res[res$setting == s, ]
  cat("\n###", settings[[s]]$label, "\n\n")
  tab <- do.call(rbind, lapply(split(d, d$method), function(m) {
    data.frame(method = m$method[1], reps = nrow(m), err = mean(m$err, na.rm = TRUE),
               flag_median = stats::median(m$flag), flag_max = max(m$flag),
               above10 = sum(m$flag > 0.1), found = mean(m$found), tv = mean(m$tv),
               fv = mean(m$fv), null = sum(m$null), warned = sum(m$warned))
  }))
  print(format(tab, digits = 3), row.names = FALSE)
}
cat("\n### MASS's hills, trimmed CV error (10 splits)\n\n")
lm_cv <- hills_lmrob()
for (i in seq_along(builds)) {
  cv <- builds[[i]]$extra$hills
  cat(sprintf("tirko[%d]: %.2f (better than lmrob in %d of 10); weights of Lairig Ghru, Moffat Chase: %s\n",
              i, mean(cv), sum(cv < lm_cv), paste(round(builds[[i]]$extra$hills_w, 2), collapse = ", ")))
}
cat(sprintf("lmrob: %.2f\n", mean(lm_cv)))
cat("\n### case weights of 3 against three copies\n\n")
for (i in seq_along(builds)) {
  cat(sprintf("tirko[%d]: largest coefficient difference %.3g, rows flagged differently %d\n",
              i, builds[[i]]$extra$copies[["coef_diff"]], builds[[i]]$extra$copies[["flagged_diff"]]))
}
