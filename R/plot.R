# Plots of fits and of cross-validations, readable from a handful of
# observations or variables to 10^5 observations and 10^4 variables: stems
# give way to points past a size, only the most extreme observations and
# the largest coefficients are labelled, and no label is drawn over
# another.  The regression diagnostic (residuals against robust distances
# or fitted values) is in diagnostic.R.

# An index plot of the weights draws stems up to this many observations,
# points beyond.
stem_max <- 200L
# Labels of the coefficient paths and of the weights plot: their size.
path_cex <- 0.7

# lm's plot(fit, which = ) numbers as the types of plot.tirko: 1 residuals
# against fitted values, 5 residuals against (robust) distances.
which_type <- function(which) {
  known <- c("1" = "residuals", "5" = "diagnostic")
  if (!is.numeric(which) || length(which) != 1L || !(format(which) %in% names(known))) {
    stop_arg("which = 1 (residuals against fitted values) and which = 5 (residuals ",
             "against robust distances) are lm's plots that a tirko fit draws; the others ",
             "are type = \"coef\", \"weights\" and \"criterion\"")
  }
  known[[format(which)]]
}

plot.tirko <- function(x, type = c("coef", "weights", "criterion", "diagnostic",
                                   "residuals"),
                       xvar = c("lambda", "norm"), label = TRUE, ...) {
  dots <- list(...)
  if (!is.null(dots$which)) {
    # lm's plot numbers that have a counterpart here
    if (!missing(type)) stop_arg("give type or which, not both")
    type <- which_type(dots$which)
    rest <- dots[names(dots) != "which"]
    return(invisible(do.call(plot.tirko, c(list(x, type, xvar, label), rest))))
  }
  type <- check_choice(type, "type", c("coef", "weights", "criterion",
                                       "diagnostic", "residuals"))
  xvar <- check_choice(xvar, "xvar", c("lambda", "norm"))
  label <- check_flag(label, "label")
  switch(type,
    coef = plot_paths(x, xvar, label, dots),
    weights = plot_weights(x, dots),
    criterion = plot_criterion(x, dots),
    diagnostic = plot_diagnostic(x, distances = TRUE, ...),
    residuals = plot_diagnostic(x, distances = FALSE, ...))
  invisible(x)
}

# The caller's graphical arguments (main = , ylim = , ...) replace the
# defaults instead of clashing with them.
draw_with <- function(f, defaults, dots) do.call(f, utils::modifyList(defaults, dots))

# Coefficient paths at the selected weight level, against log(lambda) or
# against the L1 norm of the slopes; a top axis counts the nonzero slopes
# (the intercept not counted) and the selected level is a labelled dotted
# line.  Only variables that are nonzero somewhere on the path are drawn;
# the labels name the largest coefficients at the end of the path where
# the most variables are in, as many as fit one above the other.
#
# A fit of a single coefficient level has no path along lambda: its paths
# are drawn along the weight level instead (at that coefficient level), and
# a fit of a single grid point, which has no path at all, draws its
# coefficients (plot_point_coefficients()).
plot_paths <- function(x, xvar, label, dots) {
  sel <- x$path[x$selected, ]
  along <- "lambda"
  rows <- which(x$path$lambda_weight == sel$lambda_weight)
  if (length(rows) == 1L) {
    along <- "lambda_weight"
    rows <- which(x$path$lambda == sel$lambda)
  }
  other <- setdiff(c("lambda", "lambda_weight"), along)
  rows <- rows[order(x$path[[along]][rows], decreasing = TRUE)]
  b <- x$beta[rows, , drop = FALSE]
  if (x$intercept) b <- b[, -1L, drop = FALSE]
  if (!ncol(b)) stop_arg("the model has no coefficients beside the intercept: no paths to plot")
  if (length(rows) == 1L) return(plot_point_coefficients(x, b[1L, ], sel, dots))
  nonzero <- rowSums(b != 0)
  ever <- which(colSums(b != 0) > 0)
  xv <- if (xvar == "lambda") log(x$path[[along]][rows]) else rowSums(abs(b))
  # the end of the path with the smallest lambda, where the labels go: the
  # left end against log(lambda), the right end against the norm
  last <- length(rows)
  side <- if (xvar == "lambda") 2L else 4L
  names_ <- colnames(b)
  if (is.null(names_)) names_ <- paste0("V", seq_len(ncol(b)))
  cols <- rep_len(grDevices::palette()[-1L], ncol(b))
  xlim <- path_xlim(xv, if (label) names_[ever], side)
  draw_with(graphics::plot, list(
    x = xlim, y = range(b[, ever], 0), type = "n", xlim = xlim,
    xlab = sprintf("%s, at %s = %s",
                   if (xvar == "lambda") sprintf("log(%s)", along) else "L1 norm of the slopes",
                   other, format(sel[[other]], digits = 3)),
    ylab = "coefficient", main = paste0("Coefficient paths", alpha_tag(x))), dots)
  graphics::abline(h = 0, col = "grey")
  if (length(ever)) {
    graphics::matlines(xv, b[, ever, drop = FALSE], lty = 1, col = cols[ever])
  }
  graphics::axis(3, at = xv, labels = nonzero, tick = FALSE, line = -0.6,
                 cex.axis = 0.7, mgp = c(3, 0.5, 0))
  usr <- graphics::par("usr")
  xs <- xv[match(x$selected, rows)]
  graphics::abline(v = xs, lty = 3)
  graphics::text(xs, usr[3L] + 0.02 * diff(usr[3:4]), "selected", srt = 90,
                 adj = c(0, -0.4), cex = path_cex, col = "grey30")
  if (label && length(ever)) label_path_ends(b[last, ], ever, xv[last], side, cols, names_, usr)
  invisible(list(along = along, levels = length(rows), drawn = names_[ever]))
}

# The x range of the paths at positions xv, widened on the labels' side
# (2: left, 4: right) by room for the longest of the labels `labels` (none:
# not widened), estimated before the plot exists (its coordinates are not
# known yet).
path_xlim <- function(xv, labels, side) {
  xlim <- range(xv)
  if (!length(labels)) return(xlim)
  room <- max(nchar(labels)) * graphics::par("cin")[1L] * 0.6 * path_cex + 0.1
  frac <- min(0.4, room / graphics::par("pin")[1L])
  grow <- diff(xlim) * frac / (1 - frac)
  if (!is.finite(grow) || grow == 0) grow <- 1
  xlim + if (side == 2L) c(-grow, 0) else c(0, grow)
}

# Labels of the curves `ever` at the end of the paths (coefficients `end`
# at x0), the largest first as many as fit between the plot's limits
# `usr`, on the side `side` (2: left, 4: right).
label_path_ends <- function(end, ever, x0, side, cols, names_, usr) {
  end <- end[ever]
  shown <- ever[end != 0]
  end <- end[end != 0]
  if (!length(shown)) return(invisible())
  gap <- graphics::strheight("M", cex = path_cex) * 1.5
  fit_in <- max(1L, floor(diff(usr[3:4]) / gap))
  top <- order(abs(end), decreasing = TRUE)[seq_len(min(length(end), fit_in))]
  shown <- shown[top]
  at <- spread_labels(end[top], gap, usr[3L] + gap / 2, usr[4L] - gap / 2)
  # a label moved off its curve's end is tied to it by a short line
  x1 <- x0 + (if (side == 2L) -1 else 1) * graphics::xinch(0.08)
  graphics::segments(x0, end[top], x1, at, col = cols[shown], xpd = NA)
  graphics::text(x1, at, names_[shown], pos = side, offset = 0.15,
                 cex = path_cex, col = cols[shown], xpd = NA)
  invisible()
}

# The coefficients of a fit of one grid point, which has no path: the
# slopes as points on a line each (the zeros hollow), with a message that
# says why.
plot_point_coefficients <- function(x, b, sel, dots) {
  message("the fit has a single grid point (one lambda and one lambda_weight): no path ",
          "to draw; its coefficients are drawn instead (give several levels for a path)")
  nm <- names(b)
  if (is.null(nm)) nm <- paste0("V", seq_along(b))
  k <- length(b)
  mar <- graphics::par("mar")
  room <- max(nchar(nm)) * 0.55 + 1
  old <- graphics::par(mar = c(mar[1L], max(mar[2L], room), mar[3:4]))
  on.exit(graphics::par(old))
  draw_with(graphics::plot, list(
    x = range(b, 0), y = c(0.5, k + 0.5), type = "n", yaxt = "n", ylab = "",
    xlab = sprintf("coefficient, at lambda = %s, lambda_weight = %s",
                   format(sel$lambda, digits = 3), format(sel$lambda_weight, digits = 3)),
    main = "Coefficients (a single grid point)"), dots)
  graphics::abline(v = 0, col = "grey")
  y <- rev(seq_len(k))
  graphics::segments(0, y, b, y, col = "grey60")
  graphics::points(b, y, pch = ifelse(b != 0, 19, 1))
  graphics::axis(2, at = y, labels = nm, las = 1, cex.axis = if (k > 30) 0.5 else 0.8,
                 tick = FALSE)
  invisible()
}

# The weights at the selected point.  Up to stem_max observations an index
# plot against the rows of the data (stems, the down-weighted in red, the
# lowest labelled where their labels fit); beyond, their distribution (see
# plot_sorted_weights()).  Observations of case weight 0 have no weight
# (NA) and are not drawn.
plot_weights <- function(x, dots) {
  w <- point_weights(x, x$selected)
  n <- length(w)
  # the rows of the data, so that a point sits where its label says even
  # where a subset or the na.action left rows out
  at <- data_rows(x, seq_len(n))
  out <- !is.na(w) & w < 1  # NA: case weight 0, not fitted
  lab <- if (is.null(names(w))) as.character(at) else names(w)
  cand <- which(out)
  cand <- cand[order(w[cand], -abs(x$residuals[cand]))]
  if (n > stem_max) return(plot_sorted_weights(w, lab, cand, dots))
  draw_with(graphics::plot, list(x = at, y = w, type = "n", ylim = c(0, 1),
                                 xlab = "row of the data", ylab = "weight",
                                 main = "Observation weights"), dots)
  graphics::segments(at, 0, at, w, col = ifelse(out, "red", "grey40"))
  graphics::points(at, w, pch = ifelse(out, 19, 1), col = ifelse(out, "red", "grey40"))
  # labels below a weight of 0 would sit on the axis
  keep <- spaced_labels(at[cand], w[cand], lab[cand], max_labels, sides = TRUE, below = FALSE)
  if (length(keep)) {
    k <- cand[keep]
    graphics::text(at[k], w[k], lab[k], pos = attr(keep, "pos"), col = "red",
                   cex = 0.8, xpd = NA)
  }
  note_labelled(sum(out), length(keep), sum(!is.na(w)))
  # what was drawn where, for the tests
  invisible(list(kind = "index", at = at, label = lab, labelled = cand[keep]))
}

# Many weights as a distribution: sorted from the lowest, against their rank
# on a log scale, so that the down-weighted ones (red, left of the dashed
# line that marks their share) take a readable part of the width whether
# they are 0.1% or 40% of the observations; the lowest are labelled where
# they are few enough for their labels to be read.  cand: the down-weighted
# observations, lowest weight first.
plot_sorted_weights <- function(w, lab, cand, dots) {
  # the others all have weight 1
  o <- c(cand, setdiff(which(!is.na(w)), cand))
  m <- length(o)
  k <- length(cand)
  ws <- w[o]
  h <- log10(seq_len(m))
  draw_with(graphics::plot, list(x = range(h), y = c(0, 1), type = "n", xaxt = "n",
                                 xlab = "observations sorted by weight (rank, log scale)",
                                 ylab = "weight", main = "Observation weights"), dots)
  ticks <- 10^(0:floor(log10(m)))
  graphics::axis(1, at = log10(ticks), labels = format(ticks, big.mark = ",",
                                                       scientific = FALSE, trim = TRUE))
  graphics::lines(h, ws, type = "s", col = "grey40")
  if (k) {
    red <- seq_len(k)
    if (k <= 5L * stem_max) {
      graphics::points(h[red], ws[red], pch = 19, cex = 0.6, col = "red")
    } else {
      graphics::lines(h[c(red, k + 1L)], ws[c(red, min(k + 1L, m))], type = "s",
                      col = "red", lwd = 2)
    }
    if (k < m) {
      edge <- log10(k + 0.5)
      graphics::abline(v = edge, lty = 2, col = "red")
      graphics::text(edge, 0.5, sprintf("%s down-weighted (%s)", format(k, big.mark = ","),
                                        share_text(k, m)),
                     srt = 90, adj = c(0.5, -0.4), col = "red", cex = 0.8)
    }
  }
  # labels only where few: beyond max_labels the names could not be read
  keep <- if (k && k <= max_labels) {
    spaced_labels(h[seq_len(k)], ws[seq_len(k)], lab[o[seq_len(k)]], max_labels,
                  sides = TRUE, below = FALSE)
  } else structure(integer(0), pos = integer(0))
  if (length(keep)) {
    graphics::text(h[keep], ws[keep], lab[o[keep]], pos = attr(keep, "pos"), col = "red",
                   cex = 0.8, xpd = NA)
  }
  note_labelled(k, length(keep), m)
  invisible(list(kind = "sorted", order = o, label = lab, labelled = o[keep]))
}

# The elastic net's mixing in a title: ", alpha = 0.5" (nothing for the
# lasso or the ridge).
alpha_tag <- function(fit) {
  a <- fit_alpha(fit)
  if (fit$penalty == "L1" && a < 1) paste0(", alpha = ", format(a, digits = 3)) else ""
}

# The criterion over the grid: a heat map of BIC - min BIC on a log scale
# (log(1 + difference)), its key labelled in BIC units, the selected point
# crossed.
plot_criterion <- function(x, dots) {
  crit <- x$path$criterion
  best <- min(crit[is.finite(crit)])
  sel <- x$path[x$selected, ]
  diff_max <- max(crit[is.finite(crit)]) - best
  at <- c(0, 1, 3, 10, 30, 100, 300, 1000, 3000, 1e4, 3e4, 1e5, 3e5, 1e6)
  at <- at[at <= max(diff_max, 1)]
  heat_map(x$path$lambda, x$path$lambda_weight, log1p(crit - best),
           main = paste0("Criterion over the grid (BIC)", alpha_tag(x)),
           key = list(at = log1p(at), labels = format(at, big.mark = "", scientific = FALSE,
                                                      trim = TRUE),
                      title = "BIC - min\n(log scale)"),
           marks = list(list(point = sel, pch = 4, label = "selected (smallest BIC)")),
           dots = dots)
  edge_warning(x$lambda, x$lambda_weight, list(selected = sel))
  invisible()
}

# A heat map of the values v at the grid points (lambda, lambda_weight),
# log levels across and up, with a colour key in the right margin and a
# legend above the map for the marked points.
heat_map <- function(lambda, lambda_weight, v, main, key, marks, dots) {
  lb <- sort(unique(lambda))
  lw <- sort(unique(lambda_weight))
  z <- matrix(NA_real_, length(lb), length(lw))
  z[cbind(match(lambda, lb), match(lambda_weight, lw))] <- v
  zr <- range(z, finite = TRUE)
  if (zr[1L] == zr[2L]) zr <- zr + c(-0.5, 0.5)
  cols <- grDevices::hcl.colors(32, "YlOrRd", rev = TRUE)
  mar <- graphics::par("mar")
  old <- graphics::par(mar = c(mar[1:3], max(mar[4L], 5.6)))
  on.exit(graphics::par(old))
  draw_with(graphics::image, list(x = log(lb), y = log(lw), z = z, zlim = zr,
                                  col = cols, xlab = "log(lambda)",
                                  ylab = "log(lambda_weight)", main = main), dots)
  for (m in marks) {
    graphics::points(log(m$point$lambda), log(m$point$lambda_weight), pch = m$pch,
                     cex = 2, lwd = 2)
  }
  usr <- graphics::par("usr")
  legend <- vapply(marks, function(m) m$label, "")
  pch <- vapply(marks, function(m) m$pch, 0)
  if (any(!is.finite(v))) {
    legend <- c(legend, "white: no value")
    pch <- c(pch, 0)
  }
  graphics::legend(mean(usr[1:2]), usr[4L], legend = legend, pch = pch,
                   pt.cex = 1.2, pt.lwd = 2, horiz = TRUE, bty = "n", cex = 0.8,
                   xjust = 0.5, yjust = 0, xpd = NA, x.intersp = 0.6)
  # the key: one box per colour, beside the map, ticks at key$at
  x0 <- usr[2L] + graphics::xinch(0.12)
  x1 <- x0 + graphics::xinch(0.16)
  yb <- seq(usr[3L], usr[4L], length.out = length(cols) + 1L)
  graphics::rect(x0, yb[-length(yb)], x1, yb[-1L], col = cols, border = NA, xpd = NA)
  graphics::rect(x0, usr[3L], x1, usr[4L], xpd = NA)
  ok <- key$at >= zr[1L] & key$at <= zr[2L]
  ty <- usr[3L] + (key$at[ok] - zr[1L]) / diff(zr) * diff(usr[3:4])
  ticks <- spaced_ticks(ty, graphics::strheight("0", cex = 0.7) * 1.3)
  graphics::segments(x1, ty[ticks], x1 + graphics::xinch(0.04), ty[ticks], xpd = NA)
  graphics::text(x1 + graphics::xinch(0.05), ty[ticks], key$labels[ok][ticks],
                 adj = c(0, 0.5), cex = 0.7, xpd = NA)
  graphics::text(x0, usr[4L] + graphics::yinch(0.08), key$title, adj = c(0, 0),
                 cex = 0.7, xpd = NA)
  invisible()
}

# A warning for each named point (a row of a path) that lies on the small
# edge of a grid of at least two levels: a longer grid (smaller levels) may
# hold a better point.  The large edges are not warned about: the automatic
# grids start where every penalised coefficient is zero and every weight 1,
# so no point lies beyond them.  Class tirko_plot_edge_warning, a
# tirko_edge_warning as the fit's own (warn_grid_edge()), so that one
# handler muffles both.
edge_warning <- function(lambda, lambda_weight, points) {
  for (nm in names(points)) {
    pt <- points[[nm]]
    at <- c(
      if (length(lambda) > 1L && pt$lambda == min(lambda)) "smallest lambda",
      if (length(lambda_weight) > 1L && pt$lambda_weight == min(lambda_weight))
        "smallest lambda_weight")
    if (length(at)) {
      cls <- c("tirko_plot_edge_warning", "tirko_edge_warning", "warning", "condition")
      warning(structure(class = cls, list(
        message = sprintf(paste0("the %s point is on the edge of the grid (%s); a longer ",
                                 "grid may hold a better one: see lambda_min_ratio, ",
                                 "nlambda and nlambda_weight"),
                          nm, paste(at, collapse = ", ")),
        call = NULL)))
    }
  }
}

plot.cv.tirko <- function(x, type = c("both", "surface", "path"), s = c("min", "1se"), ...) {
  type <- check_choice(type, "type", c("both", "surface", "path"))
  s <- check_choice(s, "s", c("min", "1se"))
  if (type == "both") {
    old <- graphics::par(mfrow = c(1L, 2L))
    on.exit(graphics::par(old))
  }
  dots <- list(...)
  path <- x$path
  pmin_ <- path[x$index[["min"]], ]
  p1se <- path[x$index[["1se"]], ]
  if (type != "path") {
    # the error the rules compare, each down-weighted row priced
    err <- if (is.null(path$cvm_priced)) path$cvm else path$cvm_priced
    at <- pretty(range(err, finite = TRUE), 5)
    heat_map(path$lambda, path$lambda_weight, err,
             main = paste0(if (is.null(path$cvm_priced)) "Cross-validated error" else
                             "Cross-validated error, rows priced", alpha_tag(x$fit)),
             key = list(at = at, labels = format(at, trim = TRUE),
                        title = cv_error_label(x)),
             marks = list(list(point = pmin_, pch = 4, label = "min"),
                          list(point = p1se, pch = 1, label = "1se")),
             dots = dots)
    # the 1se point is the sparsest within reach of the minimum, at an edge
    # by design when the sparsest fit is good enough
    edge_warning(x$lambda, x$lambda_weight, list(min = pmin_))
  }
  if (type != "surface") plot_cv_path(x, s, pmin_, p1se, dots)
  invisible(x)
}

# The error measure in a few words, for axes and keys.
cv_error_label <- function(x) {
  if (x$error == "tau") "tau-scale" else sprintf("trimmed RMS (%g%%)", 100 * x$trim)
}

# The cross-validated error along lambda at the weight level of the chosen
# point, with standard-error bars, the nonzero slopes along the top, and
# the min (dotted) and 1se (dashed) levels; a point on another weight
# level is drawn at its own error, an open circle, and named in the legend.
plot_cv_path <- function(x, s, pmin_, p1se, dots) {
  path <- x$path
  chosen <- path[x$index[[s]], ]
  rows <- which(path$lambda_weight == chosen$lambda_weight)
  rows <- rows[order(path$lambda[rows])]
  ll <- log(path$lambda[rows])
  m <- path$cvm[rows]
  sd <- path$cvsd[rows]
  pts <- list(min = pmin_, `1se` = p1se)
  other <- vapply(pts, function(p) p$lambda_weight != chosen$lambda_weight, NA)
  yr <- range(c(m - sd, m + sd, vapply(pts[other], function(p) p$cvm, 0)), finite = TRUE)
  # room at the top for the legend
  yr[2L] <- yr[2L] + 0.15 * diff(yr)
  draw_with(graphics::plot, list(
    x = ll, y = m, ylim = yr, pch = 20, col = "red",
    xlab = sprintf("log(lambda), at lambda_weight = %s", format(chosen$lambda_weight, digits = 3)),
    ylab = sprintf("cross-validated %s", cv_error_label(x)),
    main = "Cross-validated error along lambda"), dots)
  graphics::arrows(ll, m - sd, ll, m + sd, angle = 90, code = 3, length = 0.03,
                   col = "grey50")
  lty <- c(min = 3, `1se` = 2)
  legend <- character(0)
  for (nm in names(pts)) {
    p <- pts[[nm]]
    graphics::abline(v = log(p$lambda), lty = lty[[nm]])
    if (other[[nm]]) {
      graphics::points(log(p$lambda), p$cvm, pch = 1, cex = 1.4, lwd = 2)
      legend <- c(legend, sprintf("%s (o: at lambda_weight = %s)", nm,
                                  format(p$lambda_weight, digits = 3)))
    } else {
      legend <- c(legend, nm)
    }
  }
  graphics::legend("topleft", legend = legend, lty = lty, bty = "n", cex = 0.8,
                   inset = c(0, 0.02))
  slopes <- path$df[rows] - as.integer(x$fit$intercept)
  graphics::axis(3, at = ll, labels = slopes, tick = FALSE, line = -0.6,
                 cex.axis = 0.7, mgp = c(3, 0.5, 0))
  invisible()
}

# Stability over the splits of tirko_splits(): "variables", the share of
# splits that selected each variable (the most often selected first, at
# most `top` of them); "rows", for each row the share of the fits on a half
# holding it that flagged it (weight below 1), against the row: rows near 1
# are outliers for every half of the data, rows in between only for some
# (labelled).
plot.tirko_splits <- function(x, type = c("variables", "rows"), top = 30L, ...) {
  type <- check_choice(type, "type", c("variables", "rows"))
  top <- check_count(top, "top")
  dots <- list(...)
  if (type == "variables") {
    f <- x$selection_frequency
    f <- f[order(-f, seq_along(f))]
    f <- rev(utils::head(f[f > 0], top))
    if (!length(f)) stop_arg("no split selected any variable: nothing to plot")
    draw_with(graphics::dotchart, list(x = unname(f), labels = names(f), xlim = c(0, 1),
                                       pch = 19, xlab = "share of splits selecting the variable",
                                       main = sprintf("Selection frequency over %d splits",
                                                      x$splits)), dots)
    graphics::abline(v = 0.5, lty = 3, col = "grey50")
  } else {
    f <- x$flag_frequency
    i <- seq_along(f)
    flagged <- which(f > 0)
    draw_with(graphics::plot, list(x = i, y = f, type = if (length(f) <= stem_max) "h" else "p",
                                   pch = 20, ylim = c(0, 1), xlab = "row",
                                   ylab = "share of fits flagging the row",
                                   main = sprintf("Rows flagged over %d splits", x$splits)), dots)
    graphics::abline(h = 0.5, lty = 3, col = "grey50")
    sure <- sum(f >= 1, na.rm = TRUE)
    graphics::mtext(sprintf("%s flagged by every fit holding %s", count_of(sure, "row"),
                            if (sure == 1) "it" else "them"), side = 3, line = 0.3,
                    cex = 0.8)
    # the borderline rows, flagged by some fits only, by name (at most ten,
    # the most often flagged first)
    some <- flagged[f[flagged] < 1]
    some <- utils::head(some[order(-f[some], some)], 10L)
    if (length(some)) {
      lab <- names(f)[some]
      if (is.null(lab)) lab <- as.character(some)
      graphics::text(some, f[some], lab, pos = 3, cex = path_cex, xpd = NA)
    }
  }
  invisible(x)
}
