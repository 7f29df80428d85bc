# Argument checks of the R interface: each error names the argument.

stop_arg <- function(...) stop(paste0(...), call. = FALSE)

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

check_design <- function(x) {
  if (is.data.frame(x)) {
    ok <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
    if (!all(ok)) {
      stop_arg("x must be a numeric matrix; column(s) ",
               paste(names(x)[!ok], collapse = ", "),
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
# name where the rows have names) and, for a matrix, its column.
first_bad <- function(x) {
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
  row <- if (is.null(rn)) paste("row", i) else sprintf('row %d ("%s")', i, rn[i])
  paste0(what, " in ", row, if (!is.null(col)) paste0(", ", col))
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

check_response <- function(y, n) {
  if (is.matrix(y) && ncol(y) == 1L) y <- drop(y)
  if (is.factor(y) || is.character(y)) check_text_response(y, "y")
  if (!is.numeric(y) || !is.null(dim(y))) stop_arg("y must be a numeric vector")
  if (length(y) != n) {
    stop_arg("y has ", length(y), " values but x has ", n, " rows")
  }
  if (n < 2L) stop_arg("at least two observations are needed, not ", n)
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

# The result grids hold (n + p) values per grid point, or p without the
# weight grid (`weights` FALSE); refuse up front a grid whose results would
# not fit in the memory that getOption("tirko.max_grid_memory") allows
# (4 GiB by default).
check_grid_size <- function(nb, nw, n, p, name_b, name_w, weights = TRUE) {
  points <- as.double(nb) * nw
  bytes <- 8 * points * ((if (weights) n else 0) + p + 4)
  limit <- getOption("tirko.max_grid_memory", 4 * 2^30)
  if (bytes > limit) {
    stop_arg(sprintf(paste0(
      "%s and %s give %s grid points, whose results would need %s; the limit ",
      "is %s (options(tirko.max_grid_memory = ...)): use smaller grids"),
      name_b, name_w, format(points, big.mark = ","), format_bytes(bytes),
      format_bytes(limit)))
  }
  invisible(bytes)
}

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
    stop_arg("column(s) ", paste(nm, collapse = ", "), " of x are too large or ",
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
