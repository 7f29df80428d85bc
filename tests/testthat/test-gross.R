# One gross value, in the response or in one cell of x, at any magnitude up
# to the largest double: the fit is the fit without that row (the row at
# weight 0, below 1/2), or a clear refusal.  The start on 49 rather than 50
# rows moves the start's thresholds a little (the slopes differ by up to
# 0.03 under "L1", the same at every magnitude), so the slopes are compared
# within 0.05, a third of their standard errors (near 0.15 here), and the
# selected variables exactly.

gross_fixture <- function() {
  set.seed(101)
  x <- matrix(rnorm(200), 50)
  y <- drop(1 + x %*% c(2, -1, 0, 0) + rnorm(50))
  list(x = x, y = y)
}

test_that("one gross value in y or in x leaves the fit without its row", {
  d <- gross_fixture()
  mags <- c(1e3, 1e6, 1e10, 1e20, 1e50, 1e100, 1e170, 1e300, .Machine$double.xmax)
  cases <- expand.grid(mag = mags, where = c("y", "x"), penalty = c("log", "L1"),
                       stringsAsFactors = FALSE)
  refs <- lapply(c(log = "log", L1 = "L1"), function(p) {
    suppressWarnings(tirko(d$x[-7, ], d$y[-7], weight_penalty = p))
  })
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    x <- d$x
    y <- d$y
    if (cs$where == "y") y[7] <- cs$mag else x[7, 1] <- cs$mag
    label <- sprintf("%s = %g in %s", cs$penalty, cs$mag, cs$where)
    fit <- suppressWarnings(tirko(x, y, weight_penalty = cs$penalty))
    ref <- refs[[cs$penalty]]
    b <- coef(fit)[-1L]
    b0 <- coef(ref)[-1L]
    expect_identical(b != 0, b0 != 0, label = label)
    expect_lt(max(abs(b - b0)), 0.05, label = label)
    w <- fit$selected_weights
    expect_lt(w[7], 0.5, label = label)
    # no other row flagged that the fit without the row leaves unflagged
    expect_true(all(w[-7] >= 0.5 | ref$selected_weights < 0.5), label = label)
  }
})

test_that("values the arithmetic cannot hold are refused or scaled", {
  d <- gross_fixture()
  # a response of subnormal values: the same fit, scaled
  tiny <- 1e-310
  a <- coef(tirko(d$x, d$y))
  b <- coef(tirko(d$x, d$y * tiny)) / tiny
  expect_identical(a != 0, b != 0)
  expect_equal(b, a, tolerance = 1e-6)
  # a column of +-1e308 about a median at one of them: the distances overflow
  x <- d$x
  x[, 2] <- c(rep(1e308, 30), rep(-1e308, 20))
  expect_error(tirko(x, d$y), "column 2 of x holds values whose distance from its median exceeds")
  # rows beyond 2^511 times their column's spread are fitted at weight 0
  y <- d$y
  y[1:3] <- c(1e160, -1e200, 1e300)
  fit <- tirko(d$x, y)
  expect_identical(unname(fit$selected_weights[1:3]), c(0, 0, 0))
  expect_equal(coef(fit), coef(tirko(d$x[-(1:3), ], d$y[-(1:3)])))
})

test_that("rows the L1 weight grid's top passes over are set aside with the full problem's top found once", {
  # under "L1" a residual 1e8 times the others' is beyond the grid's span:
  # the final grid is fitted without its row, at the full problem's levels
  d <- gross_fixture()
  y <- d$y
  y[7] <- 1e8
  n <- length(y)
  prob <- tirko:::new_problem(d$x, y, TRUE, TRUE, "L1", "L1", 5, 4, 0.01, 1e-8, 500)
  b0 <- c(unname(stats::lm.fit(prob$x[-7, ], prob$y[-7])$coefficients))
  w0 <- rep(0.9, n)
  resid <- prob$y - drop(prob$x %*% b0)
  rule <- tirko:::selection_rule(1, FALSE, 4, 0.25)
  # initial residuals given, or formed from the coefficients
  for (init in list(list(beta = b0, weights = w0, resid = resid, scale = 1),
                    list(beta = b0, weights = w0, scale = 1))) {
    aside <- tirko:::grid_aside(prob, init, b0)
    expect_identical(aside$rows, 7L)
    # the weight levels of the full problem's n rows are ranked once, by
    # grid_aside(): aside_grid() ranks only those of the rows it fits
    ranked <- new.env()
    ranked$n <- integer(0)
    suppressMessages(trace("weight_top", where = asNamespace("tirko"), print = FALSE,
                           tracer = bquote(assign("n", c(get("n", envir = .(ranked)), length(lw)),
                                                  envir = .(ranked)))))
    grid <- tryCatch(tirko:::aside_grid(prob, init, b0, aside, NULL, NULL, rule, TRUE),
                     finally = suppressMessages(untrace("weight_top", where = asNamespace("tirko"))))
    expect_length(ranked$n, 1L)
    expect_false(n %in% ranked$n)
    # the levels are the full problem's, as max_levels() finds them alone
    top <- tirko:::max_levels(prob, b0, w0, resid)
    expect_identical(grid$lambda, tirko:::geometric_grid(top[["beta"]], 0.01, 5L))
    expect_identical(grid$lambda_weight, tirko:::geometric_grid(top[["weight"]], 0.01, 4L))
    expect_true(all(grid$weights[, 7] == 0))
    expect_identical(grid$path$n_outliers >= 1L, rep(TRUE, nrow(grid$path)))
  }
  # under "log", or without a row beyond the span, nothing is set aside
  expect_null(tirko:::grid_aside(replace(prob, "weight_penalty", list("log")),
                                 list(beta = b0, weights = w0, resid = resid), b0))
  expect_null(tirko:::grid_aside(prob, list(beta = b0, weights = w0, resid = replace(resid, 7, 0)), b0))
})

test_that("the rows set aside are those beyond 2^511 times the median nonzero distance", {
  # gross_rows() against its definition, column by column: the distances
  # from the median (from 0 without an intercept), a row flagged where its
  # distance exceeds 2^511 times the median of the nonzero ones.  The cases
  # include a column whose largest distance is beyond 2^511 times the
  # smallest nonzero one but not beyond 2^511 times their median (no row),
  # one just beyond, and columns without nonzero distances.
  plain <- function(x, y, intercept) {
    flag <- function(v) {
      a <- abs(if (intercept) v - stats::median(v) else v)
      nz <- a[a > 0]
      if (!length(nz)) return(logical(length(v)))
      a > 2^511 * stats::median(nz)
    }
    out <- flag(y)
    for (j in seq_len(ncol(x))) out <- out | flag(x[, j])
    which(out)
  }
  big <- 2^511
  cols <- list(
    ordinary = c(0.3, -1.2, 2.5, 0.7, -0.4, 1.1, 0.9),
    tiny_gap = c(0, 1e-300, 1, -1, 2, -2, 1e150),
    within = c(0, 1, -1, 2, -2, 1.5, 0.9 * big),
    beyond = c(0, 1, -1, 2, -2, 1.5, 3 * big),
    # distances all 1 but one: beyond 2^511 times both their median and
    # their smallest, though not beyond 2^512 times the smallest
    near = c(1, 1, 1, -1, 1, 1, 1.5 * big),
    constant = rep(4, 7),
    one_apart = c(rep(0, 6), 1e300)
  )
  y <- c(1, 2, 3, 4, 5, 6, 7)
  for (intercept in c(TRUE, FALSE)) {
    for (name in names(cols)) {
      x <- cbind(cols$ordinary, cols[[name]])
      label <- paste(name, if (intercept) "with intercept" else "without")
      expect_identical(gross_rows(x, y, intercept), plain(x, y, intercept), label = label)
      expect_identical(gross_rows(cbind(y), cols[[name]], intercept),
                       plain(cbind(y), cols[[name]], intercept), label = paste(label, "(as y)"))
    }
  }
  expect_identical(gross_rows(cbind(cols$beyond), y, TRUE), 7L)
  expect_identical(gross_rows(cbind(cols$within), y, TRUE), integer(0))
  expect_identical(gross_rows(cbind(cols$near), y, FALSE), 7L)
})

# gross_rows() finds the rows natively, column by column, and falls back on
# its R code where a value is not finite or x is not double.  Both must give
# the same rows on every case, and the rows of each case are known: the
# native medians are median()'s to the bit (an even count's middle pair is
# R's mean() of the two, which for 14.36 and 2.34e10 is not (a + b) / 2), so
# that of two rows one rounding apart about 2^511 times the median distance
# exactly the farther is set aside.
test_that("the native gross rows are those of the R code, at the bound to the bit", {
  a <- 0x1.cb823bff6c8d3p+3
  b <- 0x1.5cf8cfa8979cap+34
  at <- 2^511 * mean(c(a, b))
  bound <- c(1, 2, a, b, at, at * (1 + 2^-52))
  set.seed(7)
  z <- rnorm(9)
  cases <- list(
    list(label = "even count, no intercept", x = cbind(z[1:6]), y = bound,
         intercept = FALSE, rows = 6L),
    list(label = "even count in a column", x = cbind(z[1:6], bound), y = z[1:6],
         intercept = FALSE, rows = 6L),
    list(label = "even count about the median", x = cbind(c(z, z[1:4])),
         y = c(-rev(bound), 0, bound), intercept = TRUE, rows = c(1L, 13L)),
    list(label = "odd count, gross values of both signs", x = cbind(z, -z),
         y = c(z[1:7], 1e200, -1e250), intercept = TRUE, rows = 8:9),
    list(label = "signed zeros about a zero median", x = cbind(c(0, -0, 0, -0, 1, -1, 1e300)),
         y = z[1:7], intercept = TRUE, rows = 7L),
    list(label = "a constant column", x = cbind(rep(3, 5), z[1:5]), y = z[1:5],
         intercept = TRUE, rows = integer(0)),
    list(label = "subnormal spread", x = cbind(c(5e-324, 1e-323, 0, 1e-160)), y = z[1:4],
         intercept = FALSE, rows = 4L),
    list(label = "integer x (the R code)", x = cbind(c(1L, 2L, 3L, 4L)),
         y = c(z[1:3], 1e300), intercept = TRUE, rows = 4L)
  )
  for (cs in cases) {
    native <- tirko:::gross_rows(cs$x, cs$y, cs$intercept)
    expect_identical(native, cs$rows, label = cs$label)
    expect_identical(native, tirko:::gross_rows_by_column(cs$x, cs$y, cs$intercept),
                     label = cs$label)
  }
  # distances that overflow, or an Inf: the R code's refusal
  for (v in list(c(1e308, 1e308, -1e308, 1e308), c(1, 2, Inf, 3))) {
    expect_error(tirko:::gross_rows(matrix(c(z[1:4], v), 4), z[1:4], TRUE),
                 "column 2 of x holds values whose distance from its median exceeds")
  }
  # random columns mixing every magnitude, zeros and the largest doubles
  pool <- c(z, outer(z, 10^seq(-320, 300, by = 20)), 0, -0, 5e-324, 1e308, -1e308)
  for (i in 1:300) {
    n <- 1 + i %% 11
    x <- matrix(sample(pool, 3 * n, TRUE), n)
    y <- sample(pool, n, TRUE)
    for (ic in c(TRUE, FALSE)) {
      expect_identical(
        tryCatch(tirko:::gross_rows(x, y, ic), error = conditionMessage),
        tryCatch(tirko:::gross_rows_by_column(x, y, ic), error = conditionMessage),
        label = sprintf("random case %d, intercept %s", i, ic))
    }
  }
})
