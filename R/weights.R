# Case weights (prior weights, `weights =` as in lm and glmnet).
#
# A case weight c multiplies its observation's share of the objective, the
# loss w^2 r^2 / (2n) and the weight penalty alike, so that in the objective
# a whole-number weight counts an observation as that many copies of it
# would (each copy would get the same estimated weight w), and a weight of 0
# leaves it out.  They are relative weights, not frequency weights: the
# start judges rows, the criterion counts rows (its n, one price per
# down-weighted row) and the weights are scaled to mean 1, none of which
# copies would do, so a weight of 3 is not three copies (?tirko).  The rows of
# weight 0 are dropped before the fit, which is then exactly the fit without
# them.  The weights of the other rows are scaled to mean 1 (as glmnet scales
# them to sum to the number of observations), so that multiplying all of them
# by a constant leaves the fit as it is.  The effective weight of an
# observation's squared residual is c w^2: the case weight combined with the
# estimated one.
#
# The solver knows no case weights: its rows are multiplied by sqrt(c), so
# that its residuals are sqrt(c) r and its loss c w^2 r^2.  Its weight rule
# then compares c r^2 ("L1") or sqrt(c) |r| ("log") with the observation's
# threshold, and the initial weights w0 are moved so that each threshold
# grows by the same factor:
#   "L1":  lambda n / |1 - w0'| = c lambda n / |1 - w0|  <=>  w0' = 1 - (1 - w0) / c
#   "log": lambda n / |log w0'| = c lambda n / |log w0|  <=>  w0' = w0^(1 / c)
# (the "log" threshold is the square root of that), which leaves every
# weight the function of r that it is without case weights.  An observation
# of case weight 1 keeps its w0 as it is.
#
# The initial estimate sees the rows of positive weight as they are (its
# robust search judges rows by their values, which a scaling of the rows
# would distort); the levels, the grid fit and the criterion see the case
# weights.

check_case_weights <- function(weights, n, rows = NULL) {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights) || (is.matrix(weights) && ncol(weights) != 1L)) {
    stop_arg("weights must be a numeric vector of case weights")
  }
  rn <- names(weights)
  weights <- as.vector(weights)
  if (length(weights) != n) {
    stop_arg("weights must hold one case weight per observation (", n, "), not ",
             length(weights))
  }
  if (!all(is.finite(weights)) || any(weights < 0)) {
    stop_arg("weights must be finite and non-negative: ", if (anyNA(weights) ||
             any(!is.finite(weights))) first_bad(stats::setNames(weights, rn), rows) else
             paste0("weight ", weights[weights < 0][1L], " in ",
                    row_label(which(weights < 0)[1L], rn, rows)))
  }
  if (sum(weights > 0) < min_rows) {
    stop_arg("weights must be positive for at least ", min_rows, " observations, not ",
             sum(weights > 0), ": ", few_rows_reason)
  }
  as.double(weights)
}

# The case weights of the rows kept (positive ones), scaled to mean 1; NULL
# when all are equal (the unweighted fit).
scaled_case_weights <- function(weights) {
  if (is.null(weights)) return(NULL)
  c <- weights[weights > 0]
  if (all(c == c[1L])) return(NULL)
  c / mean(c)
}

# The problem as the solver sees it under case weights c: rows times sqrt(c).
weighted_problem <- function(prob, c) {
  s <- sqrt(c)
  if (is.null(prob$boxes)) {
    prob$x <- prob$x * s
  } else {
    # a design held apart: the weighted one beside it, both freed as the
    # walk starts, which forms the weighted values (formed_design())
    box <- new.env(parent = emptyenv())
    box$x <- design_x(prob) * s
    prob$boxes <- c(prob$boxes, list(box))
    prob$row_scale <- s
  }
  prob$y <- prob$y * s
  prob
}

# The initial weights that give the solver's rule, on rows times sqrt(c),
# the thresholds of the case weights (see above).
fold_case_weights <- function(w0, c, weight_penalty) {
  k <- c != 1
  w0[k] <- if (weight_penalty == "L1") 1 - (1 - w0[k]) / c[k] else w0[k]^(1 / c[k])
  w0
}

# The grid fit of the problem under case weights c (NULL: none) and the
# initial estimates init whose coefficients b0 carry the penalty factors.
# The largest levels are those of the case-weighted problem: the coefficient
# level at which every penalised coefficient is zero, the observations
# weighted by c w0^2; the weight level at which every weight stays 1, which
# the case weights leave as it is (each threshold grows with c as the
# squared residual does).
case_weighted_grid <- function(prob, init, b0, c, lambda, lambda_weight, rule = NULL,
                               keep_grid = TRUE) {
  resid <- init$resid
  if (!identical(b0, init$beta) && is.null(resid)) {
    # the initial residuals, which infinite (unpenalised) entries of b0 cannot give
    resid <- drop(prob$y - design_x(prob) %*% init$beta)
  }
  if (is.null(c)) {
    return(fit_grid(prob, b0, init$weights, lambda, lambda_weight, resid = resid,
                    walk = TRUE, rule = rule, keep_grid = keep_grid))
  }
  if (is.null(resid)) resid <- drop(prob$y - design_x(prob) %*% init$beta)
  sp <- weighted_problem(prob, c)
  ratio <- prob$lambda_min_ratio
  if (is.null(lambda)) {
    top <- max_levels(sp, b0, init$weights, resid * sqrt(c))[["beta"]]
    lambda <- geometric_grid(top, ratio, prob$nlambda)
  }
  if (is.null(lambda_weight)) {
    top <- max_levels(prob, b0, init$weights, resid)[["weight"]]
    lambda_weight <- geometric_grid(top, ratio, prob$nlambda_weight)
  }
  fit_grid(sp, b0, fold_case_weights(init$weights, c, prob$weight_penalty),
           lambda, lambda_weight, resid = resid * sqrt(c), walk = TRUE, rule = rule,
           keep_grid = keep_grid)
}

# The number of observations a fit uses: those of positive case weight.
used_obs <- function(fit) {
  if (is.null(fit$prior_weights)) fit$nobs else sum(fit$prior_weights > 0)
}
