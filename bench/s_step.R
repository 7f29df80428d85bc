# The S-estimate's share of the start: variants of one knob of robustbase's
# S-step (tirko_control fields) compared on the same data in one process.
#   Rscript bench/s_step.R [part] [seeds]
# part: "time" (a default fit warm, one interleaved run of every variant and
# cv.glmnet at bench/warm.R's sizes and 10^4 x 20), "quality" (generators the
# start was not tuned on, `seeds` seeds each, default 8), "classic" (the rows
# flagged on robustbase's data sets, and which candidate the start took) or
# "breakdown" (the chance that none of k subsets of p + 1 rows is clean).
source(file.path("bench", "common.R"))
suppressPackageStartupMessages({
  library(tirko)
  library(glmnet)
  library(robustbase)
})
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
part <- if (length(args) >= 1) args[1] else "quality"
seeds <- if (length(args) >= 2) as.integer(args[2]) else 8L

variants <- list(n500 = list(mm_nsamp = 500L), n250 = list(mm_nsamp = 250L),
                 n100 = list(mm_nsamp = 100L), sc15 = list(screen_columns = 15L),
                 sc10 = list(screen_columns = 10L),
                 # the high-dimensional search before trial_level (bench/trials.R)
                 trials_before = list(trial_level = 0L, nsamp_high = 100L))
# S_STEP_VARIANTS: comma-separated names of the variants run (default the first four)
keep_v <- Sys.getenv("S_STEP_VARIANTS", "n500,n250,n100,sc15")
variants <- variants[strsplit(keep_v, ",")[[1]]]
fit_v <- function(v, x, y) {
  withCallingHandlers(tirko(x, y, control = do.call(tirko_control, variants[[v]])),
                      warning = function(w) invokeRestart("muffleWarning"))
}
# which candidate the start took, from its one-line description
winner <- function(f) {
  m <- f$init$method
  if (is.null(m)) return(NA_character_)
  k <- regmatches(m, regexpr("from [^,]*,", m))
  if (length(k)) sub(",$", "", sub("^from ", "", k)) else
    sub(".*\\((.*)\\).*", "\\1", m)
}

if (part == "breakdown") {
  # P(no clean subset among k of m rows) = (1 - (1 - eps)^m)^k
  tab <- expand.grid(eps = c(0.1, 0.15, 0.2, 0.25), m = c(9, 16, 21, 26), k = c(500, 250, 100))
  tab$p_miss <- (1 - (1 - tab$eps)^tab$m)^tab$k
  w <- reshape(tab, idvar = c("eps", "m"), timevar = "k", direction = "wide")
  print(w[order(w$m, w$eps), ], row.names = FALSE, digits = 3)
}

if (part == "time") {
  sizes <- c("300x50", "1000x20", "2000x200", "100x2000", "10000x20")
  rows <- lapply(sizes, function(s) {
    np <- as.numeric(strsplit(s, "x")[[1]])
    d <- contaminated(np[1], np[2], 1)
    fs <- c(lapply(names(variants), function(v) function() fit_v(v, d$x, d$y)),
            list(function() { set.seed(1); cv.glmnet(d$x, d$y) }))
    names(fs) <- c(names(variants), "cv.glmnet")
    for (f in fs) f()
    t <- vapply(fs, function(f) system.time(f())[["elapsed"]], 0)
    data.frame(size = s, t(round(t, 3)), t(round(t[names(variants)] / t[["cv.glmnet"]], 2)),
               check.names = FALSE)
  })
  out <- do.call(rbind, rows)
  names(out)[(length(variants) + 3):ncol(out)] <- paste0(names(variants), "/glmnet")
  print(out, row.names = FALSE)
}

if (part == "quality") {
  b5 <- function(p) c(3, -2, 1.5, 2, -1.5, rep(0, p - 5))
  # 20 true variables, every fourth of the first 80 (more than the screen keeps)
  b20 <- function(p) replace(numeric(p), seq(1, 80, by = 4), rep(c(1.5, -1), 10))
  # leverage cluster: rows near `at` in the first five variables, responses off the plane
  cluster <- function(n, p, frac_v, frac_l, seed, at, gap, noise = "normal", spread = 0.3,
                      beta = b5(p)) {
    set.seed(seed)
    x <- matrix(rnorm(n * p), n, p)
    e <- if (noise == "t3") rt(n, 3) else rnorm(n)
    y <- drop(1 + x %*% beta) + e
    nv <- round(frac_v * n)
    nl <- round(frac_l * n)
    if (nv) y[seq_len(nv)] <- y[seq_len(nv)] + 10 + 5 * runif(nv)
    if (nl) {
      lev <- nv + seq_len(nl)
      x[lev, 1:5] <- rep(at, each = nl) + spread * matrix(rnorm(nl * 5), nl, 5)
      y[lev] <- 1 + sum(at * beta[1:5]) - gap + rnorm(nl)
    }
    list(x = x, y = y, beta = beta, outliers = seq_len(nv + nl))
  }
  gens <- list(
    "low, clean, n 150 p 10" = function(s) cluster(150, 10, 0, 0, s, 0, 0),
    "low, t(3), n 150 p 10" = function(s) cluster(150, 10, 0, 0, s, 0, 0, "t3"),
    "low, 25% vertical, n 150 p 10" = function(s) cluster(150, 10, 0.25, 0, s, 0, 0),
    "low, 10% lev. cluster at 3, n 150 p 10" =
      function(s) cluster(150, 10, 0, 0.1, s, c(3, 0, 0, 3, 0), 8),
    "low, p near n/3: n 90 p 28, 10% v + 5% lev" =
      function(s) cluster(90, 28, 0.1, 0.05, s, c(4, 4, 0, 0, 0), 10),
    "high, clean, n 80 p 150" = function(s) cluster(80, 150, 0, 0, s, 0, 0),
    "high, t(3), n 80 p 150" = function(s) cluster(80, 150, 0, 0, s, 0, 0, "t3"),
    "high, 20% v + 10% lev. cluster, n 100 p 150" =
      function(s) cluster(100, 150, 0.2, 0.1, s, c(5, -5, 0, 0, 0), 15),
    "high, 30% vertical, n 100 p 150" = function(s) cluster(100, 150, 0.3, 0, s, 0, 0),
    "high, 20 true, 10% v + 5% lev., n 150 p 200" =
      function(s) cluster(150, 200, 0.1, 0.05, s, c(4, 0, 0, 0, 4), 10, beta = b20(200)),
    "high, 20% v + 5% lev. cluster, n 300 p 400" =
      function(s) cluster(300, 400, 0.2, 0.05, s, c(4, 0, 0, 0, 4), 12)
  )
  if (nzchar(Sys.getenv("S_STEP_GENS"))) gens <- gens[as.integer(strsplit(Sys.getenv("S_STEP_GENS"), ",")[[1]])]
  one <- function(g, s) {
    d <- gens[[g]](31000 + s)
    do.call(rbind, lapply(names(variants), function(v) {
      sv <- score_variant(function(x, y) fit_v(v, x, y), d)
      cbind(data.frame(gen = g, seed = s, variant = v), sv$score, win = winner(sv$fit))
    }))
  }
  jobs <- expand.grid(g = names(gens), s = seq_len(seeds), stringsAsFactors = FALSE)
  res <- do.call(rbind, parallel::mclapply(seq_len(nrow(jobs)), function(j) one(jobs$g[j], jobs$s[j]),
                                           mc.cores = bench_cores(1L),
                                           mc.preschedule = FALSE))
  saveRDS(res, Sys.getenv("S_STEP_OUT", "s_step_quality.rds"))
  agg <- aggregate(cbind(err, fp, fn, found, fa, sec) ~ gen + variant, res, mean, na.action = na.pass)
  agg$err_se <- aggregate(err ~ gen + variant, res, function(e) sd(e) / sqrt(length(e)))$err
  print(agg[order(agg$gen, agg$variant), ], row.names = FALSE, digits = 3)
  cat("\nwinning candidate of the default (n500):\n")
  print(table(res$gen[res$variant == "n500"], res$win[res$variant == "n500"]))
}

if (part == "classic") {
  sets <- classic_sets()
  rows <- lapply(names(sets), function(nm) {
    s <- sets[[nm]]
    r <- lapply(names(variants), function(v) {
      f <- withCallingHandlers(tirko(s[[1]], data = s[[2]],
                                     control = do.call(tirko_control, variants[[v]])),
                               warning = function(w) invokeRestart("muffleWarning"))
      list(fl = paste(outliers(f), collapse = " "), win = winner(f))
    })
    fl <- vapply(r, `[[`, "", "fl")
    data.frame(data = nm, n500 = fl[1],
               same = paste(names(variants)[-1][fl[-1] == fl[1]], collapse = ","),
               differ = paste(sprintf("%s: %s", names(variants)[-1][fl[-1] != fl[1]],
                                      fl[-1][fl[-1] != fl[1]]), collapse = "; "),
               win_n500 = r[[1]]$win)
  })
  print(do.call(rbind, rows), row.names = FALSE, right = FALSE)
}
