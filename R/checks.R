# Argument checks of the R interface: each error names the argument.

# An error in what the caller gave, of class tirko_argument_error (also a
# simpleError, as stop() would give), without the call: the message names
# the argument.
stop_arg <- function(...) {
  stop(structure(class = c("tirko_argument_error", "simpleError", "error", "condition"),
                 list(message = paste0(...), call = NULL)))
}

check_choice <- function(value, name, choices) {
  if (!is.character(value) || length(value) < 1L || is.na(value[1L])) {
    stop_arg(name, " must be one of ", paste0('"', choices, '"', collapse = ", "))
  }
  if (identical(value, choices)) return(choices[1L])
  if (length(value) != 1L || !(value %in% choices)) {
    stop_arg(name, " must be one of ", paste0('"', choices, '"', collapse = ", "),
             ', not "', value[1L], '"')
  }
  value
}

# What a fit keeps of its grid: "path" (the coefficient grid and the
# per-point summaries, always kept) and "grid" (the weights of every grid
# point as well).
check_keep <- function(value) {
  choices <- c("path", "grid")
  if (!is.character(value) || !length(value) || anyNA(value) || !all(value %in% choices)) {
    stop_arg('keep must be "path" or c("path", "grid")')
  }
  union("path", value)
}

# Names for a message: all of them where few, else the first `most` and
# the count ("a, b, c, ... (400 in all)"), so that a message about a wide
# design stays readable.
name_list <- function(v, most = 10L) {
  v <- as.character(v)
  if (length(v) <= most) return(paste(v, collapse = ", "))
  sprintf("%s, ... (%d in all)", paste(v[seq_len(most)], collapse = ", "), length(v))
}

check_design <- function(x) {
  if (is.data.frame(x)) {
    ok <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(ok)) {
      stop_arg("x must be a numeric matrix; column(s) ",
               name_list(names(x)[!ok]),
               " are not numeric (use the formula method for factors)")
    }
    x <- as.matrix(x)
  }
  if (is.vector(x) && (is.numeric(x) || is.logical(x))) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !(is.numeric(x) || is.logical(x))) {
    stop_arg("x must be a numeric matrix, not ",
             if (is.matrix(x)) paste("a", typeof(x), "matrix") else class(x)[1L],
             if (is.character(x)) " (convert numbers held as text with as.numeric)")
  }
  # min and max see every value without a temporary of the matrix's size
  if (anyNA(x) || (length(x) && !(is.finite(min(x)) && is.finite(max(x))))) {
    stop_arg("x must not contain missing, NaN or infinite values: ", first_bad(x))
  }
  # setting the storage mode copies the matrix even when it is already double
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# Where the first value that is not finite lies, and what it is: its row (by
# name where the rows have names) and, for a matrix, its column.  rows: the
# rows of the data that the rows of x are (a formula fit's, after its
# subset and na.action), NULL where they are the data's own.
first_bad <- function(x, rows = NULL) {
  at <- which(!is.finite(x))[1L]
  what <- if (is.na(x[at])) (if (is.nan(x[at])) "NaN" else "a missing value (NA)") else
    paste0("the value ", x[at])
  if (is.matrix(x)) {
    i <- (at - 1L) %% nrow(x) + 1L
    j <- (at - 1L) %/% nrow(x) + 1L
    col <- if (is.null(colnames(x))) paste("column", j) else paste0("column ", colnames(x)[j])
  } else {
    i <- at
    col <- NULL
  }
  rn <- if (is.matrix(x)) rownames(x) else names(x)
  paste0(what, " in ", row_label(i, rn, rows), if (!is.null(col)) paste0(", ", col))
}

# Row i in words: "row 5", 'row 5 ("r5")' where the rows have names other
# than their numbers, and "row 8 of the data" where rows (see first_bad())
# says which row of the data it is.
row_label <- function(i, rn = NULL, rows = NULL) {
  at <- if (is.null(rows)) i else rows[i]
  name <- if (!is.null(rn) && !identical(rn[i], as.character(at))) sprintf(' ("%s")', rn[i])
  paste0("row ", at, if (!is.null(rows)) " of the data", name)
}

# The response of the formula interface: refused when it is text (a
# classification, or numbers held as text) rather than converted with a
# warning.
check_text_response <- function(y, name) {
  if (is.factor(y) || is.character(y)) {
    v <- as.character(y)
    numbers <- !anyNA(suppressWarnings(as.numeric(v[!is.na(v)])))
    stop_arg("the response ", name, " is ", if (is.factor(y)) "a factor" else "text",
             if (numbers) paste0(" holding numbers: convert it with as.numeric(",
                                 if (is.factor(y)) "as.character(", name,
                                 if (is.factor(y)) ")", ")") else
               paste0(" (values such as \"", paste(utils::head(unique(v[!is.na(v)]), 2L),
                                                   collapse = "\", \""),
                      "\"): tirko fits a linear regression of a numeric response"))
  }
}

# The fewest rows a robust fit takes.  A robust estimate tells an outlier
# by a majority of rows that agree against it: of two rows either could be
# the outlier (the median of two is their mean, an M-estimate's weights of
# two rows are equal by symmetry, and the largest breakdown point of a
# regression estimate, floor((n - p) / 2) / n, is 0 at n = 2 even for a
# location alone), so a fit of two rows would flag rows it cannot tell
# apart.  Three rows, the median of three, are the fewest in which one can
# be outvoted.
min_rows <- 3L
few_rows_reason <- paste("a robust fit cannot tell an outlier among fewer rows",
                         "(of two rows, either could be the outlier)")

# y of tirko(x, y) (fun: the function called, whose call the message
# shows): a missing y is named here, rather than by R's own error where it
# is first used.  check_response() checks it for tirko(); cv.tirko(), whose
# y is passed on to tirko() inside it, checks it itself.
check_y_given <- function(given, fun = "tirko") {
  if (!given) {
    stop_arg("y is missing: give the response, as ", fun, "(x, y), or a formula, as ",
             fun, "(y ~ ., data = )")
  }
}

check_response <- function(y, n) {
  check_y_given(!missing(y))
  if (is.matrix(y) && ncol(y) == 1L) y <- drop(y)
  if (is.factor(y) || is.character(y)) check_text_response(y, "y")
  if (!is.numeric(y) || !is.null(dim(y))) stop_arg("y must be a numeric vector")
  if (length(y) != n) {
    stop_arg("y has ", length(y), " values but x has ", n, " rows")
  }
  if (n < min_rows) {
    stop_arg("at least ", min_rows, " observations are needed, not ", n, ": ", few_rows_reason)
  }
  if (!all(is.finite(y))) {
    stop_arg("y must not contain missing, NaN or infinite values: ", first_bad(y))
  }
  if (all(y == y[1L])) stop_arg("y is constant: there is nothing to fit")
  as.double(y)
}

check_levels <- function(lambda, name) {
  if (is.null(lambda)) return(NULL)
  if (!is.numeric(lambda) || length(lambda) == 0L) {
    stop_arg(name, " must be a non-empty numeric vector or NULL")
  }
  if (!all(is.finite(lambda)) || any(lambda <= 0)) {
    stop_arg(name, " must hold positive, finite levels")
  }
  sort(as.double(lambda), decreasing = TRUE)
}

check_count <- function(value, name, min = 1, max = .Machine$integer.max) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value < min || value != round(value)) {
    stop_arg(name, " must be a whole number of at least ", min)
  }
  if (value > max) {
    stop_arg(name, " must be at most ", format(max, big.mark = ","), ", not ",
             format(value))
  }
  as.integer(value)
}

# A sweep limit: a whole number, kept as a double (the solver compares it
# with a running count of type double, so limits beyond the integer range
# are limits all the same).
check_limit <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value < 1 || value != round(value)) {
    stop_arg(name, " must be a whole number of at least 1")
  }
  as.double(value)
}

# The memory rule of every grid a fit allocates: a grid of `points` points
# returns, per point, its coefficients (p), its weights (n, where they are
# kept) and four statistics, in doubles.  A grid whose results would need
# more than getOption("tirko.max_grid_memory") (4 GiB by default) is refused
# before anything is allocated: `what` says which grid and why it is that
# large, `remedy` what to change.
grid_bytes <- function(points, n, p, weights = TRUE) {
  8 * as.double(points) * ((if (weights) n else 0) + p + 4)
}

check_memory <- function(bytes, what, remedy) {
  limit <- getOption("tirko.max_grid_memory", 4 * 2^30)
  if (bytes > limit) {
    stop_arg(what, ", whose results would need ", format_bytes(bytes), "; the limit ",
             "is ", format_bytes(limit), " (options(tirko.max_grid_memory = ...)): ", remedy)
  }
  invisible(bytes)
}

# The final grid, of nb coefficient and nw weight levels, without its
# weight grid where `weights` is FALSE.
check_grid_size <- function(nb, nw, n, p, name_b, name_w, weights = TRUE) {
  points <- as.double(nb) * nw
  check_memory(grid_bytes(points, n, p, weights),
               sprintf("%s and %s give %s grid points", name_b, name_w,
                       format(points, big.mark = ",")),
               "use smaller grids")
}

# A grid of the initial estimates sized by the field `field` of
# tirko_control() (its value `value`): the same rule, the field named.
check_control_memory <- function(bytes, field, value, what) {
  shown <- count_text(value)
  if (length(value) > 1L) shown <- paste0("c(", paste0(names(value), " = ", shown, collapse = ", "), ")")
  check_memory(bytes, paste0("tirko_control(): ", field, " = ", shown, " gives ", what),
               paste0("use a smaller ", field))
}

# The grids and row sets of the initial estimates whose size a field of
# tirko_control() sets, for a problem of n rows (of positive case weight)
# and p variables: each is refused before the fit starts where it would
# not fit (check_memory()).  The start works on at most start_rows rows and
# start_columns variables (and the intercept's column).  On those it fits
# its reweighting path (reweight_nlambda levels), its cross-validated lasso
# (refine_nlambda levels; each fold's grid, the held-out predictions, the
# out-of-fold residuals and the errors of refine_folds folds) and the coarse
# grid (coarse_grid) of its plain L1 refit; it draws nsamp (low dimension)
# or nsamp_high random subsets, each kept with the row set of at most
# start_rows rows its trial ends on; and in high dimension, where the
# tight_groups kind is on, it forms the squared distances between its rows
# (three matrices of start_rows^2 at once).  The coarse grids of the
# fallback without the start are grids on all rows, checked where they are
# fitted (coarse_fit()).
check_control_grids <- function(ctrl, n, p, intercept) {
  ns <- min(n, ctrl$start_rows)
  ps <- min(p, ctrl$start_columns) + intercept
  path <- function(k) paste0("a lasso path of ", count_text(k), " levels on ", ns, " rows")
  check_control_memory(grid_bytes(ctrl$reweight_nlambda, ns, ps), "reweight_nlambda",
                       ctrl$reweight_nlambda,
                       paste0("the start's reweighting (", path(ctrl$reweight_nlambda), ")"))
  # the folds' errors, one per fold and level, name refine_folds where
  # they are the larger part
  folds <- ctrl$refine_folds
  nl <- as.double(ctrl$refine_nlambda)
  refine <- grid_bytes(nl, ns, ps) + 8 * nl * 2 * ns
  by_folds <- 8 * nl * folds > refine
  check_control_memory(refine + 8 * nl * folds,
                       if (by_folds) "refine_folds" else "refine_nlambda",
                       if (by_folds) folds else ctrl$refine_nlambda,
                       paste0("the start's cross-validated lasso (", path(nl), ", in ",
                              count_text(folds), " folds)"))
  cg <- ctrl$coarse_grid
  points <- as.double(cg[["nb"]]) * cg[["nw"]]
  check_control_memory(grid_bytes(points, ns, ps), "coarse_grid", cg,
                       paste0("coarse grids of ", count_text(points), " points on up to ",
                              ns, " rows"))
  for (field in c("nsamp", "nsamp_high")) {
    m <- if (field == "nsamp") ps else min(ns, ctrl$subset_rows)
    # an integer vector's header is 48 bytes; a trial's result a list of two
    check_control_memory(as.double(ctrl[[field]]) * (4 * (m + ns) + 200), field, ctrl[[field]],
                         paste0(count_text(ctrl[[field]]), " random subsets of ", ns, " rows"))
  }
  # fewer columns than ps leave a low-dimensional start low-dimensional
  if ("tight_groups" %in% names(ctrl$kinds) && !low_dimension(ns, ps, ctrl)) {
    check_control_memory(3 * 8 * as.double(ns)^2, "start_rows", ctrl$start_rows,
                         paste0("the start's tight groups the distances between ",
                                count_text(ns), " rows"))
  }
  invisible()
}

# Counts in full, with thousands marked.
count_text <- function(v) format(v, big.mark = ",", scientific = FALSE, trim = TRUE)

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB", "PB")
  k <- max(0, min(length(units) - 1, floor(log(bytes, 1024))))
  paste(format(bytes / 1024^k, digits = 3), units[k + 1])
}

# Without standardization the solver sums squares of the centred columns as
# they are: a column whose squares overflow or underflow cannot be fitted.
check_unscaled <- function(peak, n, names) {
  bad <- peak > 0 & (!is.finite(peak^2 * n) | peak^2 < .Machine$double.xmin)
  if (any(bad)) {
    nm <- if (is.null(names)) paste0("V", which(bad)) else names[bad]
    stop_arg("column(s) ", name_list(nm), " of x are too large or ",
             "too small to fit with standardize = FALSE")
  }
}

# Methods take no arguments beyond their own: a misspelt or foreign name is an
# error, not silently ignored.
check_dots <- function(...) {
  if (...length()) {
    nm <- names(list(...))
    if (is.null(nm)) nm <- rep("", ...length())
    nm[nm == ""] <- "(unnamed)"
    stop_arg("unknown argument(s): ", paste(nm, collapse = ", "))
  }
}

check_positive <- function(value, name, upper = Inf) {
  if (!is.numeric(value) || length(value) != 1L || !is.finite(value) ||
      value <= 0 || value >= upper) {
    stop_arg(name, " must be a positive number",
             if (is.finite(upper)) paste0(" below ", upper))
  }
  as.double(value)
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop_arg(name, " must be TRUE or FALSE")
  }
  value
}
