# Penalty factors and excluded variables (glmnet's penalty.factor and
# exclude).
#
# A factor f_k multiplies variable k's coefficient threshold,
# lambda f_k / |beta_init[k]|: f = 0 leaves the coefficient unpenalised (it
# is always in the model, whatever its initial estimate), f = Inf excludes
# the variable, as `exclude` does.  As in glmnet the factors are scaled to
# sum to the number of variables (unless all are 0; an infinite factor
# counts as 1), so that lambda keeps its meaning.  Excluded variables are left out of the problem before
# the initial estimate (their coefficients are 0 at every grid point).
#
# The solver's threshold is lambda / |beta_init[k]|, so a factor is folded
# into the initial estimate: beta_init[k] / f_k, and +Inf where f_k = 0
# (threshold lambda / Inf = 0, also where the initial estimate is 0, which
# would otherwise give 0 / 0).  The intercept's threshold is 0 in any case.

# Returns the columns kept (NULL: all) and the factors of the kept columns
# (NULL: all 1).
check_penalty_factor <- function(penalty_factor, exclude, xnames) {
  p <- length(xnames)
  drop <- logical(p)
  if (!is.null(exclude)) {
    if (is.character(exclude)) {
      bad <- setdiff(exclude, xnames)
      if (length(bad)) {
        stop_arg("exclude names variable(s) that are not in the model: ",
                 name_list(bad))
      }
      drop[match(exclude, xnames)] <- TRUE
    } else if (is.numeric(exclude) && all(is.finite(exclude)) &&
               all(exclude == round(exclude)) && all(exclude >= 1 & exclude <= p)) {
      drop[exclude] <- TRUE
    } else {
      stop_arg("exclude must hold positions 1..", p, " or names of variables")
    }
  }
  factor <- NULL
  if (!is.null(penalty_factor)) {
    nm <- names(penalty_factor)
    if (is.numeric(penalty_factor) && !is.null(nm) && all(nzchar(nm)) && !anyDuplicated(nm)) {
      # named factors: by name, the variables not named at factor 1
      bad <- setdiff(nm, xnames)
      if (length(bad)) {
        stop_arg("penalty_factor names variable(s) that are not in the model: ",
                 name_list(bad))
      }
      full <- rep(1, p)
      full[match(nm, xnames)] <- penalty_factor
      penalty_factor <- full
    }
    if (!is.numeric(penalty_factor) || length(penalty_factor) != p ||
        anyNA(penalty_factor) || any(penalty_factor < 0)) {
      stop_arg("penalty_factor must hold ", p, " non-negative factors, one per ",
               "variable (the intercept has none), or be named by the variables")
    }
    # scaled as glmnet scales them: to sum to the number of variables, the
    # excluded ones included (an infinite factor counting as 1)
    drop <- drop | penalty_factor == Inf
    all_f <- as.double(penalty_factor)
    all_f[all_f == Inf] <- 1
    if (sum(all_f) > 0) all_f <- all_f * p / sum(all_f)
    factor <- all_f[!drop]
    if (all(factor == 1)) factor <- NULL
  }
  list(keep = if (any(drop)) which(!drop), factor = factor)
}

# Initial coefficients (solver units, intercept first when there is one)
# with the factors folded in.
fold_penalty_factors <- function(beta, factor, intercept) {
  if (is.null(factor)) return(beta)
  k <- seq_along(factor) + intercept
  b <- beta[k] / factor
  b[factor == 0] <- Inf
  beta[k] <- b
  beta
}

# A user's beta_init for all variables, restricted to the columns kept.
kept_beta_init <- function(beta_init, keep, p, intercept) {
  if (is.null(beta_init) || is.null(keep)) return(beta_init)
  if (length(beta_init) == p) return(beta_init[keep])
  if (intercept && length(beta_init) == p + 1L) return(beta_init[c(1L, keep + 1L)])
  stop_arg("beta_init must have ", p + intercept, " values (one per coefficient",
           if (intercept) ", the intercept optional", "), not ", length(beta_init))
}
