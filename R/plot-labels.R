# Labels of the plots (plot.R, diagnostic.R): where to draw them so that
# none overlaps another, and the line that counts the labelled.

# At most this many flagged observations get a label, those with the
# largest standardized residuals.
max_labels <- 20L

# Which of the labels of the points (h, r), in order of priority, to draw:
# above (r >= 0) or below their points, and with `sides` also right or left
# of them (then below or above) where the first place is taken; never
# below with below = FALSE.  A label
# that would overlap a label already placed, or cover another of the
# points, is skipped, as is a point on one already labelled; at most `most`
# are placed.  The result holds the indices; with `sides`, its attribute
# "pos" holds the positions for text().  Needs the plot's coordinates.
spaced_labels <- function(h, r, labels, most, cex = 0.8, sides = FALSE, below = TRUE) {
  keep <- integer(0)
  pos <- integer(0)
  if (!length(h)) return(if (sides) structure(keep, pos = pos) else keep)
  # text(pos = ) sets a label off its point by half a character width
  cin <- graphics::par("cin") * cex
  ht <- graphics::yinch(cin[2L])
  off_y <- graphics::yinch(0.5 * cin[1L])
  off_x <- graphics::xinch(0.5 * cin[1L])
  # half sizes of a label's box and of a point, a little larger than drawn
  hw <- graphics::strwidth(as.character(labels), cex = cex) / 2 * 1.15
  hh <- ht / 2 * 1.1
  px <- graphics::xinch(0.04)
  py <- graphics::yinch(0.04)
  # the centres of the boxes placed so far, and their half widths
  bx <- by <- bw <- numeric(0)
  # the candidates after the first `most` in line are looked at only while
  # few labels fit, so that 10^5 flagged points cost little
  for (i in seq_len(min(length(h), 10L * most))) {
    if (!is.finite(h[i]) || !is.finite(r[i])) next
    if (sides && any(abs(h[keep] - h[i]) < px & abs(r[keep] - r[i]) < py)) next
    up <- r[i] >= 0
    tries <- if (!sides) (if (up) 3L else 1L) else if (up) c(3L, 4L, 2L, 1L) else c(1L, 4L, 2L, 3L)
    if (!below) tries <- setdiff(tries, 1L)
    others <- seq_along(h) != i
    for (ps in tries) {
      cx <- h[i] + switch(ps, 0, -(off_x + hw[i]), 0, off_x + hw[i])
      cy <- r[i] + switch(ps, -(off_y + ht / 2), 0, off_y + ht / 2, 0)
      clash <- any(abs(bx - cx) < bw + hw[i] & abs(by - cy) < 2 * hh) ||
        any(others & abs(h - cx) < hw[i] + px & abs(r - cy) < hh + py, na.rm = TRUE)
      if (!clash) {
        keep <- c(keep, i)
        pos <- c(pos, ps)
        bx <- c(bx, cx)
        by <- c(by, cy)
        bw <- c(bw, hw[i])
        break
      }
    }
    if (length(keep) >= most) break
  }
  if (sides) structure(keep, pos = pos) else keep
}

# Positions for labels wanted at heights y, at least `gap` apart and
# within [lo, hi] where they fit, each as near its height as that allows.
spread_labels <- function(y, gap, lo, hi) {
  o <- order(y)
  s <- y[o]
  n <- length(s)
  s[1L] <- max(s[1L], lo)
  for (i in seq_len(n)[-1L]) s[i] <- max(s[i], s[i - 1L] + gap)
  if (s[n] > hi) {
    s[n] <- hi
    for (i in rev(seq_len(n - 1L))) s[i] <- min(s[i], s[i + 1L] - gap)
  }
  out <- numeric(n)
  out[o] <- s
  out
}

# Which of the increasing tick positions y to label, at least gap apart
# (the first always).
spaced_ticks <- function(y, gap) {
  keep <- integer(0)
  for (i in seq_along(y)) {
    if (!length(keep) || y[i] - y[keep[length(keep)]] >= gap) keep <- c(keep, i)
  }
  keep
}

# The line under the title that counts the down-weighted observations and
# says how many of them are labelled, so that no label goes missing
# unsaid (which ones are labelled first, the help page says).
note_labelled <- function(k, labelled, of = NULL) {
  text <- if (!k) "no observation down-weighted" else
    sprintf("red: %d%s down-weighted (weight < 1)%s", k,
            if (!is.null(of)) sprintf(" of %d (%s)", of, share_text(k, of)) else "",
            if (labelled < k) sprintf(", %d labelled", labelled) else "")
  graphics::mtext(text, side = 3, line = 0.25, cex = 0.8,
                  col = if (k) "red" else "grey40")
}

# k of m as a percentage with the digits that show it ("0.04%", "12%").
share_text <- function(k, m) {
  p <- 100 * k / m
  paste0(format(signif(p, if (p < 10) 2 else 3), scientific = FALSE, trim = TRUE), "%")
}
