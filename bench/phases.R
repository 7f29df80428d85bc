# Where a warm default fit's time goes, by phase of the fit, and how many
# fits of each kind one default fit makes.  Each size: one fit first
# (unmeasured), then `fits` default fits under Rprof (2 ms samples); every
# sample goes to the first phase below (in that order) whose function is
# on its call stack, so a phase's share is inclusive of what it calls and
# exclusive of the phases listed before it.  The share of its samples spent
# in compiled code (.Call, .C, .Internal: the package's routines,
# robustbase's and LAPACK's) is printed beside each, and the counts come from
# one more fit with the counted functions traced.
#   Rscript bench/phases.R [sizes, e.g. 300x50,1000x20] [fits]
source(file.path("bench", "common.R"))
args <- commandArgs(trailingOnly = TRUE)
sizes <- if (length(args) >= 1) strsplit(args[1], ",")[[1]] else c("300x50", "1000x20")
fits <- if (length(args) >= 2) as.integer(args[2]) else 10L
suppressPackageStartupMessages(library(tirko))

phases <- list(
  "S-estimate (robustbase's lmrob.S)" = "robustbase::lmrob.S",
  "S-estimate (the package's fast-S)" = "sest_fast_s",
  "M-step of the start's MM-estimate" = "start_mm",
  "M-steps of the low-dimensional finish" = "mm_step",
  "S-refinement" = "s_refine",
  "trials (elemental and sensitivity sets)" = "start_trials",
  "concentrations" = "search_concentrate",
  "sensitivity components (QR, SVD)" = "sensitivity_sets",
  "reweighting (paths, relaxed and pruned fits)" = "search_reweight",
  "cross-validated lasso" = "lasso_refine",
  "plain L1 refit (coarse grids)" = "start_l1_refit",
  "rejection rules" = c("s_rejection", "confirmed_rejection", "leverage_rejection", "rule_rejects"),
  "other prepared kinds (neighbours, screens, z-scores)" = "start_prepare",
  "start: the rest (search driver, criteria, memo)" = "default_init",
  "final grid and selection" = c("fit_final_grids", "choose_alpha", "final_grid"),
  "problem set-up and the rest of tirko()" = "tirko.default")

counted <- c(trials = "search_trial", "concentrations asked" = "search_concentrate",
             "native concentration steps calls" = "search_steps",
             reweightings = "search_reweight", "relaxed and pruned fits" = "search_relax_prune",
             "lasso paths (start_lasso)" = "start_lasso", "M-scales" = "m_scale",
             "S-refinements" = "s_refine", "M-steps" = "mm_step", "grid fits" = "fit_grid")

phase_shares <- function(file) {
  lines <- readLines(file)[-1L]
  lines <- lines[!grepl("^#", lines)]
  stacks <- lapply(strsplit(lines, " "), function(st) gsub('"', "", st))
  lab <- vapply(stacks, function(st) {
    for (p in names(phases)) if (any(phases[[p]] %in% st)) return(p)
    "other"
  }, "")
  native <- vapply(stacks, function(st) st[1L] %in% c(".Call", ".C", ".Fortran", ".Internal", "La.svd", "La.qr"), NA)
  tab <- table(factor(lab, levels = c(names(phases), "other")))
  nat <- tapply(native, factor(lab, levels = c(names(phases), "other")), sum)
  keep <- tab > 0
  out <- data.frame(phase = names(tab)[keep], share = round(100 * as.numeric(tab[keep]) / length(lab), 1),
             compiled = round(100 * as.numeric(nat[keep]) / pmax(as.numeric(tab[keep]), 1)))
  attr(out, "compiled") <- round(100 * mean(native))
  out
}

ns <- asNamespace("tirko")
count <- new.env()
for (s in sizes) {
  np <- as.numeric(strsplit(s, "x")[[1]])
  d <- contaminated(np[1], np[2], 1)
  fit <- function() invisible(tirko::tirko(d$x, d$y))
  fit()
  file <- tempfile(fileext = ".prof")
  t <- system.time({
    Rprof(file, interval = 0.002)
    for (i in seq_len(fits)) fit()
    Rprof(NULL)
  })[["elapsed"]] / fits
  sh <- phase_shares(file)
  cat(sprintf("\n%s: %.3f s a fit (%d fits profiled), %d%% of the samples in compiled code\n",
              s, t, fits, attr(sh, "compiled")))
  print(sh[order(-sh$share), ], row.names = FALSE)
  for (f in counted) assign(f, 0, envir = count)
  for (f in counted) {
    suppressMessages(trace(f, bquote(assign(.(f), get(.(f), envir = count) + 1, envir = count)),
                           print = FALSE, where = ns))
  }
  fit()
  for (f in counted) suppressMessages(untrace(f, where = ns))
  n <- vapply(counted, function(f) get(f, envir = count), 0)
  cat("calls in one fit:", paste(names(counted), n, sep = " ", collapse = "; "), "\n")
}
