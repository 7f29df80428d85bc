# A mutation pass over the start, the selection, cross-validation and the
# grid walk: each mutant of the table below is one small change of one line
# (a fault a change of the code could bring in), applied to a copy of the
# package, installed into a library of its own and run against the test
# files that cover its stage.  A mutant is caught when some test fails (or
# the run does not end within --timeout seconds); one that survives names a
# behaviour no test pins down.  A developer tool, not part of make test:
#
#   Rscript tools/mutate.R [--cores 3] [--only REGEX] [--timeout 900]
#                          [--out FILE] [--list] [--no-baseline]
#
# run from the checkout, after make install (its .Rlib holds the packages
# the tests need).  --only keeps the mutants whose label matches; --list
# prints the table.  The unmutated copy runs first on the union of the test
# files and must pass (--no-baseline skips it).  The native objects of the checkout are copied with
# the sources, so that only a mutated source file is compiled again.
#
# Each row: the file, a text that occurs exactly once in it (the mutated
# line's part), its replacement, the stage, a label, and the test files
# (a pattern on their names without test- and .R, as make test-r FILTER=).
mutants <- function() {
  m <- function(label, file, from, to, tests) {
    data.frame(label = label, file = file, from = from, to = to, tests = tests,
               stringsAsFactors = FALSE)
  }
  start <- "^(start|tirko|robust)$"
  sest <- "^(sest|start|robust)$"
  rbind(
    # ---- the start: its driver, concentration and finishes
    m("S-fit rejection not applied outside a subsampled start", "R/init.R",
      "for (rule in list(st$reject, st$leverage)) {", "for (rule in list(st$leverage)) {", start),
    m("leverage rejection not applied outside a subsampled start", "R/init.R",
      "for (rule in list(st$reject, st$leverage)) {", "for (rule in list(st$reject)) {", start),
    m("start_rescreen() never called", "R/init.R",
      "if (length(cols) < length(all_cols) && !is.null(st$resid)) {", "if (FALSE) {", start),
    m("one reweighting round instead of three", "R/control.R",
      "control_field(\"reweight_rounds\", 3L,", "control_field(\"reweight_rounds\", 1L,", start),
    m("leverage rejection not applied", "R/start-low.R",
      "    w[lev$rows] <- 0", "    w[lev$rows] <- w[lev$rows]", start),
    m("S-fit rejection never confirmed", "R/start-low.R",
      "reject <- confirmed_rejection(sc, reject, b, s0)", "reject <- reject", start),
    m("S-fit rejection count boundary moved by one", "R/start-reject.R",
      "if (sum(far & w > ctrl$reject_weight) < ctrl$reject_count) return(NULL)",
      "if (sum(far & w > ctrl$reject_weight) <= ctrl$reject_count) return(NULL)", start),
    m("criterion without the price of the coefficients", "R/start-concentrate.R",
      "list(crit = length(r) * log(max(s, 1e-300)^2) + sc$df_cost * df, scale = s)",
      "list(crit = length(r) * log(max(s, 1e-300)^2), scale = s)", start),
    m("leading candidates without the best of each kind", "R/start-concentrate.R",
      "unique(c(ord[seq_len(min(count, length(ord)))], ord[!duplicated(pool_labels(pool)[ord])]))",
      "unique(ord[seq_len(min(count, length(ord)))])", start),
    m("a kind's rounds stop after one", "R/start.R",
      "    if (!(crit < best)) break", "    break", start),
    m("own MM-estimate kept without its margin", "R/start-low.R",
      "if (is.null(best) || l < best$loss - if (is.null(own)) 0 else ctrl$mm_loss_margin) {",
      "if (is.null(best) || l < best$loss) {", start),
    m("trimmed rows at twice the scales", "R/start-concentrate.R",
      "rows_within <- function(resid, scale, ctrl) which(abs(resid) <= ctrl$trim_scales * scale)",
      "rows_within <- function(resid, scale, ctrl) which(abs(resid) <= 2 * ctrl$trim_scales * scale)",
      start),
    m("high-dimensional scale not made consistent", "R/start-high.R",
      "s <- sqrt(err[best] / trim_consistency(ctrl))", "s <- sqrt(err[best])", start),
    # ---- the rejection rules applied to the rows outside a subsampled start
    m("rule_rejects(): the S-fit's rule without its confirmation", "R/start-reject.R",
      "if (is.null(rule$confirm)) return(far)", "if (TRUE) return(far)", start),
    m("rule_rejects(): the S-fit's slopes not in the start's column units", "R/start-reject.R",
      "b_s[cols] <- rule$beta / mads", "b_s[cols] <- rule$beta", start),
    m("rule_rejects(): the S-fit's intercept left out", "R/start-reject.R",
      "if (intercept) b_s[1L] <- rule$intercept", "if (FALSE) b_s[1L] <- rule$intercept", start),
    # ---- the native S-estimate
    m("S-estimate draws one subset fewer", "src/sest.cpp",
      "for (double i = 0; i < nsamp; ++i) {", "for (double i = 1; i < nsamp; ++i) {", sest),
    m("M-scale's target of n instead of n - p degrees of freedom", "src/sest.cpp",
      "return tirko::mscale(S.r, S.n, cc, 0.5, 1e-8, dof, S.a, S.r2, S.term);",
      "return tirko::mscale(S.r, S.n, cc, 0.5, 1e-8, S.n, S.a, S.r2, S.term);", sest),
    m("S-refinement's convergence test a thousand times looser", "src/sest.cpp",
      "if (change < tol * (1.0 + size)) break;", "if (change < 1e3 * tol * (1.0 + size)) break;",
      sest),
    m("S-estimate always reported converged", "src/sest.cpp",
      "converged = change < tol * (1.0 + size);", "converged = true;", sest),
    m("subsets pruned short of the M-scale's target", "src/sest.cpp",
      "kept_s[largest(kept_s, keep)] * cc) >= dof * 0.5) continue;",
      "kept_s[largest(kept_s, keep)] * cc) >= dof * 0.45) continue;", sest),
    m("one S-fit refined instead of two", "R/control.R",
      "control_field(\"mm_best\", 2L,", "control_field(\"mm_best\", 1L,", sest),
    m("M-step taken from an S-estimate that did not converge", "R/sest.R",
      "if (!s_fit$converged) return(s_fit)", "if (FALSE) return(s_fit)", sest),
    # ---- the control table's validation
    m("alpha's range end at 2", "R/control.R",
      "control_field(\"alpha\", 0.7, \"number\", \"[0.5, 1]\"",
      "control_field(\"alpha\", 0.7, \"number\", \"[0.5, 2]\"", "^(control)$"),
    m("an open range end taken as closed", "R/control.R",
      "(if (r$hi_open) v < r$hi else v <= r$hi)", "(v <= r$hi)", "^(control)$"),
    m("a count's values not checked whole", "R/control.R",
      "(!r$count || all(v == round(v)))", "TRUE", "^(control)$"),
    m("an earlier version's control not completed", "R/control.R",
      "if (!length(lacking)) return(control)", "if (TRUE) return(control)", "^(control)$"),
    m("an earlier version's control kept unchecked", "R/control.R",
      "for (k in held) vals[[k]] <- control_value(k, vals[[k]])",
      "for (k in held) vals[[k]] <- vals[[k]]", "^(control)$"),
    # ---- conditions the user handles
    m("the plots' edge warning not a tirko_edge_warning", "R/plot.R",
      "cls <- c(\"tirko_plot_edge_warning\", \"tirko_edge_warning\", \"warning\", \"condition\")",
      "cls <- c(\"tirko_plot_edge_warning\", \"warning\", \"condition\")", "^(plot)$"),
    m("argument errors without their class", "R/checks.R",
      "stop(structure(class = c(\"tirko_argument_error\", \"simpleError\",",
      "stop(structure(class = c(\"simpleError\",", "^(bad-input|newdata)$"),
    m("a variable the new data lack not named", "R/newdata.R",
      "if (!length(lacking) || is_resource_error(e)) stop(e)", "stop(e)", "^(bad-input)$"),
    # ---- rows set aside from the final grid
    m("the full problem's weight top ranked again for the rows set aside", "R/tirko.R",
      "top <- max_levels(prob, b0, init$weights, resid, set_aside$top)",
      "top <- max_levels(prob, b0, init$weights, resid)", "^(gross)$"),
    # ---- the selection
    m("'fewer than half flagged' boundary moved by one", "R/select.R",
      "n_outliers < n / 2 &", "n_outliers <= n / 2 &", "^(select|cv|tirko)$"),
    m("'more rows than parameters' boundary moved by one", "R/select.R",
      "df + n_outliers < n", "df + n_outliers <= n", "^(select|cv|tirko)$"),
    m("BIC without the price of flagged rows", "R/select.R",
      "price <- if (is.null(coef_price)) log(n) * (df + path$n_outliers) else",
      "price <- if (is.null(coef_price)) log(n) * df else",
      "^(select|cv|tirko)$"),
    m("the rows' price as a set ignored", "R/select.R",
      "if (rows_set) lchoose(n, path$n_outliers) else", "if (FALSE) 0 else",
      "^(select)$"),
    m("rows_as_set not handed to the selection rule", "R/tirko.R",
      "rows_set = isTRUE(ctrl$rows_as_set),", "rows_set = FALSE,", "^(select)$"),
    m("walk's candidates resolve ties towards the later point", "R/select.R",
      "(crit == cur$crit && g < cur$g)", "(crit == cur$crit && g > cur$g)",
      "^(select|cv|tirko)$"),
    # ---- the choice among mixings of the elastic net
    m("later mixings not held to the first's weight level", "R/select.R",
      "(g - 1L) %% nw + 1L == within$level & flagged", "flagged", "^(select|enet)$"),
    m("later mixings may flag more rows than the first", "R/select.R",
      "& flagged <= within$flagged", "& flagged >= 0", "^(select|enet)$"),
    m("walk's candidates ignore the rows' level", "R/select.R",
      "within_rows(rule$within, g, flagged, nw) && better", "better", "^(select|enet)$"),
    m("a mixing outside the rows' level may still be chosen", "R/tirko.R",
      "if (ok && (is.null(best) ||", "if ((is.null(best) ||", "^(enet)$"),
    m("the extended BIC's choice price counts nonzero coefficients under the elastic net",
      "R/select.R", "2 * gamma * log(p) * df", "2 * gamma * log(p) * path$df", "^(enet)$"),
    # ---- cross-validation
    m("1se tie-break keys swapped", "R/cv.R",
      "o <- order(path$df[cand] + path$n_outliers[cand], -path$lambda[cand],",
      "o <- order(path$df[cand] + path$n_outliers[cand], -path$lambda_weight[cand], -path$lambda[cand],",
      "^(cv|cv-methods|select)$"),
    m("1se within two standard errors", "R/cv.R",
      "within <- err[ok] - err[ref] <= se", "within <- err[ok] - err[ref] <= 2 * se",
      "^(cv|cv-methods|cv-choice|select)$"),
    m("held-out error without the price of flagged rows", "R/cv.R",
      "sqrt(path$cvm^2 + sigma^2 * log(n) * path$n_outliers / n)", "path$cvm",
      "^(cv|cv-methods|select)$"),
    m("CV choices ignore admissibility", "R/cv.R",
      "if (length(adm)) ok <- adm", "if (FALSE) ok <- adm", "^(cv|cv-methods|select)$"),
    m("1se standard error of unpaired errors", "R/cv.R",
      "d <- fold_mean[, ok, drop = FALSE] - fold_mean[, ref]", "d <- fold_mean[, ok, drop = FALSE]",
      "^(cv|cv-methods|cv-choice|select)$"),
    m("1se on the plain surface", "R/cv.R",
      "index <- cv_select(path, used_obs(full), err$fold_mean, err$fold_weight, smooth)",
      "index <- cv_select(path, used_obs(full), err$fold_mean, err$fold_weight)",
      "^(cv|cv-methods|cv-choice)$"),
    m("1se surface averaged across weight levels", "R/cv.R",
      "nb <- which(level == level[g] & abs(li - li[g]) <= half)",
      "nb <- which(abs(li - li[g]) <= half)", "^(cv|cv-methods|cv-choice)$"),
    m("1se surface's window whatever the grid's length", "R/cv.R",
      "half = min(cv_smooth_half, (length(lambda) - 1L) %/% 4L)) {",
      "half = cv_smooth_half) {", "^(cv|cv-methods|cv-choice)$"),
    m("1se point may have more parameters than the min point", "R/cv.R",
      "if (!is.null(smooth) && !is.null(fold_mean) && !(best %in% cand)) cand <- c(cand, best)",
      "NULL", "^(cv|cv-methods|cv-choice)$"),
    m("1se measured from the plain minimum on the averaged surface", "R/cv.R",
      "ref <- ok[which.min(err[ok])]", "ref <- best", "^(cv|cv-methods|cv-choice)$"),
    # ---- the grid's levels, the walk and its skipping of steps
    m("grid's first weights without the rows the weight grid passes over", "R/grid.R",
      "weight_start <- walk_first_weights(prob, weight_init, resid, top_w$above)",
      "weight_start <- walk_first_weights(prob, weight_init, resid, integer(0))",
      "^(walk|grid|gross|tirko)$"),
    m("unsound skipping limit", "src/solver.h",
      "const double limit = t * P.dn * (1.0 - 8.0 * kUnit);",
      "const double limit = t * P.dn * (1.0 + 1e-3);", "^(walk|enet|grid)$"),
    m("skipping drift not accumulated", "src/solver.h",
      "S.drift = upward(S.drift + d);", "S.drift = upward(S.drift);", "^(walk|enet|grid)$"),
    m("skipping's read bound without the rounding error", "src/solver.h",
      "S.bound[k] = (std::fabs(sums.work) + error) * kMargin;",
      "S.bound[k] = std::fabs(sums.work);", "^(walk|enet|grid)$"),
    m("the start's fits taken as finite whatever x holds", "src/start.cpp",
      "tirko::sweep::all_finite(S.x, tirko::checked_product(S.n, S.p));", "true;",
      "^(start)$"),
    m("the start's fits read zero coefficients' columns as if x were finite", "src/solve.cpp",
      "if (P.finite_known && b == 0.0) continue;", "if (b == 0.0) continue;", "^(start|walk|grid)$"),
    m("walk resumes a level from the first point", "R/walk.R",
      "    if (!is.null(state)) state[4:5] <- list(0, 0)", "    if (FALSE) state[4:5] <- list(0, 0)",
      "^(walk|cv|grid)$"),
    # ---- the walk's counts and the gross rows, native
    m("a weight of 1 counted below 1", "src/grid.cpp",
      "below[t] += row[t] < 1.0;", "below[t] += row[t] <= 1.0;", "^(walk|grid|select)$"),
    m("a partly finished call's weights stored as a whole block", "R/walk.R",
      "if (done == K) res[[2L]] else", "if (TRUE) res[[2L]] else", "^(walk|grid)$"),
    m("an even count's median the lower middle value", "src/gross.cpp",
      "if (m % 2 == 1) return lower;", "return lower;", "^(gross)$")
  )
}

# ---------------------------------------------------------------------------

parse_args <- function(args) {
  opt <- list(cores = 3L, only = NULL, timeout = 900, out = NULL, list = FALSE,
              baseline = TRUE)
  i <- 1L
  while (i <= length(args)) {
    a <- args[i]
    if (a == "--list") {
      opt$list <- TRUE
    } else if (a == "--no-baseline") {
      opt$baseline <- FALSE
    } else if (a %in% c("--cores", "--only", "--timeout", "--out") && i < length(args)) {
      key <- substring(a, 3L)
      opt[[key]] <- switch(key, cores = as.integer(args[i + 1L]),
                           timeout = as.numeric(args[i + 1L]), args[i + 1L])
      i <- i + 1L
    } else {
      stop("unknown argument ", a, call. = FALSE)
    }
    i <- i + 1L
  }
  opt$cores <- max(1L, min(3L, opt$cores))
  opt
}

# A copy of the checkout `root` (without its libraries, its git data and
# built archives), timestamps kept, so that its native objects stay newer
# than their sources.
copy_package <- function(root, dest) {
  dir.create(dest, recursive = TRUE)
  skip <- c(".git", ".Rlib", ".Rlib-portable", ".Rlib-san", "tirko.Rcheck", ".blas")
  items <- setdiff(list.files(root, all.files = TRUE, no.. = TRUE), skip)
  items <- items[!grepl("\\.tar\\.gz$", items)]
  ok <- file.copy(file.path(root, items), dest, recursive = TRUE, copy.date = TRUE)
  if (!all(ok)) stop("could not copy ", paste(items[!ok], collapse = ", "))
  dest
}

# The mutant's text change in the copy `dir`; an error unless `from` occurs
# exactly once in the file.
apply_mutant <- function(dir, mut) {
  path <- file.path(dir, mut$file)
  lines <- readLines(path)
  hits <- grep(mut$from, lines, fixed = TRUE)
  count <- occurrences(lines, mut$from)
  if (count != 1L) stop(sprintf("%s: the text of mutant '%s' occurs %d times", mut$file,
                                mut$label, count), call. = FALSE)
  lines[hits] <- sub(mut$from, mut$to, lines[hits], fixed = TRUE)
  Sys.sleep(1.1)  # a modification time after the copied objects'
  writeLines(lines, path)
  invisible(path)
}

occurrences <- function(lines, text) {
  sum(lengths(regmatches(lines, gregexpr(text, lines, fixed = TRUE))))
}

# Installs the copy `dir` into the library `lib` and runs its test files
# matching `tests`; returns the status, the counts and the seconds taken.
run_copy <- function(dir, lib, tests, timeout, base_lib) {
  force(dir)
  dir.create(lib, showWarnings = FALSE, recursive = TRUE)
  r <- file.path(R.home("bin"), "R")
  t0 <- proc.time()[["elapsed"]]
  log_install <- file.path(dirname(lib), "install.log")
  st <- system2(r, c("CMD", "INSTALL", "--no-test-load", paste0("--library=", lib), dir),
                stdout = log_install, stderr = log_install,
                env = paste0("R_LIBS=", base_lib))
  if (st != 0L) {
    cat(tail(readLines(log_install, warn = FALSE), 5), sep = "\n")
    return(list(status = "install failed", passed = NA, failed = NA,
                seconds = proc.time()[["elapsed"]] - t0))
  }
  log_tests <- file.path(dirname(lib), "tests.log")
  st <- system2("timeout", c(timeout, file.path(R.home("bin"), "Rscript"),
                             file.path(dir, "tools", "run-tests.R"),
                             file.path(dir, "tests", "testthat"), shQuote(tests)),
                stdout = log_tests, stderr = log_tests,
                env = c(paste0("R_LIBS=", lib, ":", base_lib), "NOT_CRAN=true"))
  out <- readLines(log_tests, warn = FALSE)
  line <- grep("^testthat: [0-9]+ passed, [0-9]+ failed", out, value = TRUE)
  nums <- if (length(line)) as.integer(regmatches(line, gregexpr("[0-9]+", line))[[1L]]) else NA
  status <- if (st == 124L) "timed out" else if (!length(line)) "did not finish" else
    if (nums[2] > 0L || st != 0L) "failed" else "passed"
  marks <- grep("^── [0-9]+\\. (Failure|Error) \\('test-", out, value = TRUE)
  failing <- unique(sub("^── [0-9]+\\. (Failure|Error) \\('(test-[^:']+).*$", "\\2", marks))
  list(status = status, passed = nums[1], failed = nums[2], files = paste(failing, collapse = " "),
       seconds = proc.time()[["elapsed"]] - t0)
}

main <- function() {
  opt <- parse_args(commandArgs(trailingOnly = TRUE))
  options(width = 200)
  table <- mutants()
  if (!is.null(opt$only)) table <- table[grepl(opt$only, table$label), , drop = FALSE]
  if (opt$list) {
    table$found <- vapply(seq_len(nrow(table)), function(i) {
      occurrences(readLines(table$file[i]), table$from[i])
    }, 0L)
    print(table[, c("label", "file", "tests", "found")], right = FALSE)
    return(invisible())
  }
  root <- normalizePath(".")
  base_lib <- file.path(root, ".Rlib")
  if (!dir.exists(file.path(base_lib, "tirko"))) stop("run make install first", call. = FALSE)
  work <- tempfile("tirko-mutate")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  t_all <- proc.time()[["elapsed"]]
  # the unmutated copy on every test file the mutants use
  files <- unique(unlist(strsplit(gsub("^\\^\\(|\\)\\$$", "", table$tests), "|", fixed = TRUE)))
  all_tests <- paste0("^(", paste(files, collapse = "|"), ")$")
  if (opt$baseline) {
    cat("baseline: the unmutated copy on", all_tests, "\n")
    base <- run_copy(copy_package(root, file.path(work, "base", "pkg")),
                     file.path(work, "base", "lib"), all_tests, opt$timeout, base_lib)
    cat(sprintf("baseline: %s (%s passed, %s failed) in %.0f s\n", base$status, base$passed,
                base$failed, base$seconds))
    if (base$status != "passed") stop("the unmutated copy does not pass its tests", call. = FALSE)
  }
  one <- function(i) {
    mut <- table[i, ]
    dir <- file.path(work, sprintf("m%02d", i))
    pkg <- copy_package(root, file.path(dir, "pkg"))
    ok <- tryCatch({ apply_mutant(pkg, mut); TRUE }, error = function(e) conditionMessage(e))
    if (!isTRUE(ok)) return(list(status = paste("not applied:", ok), seconds = 0, files = ""))
    res <- run_copy(pkg, file.path(dir, "lib"), mut$tests, opt$timeout, base_lib)
    unlink(pkg, recursive = TRUE)
    res
  }
  res <- parallel::mclapply(seq_len(nrow(table)), one, mc.cores = opt$cores,
                            mc.preschedule = FALSE)
  verdict <- vapply(res, function(r) {
    if (inherits(r, "try-error")) return("error")
    switch(r$status, failed = , "timed out" = "caught", passed = "SURVIVED", r$status)
  }, "")
  out <- data.frame(
    label = table$label, file = table$file, tests = table$tests, verdict = verdict,
    failing = vapply(res, function(r) if (is.list(r) && !is.null(r$files)) r$files else "", ""),
    seconds = vapply(res, function(r) if (is.list(r)) round(r$seconds) else NA_real_, 0),
    stringsAsFactors = FALSE)
  print(out[, c("verdict", "label", "file", "failing", "seconds")], right = FALSE, row.names = FALSE)
  cat(sprintf("\n%d of %d mutants caught, %d survived; %.1f minutes on %d cores\n",
              sum(out$verdict == "caught"), nrow(out), sum(out$verdict == "SURVIVED"),
              (proc.time()[["elapsed"]] - t_all) / 60, opt$cores))
  if (!is.null(opt$out)) saveRDS(out, opt$out)
  invisible(out)
}

main()
