# The results of a default fit that two runs are compared on bit for bit
# (`make check-blas`, tools/fingerprint.R): coefficients, weights, the path's
# criterion and losses, the chosen point and the start.
fit_parts <- function(fit) {
  list(coefficients = fit$beta, selected_weights = fit$selected_weights,
       criterion = fit$path$criterion, rss = fit$path$rss,
       weighted_loss = fit$path$weighted_loss, sweeps = fit$path$sweeps,
       selected = fit$selected, lambda = fit$lambda, lambda_weight = fit$lambda_weight,
       init_beta = fit$init$beta, init_weights = fit$init$weights,
       init_scale = fit$init$scale, init_method = fit$init$method)
}
