# The 1se rule of cross-validation on the error surface averaged along
# lambda: hand-made fold means (folds by grid points) on small grids.

test_that("the fold means are averaged over neighbouring lambda levels of the same weight level", {
  # two weight levels of four lambdas each; one fold's mean loss is the
  # point's number, the other's its square, so every average shows which
  # points it took
  path <- data.frame(lambda = rep(c(4, 3, 2, 1), 2), lambda_weight = rep(c(2, 1), each = 4),
                     df = 1, n_outliers = rep(c(0, 3), each = 4))
  fm <- rbind(1:8, (1:8)^2)
  w <- c(0.25, 0.75)
  cases <- list(
    # +-1 level: two points at the ends of a level, three inside, never the
    # other level's points
    list(half = 1L, want = rbind(c(1.5, 2, 3, 3.5, 5.5, 6, 7, 7.5),
                                 c(2.5, 14 / 3, 29 / 3, 12.5, 30.5, 110 / 3, 149 / 3, 56.5))),
    # +-2 levels (the default): three at the ends, four inside
    list(half = 2L, want = rbind(c(2, 2.5, 2.5, 3, 6, 6.5, 6.5, 7),
                                 c(14 / 3, 7.5, 7.5, 29 / 3, 110 / 3, 43.5, 43.5, 149 / 3))),
    # 0 levels: the surface itself, as by default on a grid of 4 levels
    # (a window spans at most about half the grid)
    list(half = 0L, want = fm),
    list(half = NULL, want = fm)
  )
  for (cs in cases) {
    sm <- do.call(tirko:::smooth_along_lambda,
                  c(list(fm, w, path, c(4, 3, 2, 1), 20, 1), if (!is.null(cs$half)) list(half = cs$half)))
    expect_equal(sm$fold_mean, cs$want, label = paste("half", cs$half))
    # priced as the plain error is: each down-weighted row log(n) / n
    # squared scales (here 3 rows at the second weight level)
    want_priced <- sqrt(colSums(cs$want * w) + log(20) * path$n_outliers / 20)
    expect_equal(sm$priced, want_priced, label = paste("half", cs$half))
  }
  # the default window by the length of the lambda grid: 1 level on each
  # side from 5 levels, 2 from 9 (the default grid has 20)
  for (cs in list(c(L = 4, half = 0), c(5, 1), c(8, 1), c(9, 2), c(20, 2))) {
    pl <- data.frame(lambda = seq_len(cs[[1]]), lambda_weight = 1, df = 1, n_outliers = 0)
    fl <- matrix(seq_len(2 * cs[[1]])^2, 2)
    expect_identical(tirko:::smooth_along_lambda(fl, w, pl, seq_len(cs[[1]]), 20, 1)$fold_mean,
                     tirko:::smooth_along_lambda(fl, w, pl, seq_len(cs[[1]]), 20, 1,
                                                 half = cs[[2]])$fold_mean,
                     label = paste(cs[[1]], "levels"))
  }
  # without fold means, or with levels not on the lambda grid: nothing
  expect_null(tirko:::smooth_along_lambda(NULL, w, path, c(4, 3, 2, 1), 20, 1))
  expect_null(tirko:::smooth_along_lambda(fm, w, path, c(4, 3, 2.5, 1), 20, 1))
})

test_that("the 1se rule measures from the averaged surface; the min rule from the plain one", {
  # one weight level, lambda 9 to 1, one more coefficient at every step; a
  # bowl with a narrow dip at point 6 (0.08 below its neighbours in every
  # fold), the folds' means apart by 0.5 (a fold's outliers, the same at
  # every point) and +-0.02 of noise alternating along lambda
  G <- 9L
  path <- data.frame(lambda = 9:1, lambda_weight = 1, df = 1:9, n_outliers = 0)
  bowl <- c(1.2, 1.1, 1.0, 0.97, 0.96, 0.88, 0.96, 0.98, 1.0)
  noise <- 0.02 * rbind(rep(c(1, -1), length.out = G), rep(c(-1, 1), length.out = G), 0)
  fm <- sweep(noise, 2L, bowl, `+`) + c(0, 0.5, -0.5)
  w <- rep(1 / 3, 3)
  path$cvm <- sqrt(colSums(fm * w))
  path$cvsd <- 0.5
  path$cvm_priced <- tirko:::price_rows(path, 20, 1)
  sm <- tirko:::smooth_along_lambda(fm, w, path, 9:1, 20, 1)
  cases <- list(
    # on the plain surface the dip is the minimum, and every sparser point
    # is further above it than the paired standard error: the 1se point is
    # the dip itself
    list("plain", NULL, c(6L, 6L)),
    # averaged over 5 levels the dip spreads over its neighbours, and point
    # 5 (one coefficient fewer, lambda 5) is within the standard error of
    # the averaged minimum; the min rule stays at the dip
    list("averaged", sm, c(6L, 5L))
  )
  for (cs in cases) {
    expect_identical(unname(tirko:::cv_select(path, 20, fm, w, cs[[2]])), cs[[3]], label = cs[[1]])
  }
  # the averaged surface's minimum is that of the points the BIC admits:
  # point 5 down-weighting half the rows is not a candidate
  path_half <- path
  path_half$n_outliers[5] <- 10
  path_half$cvm_priced <- tirko:::price_rows(path_half, 20, 1)
  sm_half <- tirko:::smooth_along_lambda(fm, w, path_half, 9:1, 20, 1)
  expect_identical(unname(tirko:::cv_select(path_half, 20, fm, w, sm_half)), c(6L, 6L))
})

test_that("the 1se point never has more parameters than the min point", {
  # two weight levels of 9 lambdas; the plain minimum (point 3, 3
  # coefficients, no row down-weighted) is a narrow dip; the averaged
  # surface is lowest at the second level, whose points down-weight 2 rows
  # and have 5 coefficients or more: without the min point among the 1se
  # rule's candidates the 1se point would have 7 parameters, more than the
  # min point's 3
  path <- data.frame(lambda = rep(9:1, 2), lambda_weight = rep(c(2, 1), each = 9),
                     df = c(1:9, 5:13), n_outliers = rep(c(0, 2), each = 9))
  level1 <- c(1.3, 1.3, 0.7, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3)
  level2 <- rep(0.9, 9)
  fm <- rbind(c(level1, level2) + 0.01, c(level1, level2) - 0.01, c(level1, level2))
  w <- rep(1 / 3, 3)
  path$cvm <- sqrt(colSums(fm * w))
  path$cvsd <- 0.5
  path$cvm_priced <- tirko:::price_rows(path, 40, 0.1)
  sm <- tirko:::smooth_along_lambda(fm, w, path, 9:1, 40, 0.1)
  expect_identical(unname(tirko:::cv_select(path, 40, fm, w, sm)), c(3L, 3L))
})
