# A plainly written reference of the native solver and the column scaling:
# scalar loops only, every sum from +0 in index order, every product rounded
# before it is added (R's own sum() accumulates in extended precision and is
# not used).

ref_dot <- function(a, b, n = length(a)) {
  s <- 0
  for (i in seq_len(n)) s <- s + a[i] * b[i]
  s
}

# The terms' sum from +0 in index order (the solver's strict chains), or
# over eight lanes (the start's unit-weight fits): term i to lane
# (i - 1) %% 8, each lane from +0 in index order, the lanes added as
# ((1 + 2) + (3 + 4)) + ((5 + 6) + (7 + 8)).
ref_sum <- function(terms) {
  s <- 0
  for (i in seq_along(terms)) s <- s + terms[i]
  s
}
ref_lane_sum <- function(terms) {
  lane <- numeric(8)
  for (i in seq_along(terms)) {
    k <- (i - 1L) %% 8L + 1L
    lane[k] <- lane[k] + terms[i]
  }
  ((lane[1] + lane[2]) + (lane[3] + lane[4])) + ((lane[5] + lane[6]) + (lane[7] + lane[8]))
}

ref_flag <- function(v) {
  !is.na(v) && v > -2147483649 && v < 2147483648 && trunc(v) == 1
}

ref_standardize <- function(x, y) {
  n <- nrow(x)
  p <- ncol(x)
  scaled <- matrix(0, n, p)
  scales <- numeric(p)
  for (j in seq_len(p)) {
    s <- 0
    for (i in seq_len(n)) s <- s + x[i, j] * x[i, j]
    sc <- sqrt(s / n)
    scales[j] <- sc
    for (i in seq_len(n)) scaled[i, j] <- if (isTRUE(sc == 0)) 0 else x[i, j] / sc
  }
  list(scaled, as.double(y[seq_len(n)]), scales)
}

ref_grid <- function(x, y, beta_penalty, weight_penalty, lambda_beta,
                     lambda_weight, beta_init, weight_init, tol, max_iter,
                     intercept, beta_start = NULL, weight_start = NULL,
                     alpha = NULL, lanes = FALSE) {
  # alpha: the elastic net of that mixing (src/grid.cpp, "The elastic net"):
  # thresholds (lambda alpha) / |b0|, the denominators raised by the ridge
  # term lambda (1 - alpha) of each penalised coefficient
  # lanes: the row sums (column sums and losses) over eight lanes, as the
  # start's unit-weight fits take them (TIRKO_START_GRID with every weight 1)
  add_rows <- if (lanes) ref_lane_sum else ref_sum
  n <- nrow(x)
  p <- ncol(x)
  nb <- length(lambda_beta)
  nw <- length(lambda_weight)
  G <- nw * nb
  beta_grid <- rep(NA_real_, G * p)
  weight_grid <- rep(NA_real_, n * G)
  rss <- numeric(G)
  wloss <- numeric(G)
  count <- numeric(G)
  flag <- ref_flag(intercept[1])
  tol <- tol[1]
  max_iter <- max_iter[1]

  beta <- numeric(p)
  for (k in seq_len(p)) beta[k] <- if (is.null(beta_start)) 0 else beta_start[k]
  weight <- numeric(n)
  for (m in seq_len(n)) weight[m] <- if (is.null(weight_start)) 1 else weight_start[m]
  resid <- numeric(n)
  for (m in seq_len(n)) {
    if (is.null(beta_start)) {
      resid[m] <- y[m]
    } else {
      s <- 0
      for (k in seq_len(p)) s <- s + x[m, k] * beta[k]
      resid[m] <- y[m] - s
    }
  }
  change <- numeric(p + n)
  col_scale <- numeric(p)
  wthr <- numeric(n)
  bthr <- numeric(p)
  ridge <- numeric(p)
  # cell positions, 0-based grid point g
  bcell <- function(g, k) g + (k - 1) * G + 1
  wcell <- function(g, m) g + (m - 1) * G + 1

  for (j in seq_len(nw)) {
    lam <- lambda_weight[j]
    for (m in seq_len(n)) {
      w0 <- weight_init[m]
      wthr[m] <- if (weight_penalty == "log") {
        suppressWarnings(sqrt((lam / abs(log(w0))) * n))
      } else {
        (lam / abs(1 - w0)) * n
      }
    }
    for (i in seq_len(nb)) {
      g <- (j - 1) + (i - 1) * nw
      if (is.null(alpha)) {
        for (k in seq_len(p)) bthr[k] <- lambda_beta[i] / abs(beta_init[k])
        if (flag && p > 0) bthr[1] <- 0
      } else {
        l1 <- lambda_beta[i] * alpha
        rho <- lambda_beta[i] * (1 - alpha)
        for (k in seq_len(p)) {
          bthr[k] <- l1 / abs(beta_init[k])
          ridge[k] <- if (isTRUE(abs(beta_init[k]) < Inf)) rho else 0
        }
        if (flag && p > 0) {
          bthr[1] <- 0
          ridge[1] <- 0
        }
      }
      if (!isTRUE(max_iter > 0)) {
        for (k in seq_len(p)) beta_grid[bcell(g, k)] <- beta[k]
        for (m in seq_len(n)) weight_grid[wcell(g, m)] <- weight[m]
      }
      cnt <- 0
      while (isTRUE(max_iter > cnt)) {
        cnt <- cnt + 1
        terms <- numeric(n)
        for (k in seq_len(p)) {
          for (m in seq_len(n)) {
            xw <- x[m, k] * weight[m]
            terms[m] <- xw * xw
          }
          col_scale[k] <- add_rows(terms) / n
        }
        for (k in seq_len(p)) {
          for (m in seq_len(n)) terms[m] <- (weight[m] * (x[m, k] * weight[m])) * resid[m]
          s <- add_rows(terms)
          sc <- col_scale[k]
          z <- s / n + sc * beta[k]
          t <- bthr[k]
          v <- if (beta_penalty == "L1") {
            d <- if (is.null(alpha)) sc else sc + ridge[k]
            if (isTRUE(z > t)) (z - t) / d
            else if (isTRUE(z + t < 0)) (z + t) / d
            else 0
          } else {
            z / (sc + t)
          }
          beta_grid[bcell(g, k)] <- v
          change[k] <- v - beta[k]
          for (m in seq_len(n)) resid[m] <- resid[m] - change[k] * x[m, k]
        }
        for (m in seq_len(n)) {
          u <- wthr[m]
          a <- if (weight_penalty == "L1") resid[m] * resid[m] else abs(resid[m])
          weight_grid[wcell(g, m)] <- if (isTRUE(a > u)) u / a else 1
        }
        for (m in seq_len(n)) change[p + m] <- weight_grid[wcell(g, m)] - weight[m]
        for (k in seq_len(p)) beta[k] <- beta_grid[bcell(g, k)]
        for (m in seq_len(n)) weight[m] <- weight_grid[wcell(g, m)]
        if (isTRUE(tol > ref_dot(change, change, p + n))) break
      }
      count[g + 1] <- cnt
      terms <- numeric(n)
      for (m in seq_len(n)) terms[m] <- resid[m] * resid[m]
      rss[g + 1] <- add_rows(terms)
      for (m in seq_len(n)) terms[m] <- weight[m] * (resid[m] * (resid[m] * weight[m]))
      wloss[g + 1] <- add_rows(terms)
    }
  }
  list(beta_grid, weight_grid, wloss, rss, count)
}

# The native call with the arguments in their fixed order (`routine`:
# TIRKO_GRID, or the start's TIRKO_START_GRID, which takes the same ones).
native_grid <- function(x, y, beta_penalty, weight_penalty, lambda_beta,
                        lambda_weight, beta_init, weight_init, tol, max_iter,
                        intercept, beta_start = NULL, weight_start = NULL,
                        routine = "TIRKO_GRID") {
  .Call(routine, x, y, beta_penalty, weight_penalty, lambda_beta,
        lambda_weight, beta_init, weight_init, tol, max_iter, intercept,
        beta_start, weight_start, PACKAGE = "tirko")
}

# A small random problem; `special` plants zero, NaN and infinite entries.
grid_case <- function(seed, n, p, nb, nw, beta_penalty, weight_penalty,
                      tol = 1e-10, max_iter = 3, intercept = 0,
                      starts = FALSE, special = FALSE) {
  set.seed(seed)
  x <- matrix(round(rnorm(n * p), 3), n, p)
  if (intercept >= 1 && p > 0) x[, 1] <- 1
  y <- round(rnorm(n, sd = 2), 3)
  y[seq_len(min(2, n))] <- y[seq_len(min(2, n))] + 8
  beta_init <- round(rnorm(p), 3)
  weight_init <- round(runif(n), 3)
  if (special && n >= 3 && p >= 2) {
    beta_init[2] <- 0
    weight_init[1] <- 1
    weight_init[2] <- 0
    x[3, p] <- 0
    y[3] <- 0
  }
  lambda_beta <- round(runif(nb, 0, 0.5), 3)
  lambda_weight <- round(runif(nw, 0, 0.5), 3)
  if (special && nw >= 2) lambda_weight[2] <- 0
  list(x = x, y = y, beta_penalty = beta_penalty,
       weight_penalty = weight_penalty, lambda_beta = lambda_beta,
       lambda_weight = lambda_weight, beta_init = beta_init,
       weight_init = weight_init, tol = tol, max_iter = max_iter,
       intercept = intercept,
       beta_start = if (starts) round(rnorm(p, sd = 0.1), 3),
       weight_start = if (starts) round(runif(n, 0.5, 1), 3))
}
