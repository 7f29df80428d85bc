# The screens of the variables: rankings by a robust correlation with the
# response, and how many variables one screened MM-estimate takes.

# How many variables one screened MM-estimate takes: screen_rows_per_column
# rows per column (beside the MM-estimate's spare rows) leave it enough clean
# elemental subsamples in high dimension; at most `cap`.
screen_size <- function(n, candidates, intercept, cap, ctrl) {
  max(1L, min(candidates,
              floor((n - ctrl$mm_spare_rows) / ctrl$screen_rows_per_column) - intercept,
              cap))
}

# The `keep` columns of x (among `cols`, on the rows `rows`) whose values,
# each transformed by `transform`, correlate most strongly in absolute value
# with the transformed y[rows]; returned as positions in `cols`.
# `transform` takes a matrix and transforms each of its columns.
screen <- function(x, y, keep, cols, rows, transform, use = "everything") {
  ty <- transform(matrix(y[rows]))
  scores <- numeric(length(cols))
  done <- 0L
  for (block in column_blocks(cols, length(rows))) {
    b <- transform(x[rows, block, drop = FALSE])
    scores[done + seq_along(block)] <- abs(suppressWarnings(stats::cor(b, ty, use = use)))
    done <- done + length(block)
  }
  scores[!is.finite(scores)] <- 0
  order(scores, decreasing = TRUE)[seq_len(min(keep, length(cols)))]
}

# Variables ranked by the absolute Spearman correlation with the response:
# ranks are not moved by outlying values in y, nor much by outlying rows of x.
rank_screen <- function(x, y, keep, cols = seq_len(ncol(x)), rows = seq_len(nrow(x))) {
  screen(x, y, keep, cols, rows, column_ranks)
}

# The ranks of every column of the finite matrix m, ties given their average
# rank, as rank() gives them column by column: one radix order of the whole
# matrix by column and value, ties found as runs of equal values.
column_ranks <- function(m) {
  n <- nrow(m)
  k <- ncol(m)
  if (!n || !k) return(m)
  col <- rep(seq_len(k), each = n)
  o <- order(col, m, method = "radix")
  v <- m[o]
  pos <- rep(seq_len(n), k)
  start <- c(TRUE, v[-1L] != v[-length(v)] | pos[-1L] == 1L)
  first <- which(start)
  last <- c(first[-1L] - 1L, length(v))
  run <- cumsum(start)
  out <- m
  out[o] <- ((pos[first] + pos[last]) / 2)[run]
  out
}

# Variables ranked by a cellwise-trimmed correlation with y: every value more
# than screen_trim_scales robust scales (MAD, for mostly constant columns the mean absolute
# deviation) from its column's median (and every such value of y) is left
# out of the correlations it enters.  A bad leverage point is usually extreme
# in the very variables it would mask, so dropping those cells lets the
# variables show their effect on the clean rows.
trimmed_screen <- function(x, y, keep, cols = seq_len(ncol(x)), rows = seq_len(nrow(x)), ctrl = tirko_control()) {
  trim <- function(m) {
    for (j in seq_len(ncol(m))) {
      v <- m[, j]
      s <- robust_scale(v, 0)
      if (s > 0) m[abs(v - stats::median(v)) > ctrl$screen_trim_scales * s, j] <- NA
    }
    m
  }
  screen(x, y, keep, cols, rows, trim, use = "pairwise.complete.obs")
}
