# What predictions at new data and refits read of a fit (methods.R,
# cv-methods.R, inference.R): the design matrix of new data in the fit's
# columns, checked against what the fit was given, and the fit's mixing.

# The new rows of a prediction, given as newx or as newdata (either name,
# not both): a list that holds them, empty where neither is given.  An
# argument set to NULL is not given (as predict.lm reads newdata = NULL):
# without new rows a prediction is of the rows fitted.  Called with the
# caller's arguments as they are (a missing one stays missing).  The rows
# keep the name of the argument that gave them (given_rows()), so that
# new_design() names it wherever they are passed on.
new_rows <- function(newx, newdata) {
  has_x <- !missing(newx) && !is.null(newx)
  has_data <- !missing(newdata) && !is.null(newdata)
  if (has_data) {
    if (has_x) stop_arg("give newx or newdata, not both")
    return(list(given_rows(newdata, "newdata")))
  }
  if (has_x) list(given_rows(newx, "newx")) else list()
}

# New rows with the name of the argument that gave them; rows that already
# carry one (passed on from a caller's new_rows()) keep it.
given_rows <- function(rows, arg) {
  if (inherits(rows, "tirko_given_rows")) return(rows)
  structure(list(rows = rows, arg = arg), class = "tirko_given_rows")
}

# The rows of new_rows() that a prediction interval needs.
interval_rows <- function(rows) {
  # the band of CV+ is for a new observation; a row fitted is not one (its
  # own response took part in every refit but one), so the rows fitted are
  # not served in their place
  if (!length(rows)) {
    stop_arg('interval = "prediction" needs new rows: give newx or newdata ',
             "(without them, predict() gives the fitted values, without an interval)")
  }
  rows[[1L]]
}

# The design matrix of new data, without its intercept column, its columns
# in the order of the fit.  newx: the data, or rows of new_rows(); `arg`
# the argument that gave the data, which the errors name (rows of
# new_rows() carry their own).
new_design <- function(object, newx, arg = "newx") {
  if (inherits(newx, "tirko_given_rows")) {
    arg <- newx$arg
    newx <- newx$rows
  }
  if (!is.null(object$terms) && is.data.frame(newx)) {
    tt <- stats::delete.response(object$terms)
    # a variable of the fit that the new data lack is looked for in the
    # formula's environment, and fails there far from its cause
    mf <- tryCatch(stats::model.frame(tt, newx, na.action = stats::na.pass,
                                      xlev = object$xlevels),
                   error = function(e) {
                     lacking <- setdiff(all.vars(tt), names(newx))
                     if (!length(lacking) || is_resource_error(e)) stop(e)
                     stop_arg("the new data lack the variable", if (length(lacking) > 1L) "s",
                              " ", name_list(lacking), " of the fit (", conditionMessage(e), ")")
                   })
    check_new_classes(attr(tt, "dataClasses"), mf)
    x <- stats::model.matrix(tt, mf, contrasts.arg = object$contrasts)
    return(x[, colnames(x) != "(Intercept)", drop = FALSE])
  }
  if (is.data.frame(newx)) {
    # the fit's variables by name where names identify them (other columns,
    # an identifier as text say, are left out), else all by position
    nm <- names(newx)
    if (names_identify_columns(object) && all(object$xnames %in% nm) &&
        !anyDuplicated(nm[nm %in% object$xnames])) {
      newx <- newx[object$xnames]
    }
    check_new_classes(stats::setNames(rep("numeric", ncol(newx)), names(newx)), newx)
    newx <- as.matrix(newx)
  }
  if (is.vector(newx) && (is.numeric(newx) || is.logical(newx))) {
    # one variable: a vector of its values; several: a vector is one row
    # (x[1, ]), as glmnet takes it
    p <- length(object$xnames)
    if (p == 1L) {
      newx <- matrix(newx, ncol = 1L)
    } else if (length(newx) == p) {
      newx <- matrix(newx, nrow = 1L, dimnames = list(NULL, names(newx)))
    } else {
      stop_arg(arg, " is a vector of ", length(newx), " values: as one row of new data it ",
               "must hold the fit's ", p, " variables (a matrix or data frame holds several rows)")
    }
  }
  if (!is.matrix(newx) || !(is.numeric(newx) || is.logical(newx))) {
    stop_arg(arg, " must be a numeric matrix",
             if (!is.null(object$terms)) " or a data frame")
  }
  cn <- colnames(newx)
  by_name <- !is.null(cn) && names_identify_columns(object)
  if (by_name && all(object$xnames %in% cn)) {
    twice <- intersect(cn[duplicated(cn)], object$xnames)
    if (length(twice)) {
      stop_arg(arg, " has more than one column named ", name_list(twice),
               ": the fit's columns cannot be matched by name")
    }
    return(newx[, match(object$xnames, cn), drop = FALSE])
  }
  lacking <- if (by_name) setdiff(object$xnames, cn)
  if (ncol(newx) != length(object$xnames)) {
    stop_arg(arg, " must have ", length(object$xnames), " columns, not ", ncol(newx),
             if (length(lacking)) paste0("; it lacks the column(s) ", name_list(lacking),
                                         " of the fit"))
  }
  if (by_name) {
    stop_arg(arg, " lacks the column(s) ", name_list(lacking), " of the fit")
  }
  # columns by position: the fit's names were made up, or do not tell its
  # columns apart
  newx
}

# New data's variables against the types they were fitted with (`classes`,
# named by variable, as model.frame() records them in its terms): a numeric
# variable given as text or a factor would otherwise become another design
# (dummy columns) or a character matrix, and fail far from its cause.
check_new_classes <- function(classes, data) {
  if (is.null(classes)) return(invisible())
  for (nm in intersect(names(classes), names(data))) {
    v <- data[[nm]]
    if (classes[[nm]] == "numeric" && !(is.numeric(v) || is.logical(v))) {
      given <- if (is.factor(v)) "a factor" else if (is.character(v)) "text (character)" else
        paste0("of type ", class(v)[1L])
      stop_arg("variable ", nm, " of the new data is ", given, " but was numeric in the ",
               "fit", if (is.character(v) || is.factor(v)) {
                 paste0(": convert it with as.numeric(", if (is.factor(v)) "as.character(",
                        nm, if (is.factor(v)) ")", ")")
               })
    }
  }
  invisible()
}

# Whether the fit's column names are the user's own and tell its columns
# apart (none repeated, missing or empty), so that new data can be matched
# to them by name.  A fit to a matrix without column names gets the names
# V1, V2, ... for its coefficients, which say nothing about new data.
names_identify_columns <- function(object) {
  nm <- object$xnames
  user <- object$xnames_user
  # fits saved before the flag existed: made-up names have this pattern
  if (is.null(user)) user <- !all(grepl("^V[0-9]+$", nm))
  isTRUE(user) && !anyNA(nm) && all(nzchar(nm)) && !anyDuplicated(nm)
}

# The mixing of a fit's penalty (fits made before it had one: 1, the lasso).
fit_alpha <- function(fit) if (is.null(fit$alpha)) 1 else fit$alpha
