# The driver behind bench/timing.R and bench/memory.R.  Every fit runs in a
# fresh R process (bench/fit_one.R METHOD n p seed) under `timeout`; the
# fits are interleaved (each replication walks the sizes and the methods,
# every other replication in reverse order) and summarised by medians over
# the replications.  The caller sets `bench_dir` (the directory of the
# scripts) before sourcing this file.

bench_sizes <- data.frame(n = c(1e3, 1e4, 1e5, 1e4, 1e3, 100, 1e5, 1e6, 1e7),
                          p = c(20, 20, 20, 200, 1e3, 1e4, 1e3, 50, 50))
bench_methods <- c("lmrob", "cv.glmnet", "cv.hqreg", "sparseLTS", "tirko")

bench_defaults <- list(
  sizes = 1:8,          # rows of bench_sizes, e.g. --sizes 1:4 or 1,3,8 (9, n = 10^7, on request)
  reps = 3,            # replications of the sizes with n * p <= big
  big_reps = 1,        # replications of the larger sizes
  big = 2e6,
  cap = 300,           # seconds allowed to one fit's process
  methods = bench_methods,  # e.g. --methods tirko,cv.glmnet
  lmrob_max_p = 200,   # lmrob runs where n >= 3p + 2 and p <= this
  seed = 1,            # replication r uses seed + r - 1, the same for every method
  unscreened = 1,      # 1: each tirko fit is repeated with every column read (the grid's seconds unscreened)
  out = file.path("bench", "out", "timing.csv"),  # every fit, one row each
  from = ""            # a file written to --out: print its tables, run nothing
)

parse_rows <- function(s) {
  unlist(lapply(strsplit(s, ",", fixed = TRUE)[[1]], function(piece) {
    ends <- as.integer(strsplit(piece, ":", fixed = TRUE)[[1]])
    if (length(ends) == 2L) seq(ends[1], ends[2]) else ends
  }))
}

parse_options <- function(args, defaults = bench_defaults) {
  opt <- defaults
  usage <- paste0("options: ", paste0("--", gsub("_", "-", names(defaults)), collapse = " "),
                  ", each followed by its value")
  if (length(args) %% 2L) stop(usage)
  for (i in seq(1L, length(args), by = 2L)) {
    key <- gsub("-", "_", sub("^--", "", args[i]))
    if (!startsWith(args[i], "--") || !key %in% names(opt)) stop(usage)
    val <- args[i + 1L]
    opt[[key]] <- switch(key,
                         sizes = parse_rows(val),
                         methods = strsplit(val, ",", fixed = TRUE)[[1]],
                         out = , from = val,
                         as.numeric(val))
  }
  if (anyNA(opt$sizes) || any(!opt$sizes %in% seq_len(nrow(bench_sizes)))) {
    stop("--sizes: rows 1 to ", nrow(bench_sizes), " of\n",
         paste(utils::capture.output(print(bench_sizes)), collapse = "\n"))
  }
  if (any(!opt$methods %in% bench_methods)) {
    stop("--methods: some of ", paste(bench_methods, collapse = ","))
  }
  if (!"tirko" %in% opt$methods) stop("--methods must include tirko (the ratios are to it)")
  # tirko last in the forward order, first in the reverse one
  opt$methods <- bench_methods[bench_methods %in% opt$methods]
  opt
}

applies <- function(method, n, p, opt) {
  if (method == "lmrob") return(n >= 3 * p + 2 && p <= opt$lmrob_max_p)
  TRUE
}

# One fit in its own process.  Returns the status ("ok", "capped" or
# "failed"), the fit's seconds (for a capped fit a lower bound: the cap less
# the time the process took before the fit began) and the child's fields.
run_fit <- function(method, n, p, seed, opt) {
  err <- tempfile()
  on.exit(unlink(err))
  t0 <- proc.time()[["elapsed"]]
  out <- suppressWarnings(system2(
    "timeout", c("--kill-after=10", opt$cap, file.path(R.home("bin"), "Rscript"),
                 file.path(bench_dir, "fit_one.R"), method,
                 format(n, scientific = FALSE), format(p, scientific = FALSE), seed,
                 if (method == "tirko" && opt$unscreened == 1) 1),
    stdout = TRUE, stderr = err))
  wall <- proc.time()[["elapsed"]] - t0
  code <- attr(out, "status")
  if (is.null(code)) code <- 0L
  start <- as.numeric(sub("^start ", "", grep("^start ", out, value = TRUE)))
  if (code != 0L) {
    if (code %in% c(124L, 137L) && wall >= opt$cap - 1) {
      bound <- if (length(start)) opt$cap - start else 0
      return(list(status = "capped", seconds = bound))
    }
    msg <- readLines(err, warn = FALSE)
    at <- grep("^Error", msg)
    msg <- if (length(at)) msg[at[1]:min(at[1] + 1L, length(msg))] else utils::tail(msg, 2L)
    message("  ", method, " failed (exit ", code, "): ", paste(trimws(msg), collapse = " "))
    return(list(status = "failed", seconds = NA_real_))
  }
  fields <- strsplit(trimws(out[length(out)]), " +")[[1]]
  res <- list(status = "ok", seconds = as.numeric(fields[1]), peak_MB = as.numeric(fields[2]))
  for (kv in fields[-(1:2)]) {
    kv <- strsplit(kv, "=", fixed = TRUE)[[1]]
    res[[kv[1]]] <- as.numeric(kv[2])
  }
  if (identical(res$peak_reset, 0)) {
    message("  note: the peak could not be reset before the fit; peak_MB may include ",
            "the data generation")
  }
  res
}

# All fits, one row each.  A method that hit the cap is not run again at
# that size, nor at sizes with n and p both at least as large: those cells
# are recorded as "skipped" with the capped fit's lower bound.
run_bench <- function(opt) {
  sizes <- bench_sizes[opt$sizes, ]
  reps <- ifelse(sizes$n * sizes$p <= opt$big, opt$reps, opt$big_reps)
  capped <- data.frame(method = character(), n = numeric(), p = numeric(), bound = numeric())
  rows <- list()
  if (nzchar(opt$out)) dir.create(dirname(opt$out), showWarnings = FALSE, recursive = TRUE)
  t_start <- proc.time()[["elapsed"]]
  for (r in seq_len(max(reps))) {
    order_s <- which(reps >= r)
    order_m <- opt$methods
    if (r %% 2L == 0L) {
      order_s <- rev(order_s)
      order_m <- rev(order_m)
    }
    for (i in order_s) {
      n <- sizes$n[i]
      p <- sizes$p[i]
      for (m in order_m) {
        if (!applies(m, n, p, opt)) {
          res <- list(status = "n/a", seconds = NA_real_)
        } else {
          hit <- capped$method == m & capped$n <= n & capped$p <= p
          if (any(hit)) {
            res <- list(status = "skipped", seconds = max(capped$bound[hit]))
          } else {
            res <- run_fit(m, n, p, opt$seed + r - 1, opt)
            if (res$status == "capped") {
              capped[nrow(capped) + 1L, ] <- list(m, n, p, res$seconds)
            }
          }
        }
        message(sprintf("rep %d  n = %g, p = %g  %-9s %s%s", r, n, p, m, res$status,
                        if (is.finite(res$seconds)) sprintf("  %.2f s", res$seconds) else ""),
                if (!is.null(res$peak_MB)) sprintf(", peak rise %.0f MB", res$peak_MB))
        rows[[length(rows) + 1L]] <- c(list(rep = r, n = n, p = p, method = m, cap = opt$cap),
                                       res)
        # saved after every fit, so that an interrupted run keeps its fits
        if (nzchar(opt$out)) utils::write.csv(as_frame(rows), opt$out, row.names = FALSE)
      }
    }
  }
  df <- as_frame(rows)
  attr(df, "minutes") <- (proc.time()[["elapsed"]] - t_start) / 60
  df
}

as_frame <- function(rows) {
  cols <- unique(unlist(lapply(rows, names)))
  do.call(rbind, lapply(rows, function(x) {
    x[setdiff(cols, names(x))] <- NA
    as.data.frame(x[cols], stringsAsFactors = FALSE)
  }))
}

# The fits of a run, or those saved by an earlier one (--from).
bench_results <- function(opt) {
  if (!nzchar(opt$from)) return(run_bench(opt))
  df <- utils::read.csv(opt$from, stringsAsFactors = FALSE)
  keep <- paste(bench_sizes$n[opt$sizes], bench_sizes$p[opt$sizes])
  df <- df[paste(df$n, df$p) %in% keep & df$method %in% opt$methods, ]
  attr(df, "minutes") <- NA_real_
  df
}

pow10 <- function(v) {
  k <- round(log10(v))
  ifelse(v >= 1000 & abs(v - 10^k) < 1e-9, paste0("10^", k), format(v, scientific = FALSE, trim = TRUE))
}
size_label <- function(n, p) paste0(pow10(n), ", ", pow10(p))
num <- function(v) {
  ifelse(v >= 10, sprintf("%.0f", v), ifelse(v >= 1, sprintf("%.1f", v),
         ifelse(v >= 0.1, sprintf("%.2f", v), sprintf("%.2g", v))))
}

# A peer's cell: its seconds over tirko's in the same replication, median
# over the replications.  A capped or skipped fit contributes a lower bound;
# since a median does not decrease when one of its values grows, the median
# of the bounds is a bound of the median, printed with ">" unless the
# bounds cannot move it.
ratio_cell <- function(df, m, n, p) {
  at <- df[df$n == n & df$p == p, ]
  mine <- at[at$method == m, ]
  if (!nrow(mine) || all(mine$status == "n/a")) return("–")
  tk <- at[at$method == "tirko" & at$status == "ok", ]
  if (!nrow(tk)) return("?")
  mine <- mine[mine$rep %in% tk$rep, ]
  failed <- sum(mine$status == "failed")
  mine <- mine[mine$status %in% c("ok", "capped", "skipped"), ]
  if (!nrow(mine)) return("fails")
  ratio <- mine$seconds / tk$seconds[match(mine$rep, tk$rep)]
  bound <- mine$status != "ok"
  lower <- stats::median(ratio)
  upper <- stats::median(ifelse(bound, Inf, ratio))
  cell <- if (upper > lower) paste(">", num(lower)) else num(lower)
  if (failed) cell <- sprintf("%s (%d of %d fail)", cell, failed, failed + nrow(mine))
  cell
}

md_table <- function(header, body, align) {
  cat("|", paste(header, collapse = " | "), "|\n")
  cat("|", paste(ifelse(align == "l", "---", "---:"), collapse = " | "), "|\n")
  for (i in seq_len(nrow(body))) cat("|", paste(body[i, ], collapse = " | "), "|\n")
}

print_header <- function(df, opt) {
  if (nzchar(opt$from)) {
    cat(sprintf("\nfits read from %s\n", opt$from))
    return(invisible())
  }
  cat(sprintf("\n%s, R %s, %d cores, BLAS %s\n", format(Sys.time(), "%Y-%m-%d %H:%M"),
              getRversion(), parallel::detectCores(), basename(extSoftVersion()[["BLAS"]])))
  cat(sprintf("cap %g s per fit; %g replications where n * p <= %g, %g above; %.1f minutes\n",
              opt$cap, opt$reps, opt$big, opt$big_reps, attr(df, "minutes")))
}

print_speed <- function(df, opt) {
  sizes <- unique(df[, c("n", "p")])
  peers <- setdiff(opt$methods, "tirko")
  body <- t(vapply(seq_len(nrow(sizes)), function(i) {
    n <- sizes$n[i]
    p <- sizes$p[i]
    tk <- df[df$method == "tirko" & df$n == n & df$p == p, ]
    ok <- tk$status == "ok"
    secs <- if (any(ok)) num(stats::median(tk$seconds[ok])) else
      if (any(tk$status %in% c("capped", "skipped"))) paste(">", num(max(tk$seconds, na.rm = TRUE))) else "fails"
    peak <- if (any(ok)) sprintf("%.0f MB", max(tk$peak_MB[ok])) else "–"
    c(size_label(n, p), vapply(peers, function(m) ratio_cell(df, m, n, p), ""), secs, peak)
  }, character(length(peers) + 3L)))
  cat("\nSeconds of a default fit over tirko's in the same replication (median over",
      "replications; below 1: the peer is faster)\n\n")
  md_table(c("n, p", peers, "tirko seconds", "tirko peak RSS"), body,
           c("l", rep("r", length(peers) + 2L)))
  cat(sprintf(paste0("\nLegend: \"> r\": the peer hit the cap of %g s (or, not run again, a smaller size",
                     " where it did), r is a lower bound; fails: the process failed (in every replication, else the count of failures follows);",
                     " –: not run at this size (lmrob needs n >= 3p + 2 and p <= %g)\n"),
              max(df$cap), opt$lmrob_max_p))
}

print_memory <- function(df) {
  tk <- df[df$method == "tirko" & df$status == "ok", ]
  if (!nrow(tk)) return(invisible())
  sizes <- unique(tk[, c("n", "p")])
  body <- t(vapply(seq_len(nrow(sizes)), function(i) {
    s <- tk[tk$n == sizes$n[i] & tk$p == sizes$p[i], ]
    peak <- max(s$peak_MB)
    c(size_label(sizes$n[i], sizes$p[i]), sprintf("%.1f", s$x_MB[1]),
      sprintf("%.1f", s$grids_MB[1]), sprintf("%.1f", s$fit_MB[1]), sprintf("%.1f", peak),
      sprintf("%.2f", peak / (s$x_MB[1] + s$fit_MB[1])), num(stats::median(s$seconds)))
  }, character(7)))
  cat("\nPeak memory of a default tirko fit: the rise of the process's peak resident",
      "memory during the fit (largest over replications) against x and what the fit",
      "returns; the goal is a ratio <= 1.5\n\n")
  md_table(c("n, p", "x (MB)", "grids (MB)", "fit (MB)", "peak rise (MB)",
             "peak / (x + fit)", "seconds"), body, c("l", rep("r", 6)))
  cat("\n(grids: fit$beta and fit$weights; fit: the whole returned object less x and y,",
      "which it references)\n")
}

# The final grid screened (the default fit) beside the same fit with every
# column read, in the same process: seconds of the grid stage (median over
# replications), the share of the grid walks' coefficient steps skipped and
# whether the two fits were identical to the bit in every replication.
print_screening <- function(df) {
  tk <- df[df$method == "tirko" & df$status == "ok", ]
  if (!nrow(tk) || is.null(tk$t_grid_unscreened) || all(is.na(tk$t_grid_unscreened))) {
    return(invisible())
  }
  tk <- tk[!is.na(tk$t_grid_unscreened), ]
  sizes <- unique(tk[, c("n", "p")])
  body <- t(vapply(seq_len(nrow(sizes)), function(i) {
    s <- tk[tk$n == sizes$n[i] & tk$p == sizes$p[i], ]
    c(size_label(sizes$n[i], sizes$p[i]), num(stats::median(s$t_grid_unscreened)),
      num(stats::median(s$t_grid)), sprintf("%.2f", stats::median(s$t_grid_unscreened / s$t_grid)),
      sprintf("%.1f%%", 100 * stats::median(s$skipped)),
      if (all(s$identical == 1)) sprintf("yes (%d of %d)", nrow(s), nrow(s)) else
        sprintf("NO (%d of %d)", sum(s$identical == 1), nrow(s)))
  }, character(6)))
  cat("\nThe final grid with the screening of zero coefficients (the default) and without",
      "it (every column read), the same fit in the same process: seconds of the grid stage",
      "(median over replications), the share of coefficient steps skipped, and whether the",
      "two fits are identical() to the bit\n\n")
  md_table(c("n, p", "unscreened (s)", "screened (s)", "speed-up", "steps skipped",
             "identical"), body, c("l", rep("r", 5)))
}

print_stages <- function(df) {
  tk <- df[df$method == "tirko" & df$status == "ok", ]
  st <- setdiff(grep("^t_", names(tk), value = TRUE), "t_grid_unscreened")
  if (!nrow(tk) || !length(st)) return(invisible())
  sizes <- unique(tk[, c("n", "p")])
  body <- t(vapply(seq_len(nrow(sizes)), function(i) {
    s <- tk[tk$n == sizes$n[i] & tk$p == sizes$p[i], ]
    c(size_label(sizes$n[i], sizes$p[i]), num(stats::median(s$seconds)),
      vapply(st, function(k) sprintf("%.3f", stats::median(s[[k]])), ""))
  }, character(length(st) + 2L)))
  cat("\nSeconds of a tirko fit by stage (median over replications): problem set-up,",
      "initial estimates (with their own grid fit), the grid, the selection, the result",
      "object, the rest\n\n")
  md_table(c("n, p", "total", sub("^t_", "", st)), body, c("l", rep("r", length(st) + 1L)))
}
