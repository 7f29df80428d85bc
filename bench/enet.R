# The elastic net on correlated groups of predictors: tirko's adaptive lasso
# (alpha = 1), its elastic net with alpha chosen by the BIC (alpha = "auto")
# and by robust cross-validation (cv.tirko(alpha = "auto")), against
# sparseLTS (robustHD), adaptive PENSE with an elastic net (pense's
# adapense_cv(alpha = 0.5)) and enetLTS (its own alpha grid), on the same
# data; then the cost of an elastic-net fit and of the choice among 5
# mixings against an L1 fit, at sizes of bench/timing.R.
#   R_LIBS=$PWD/.Rlib:/work/peers-lib Rscript bench/enet.R [reps] [slow_reps] [part] [cap] [methods]
# reps: replications of tirko and sparseLTS (default 10; cv.tirko over the
# five mixings, 30 fits each, on the first min(reps, 5) seeds); slow_reps:
# those of PENSE and enetLTS, which take 10 to 300 times longer (default 2,
# on the first slow_reps seeds; enetLTS not at p = 2000, where one fit of
# its 41 mixings takes many minutes); part: "quality", "cost", "existing"
# (alpha = "auto" against the default fit on the classic data sets of
# robustbase and on clean, heavy-tailed and contaminated AR(1) designs of
# bench/common.R) or "all"; cap: the seconds allowed to one fit (default
# 240; a fit stopped there counts as capped, not scored).  The
# table's err_vs_auto_paired is tirko_auto's mean error over each method's
# on the seeds that method ran.  methods: a comma-separated subset of the
# quality mode's.  With TIRKO_BEFORE_LIB (a library holding another
# version of tirko, e.g. main's) its alpha = "auto" is fitted beside, in a
# child process (tirko_auto_before; its seconds include R's start), in the
# quality and "existing" modes.
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(script)
source(file.path(bench_dir, "common.R"))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 10L
slow_reps <- if (length(args) >= 2) as.integer(args[2]) else 2L
# seconds allowed to one fit (its forked process is then stopped, and the
# fit counted as capped)
cap <- if (length(args) >= 4) as.numeric(args[4]) else 240
part <- if (length(args) >= 3) args[3] else "all"
# methods: a comma-separated subset of the quality part's (default all)
only <- if (length(args) >= 5) strsplit(args[5], ",")[[1]]
# the quality part's seeds are seed0 + 1, 2, ... (ENET_SEED0, default 100;
# another offset gives fresh data)
seed0 <- as.integer(Sys.getenv("ENET_SEED0", "100"))
cores <- bench_cores(4L)
suppressPackageStartupMessages(library(tirko))

# Correlated groups: each group is a common factor plus independent noise,
# the pairwise correlation within a group r; groups and the other columns
# independent.  beta holds the slopes of the grouped columns (first) and
# zeros for the rest.  Vertical outliers in the first rows (y shifted by
# about 10 sigma), bad leverage points in the next (the grouped columns far
# out, y off the plane).
simulate_groups <- function(n, p, sizes, r, slopes, seed, frac_vertical = 0.1,
                            frac_leverage = 0, sigma = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  at <- 0
  groups <- list()
  for (g in seq_along(sizes)) {
    cols <- at + seq_len(sizes[g])
    f <- rnorm(n)
    x[, cols] <- sqrt(r) * f + sqrt(1 - r) * x[, cols]
    groups[[g]] <- cols
    at <- at + sizes[g]
  }
  beta <- c(slopes, rep(0, p - length(slopes)))
  y <- drop(1 + x %*% beta) + sigma * rnorm(n)
  nv <- round(frac_vertical * n)
  nl <- round(frac_leverage * n)
  if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 10 * sigma + sigma * rnorm(nv)
  if (nl) {
    lev <- nv + seq_len(nl)
    act <- which(beta != 0)
    x[lev, act] <- x[lev, act] + 4
    y[lev] <- 1 + sigma * rnorm(nl)
  }
  list(x = x, y = y, beta = beta, groups = groups, outliers = seq_len(nv + nl))
}

settings <- list(
  # the issue's design: pairs at r 0.95, slopes (1.5, 1.5), (2, 0), (1, -1)
  pairs = function(s) simulate_groups(100, 20, c(2, 2, 2), 0.95, c(1.5, 1.5, 2, 0, 1, -1), s),
  pairs_099_clean = function(s) simulate_groups(50, 20, c(2, 2), 0.99, c(1, 1, 2, 2), s,
                                                frac_vertical = 0),
  blocks_xy = function(s) simulate_groups(200, 50, c(5, 5, 5), 0.9,
                                          c(rep(1, 5), rep(-0.7, 5), rep(0, 5)), s,
                                          frac_vertical = 0.1, frac_leverage = 0.05),
  blocks_20pct = function(s) simulate_groups(500, 100, c(4, 4), 0.8,
                                             c(rep(1, 4), rep(0.5, 4)), s, frac_vertical = 0.2),
  high_blocks = function(s) simulate_groups(100, 500, c(5, 5), 0.8,
                                            c(rep(1, 5), rep(-1, 5)), s),
  high_2000 = function(s) simulate_groups(100, 2000, c(4, 4), 0.9, c(rep(1.5, 4), rep(1, 4)), s)
)

# A fit by another installed version of tirko (the library TIRKO_BEFORE_LIB,
# e.g. main's, to set before and after side by side in one run): tirko(...)
# with `args` on the data d in a child R process; its coefficients less the
# intercept, flagged rows and alpha.
before_lib <- Sys.getenv("TIRKO_BEFORE_LIB")
fit_before <- function(d, args = list()) {
  io <- tempfile(fileext = ".rds")
  on.exit(unlink(c(io, paste0(io, ".out"))))
  saveRDS(list(d = d, args = args), io)
  code <- sprintf(paste0(
    "suppressPackageStartupMessages(library(tirko)); a <- readRDS('%s'); ",
    "f <- withCallingHandlers(do.call(tirko, c(unname(a$d), a$args)), ",
    "warning = function(w) invokeRestart('muffleWarning')); ",
    "saveRDS(list(b = coef(f)[-1], out = outliers(f), alpha = f$alpha), '%s.out')"), io, io)
  libs <- paste(c(before_lib, .libPaths()), collapse = ":")
  system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
          env = paste0("R_LIBS=", libs), stdout = FALSE)
  readRDS(paste0(io, ".out"))
}

# The weights of a peer's fit from its residuals: flagged beyond 3 M-scales.
flag_by_residual <- function(r) which(abs(r) > 3 * tirko:::m_scale(r))

methods <- list(
  tirko = function(d) { f <- tirko(d$x, d$y); list(b = coef(f)[-1], out = outliers(f)) },
  tirko_auto = function(d) {
    f <- tirko(d$x, d$y, alpha = "auto")
    list(b = coef(f)[-1], out = outliers(f), alpha = f$alpha)
  },
  # alpha = "auto" of the version in TIRKO_BEFORE_LIB (where set)
  tirko_auto_before = function(d) fit_before(d[c("x", "y")], list(alpha = "auto")),
  tirko_cv_auto = function(d) {
    f <- suppressWarnings(cv.tirko(d$x, d$y, alpha = "auto", nfolds = 5, seed = 1))
    list(b = coef(f)[-1], out = outliers(f$fit), alpha = f$fit$alpha)
  },
  sparseLTS = function(d) {
    f <- fits$sparseLTS(d)
    list(b = coef(f)[-1], out = which(f$wt == 0))
  },
  adapense_enet = function(d) {
    f <- pense::adapense_cv(d$x, d$y, alpha = 0.5, cv_k = 5, cv_repl = 1)
    b <- as.numeric(coef(f))
    r <- d$y - b[1] - drop(d$x %*% b[-1])
    list(b = b[-1], out = flag_by_residual(r))
  },
  enetLTS = function(d) {
    f <- enetLTS::enetLTS(d$x, d$y, alphas = seq(0, 1, length.out = 41), nfold = 5,
                          crit.plot = FALSE, seed = 1)
    b <- as.numeric(coef(f))
    list(b = b[-1], out = which(f$wt == 0), alpha = f$alpha)
  }
)
if (!nzchar(before_lib)) methods$tirko_auto_before <- NULL
slow <- c("adapense_enet", "enetLTS")
loaded <- c("robustHD", "pense", "enetLTS")
for (pkg in loaded) suppressPackageStartupMessages(library(pkg, character.only = TRUE))

score <- function(res, d) {
  b <- res$b
  act <- d$beta != 0
  # of each group with nonzero slopes, the share of its true variables kept
  kept <- unlist(lapply(d$groups, function(g) {
    g <- g[d$beta[g] != 0]
    if (length(g)) mean(b[g] != 0)
  }))
  clean <- setdiff(seq_along(d$y), d$outliers)
  c(err = sqrt(sum((b - d$beta)^2)), kept = mean(kept), kept_min = min(kept),
    missed = sum(b == 0 & act), false = sum(b != 0 & !act),
    found = if (length(d$outliers)) mean(d$outliers %in% res$out) else NA,
    flagged_clean = mean(clean %in% res$out),
    alpha = if (is.null(res$alpha)) NA else res$alpha)
}

# run_one() in a forked process, stopped after `cap` seconds.
run_capped <- function(job) {
  p <- parallel::mcparallel(run_one(job), silent = TRUE)
  res <- parallel::mccollect(p, wait = FALSE, timeout = cap)
  if (is.null(res)) {
    tools::pskill(p$pid, tools::SIGKILL)
    parallel::mccollect(p, wait = TRUE)
    return(data.frame(setting = job$setting, method = job$method, seed = job$seed, capped = TRUE))
  }
  out <- res[[1L]]
  if (is.data.frame(out)) out$capped <- FALSE else out <- NULL
  out
}

run_one <- function(job) {
  d <- settings[[job$setting]](job$seed)
  t0 <- proc.time()[["elapsed"]]
  res <- tryCatch(methods[[job$method]](d), error = function(e) {
    message(job$method, " ", job$setting, " ", job$seed, ": ", conditionMessage(e)); NULL })
  el <- proc.time()[["elapsed"]] - t0
  if (is.null(res)) return(NULL)
  data.frame(setting = job$setting, method = job$method, seed = job$seed,
             t(score(res, d)), seconds = el)
}

if (part %in% c("all", "quality")) {
  jobs <- list()
  for (s in names(settings)) for (m in if (is.null(only)) names(methods) else only) {
    nr <- if (m %in% slow) slow_reps else if (m == "tirko_cv_auto") min(reps, 5L) else reps
    if (m == "enetLTS" && s == "high_2000") nr <- 0L
    for (r in seq_len(nr)) jobs[[length(jobs) + 1L]] <- list(setting = s, method = m, seed = seed0 + r)
  }
  # the slow ones first, so that the cores stay busy to the end
  jobs <- jobs[order(!vapply(jobs, function(j) j$method %in% slow, NA))]
  res <- parallel::mclapply(jobs, run_capped, mc.cores = cores, mc.preschedule = FALSE)
  res <- res[vapply(res, is.data.frame, NA)]
  cols <- unique(unlist(lapply(res, names)))
  out <- do.call(rbind, lapply(res, function(r) {
    r[setdiff(cols, names(r))] <- NA
    r[cols]
  }))
  capped <- out[out$capped, ]
  out <- out[!out$capped, ]
  cat(sprintf(paste0("Correlated groups: %d replications (cv.tirko: the first %d; PENSE and ",
                     "enetLTS: the first %d), %d cores\n\n"),
              reps, min(reps, 5L), slow_reps, cores))
  for (s in names(settings)) {
    o <- out[out$setting == s, ]
    tab <- aggregate(cbind(err, kept, kept_min, missed, false, found, flagged_clean, seconds) ~ method,
                     data = o, FUN = mean, na.action = na.pass)
    tab <- tab[match(intersect(names(methods), tab$method), tab$method), ]
    # paired on the slow methods' replications: tirko_auto's error over each peer's
    ref <- o[o$method == "tirko_auto", c("seed", "err")]
    tab$err_vs_auto_paired <- vapply(tab$method, function(m) {
      q <- merge(ref, o[o$method == m, c("seed", "err")], by = "seed")
      if (!nrow(q)) NA else mean(q$err.x) / mean(q$err.y)
    }, 1)
    cp <- capped[capped$setting == s, ]
    if (nrow(cp)) {
      cat(sprintf("## %s: stopped at %g s (not scored): %s\n", s, cap,
                  paste(names(table(cp$method)), table(cp$method), sep = " x", collapse = ", ")))
    }
    al <- o[o$method == "tirko_auto", "alpha"]
    cat(sprintf("## %s   (alpha chosen by BIC: %s)\n", s,
                paste(names(table(al)), table(al), sep = " x", collapse = ", ")))
    print(format(tab, digits = 3), row.names = FALSE)
    cat("\n")
  }
  saveRDS(out, file.path(tempdir(), "enet-quality.rds"))
}

if (part %in% c("all", "existing")) {
  suppressPackageStartupMessages(library(robustbase))
  sets <- classic_sets()
  rows <- parallel::mclapply(names(sets), function(nm) {
    s <- sets[[nm]]
    quiet <- function(e) withCallingHandlers(e, warning = function(w) invokeRestart("muffleWarning"))
    f1 <- quiet(tirko(s[[1]], data = s[[2]]))
    fa <- quiet(tirko(s[[1]], data = s[[2]], alpha = "auto"))
    ff <- if (nzchar(before_lib)) fit_before(list(s[[1]], data = s[[2]]), list(alpha = "auto"))
    data.frame(data = nm, n = f1$nobs, p = length(f1$xnames), alpha = fa$alpha,
               same_flagged = identical(outliers(f1), outliers(fa)),
               flagged_default = length(outliers(f1)), flagged_auto = length(outliers(fa)),
               alpha_before = if (is.null(ff)) NA else ff$alpha,
               same_before = if (is.null(ff)) NA else identical(outliers(f1), ff$out),
               flagged_before = if (is.null(ff)) NA else length(ff$out),
               coef_change = max(abs(coef(fa) - coef(f1)) / pmax(abs(coef(f1)), 1e-8)))
  }, mc.cores = cores)
  cat("Classic data sets: alpha = \"auto\" against the default fit (coef_change: the largest\n",
      "relative change of a coefficient)\n", sep = "")
  print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
  beta <- c(3, 1.5, 0, 0, 2, rep(0, 45))
  gens <- list(
    clean = function(s) simulate_snr(100, 50, beta, 3, s, rho = 0.5),
    t2 = function(s) simulate_snr(100, 50, beta, 3, s, rho = 0.5, errors = "t2"),
    contaminated = function(s) simulate_snr(100, 50, beta, 3, s, rho = 0.5, frac_vertical = 0.1,
                                            frac_leverage = 0.05),
    high = function(s) simulate_snr(100, 500, c(beta, rep(0, 450)), 3, s, rho = 0.5,
                                    frac_vertical = 0.1))
  jobs <- expand.grid(g = names(gens), seed = 200 + seq_len(reps), stringsAsFactors = FALSE)
  res <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    d <- gens[[jobs$g[j]]](jobs$seed[j])
    one <- function(m, ...) {
      f <- tirko(d$x, d$y, ...)
      row(m, coef(f)[-1], if (is.null(f$alpha)) 1 else f$alpha)
    }
    row <- function(m, b, alpha) {
      data.frame(setting = jobs$g[j], method = m, err = sqrt(sum((b - d$beta)^2)),
                 missed = sum(b == 0 & d$beta != 0), false = sum(b != 0 & d$beta == 0),
                 alpha = alpha)
    }
    rbind(one("tirko"), one("tirko_auto", alpha = "auto"),
          if (nzchar(before_lib)) {
            fb <- fit_before(d[c("x", "y")], list(alpha = "auto"))
            row("tirko_auto_before", fb$b, fb$alpha)
          })
  }, mc.cores = cores, mc.preschedule = FALSE)
  res <- do.call(rbind, res)
  cat(sprintf("\nAR(1) designs of bench/common.R (rho 0.5, snr 3, n 100), %d replications\n", reps))
  print(format(aggregate(cbind(err, missed, false, alpha) ~ setting + method, data = res, FUN = mean),
               digits = 3), row.names = FALSE)
  cat("\n")
}

# The cost: an L1 fit, an elastic-net fit at alpha = 0.5 and the choice
# among the 5 mixings of "auto", each timed in turn (median of 3) on the
# contaminated data of bench/timing.R.
if (part %in% c("all", "cost")) {
  sizes <- data.frame(n = c(1e3, 1e4, 1e4, 1e3, 100, 1e5), p = c(20, 20, 200, 1e3, 1e4, 20))
  time_of <- function(f) { t0 <- proc.time()[["elapsed"]]; f(); proc.time()[["elapsed"]] - t0 }
  rows <- parallel::mclapply(seq_len(nrow(sizes)), function(i) {
    d <- contaminated(sizes$n[i], sizes$p[i], 1)
    t <- replicate(3, c(L1 = time_of(function() tirko(d$x, d$y)),
                        enet = time_of(function() tirko(d$x, d$y, alpha = 0.5)),
                        auto = time_of(function() tirko(d$x, d$y, alpha = "auto"))))
    m <- apply(t, 1, stats::median)
    data.frame(n = sizes$n[i], p = sizes$p[i], L1_s = m[["L1"]], enet_s = m[["enet"]],
               auto_s = m[["auto"]], enet_ratio = m[["enet"]] / m[["L1"]],
               auto_ratio = m[["auto"]] / m[["L1"]])
  }, mc.cores = min(cores, 2L), mc.preschedule = FALSE)
  cat("Cost against an L1 fit (seconds, median of 3; 2 fits at a time)\n")
  print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
}
