# The data of `make check-blas`: the test suite's contaminated fixtures,
# bench/classic.R's data sets and settings of bench/quality.R and
# bench/efficiency.R (low- and high-dimensional, masking, heavy tails).
# Each element is the argument list of one default tirko() call.
check_blas_sets <- function() {
  xy <- function(d) list(d$x, d$y)
  classic <- lapply(classic_sets(), function(s) list(s[[1]], data = s[[2]]))
  names(classic) <- paste0("classic/", names(classic))
  sim <- list(
    "contaminated 200x8" = xy(contaminated(200, 8, 1)),
    "contaminated 100x200" = xy(contaminated(100, 200, 2)),
    "contaminated 300x50" = xy(contaminated(300, 50, 3)),
    "contaminated 1000x20" = xy(contaminated(1000, 20, 4)),
    "masking 100x8" = xy(simulate_masking(5)),
    "t2 200x10" = xy(simulate_snr(200, 10, c(2, 1, 0.5, rep(0, 7)), 2, 6, rho = 0.5, errors = "t2")),
    "snr 150x40 rho 0.5" = xy(simulate_snr(150, 40, c(1, 1, 1, rep(0, 37)), 1, 7, rho = 0.5,
                                           frac_vertical = 0.1)),
    "contaminated 150x500" = xy(contaminated(150, 500, 8)),
    "t2 100x300 rho 0.5" = xy(simulate_snr(100, 300, c(2, -1, 1, 1, rep(0, 296)), 3, 9, rho = 0.5,
                                           errors = "t2", frac_leverage = 0.05)),
    "snr 200x400 20% out" = xy(simulate_snr(200, 400, c(1.5, 1, -1, rep(0, 397)), 2, 10,
                                            frac_vertical = 0.15, frac_leverage = 0.05))
  )
  c(sim, classic)
}
