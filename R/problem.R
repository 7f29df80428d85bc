# The problem object: the data as the solver sees them, with the settings
# every stage needs.  Built once by tirko() and handed to each stage.

# With an intercept, every column is centred at its median and the response
# at its median, the intercept absorbing the centres: coordinate descent on a
# column far from zero (a year, a timestamp) and the column of ones would
# otherwise crawl along their near collinearity.  Each centred column is
# divided by its largest absolute value (so that no sum of squares can
# overflow or underflow) and then, with `standardize`, scaled to unit root
# mean square; the response is divided by its MAD.  Shifting or rescaling a
# column or the response thus leaves the problem as it is, so weights and
# outliers do not depend on the units of the data.  scale_x holds, per
# solver column, the factor that turns a coefficient of the data into one of
# the solver (0 for a column without variation).
new_problem <- function(x, y, intercept, standardize, penalty, weight_penalty,
                        nlambda, nlambda_weight, lambda_min_ratio, tol, max_iter) {
  n <- nrow(x)
  p <- ncol(x)
  center_x <- if (intercept && p) robustbase::colMedians(x, keep.names = FALSE) else numeric(p)
  center_y <- if (intercept) stats::median(y) else 0
  yc <- y - center_y
  scale_y <- robust_scale(yc, stats::sd(yc))
  if (!(scale_y > 0 && is.finite(scale_y))) scale_y <- max(abs(yc))
  pf <- p + intercept
  ys <- yc / scale_y
  # The solver's design in one native pass over x: each column centred,
  # divided by its largest absolute value and (with standardize) scaled to
  # unit root mean square as Standardize scales it, while it is in cache;
  # beside x only the design itself is held.
  design <- .Call("TIRKO_DESIGN", x, as.double(center_x), as.double(intercept),
                  as.double(standardize), PACKAGE = "tirko")
  xs <- design[[1L]]
  peak <- design[[2L]]
  rms <- design[[3L]]
  rm(design)
  if (!standardize) check_unscaled(peak, n, colnames(x))
  # a column whose centred values are all zero gets scale 0 from Standardize,
  # and so does it here without standardization
  total <- if (standardize) rms * c(if (intercept) 1, peak) else
    as.double(c(if (intercept) TRUE, peak > 0))
  list(x = xs, y = ys, n = n, intercept = intercept,
       # what forms the design from the data (formed_design(); the data
       # only while the design is held apart, hold_design())
       recipe = list(standardize = standardize, peak = peak, rms = rms),
       center_x = center_x, center_y = center_y, scale_y = scale_y,
       scale_x = ifelse(total > 0, total / scale_y, 0), scale_total = total,
       penalty = penalty, weight_penalty = weight_penalty,
       nlambda = nlambda, nlambda_weight = nlambda_weight,
       lambda_min_ratio = lambda_min_ratio, tol = tol, max_iter = max_iter)
}

# Coefficients of the solver (one row per grid point, intercept first when
# there is one) in the units of the data, and back.
to_data_units <- function(prob, B) {
  s <- ifelse(prob$scale_x > 0, 1 / prob$scale_x, 0)
  # where the factor itself over- or underflows (a response of subnormal or
  # huge values against ordinary columns), its parts are divided the other
  # way round
  far <- far_scales(prob)
  if (any(far)) s[far] <- prob$scale_y / prob$scale_total[far]
  out <- B * rep(s, each = nrow(B))
  if (prob$intercept) {
    slopes <- out[, -1L, drop = FALSE]
    out[, 1L] <- prob$center_y + prob$scale_y * B[, 1L] -
      lanes_xb(slopes, prob$center_x)
  }
  out
}

# The solver columns whose factor scale_x, or its reciprocal, is not a
# finite positive double although the column varies.
far_scales <- function(prob) {
  total <- prob$scale_total
  if (is.null(total)) return(logical(length(prob$scale_x)))
  far <- total > 0 & !(is.finite(prob$scale_x) & prob$scale_x > 0 & is.finite(1 / prob$scale_x))
  far & !is.na(far)
}

to_solver_units <- function(prob, b) {
  out <- b * prob$scale_x
  far <- far_scales(prob)
  if (any(far)) out[far] <- b[far] * prob$scale_total[far] / prob$scale_y
  if (prob$intercept) {
    out[1L] <- (b[1L] - prob$center_y + sum(b[-1L] * prob$center_x)) / prob$scale_y
  }
  out
}

# x %*% slopes (+ intercept) for a coefficient vector in the data's units.
predict_linear <- function(x, beta, intercept) {
  b <- if (intercept) beta[-1L] else beta
  eta <- if (length(b)) lanes_xb(x, b) else numeric(nrow(x))
  if (intercept) eta <- eta + beta[[1L]]
  eta
}

# The design held apart.  On a large design (more bytes than
# control$formed_design_bytes) with rows enough for the columns, the final
# grid does not need the design once its walk starts: the design then moves
# into an environment (prob$boxes), every stage reads it through design_x(),
# and fit_grid() empties the environment as the walk starts, which forms
# the columns it reads from the data instead (formed_design()).  Without
# boxes the problem holds its design as prob$x.
hold_design <- function(prob, data) {
  box <- new.env(parent = emptyenv())
  box$x <- prob$x
  prob$x <- NULL
  prob$boxes <- list(box)
  prob$recipe$data <- data
  prob
}

# Whether the problem's design is to be held apart for the final grid (see
# hold_design()): a large one, where the rows are enough for the columns
# (the final grid then reads the design only before its walk).
holds_design_apart <- function(prob) {
  is.null(prob$boxes) && !is.null(prob$x) && rows_enough(prob) &&
    8 * as.double(length(prob$x)) > prob$control$formed_design_bytes
}

# Whether the problem's rows are enough for its columns (rows_enough_for();
# see own_scale in tirko_control()).
rows_enough <- function(prob) rows_enough_for(prob$n, design_ncol(prob), prob$control)

design_x <- function(prob) if (is.null(prob$boxes)) prob$x else prob$boxes[[length(prob$boxes)]]$x

design_ncol <- function(prob) NCOL(design_x(prob))

# Frees the design held apart: every box of the problem is emptied, and
# the design collected at once (R would collect it only as its heap grows).
release_design <- function(prob) {
  for (box in prob$boxes) box$x <- NULL
  gc(verbose = FALSE, full = TRUE)
  invisible()
}

# The design columns `keep` (1-based design columns, NULL for all) of the
# problem as the walk forms them from the data (TIRKO_WALK's formed design):
# per column the centre and the divisors that made the design, the first
# column (the intercept's) and the rows' scale under case weights.  Each
# value is formed with the design's own operations, so the walk sees the
# design's bits.
formed_design <- function(prob, keep = NULL) {
  r <- prob$recipe
  n <- prob$n
  pf <- length(r$rms)
  if (is.null(keep)) keep <- seq_len(pf)
  first <- NULL
  cols <- keep
  if (prob$intercept) {
    if (keep[1L] != 1L) stop("internal error: the intercept's column must be kept")
    first <- if (r$standardize) rep(1, n) / r$rms[1L] else rep(1, n)
    if (!is.null(prob$row_scale)) first <- first * prob$row_scale
    cols <- keep[-1L]
  }
  j <- cols - prob$intercept
  structure(list(
    data = r$data, cols = as.integer(j), center = as.double(prob$center_x[j]),
    divisor = if (r$standardize) ifelse(r$peak[j] > 0, r$peak[j], 1) else rep(1, length(j)),
    rms = if (r$standardize) as.double(r$rms[cols]) else rep(1, length(j)),
    first = first, rows = prob$row_scale,
    flags = as.double(c(prob$intercept, r$standardize)),
    slots = as.double(formed_slots(n, length(keep), length(r$rms), prob$control))
  ), class = "tirko_formed")
}

# How many formed columns of n rows a walk keeps at once (of the `kept`
# columns it walks, of a design of pf): every one where they take at most
# control$formed_design_bytes or half the design (a column read in every
# sweep is then formed once per call; the start held all of the design and
# more), else as many as that allows, at least the 6 of one pass.
formed_slots <- function(n, kept, pf, ctrl) {
  room <- max(ctrl$formed_design_bytes, 4 * n * pf) / (8 * max(n, 1))
  max(6, min(kept, floor(room)))
}

# Rows and columns of a design matrix or of a formed design.
design_rows <- function(x) if (inherits(x, "tirko_formed")) nrow(x$data) else NROW(x)
design_cols <- function(x) {
  if (inherits(x, "tirko_formed")) length(x$cols) + !is.null(x$first) else NCOL(x)
}

# A formed design as a matrix: its columns from TIRKO_DESIGN_COLUMNS (the
# design's, to the bit), times the rows' scale.
design_matrix_of <- function(x) {
  if (!inherits(x, "tirko_formed")) return(x)
  n <- nrow(x$data)
  out <- matrix(0, n, design_cols(x))
  at <- 0L
  if (!is.null(x$first)) {
    out[, 1L] <- x$first
    at <- 1L
  }
  if (length(x$cols)) {
    center <- numeric(ncol(x$data))
    center[x$cols] <- x$center
    cols <- .Call("TIRKO_DESIGN_COLUMNS", x$data, center, x$flags[1L], x$flags[2L],
                  x$cols, PACKAGE = "tirko")
    if (!is.null(x$rows)) cols <- cols * x$rows
    out[, at + seq_along(x$cols)] <- cols
  }
  out
}

# Observations beyond the reach of the arithmetic.  Each column of x and the
# response are centred (at the median, with an intercept) and divided by
# their largest absolute value before any sum of squares is formed; a value
# more than 2^511 times the median of the column's nonzero distances from
# its centre leaves the column's typical values, once divided by it, with
# squares below the smallest normal double (and its own square, in the
# units of the others, beyond the largest): no scaling holds that column
# with both.  Such a row would be fitted at weight 0 by any fit that
# describes the other rows, so the fit sets it aside: it is fitted without
# it, and the row is reported at weight 0.  A column (or y) whose distances
# from its centre overflow (values of opposite signs near the largest
# double) is refused: nothing scales it.  Returns the indices of those rows
# (integer(0) for none).  The native routine finds the same rows in one
# pass per column (its medians are median()'s to the bit); where a value is
# not finite, or x or y is not double, the R code below finds them or tells
# why.
gross_rows <- function(x, y, intercept) {
  if (is.matrix(x) && is.double(x) && is.double(y) && nrow(x) == length(y)) {
    rows <- .Call("TIRKO_GROSS_ROWS", x, y, isTRUE(intercept), PACKAGE = "tirko")
    if (!is.null(rows)) return(rows)
  }
  gross_rows_by_column(x, y, intercept)
}

gross_rows_by_column <- function(x, y, intercept) {
  n <- length(y)
  out <- logical(n)
  beyond <- function(v, what) {
    a <- abs(if (intercept) v - stats::median(v) else v)
    if (!all(is.finite(a))) {
      stop_arg(what, " holds values whose distance from its median exceeds the largest ",
               "double (", format(max(v), digits = 3), " and ", format(min(v), digits = 3),
               "): the arithmetic cannot hold it; rescale it")
    }
    nz <- a[a > 0]
    if (!length(nz)) return(logical(length(v)))
    # none beyond 2^511 times the smallest nonzero distance is beyond 2^511
    # times their median: ordinary columns need no second median (at 10^6
    # rows a column's median is a sort of its copy)
    if (max(a) <= 2^511 * min(nz)) return(logical(length(v)))
    a > 2^511 * stats::median(nz)
  }
  out <- out | beyond(y, "y")
  names_x <- colnames(x)
  for (j in seq_len(ncol(x))) {
    out <- out | beyond(x[, j], paste("column", if (is.null(names_x)) j else names_x[j], "of x"))
  }
  which(out)
}
