# The interface: argument checks, the pipeline of stages and the fit object.

tirko <- function(x, ...) UseMethod("tirko")

tirko.formula <- function(formula, data, subset, weights, na.action, ...) {
  if ("intercept" %in% names(list(...))) {
    stop_arg("intercept is set by the formula (add - 1 to drop it)")
  }
  # the call as the user would write it, so that update() can evaluate it
  cl <- match.call()
  cl[[1L]] <- quote(tirko)
  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("formula", "data", "subset", "weights", "na.action"),
                       names(mf), 0L))]
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mf_call <- mf
  mf <- eval(mf, parent.frame())
  mt <- attr(mf, "terms")
  if (nrow(mf) < min_rows) check_missing_columns(mf_call, parent.frame())
  if (!is.null(attr(mt, "offset")) || !is.null(stats::model.offset(mf))) {
    stop_arg("offset() terms are not supported: subtract the offset from ",
             "the response instead")
  }
  if (attr(mt, "response") == 0L) stop_arg("formula must have a response")
  check_text_response(stats::model.response(mf), deparse1(mt[[2L]]))
  warn_text_numbers(mf, attr(mt, "response"))
  y <- stats::model.response(mf, "numeric")
  x <- stats::model.matrix(mt, mf)
  has_intercept <- attr(mt, "intercept") == 1L
  if (!has_intercept && ncol(x) == 0L) {
    stop_arg("formula has neither an intercept nor predictors: nothing to fit")
  }
  term_cols <- term_columns(x, mt)
  x <- x[, colnames(x) != "(Intercept)", drop = FALSE]
  cw <- stats::model.weights(mf)
  env <- parent.frame()
  check_frame_values(x, y, cw, function() frame_rows(mf_call, mf, env))
  fit <- do.call("tirko.default", c(list(quote(x), quote(y), intercept = has_intercept,
                                         weights = quote(cw)),
                                    by_columns(list(...), term_cols)))
  fit$call <- cl
  fit$terms <- mt
  fit$xlevels <- stats::.getXlevels(mt, mf)
  fit$contrasts <- attr(x, "contrasts")
  fit$na.action <- attr(mf, "na.action")
  # with a subset, the rows of the data that the observations fitted are
  # (outliers(), the summary's table): their positions in the whole frame
  if (!is.null(mf_call$subset)) fit$data_rows <- subset_rows(mf_call, mf, parent.frame())
  # the model frame goes with the data (keep_data): augment() starts from it
  if (!is.null(fit$x)) fit$model <- mf
  fit
}

# Values that the fit refuses in the model matrix x, the response y or the
# case weights cw, named by their rows in the data (rows() gives them: the
# rows of the frame, after the subset and the na.action, are not the
# data's).  Where every value is fine, nothing is computed.
check_frame_values <- function(x, y, cw, rows) {
  if (anyNA(x) || (length(x) && !(is.finite(min(x)) && is.finite(max(x))))) {
    stop_arg("the model matrix must not contain missing, NaN or infinite values: ",
             first_bad(x, rows()))
  }
  if (is.numeric(y) && !all(is.finite(y))) {
    stop_arg("the response must not contain missing, NaN or infinite values: ",
             first_bad(stats::setNames(y, rownames(x)), rows()))
  }
  if (is.numeric(cw) && (!all(is.finite(cw)) || any(cw < 0))) {
    check_case_weights(stats::setNames(as.vector(cw), rownames(x)), length(cw), rows())
  }
  invisible()
}

# The rows of the data that the rows of the model frame mf are.
frame_rows <- function(mf_call, mf, env) {
  if (!is.null(mf_call$subset)) return(subset_rows(mf_call, mf, env))
  data_rows(list(na.action = attr(mf, "na.action"), nobs = nrow(mf)), seq_len(nrow(mf)))
}

# The positions, among all rows of the data, of the rows of the model frame
# mf made with a subset: the frame without the subset (and with every row,
# missing values included) holds the rows by the same names.
subset_rows <- function(mf_call, mf, env) {
  mf_call$subset <- NULL
  mf_call$na.action <- stats::na.pass
  all_rows <- eval(mf_call, env)
  # the number of rows of the data, for augment(fit, data = ) of all of them
  structure(match(rownames(mf), rownames(all_rows)), rows_of = nrow(all_rows))
}

# The columns of the design matrix x (of terms mt) that each term of the
# formula makes, by the term's label: one for a numeric variable, the
# dummies of a factor, the products of an interaction.
term_columns <- function(x, mt) {
  assign <- attr(x, "assign")
  labels <- attr(mt, "term.labels")
  out <- lapply(seq_along(labels), function(j) colnames(x)[assign == j])
  names(out) <- labels
  out
}

# exclude and named penalty factors (either name) with the formula's terms
# put as their columns: a term stands for all its columns; a column's own
# name (a dummy's, say) is kept.  An interaction may name its variables in
# any order ("x:g" for the term "g:x").  A column named twice, by its term
# and by itself, is refused.
by_columns <- function(args, term_cols) {
  labels <- names(term_cols)
  # an interaction's variables in a fixed order
  key <- function(v) vapply(strsplit(v, ":", fixed = TRUE),
                            function(p) paste(sort(p), collapse = ":"), "")
  term_of <- function(v) {
    j <- match(v, labels)
    if (is.na(j) && !any(vapply(term_cols, function(cn) v %in% cn, NA))) {
      j <- match(key(v), key(labels))
    }
    j
  }
  as_columns <- function(nm) {
    unlist(lapply(nm, function(v) {
      j <- term_of(v)
      if (is.na(j)) v else term_cols[[j]]
    }), use.names = FALSE)
  }
  names_term <- function(nm) any(!is.na(vapply(nm, term_of, 1L)))
  if (is.character(args$exclude) && !anyNA(args$exclude)) {
    args$exclude <- unique(as_columns(args$exclude))
  }
  for (a in intersect(c("penalty_factor", "penalty.factor"), names(args))) {
    pf <- args[[a]]
    nm <- names(pf)
    if (!is.numeric(pf) || is.null(nm) || anyNA(nm) || !names_term(nm)) next
    n_cols <- vapply(nm, function(v) length(as_columns(v)), 1L, USE.NAMES = FALSE)
    out <- rep(unname(pf), n_cols)
    names(out) <- as_columns(nm)
    twice <- unique(names(out)[duplicated(names(out))])
    if (length(twice)) {
      stop_arg(a, " names column(s) ", paste(twice, collapse = ", "),
               " more than once (by a term of the formula and by itself)")
    }
    args[a] <- list(out)
  }
  args
}

# With (almost) no complete rows left, the variables that are missing in
# every row are named: "no observations" alone would not say why.
check_missing_columns <- function(mf_call, env) {
  mf_call$na.action <- stats::na.pass
  all_rows <- eval(mf_call, env)
  empty <- names(all_rows)[vapply(all_rows, function(v) all(is.na(v)), logical(1))]
  if (length(empty) && nrow(all_rows)) {
    stop_arg("variable(s) ", name_list(empty), " of the formula are ",
             "missing (NA) in every row: no observation is left once the rows ",
             "with missing values are left out")
  }
}

# Predictors held as text become factors; a text column that holds only
# numbers is most likely a numeric variable read as text.
warn_text_numbers <- function(mf, response) {
  for (nm in names(mf)[-response]) {
    v <- mf[[nm]]
    if (is.character(v) && !anyNA(suppressWarnings(as.numeric(v[!is.na(v)])))) {
      warning("variable ", nm, " holds numbers as text and is treated as a factor; ",
              "convert it with as.numeric() if it is a numeric variable", call. = FALSE)
    }
  }
}

tirko.default <- function(x, y, penalty = c("L1", "RIDGE"),
                          weight_penalty = c("log", "L1"),
                          lambda = NULL, lambda_weight = NULL,
                          nlambda = 20L, nlambda_weight = 10L,
                          lambda_min_ratio = NULL, intercept = TRUE,
                          standardize = TRUE, beta_init = NULL,
                          weight_init = NULL, tol = 1e-8, max_iter = 1000L,
                          keep_data = TRUE, weights = NULL, penalty_factor = NULL,
                          exclude = NULL, control = tirko_control(), keep = "path",
                          alpha = 1, ...) {
  cl <- match.call()
  cl[[1L]] <- quote(tirko)
  if (!missing(y) && inherits(y, "formula")) {
    stop_arg("x = is not an argument of the formula interface: call ",
             "tirko(formula, data = ...) without x")
  }
  named <- glmnet_names(list(...), c(lambda_min_ratio = !missing(lambda_min_ratio),
                                     penalty_factor = !missing(penalty_factor)))
  for (own in names(named$values)) assign(own, named$values[[own]])
  check_fit_dots(named$dots)
  x <- check_design(x)
  n <- nrow(x)
  y <- check_response(y, n)
  weights <- check_case_weights(weights, n)
  a <- check_fit_args(x, penalty, alpha, weight_penalty, lambda, lambda_weight, nlambda,
                      nlambda_weight, lambda_min_ratio, intercept, standardize, keep_data,
                      keep, tol, max_iter, control, weights)
  nm <- fit_names(x, y, a$intercept)
  cols <- check_penalty_factor(penalty_factor, exclude, nm$x)
  if (!a$intercept && !is.null(cols$keep) && !length(cols$keep)) {
    stop_arg("every variable is excluded (by exclude or an infinite penalty_factor) ",
             "and intercept = FALSE: there is nothing to fit")
  }
  # the grids of the initial estimates that control's fields size
  check_control_grids(a$control, if (is.null(weights)) n else sum(weights > 0),
                      if (is.null(cols$keep)) ncol(x) else length(cols$keep), a$intercept)
  data <- fit_data(x, y, weights, weight_init, beta_init, cols$keep, length(nm$x), a$intercept)
  # the pipeline: problem -> initial estimates -> grid -> selection
  progress <- progress_fit_begin(n, ncol(x), grid_points(a), ctrl = a$control)
  on.exit(progress_fit_end(progress))
  progress_stage("problem")
  prob <- new_problem(data$x, data$y, a$intercept, a$standardize, a$penalty, a$weight_penalty,
                      a$nlambda, a$nlambda_weight, a$lambda_min_ratio, a$tol, a$max_iter)
  data$x <- NULL
  prob$obsnames <- if (is.null(data$rows)) nm$obs else nm$obs[data$rows]
  prob$control <- a$control
  collect_stage(prob)
  progress_stage("start")
  init <- initial_estimates(prob, data$beta_init, data$weight_init)
  # a large design is held apart from here on and freed as the final grid's
  # walk starts, which then forms the values it reads from x (the problem's
  # data must be x itself, not a copy of some of its rows or columns)
  if (is.null(data$rows) && is.null(cols$keep) && length(a$alpha) == 1L &&
      holds_design_apart(prob)) {
    prob <- hold_design(prob, x)
  }
  collect_stage(prob)
  progress_stage("grid")
  chosen <- fit_final_grids(prob, init, data, a, cols$factor)
  finish_fit(cl, prob, init, chosen, x, y, nm, a, data, cols, weights, penalty_factor)
}

# glmnet's names of the same arguments: `dots` less them, and the values
# they give (named by tirko's names; `given` flags the arguments given by
# tirko's own names, which may not be given twice).
glmnet_names <- function(dots, given) {
  alias <- c(lambda.min.ratio = "lambda_min_ratio", penalty.factor = "penalty_factor")
  values <- list()
  for (a in intersect(names(alias), names(dots))) {
    own <- alias[[a]]
    if (given[[own]]) stop_arg("give ", own, " or ", a, " (its glmnet name), not both")
    values[own] <- list(dots[[a]])
    dots[[a]] <- NULL
  }
  list(dots = dots, values = values)
}

# The arguments of a fit checked, as a list; the grid's size checked
# against the memory it needs.
check_fit_args <- function(x, penalty, alpha, weight_penalty, lambda, lambda_weight, nlambda,
                           nlambda_weight, lambda_min_ratio, intercept, standardize,
                           keep_data, keep, tol, max_iter, control, weights) {
  n <- nrow(x)
  penalty <- check_choice(penalty, "penalty", c("L1", "RIDGE"))
  alpha <- check_alpha(alpha, penalty)
  weight_penalty <- check_choice(weight_penalty, "weight_penalty", c("log", "L1"))
  lambda <- check_levels(lambda, "lambda")
  lambda_weight <- check_levels(lambda_weight, "lambda_weight")
  nlambda <- check_count(nlambda, "nlambda")
  nlambda_weight <- check_count(nlambda_weight, "nlambda_weight")
  if (is.null(lambda_min_ratio)) lambda_min_ratio <- if (n > ncol(x)) 1e-3 else 1e-2
  lambda_min_ratio <- check_positive(lambda_min_ratio, "lambda_min_ratio", upper = 1)
  intercept <- check_flag(intercept, "intercept")
  standardize <- check_flag(standardize, "standardize")
  keep_data <- check_flag(keep_data, "keep_data")
  keep <- check_keep(keep)
  tol <- check_positive(tol, "tol")
  max_iter <- check_limit(max_iter, "max_iter")
  control <- check_control(control)
  if (ncol(x) == 0L && !intercept) {
    stop_arg("x has no columns and intercept = FALSE: there is nothing to fit")
  }
  check_grid_size(if (is.null(lambda)) nlambda else length(lambda),
                  if (is.null(lambda_weight)) nlambda_weight else length(lambda_weight),
                  n, ncol(x) + intercept,
                  if (is.null(lambda)) "nlambda" else "lambda",
                  if (is.null(lambda_weight)) "nlambda_weight" else "lambda_weight",
                  weights = "grid" %in% keep)
  # every name present (NULL values too), so that `$` matches it exactly
  list(penalty = penalty, alpha = alpha, weight_penalty = weight_penalty, lambda = lambda,
       lambda_weight = lambda_weight, nlambda = nlambda, nlambda_weight = nlambda_weight,
       lambda_min_ratio = lambda_min_ratio, intercept = intercept, standardize = standardize,
       keep_data = keep_data, keep = keep, tol = tol, max_iter = max_iter, control = control)
}

# The number of points of the final grid of checked arguments `a`.
grid_points <- function(a) {
  (if (is.null(a$lambda)) a$nlambda else length(a$lambda)) *
    (if (is.null(a$lambda_weight)) a$nlambda_weight else length(a$lambda_weight))
}

# The names of a fit: of the variables (x; V1, V2, ... where x has none,
# x_user whether it has), of the observations (obs) and of the coefficients.
fit_names <- function(x, y, intercept) {
  xnames <- colnames(x)
  xnames_user <- !is.null(xnames)
  if (!xnames_user) xnames <- sprintf("V%d", seq_len(ncol(x)))
  obsnames <- rownames(x)
  if (is.null(obsnames)) obsnames <- names(y)
  list(x = xnames, x_user = xnames_user, obs = obsnames,
       coef = c(if (intercept) "(Intercept)", xnames))
}

# What the problem holds of x and y (x, y): the rows of positive case weight
# (rows; NULL for all) and the variables not excluded (the columns `keep`
# of the nvars, NULL for all), with the initial estimates given for them.
# Rows beyond the reach of the arithmetic (gross_rows(), `aside`) are
# fitted at weight 0: the fit is the one without them; the case weights
# (weights) give them 0.
fit_data <- function(x, y, weights, weight_init, beta_init, keep, nvars, intercept) {
  n <- nrow(x)
  rows <- if (!is.null(weights) && any(weights == 0)) which(weights > 0)
  xf <- x
  yf <- y
  aside <- gross_rows(if (is.null(keep)) x else x[, keep, drop = FALSE], y, intercept)
  if (!is.null(rows)) aside <- intersect(aside, rows)
  if (length(aside)) {
    left <- setdiff(if (is.null(rows)) seq_len(n) else rows, aside)
    if (length(left) <= length(aside) || length(left) < 2L) {
      stop_arg("the values of ", length(aside), " of the ", n, " observations lie more ",
               "than 2^511 times the typical spread from the centre of their column ",
               "(or of y): the arithmetic of doubles cannot hold them with the others, ",
               "and too few observations are left without them; rescale or transform ",
               "the data (log scale, ranks)")
    }
    if (!is.null(weights)) weights[aside] <- 0
    rows <- left
  }
  if (!is.null(rows)) {
    if (!is.null(weight_init) && length(weight_init) != n) {
      stop_arg("weight_init must hold ", n, " weights between 0 and 1")
    }
    xf <- xf[rows, , drop = FALSE]
    yf <- yf[rows]
    if (!is.null(weight_init)) weight_init <- weight_init[rows]
    if (all(yf == yf[1L])) {
      stop_arg("y is constant on the observations of positive weight: there is nothing to fit")
    }
  }
  if (!is.null(keep)) {
    xf <- xf[, keep, drop = FALSE]
    beta_init <- kept_beta_init(beta_init, keep, nvars, intercept)
  }
  list(x = xf, y = yf, rows = rows, aside = aside, weights = weights,
       weight_init = weight_init, beta_init = beta_init)
}

# The final grid at each mixing of `a$alpha` (every one after the first
# judged within the first's rows' level), the one chosen (choose_alpha()).
# Without "grid" in keep, the weights of the points that cannot be selected
# are dropped as the grid is walked: at large n the weight grid (n x 200
# doubles by default) is far larger than the design.
fit_final_grids <- function(prob, init, data, a, factor) {
  choose_alpha(a$alpha, function(alpha, within) {
    prob$alpha <- alpha
    final_grid(prob, init, is.null(data$beta_init), factor,
               scaled_case_weights(data$weights), a$lambda, a$lambda_weight,
               keep_grid = "grid" %in% a$keep, within = within)
  })
}

# The fit object of the chosen grid, with what the call gave (prior: the
# case weights as given) and what a refit on some of the rows repeats
# (inference.R).
finish_fit <- function(cl, prob, init, chosen, x, y, nm, a, data, cols, prior,
                       penalty_factor) {
  grid <- chosen$grid
  warn_unconverged(grid$path$sweeps, a$max_iter, grid$selected)
  fit <- new_fit(cl, prob, init, grid, x, y, nm$coef, nm$obs, nm$x, a$keep_data,
                 a$standardize, data$rows, cols$keep, a$keep)
  fit$xnames_user <- nm$x_user
  if (length(data$aside)) fit <- set_aside_weights(fit, data$aside)
  fit$prior_weights <- prior
  fit$penalty_factor <- penalty_factor
  fit$exclude <- if (!is.null(cols$keep)) nm$x[-cols$keep]
  fit$alpha <- chosen$alpha
  fit$alpha_path <- chosen$path
  fit$lambda_min_ratio <- a$lambda_min_ratio
  fit$control <- a$control
  warn_grid_edge(fit)
  fit
}

# The mixings of the elastic net that "auto" chooses among.
auto_alpha <- c(1, 0.75, 0.5, 0.25, 0.1)

# alpha: one mixing in [0, 1], several (to be chosen among), or "auto"; a
# mixing below 1 mixes the L1 penalty with a ridge, so only under "L1".
check_alpha <- function(alpha, penalty) {
  if (identical(alpha, "auto")) alpha <- auto_alpha
  if (!is.numeric(alpha) || !length(alpha) || anyNA(alpha) || any(alpha < 0 | alpha > 1)) {
    stop_arg('alpha must be mixings between 0 and 1 (1: the adaptive lasso, 0: a ridge), ',
             'or "auto"')
  }
  alpha <- unique(as.double(alpha))
  if (penalty != "L1" && any(alpha != 1)) {
    stop_arg('alpha mixes the L1 penalty with a ridge: it needs penalty = "L1" ',
             '(penalty = "RIDGE" is the adaptive ridge alone)')
  }
  alpha
}

# The final grid at each mixing alpha (grid_at(a, within)) and the one
# whose selected point has the smallest criterion (the BIC, its price under
# the elastic net paid by the effective degrees of freedom; the first of
# equal ones, so list the preferred mixing first).  The first mixing's
# point is selected freely; each later one's among the points at the same
# weight level (its index in the weight grid) that flag no more rows
# (within_rows()), and a mixing whose grid has no such point is not
# chosen: the mixing is chosen for the coefficients at the rows the first
# mixing flagged, not traded against more rows flagged.  Returns the grid,
# its alpha, and the table of the mixings' selected points (NULL for a
# single one; `within`: whether the point kept the first's rows' level).
choose_alpha <- function(alpha, grid_at) {
  if (length(alpha) == 1L) {
    return(list(grid = grid_at(alpha, NULL), alpha = alpha, path = NULL))
  }
  best <- NULL
  within <- NULL
  rows <- vector("list", length(alpha))
  for (i in seq_along(alpha)) {
    grid <- grid_at(alpha[i], within)
    g <- grid$selected
    pt <- grid$path[g, ]
    nw <- length(grid$lambda_weight)
    ok <- is.null(within) || within_rows(within, g, pt$n_outliers, nw)
    if (is.null(within)) within <- list(level = (g - 1L) %% nw + 1L, flagged = pt$n_outliers)
    crit <- pt$criterion
    rows[[i]] <- data.frame(alpha = alpha[i], lambda = pt$lambda,
                            lambda_weight = pt$lambda_weight, df = pt$df,
                            edf = if (is.null(pt$edf)) pt$df else pt$edf,
                            n_outliers = pt$n_outliers, criterion = crit, within = ok)
    if (ok && (is.null(best) || (is.finite(crit) && !(best$crit <= crit)))) {
      best <- list(grid = grid, alpha = alpha[i], crit = crit)
    }
    rm(grid)
  }
  list(grid = best$grid, alpha = best$alpha, path = do.call(rbind, rows))
}

# The rows set aside by gross_rows() at weight 0, where new_fit() left the
# rows the problem did not hold without an estimated weight.
set_aside_weights <- function(fit, aside) {
  fit$selected_weights[aside] <- 0
  if (!is.null(fit$weights)) fit$weights[, aside] <- 0
  fit$init$weights[aside] <- 0
  fit$set_aside <- aside
  fit
}

# Between the stages of a fit on a large design, what the last stage left
# is collected in full: R would otherwise collect it only once its heap has
# grown by a share of what is live (the data and the design).
collect_stage <- function(prob) {
  if (length(design_x(prob)) >= 2^23) gc(verbose = FALSE, full = TRUE)
  invisible()
}

# glmnet arguments whose meaning differs from tirko's nearest one are not
# taken as aliases; the message says which of tirko's to use.
glmnet_unlike <- c(
  thresh = "tirko's tolerance is tol (on the squared change of coefficients and weights per sweep)",
  maxit = "tirko's sweep limit is max_iter (per grid point)",
  family = "tirko fits a linear regression (glmnet's family = \"gaussian\")",
  offset = "subtract the offset from the response",
  lower.limits = "tirko has no bounds on the coefficients",
  upper.limits = "tirko has no bounds on the coefficients"
)

check_fit_dots <- function(dots) {
  nm <- names(dots)
  hint <- intersect(nm, names(glmnet_unlike))
  if (length(hint)) {
    stop_arg("unknown argument(s): ", paste(nm, collapse = ", "), " (",
             paste0(hint, ": ", glmnet_unlike[hint], collapse = "; "), ")")
  }
  do.call(check_dots, dots)
}

# The initial coefficients the final grid's thresholds are built from: the
# start's, each penalised one raised to at least control$start_floor
# standard errors sigma / sqrt(sum(x_k^2)) of a univariate coefficient (sign
# kept, 0 counted positive), so that a variable the start missed enters at a
# finite threshold.  Only the variables most correlated with the start's
# weighted residuals are raised, at most control$floor_columns_per_row per
# row (a lasso fit has at most n nonzero coefficients, and the solver then
# sweeps those columns only).  Coefficients supplied by the user are used as
# given.
threshold_init <- function(prob, init, from_start) {
  b <- init$beta
  ctrl <- prob$control
  floor <- ctrl$start_floor
  if (!from_start || !(floor > 0) || !(init$scale > 0) || !length(b)) return(b)
  pen <- if (prob$intercept) seq_along(b)[-1L] else seq_along(b)
  n <- prob$n
  r <- init$resid
  if (is.null(r)) r <- prob$y - lanes_xb(design_x(prob), b)
  wr <- init$weights^2 * r
  ss <- numeric(length(b))
  z <- numeric(length(b))
  collect <- block_collector()
  for (block in column_blocks(pen, n)) {
    xb <- design_x(prob)[, block, drop = FALSE]
    ss[block] <- colSums(xb^2)
    z[block] <- abs(strict_xtv(xb, wr))
    rm(xb)
    collect(3 * n * length(block))
  }
  lo <- ifelse(ss > 0, floor * init$scale / sqrt(ss), 0)
  low <- pen[abs(b[pen]) < lo[pen]]
  room <- max(0L, floor(ctrl$floor_columns_per_row * n) - sum(b[pen] != 0))
  if (length(low) > room) low <- low[order(-z[low], low)[seq_len(room)]]
  b[low] <- ifelse(b[low] < 0, -1, 1) * lo[low]
  b
}

# The initial coefficients of the elastic net's adaptive weights: a ridge
# fit at the start's weights.  Where variables come in correlated groups the start's
# estimate (an MM-estimate, or a lasso in high dimension) may give a
# group's effect to one of its members, and the adaptive weight 1 / |b0| of
# the others would then keep them out whatever the ridge term of the
# penalty; a ridge estimate shares the effect among them (the adaptive
# weights that Zou (2006) advises under collinearity).  The fit is the
# weighted least squares of the start's weights squared (the weights of the
# fit's own loss) plus rho ||b||^2 over the penalised coefficients, the
# intercept (if any) at the weighted means, at rho = 0.3 times the mean
# squared singular value of the weighted design (about 0.3 n for unit
# columns and many rows): a level that shares the effect of a group well
# beyond what the least-squares fit, or the level that generalised
# cross-validation prefers, would (in trials with pairs at r 0.99 the
# latter kept the adaptive weights almost as uneven as the start's).
# On many rows it is fitted on every k-th row of positive weight (at most
# max(2000, 4 p) rows: the weights need the coefficients' sizes only).  On
# more than 200 penalised columns it is fitted on 200 of them: the start's
# nonzero ones, then by turns those most correlated (at the start's weights)
# with the start's fitted values (a selected variable's group) and with its
# residuals (variables the start missed); the others get 0, so that the
# solver sweeps the 200 columns only.  In high dimension only the largest
# floor_columns_per_row * n coefficients (as many as threshold_init() may
# raise) are kept.  The fit is formed from the smaller of the two products
# a'a and a a' of the weighted design a, whose trace gives the level.  Coefficients given by the
# user are used as given (the caller passes those on directly).
ridge_init <- function(prob, init) {
  x <- design_x(prob)
  y <- prob$y
  b <- init$beta
  n <- nrow(x)
  pen <- if (prob$intercept) seq_len(ncol(x))[-1L] else seq_len(ncol(x))
  w <- init$weights
  w[!is.finite(w)] <- 0
  rows <- which(w > 0)
  if (!length(pen) || length(rows) < 3L) return(b)
  if (length(pen) > 200L) {
    r0 <- init$resid
    if (is.null(r0)) r0 <- drop(y - x %*% b)
    w2r <- init$weights^2
    near <- function(v) order(-abs(drop(crossprod(x[, pen, drop = FALSE], w2r * v))))
    by_fit <- near(y - r0)
    by_resid <- near(r0)
    chosen <- which(b[pen] != 0)
    order2 <- as.vector(rbind(by_fit, by_resid))
    chosen <- unique(c(chosen, order2))[seq_len(200L)]
    b[pen] <- 0
    pen <- pen[sort(chosen)]
  }
  cap <- max(2000, 4 * length(pen))
  if (length(rows) > cap) rows <- rows[unique(round(seq(1, length(rows), length.out = cap)))]
  w <- w[rows]
  w2 <- w^2
  xp <- x[rows, pen, drop = FALSE]
  yr <- y[rows]
  if (prob$intercept) {
    mx <- colSums(xp * w2) / sum(w2)
    my <- sum(yr * w2) / sum(w2)
    xp <- sweep(xp, 2L, mx)
    yr <- yr - my
  }
  a <- xp * w
  yw <- yr * w
  rm(xp)
  tall <- nrow(a) >= ncol(a)
  k <- if (tall) crossprod(a) else tcrossprod(a)
  r <- 0.3 * sum(diag(k)) / nrow(k)
  if (!(r > 0) || !is.finite(r)) return(b)
  diag(k) <- diag(k) + r
  bp <- numerical_attempt(if (tall) drop(solve(k, crossprod(a, yw))) else
    drop(crossprod(a, solve(k, yw))))
  if (is.null(bp) || !all(is.finite(bp))) return(b)
  if (length(pen) >= n) {
    room <- floor(prob$control$floor_columns_per_row * n)
    if (room < length(bp)) bp[order(-abs(bp))[-seq_len(room)]] <- 0
  }
  b[pen] <- bp
  if (prob$intercept) b[1L] <- my - sum(mx * bp)
  b
}

# The final grid: fitted from the initial estimates, its point selected by
# BIC; in high dimension, with control$threshold_rounds > 1, fitted again from the selected
# point's coefficients and the bisquare weights of its residuals, while the
# selected fit explains the data better than the one its thresholds came
# from (a smaller M-scale of its residuals, each corrected for its nonzero
# coefficients): a round that fits worse than its start (a path that cannot
# reach the start's fit, as with strongly collinear variables) has nothing
# better to offer the next.  `within`: the rows' level the selected point
# keeps (within_rows(); NULL: any).
final_grid <- function(prob, init, from_start, factor, c, lambda, lambda_weight,
                       keep_grid = TRUE, within = NULL) {
  ctrl <- prob$control
  n <- prob$n
  fit_scale <- function(b) {
    r <- prob$y - lanes_xb(design_x(prob), b)
    list(r = r, s = m_scale(r, dof = max(1, n - sum(b != 0))))
  }
  # in low dimension the start is an MM-estimate with every coefficient:
  # there is no selection of the start's to correct, and its bisquare
  # weights hold leverage points that the grid's fit can be drawn to
  low <- low_dimension(n, design_ncol(prob), ctrl)
  enough_rows <- rows_enough(prob)
  # a second round corrects the start's choice of variables, which with rows
  # enough for the columns has nothing to correct
  rounds <- if (low || enough_rows) 1L else max(1L, ctrl$threshold_rounds)
  previous <- if (rounds > 1L) fit_scale(init$beta)$s
  for (round in seq_len(rounds)) {
    if (round > 1L) {
      b <- grid$beta[grid$selected, ]
      fs <- fit_scale(b)
      if (!(fs$s > 0) || !(fs$s < previous)) break
      previous <- fs$s
      init <- list(beta = b, weights = bisquare_weights(fs$r, fs$s), scale = fs$s,
                    resid = fs$r)
      from_start <- TRUE
    }
    # each point at its own scale where the rows are few for the columns
    # (see own_scale in tirko_control())
    rule <- selection_rule(init$scale, isTRUE(ctrl$own_scale) && !enough_rows,
                           design_ncol(prob) - prob$intercept, ctrl$select_gamma,
                           gamma_rows = if (enough_rows) 0 else ctrl$select_gamma_rows,
                           rows_set = isTRUE(ctrl$rows_as_set),
                           coef_price = if (enough_rows && isTRUE(ctrl$laplace_price)) {
                             laplace_coef_price(n)
                           }, within = within)
    # penalty factors divide the thresholds' initial coefficients (0: an
    # unpenalised variable, an infinite one); the elastic net's come from a
    # ridge fit at the start's weights (ridge_init())
    b0 <- fold_penalty_factors(if (round == 1L && from_start && problem_alpha(prob) < 1) {
      ridge_init(prob, init)
    } else {
      threshold_init(prob, init, from_start)
    }, factor, prob$intercept)
    aside <- if (is.null(c) && is.null(prob$boxes)) grid_aside(prob, init, b0)
    grid <- if (!is.null(aside)) {
      aside_grid(prob, init, b0, aside, lambda, lambda_weight, rule, keep_grid)
    } else {
      select_grid(case_weighted_grid(prob, init, b0, c, lambda, lambda_weight,
                                     rule = rule, keep_grid = keep_grid),
                  n, init$scale, rule)
    }
  }
  grid
}

# Under the L1 weight penalty, the observations that the weight grid's top
# passes over (weight_top()): at their initial residuals they are below
# weight ratio at every level, but the L1 rule gives weight 1 to a residual
# below its threshold, and a point far out in x has a small residual
# wherever the fit follows it: the walk, from weights 1 and coefficients 0,
# never lets its weight fall.  The final grid is fitted without them, at
# weight 0 (under "log" an initial weight of 0 gives weight 0 at every level
# already).  NULL where there are none; else `rows`, those observations, with
# the initial residuals and the weight grid's top of the full problem, which
# aside_grid() starts from.
grid_aside <- function(prob, init, b0) {
  if (prob$weight_penalty != "L1") return(NULL)
  r <- init$resid
  if (is.null(r)) r <- prob$y - lanes_xb(design_x(prob), init$beta)
  if (anyNA(r)) return(NULL)
  top <- weight_top(weight_levels(prob, init$weights, r), prob$lambda_min_ratio)
  if (length(top$above)) list(rows = sort(top$above), resid = r, top = top$top)
}

# The final grid fitted without the observations set aside (grid_aside()'s
# rows), which are held at weight 0: the problem of the other n' rows at
# levels n / n' times the full problem's (the same objective, (1/2n) of the
# weighted squares of all n rows), its grid of weights widened to all n with
# 0 for them, each point charged for them as flagged, and selected as
# select_grid() selects.  The full problem's levels come from the residuals
# and the weight grid's top that grid_aside() found.
aside_grid <- function(prob, init, b0, set_aside, lambda, lambda_weight, rule, keep_grid) {
  n <- prob$n
  aside <- set_aside$rows
  kept <- setdiff(seq_len(n), aside)
  resid <- set_aside$resid
  if (is.null(lambda) || is.null(lambda_weight)) {
    top <- max_levels(prob, b0, init$weights, resid, set_aside$top)
    if (is.null(lambda)) lambda <- geometric_grid(top[["beta"]], prob$lambda_min_ratio, prob$nlambda)
    if (is.null(lambda_weight)) {
      lambda_weight <- geometric_grid(top[["weight"]], prob$lambda_min_ratio, prob$nlambda_weight)
    }
  }
  sub <- sub_problem(prob, kept, seq_len(design_ncol(prob)))
  sub$obsnames <- prob$obsnames[kept]
  f <- n / length(kept)
  grid <- fit_grid(sub, b0, init$weights[kept], lambda * f, lambda_weight * f,
                   resid = resid[kept], walk = TRUE, rule = rule, keep_grid = TRUE)
  grid$lambda <- lambda
  grid$lambda_weight <- lambda_weight
  w <- matrix(0, nrow(grid$weights), n)
  w[, kept] <- grid$weights
  dimnames(w) <- list(NULL, prob$obsnames)
  grid$weights <- w
  xa <- design_x(prob)[aside, , drop = FALSE]
  ra <- prob$y[aside] - lanes_xb(xa, t(grid$beta))
  grid$path$rss <- grid$path$rss + colSums(ra^2)
  grid$path$n_outliers <- grid$path$n_outliers + length(aside)
  grid <- select_grid(grid, n, init$scale, rule)
  if (!keep_grid) grid$weights <- NULL
  grid
}

# The fit object, in the units of the data.  rows: the rows of positive case
# weight that the problem holds (NULL: all); keep: the columns it holds
# (NULL: all).
new_fit <- function(cl, prob, init, grid, x, y, coefnames, obsnames, xnames,
                    keep_data, standardize, rows = NULL, cols_kept = NULL,
                    keep = "path") {
  beta <- to_data_units(prob, grid$beta)
  init_beta <- drop(to_data_units(prob, matrix(init$beta, 1L)))
  if (!is.null(cols_kept)) {
    k <- c(if (prob$intercept) 1L, cols_kept + prob$intercept)
    beta <- full_columns(beta, k, length(coefnames))
    full <- numeric(length(coefnames))
    full[k] <- init_beta
    init_beta <- full
    rm(full)
  }
  weights <- fit_weights(grid, rows, length(y), obsnames)
  dimnames(beta) <- list(NULL, coefnames)
  path <- grid$path
  path$rss <- path$rss * prob$scale_y^2
  path$weighted_loss <- path$weighted_loss * prob$scale_y^2
  names(init_beta) <- coefnames
  resid_sel <- y - predict_linear(x, beta[grid$selected, ], prob$intercept)
  names(resid_sel) <- obsnames

  structure(list(
    call = cl,
    beta = beta,
    weights = weights$grid,
    selected_weights = weights$selected,
    kept_point = grid$selected,
    keep = keep,
    lambda = grid$lambda,
    lambda_weight = grid$lambda_weight,
    path = path,
    selected = grid$selected,
    penalty = prob$penalty,
    weight_penalty = prob$weight_penalty,
    intercept = prob$intercept,
    standardize = standardize,
    init = list(beta = init_beta,
                weights = if (is.null(rows)) init$weights else
                  replace(rep(NA_real_, length(y)), rows, init$weights),
                scale = init$scale * prob$scale_y, method = init$method),
    center_x = prob$center_x,
    scale_x = prob$scale_x,
    center_y = prob$center_y,
    scale_y = prob$scale_y,
    tol = prob$tol,
    max_iter = prob$max_iter,
    nobs = length(y),
    xnames = xnames,
    obsnames = obsnames,
    residuals = resid_sel,
    fitted.values = y - resid_sel,
    x = if (keep_data) x,
    y = if (keep_data) y
  ), class = "tirko")
}

# The grid's weights (grid, where kept) and the selected point's (selected)
# for all n rows of the data, where the problem held only the rows `rows`:
# observations of case weight 0 have no estimated weight.
fit_weights <- function(grid, rows, n, obsnames) {
  weights <- grid$weights
  selected <- grid$selected_weights
  if (!is.null(rows)) {
    if (!is.null(weights)) {
      weights <- matrix(NA_real_, nrow(grid$weights), n)
      weights[, rows] <- grid$weights
      colnames(weights) <- obsnames
    }
    selected <- replace(rep(NA_real_, n), rows, selected)
    names(selected) <- obsnames
  }
  list(grid = weights, selected = selected)
}
