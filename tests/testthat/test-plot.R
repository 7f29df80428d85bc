# Plots of fits and cross-validations: they draw at every size without
# warnings, take glmnet's xvar and label, place labels apart, and warn when
# the chosen point sits on the edge of the grid.

# A PNG device for the plots of a test, closed and removed when the test
# ends.
open_png <- function(env = parent.frame()) {
  f <- tempfile(fileext = ".png")
  grDevices::png(f, width = 700, height = 500)
  do.call(on.exit, list(bquote({
    grDevices::dev.off()
    unlink(.(f))
  }), add = TRUE), envir = env)
}

plot_data <- function(n, p, out = 0.1, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  y <- drop(x[, 1:2] %*% c(3, -2)) + rnorm(n)
  k <- seq_len(ceiling(out * n))
  y[k] <- y[k] + 15
  list(x = x, y = y)
}

test_that("every plot draws silently, small and large, and takes xvar and label", {
  open_png()
  small <- plot_data(20, 5)
  large <- plot_data(3000, 5)
  wide <- plot_data(40, 300)
  for (d in list(small, large, wide)) {
    fit <- tirko(d$x, d$y, nlambda = 8, nlambda_weight = 4)
    for (type in c("coef", "weights", "residuals")) expect_silent(plot(fit, type))
    # glmnet's arguments, not graphical parameters
    expect_silent(plot(fit, xvar = "norm", label = TRUE))
    expect_silent(plot(fit, xvar = "lambda", label = FALSE, main = "mine"))
  }
  expect_error(plot(fit, xvar = "dev"), "xvar must be one of")
  expect_error(plot(fit, label = NA), "label")
})

test_that("the heat maps warn when the chosen point is on the edge of the grid", {
  open_png()
  fit <- tirko(stack.loss ~ ., data = stackloss)
  # the default grid holds the BIC's minimum inside
  expect_silent(plot(fit, "criterion"))
  # a grid cut short above the selected level: the minimum moves to its end
  sel <- fit$path[fit$selected, ]
  short <- tirko(stack.loss ~ ., data = stackloss,
                 lambda = fit$lambda[fit$lambda > sel$lambda])
  expect_warning(plot(short, "criterion"),
                 "selected point is on the edge of the grid \\(smallest lambda",
                 class = "tirko_plot_edge_warning")
  # a tirko_edge_warning, as the fit's own: one handler muffles both
  expect_silent(withCallingHandlers(plot(short, "criterion"),
                                    tirko_edge_warning = function(w) invokeRestart("muffleWarning")))
  # one weight level has no edge to speak of (its grid ends at its own
  # selected level: the same walk, the minimum its last point)
  level <- tirko(stack.loss ~ ., data = stackloss, lambda = fit$lambda,
                 lambda_weight = sel$lambda_weight)
  at <- level$path$lambda[level$selected]
  one <- tirko(stack.loss ~ ., data = stackloss, lambda = fit$lambda[fit$lambda >= at],
               lambda_weight = sel$lambda_weight)
  expect_identical(one$selected, length(one$lambda))
  w <- character(0)
  withCallingHandlers(plot(one, "criterion"), warning = function(e) {
    w <<- c(w, conditionMessage(e))
    invokeRestart("muffleWarning")
  })
  expect_length(w, 1L)
  expect_no_match(w, "(smallest|largest) lambda_weight")
})

test_that("the heat maps' edge warning is a tirko_edge_warning on either edge, and on none none", {
  pt <- function(l, lw) list(p = data.frame(lambda = l, lambda_weight = lw))
  # the point, the edges it lies on
  cases <- list(
    list(pt(0.1, 1), "smallest lambda"),
    list(pt(1, 0.1), "smallest lambda_weight"),
    list(pt(0.1, 0.1), "smallest lambda, smallest lambda_weight"),
    list(pt(1, 1), NULL)
  )
  for (cs in cases) {
    got <- NULL
    withCallingHandlers(tirko:::edge_warning(c(1, 0.1), c(1, 0.1), cs[[1]]),
                        warning = function(w) {
                          got <<- w
                          invokeRestart("muffleWarning")
                        })
    if (is.null(cs[[2]])) {
      expect_null(got)
      next
    }
    expect_identical(class(got), c("tirko_plot_edge_warning", "tirko_edge_warning", "warning",
                                   "condition"))
    expect_identical(conditionMessage(got), paste0(
      "the p point is on the edge of the grid (", cs[[2]], "); a longer grid may hold ",
      "a better one: see lambda_min_ratio, nlambda and nlambda_weight"))
    expect_null(conditionCall(got))
  }
})

test_that("the cross-validation's plots draw, the 1se point on another weight level too", {
  open_png()
  d <- plot_data(60, 6)
  cv <- cv.tirko(d$x, d$y, nfolds = 3, seed = 1, nlambda = 6, nlambda_weight = 4)
  for (type in c("both", "surface", "path")) {
    for (s in c("min", "1se")) {
      suppressWarnings(expect_invisible(plot(cv, type, s = s)))
    }
  }
  # the path plot alone never warns, whichever level it shows
  expect_silent(plot(cv, "path", s = "1se"))
  expect_silent(plot(cv, "path", s = "min", ylim = c(0, 10)))
})

test_that("labels of the paths are spread at least a gap apart, near their heights", {
  cases <- list(
    list(y = c(1, 5, 9), gap = 1, lo = 0, hi = 10),        # apart already
    list(y = c(5, 5, 5, 5), gap = 1, lo = 0, hi = 10),     # all at one height
    list(y = c(9.9, 9.8, 9.7), gap = 1, lo = 0, hi = 10),  # crowded at the top
    list(y = c(0.1, 0, 3), gap = 1, lo = 0, hi = 10)
  )
  for (cs in cases) {
    at <- tirko:::spread_labels(cs$y, cs$gap, cs$lo, cs$hi)
    expect_length(at, length(cs$y))
    expect_true(all(diff(sort(at)) >= cs$gap - 1e-12))
    expect_true(all(at >= cs$lo - 1e-12 & at <= cs$hi + 1e-12))
    # the order of the heights is kept
    expect_identical(order(at), order(cs$y))
  }
  expect_identical(tirko:::spread_labels(c(1, 5, 9), 1, 0, 10), c(1, 5, 9))
})

test_that("labels beside their points where the place above is taken", {
  open_png()
  plot(c(0, 10), c(-10, 10), type = "n")
  # a point on a point already labelled gets none; a label that cannot go
  # above goes beside
  keep <- tirko:::spaced_labels(c(5, 5, 5), c(0, 0.5, 0.5), 1:3, 20L, sides = TRUE)
  expect_identical(as.vector(keep), 1:2)
  expect_identical(attr(keep, "pos"), c(4L, 3L))
  # far apart: all above (or below), as without sides
  h <- c(1, 5, 9, 1, 5, 9)
  r <- c(8, 8, 8, -8, -8, -8)
  keep <- tirko:::spaced_labels(h, r, 1:6, 20L, sides = TRUE)
  expect_identical(as.vector(keep), 1:6)
  expect_identical(attr(keep, "pos"), rep(c(3L, 1L), each = 3L))
  # 10^4 flagged points at one place: quick, and one label
  expect_length(tirko:::spaced_labels(rep(5, 1e4), rep(5, 1e4), 1:1e4, 20L, sides = TRUE), 1L)
})

test_that("the weights plot shows many weights as a distribution, labels only where few", {
  open_png()
  cases <- list(
    # n, share of outliers, plot kind, labels drawn
    list(n = 20, out = 0.1, kind = "index", labels = TRUE),
    list(n = 150, out = 0.1, kind = "index", labels = TRUE),
    list(n = 2000, out = 0.1, kind = "sorted", labels = FALSE),
    list(n = 2000, out = 0.004, kind = "sorted", labels = TRUE)
  )
  for (cs in cases) {
    d <- plot_data(cs$n, 5, out = cs$out)
    fit <- tirko(d$x, d$y, nlambda = 5, nlambda_weight = 4)
    drawn <- tirko:::plot_weights(fit, list())
    label <- sprintf("n = %d, share %g", cs$n, cs$out)
    expect_identical(drawn$kind, cs$kind, label = label)
    expect_identical(length(drawn$labelled) > 0, cs$labels, label = label)
    if (cs$kind == "sorted") {
      # the lowest weights first, every fitted observation once
      w <- weights(fit)
      expect_false(is.unsorted(w[drawn$order]), label = label)
      expect_setequal(drawn$order, seq_len(cs$n))
    }
  }
})

test_that("a fit of one coefficient level draws its paths along the weight level; one point says why not", {
  open_png()
  fit <- tirko(stack.loss ~ ., data = stackloss)
  one <- tirko(stack.loss ~ ., data = stackloss, lambda = fit$lambda[15])
  drawn <- tirko:::plot_paths(one, "lambda", TRUE, list())
  expect_identical(drawn$along, "lambda_weight")
  expect_identical(drawn$levels, length(one$lambda_weight))
  expect_true(length(drawn$drawn) > 0)
  expect_silent(plot(one, "coef"))
  point <- tirko(stack.loss ~ ., data = stackloss, lambda = fit$lambda[15], lambda_weight = 0.01)
  expect_message(plot(point, "coef"), "single grid point .* no path to draw")
})
