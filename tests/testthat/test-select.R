# The final grid's criterion, written out from ?tirko in the units of the
# data: each point's M-scale s (dof n - df) and the extended-BIC price, or
# the earlier criterion at the start's scale.
earlier <- tirko_control(start_floor = 0, own_scale = FALSE, select_gamma = 0,
                         threshold_rounds = 1)

select_data <- function(n = 60, p = 30, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(n)
  y[1:5] <- y[1:5] + 12
  list(x = x, y = y)
}

test_that("each grid point is judged at its own M-scale with the extended-BIC price", {
  d <- select_data()
  n <- nrow(d$x)
  p <- ncol(d$x)
  for (ctrl in list(tirko_control(), tirko_control(select_gamma = 0))) {
    f <- tirko(d$x, d$y, control = ctrl)
    pa <- f$path
    crit <- numeric(nrow(pa))
    for (g in seq_len(nrow(pa))) {
      r <- d$y - drop(cbind(1, d$x) %*% f$beta[g, ])
      s <- tirko:::m_scale(r / f$scale_y, dof = max(1, n - pa$df[g]))
      crit[g] <- n * log(s^2) + pa$weighted_loss[g] / (s * f$scale_y)^2 +
        log(n) * (pa$df[g] + pa$n_outliers[g]) + 2 * ctrl$select_gamma * log(p) * pa$df[g]
    }
    expect_equal(pa$criterion, crit, tolerance = 1e-7)
    ok <- pa$n_outliers < n / 2 & pa$df + pa$n_outliers < n
    expect_equal(crit[f$selected], min(crit[ok]), tolerance = 1e-7)
  }
  # the earlier criterion holds the start's scale
  f <- tirko(d$x, d$y, control = earlier)
  expect_equal(f$path$criterion, f$path$weighted_loss / f$init$scale^2 +
                 log(n) * (f$path$df + f$path$n_outliers), tolerance = 1e-10)
})

test_that("point scales are the M-scales of each point's residuals, an exact fit held at the floor", {
  set.seed(2)
  n <- 40
  x <- cbind(1, matrix(rnorm(n * 3), n, 3))
  y <- drop(x %*% c(1, 2, 0, -1))
  y[1:4] <- y[1:4] + 5
  beta <- rbind(c(1, 2, 0, -1),        # exact on 36 of 40 rows: M-scale 0
                c(0, 0, 0, 0),
                c(0.5, 1, 0.2, 0))
  df <- rowSums(beta != 0)
  prob <- list(x = x, y = y, n = n)
  s <- tirko:::point_scales(prob, beta, df, tiny = 1e-9)
  ref <- vapply(1:3, function(g) {
    tirko:::m_scale_r(y - drop(x %*% beta[g, ]), dof = n - df[g])
  }, 0)
  expect_identical(s[1], 1e-9)
  expect_equal(s[-1], ref[-1], tolerance = 1e-12)
  # the criterion at such a point is a number, and the exact fit wins
  path <- data.frame(weighted_loss = c(sum(rep(0, 36)), 10, 20), df = df,
                     n_outliers = c(4, 0, 0))
  crit <- tirko:::criterion(path, n, 1, s)
  expect_true(all(is.finite(crit)))
  expect_identical(which.min(crit), 1L)
})
