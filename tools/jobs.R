# How many packages to install at once: the option Ncpus where the user set
# it, otherwise this process's share of the machine as parallelly sees it
# (CPU affinity, cgroups limits, job schedulers, and the mc.cores option or
# MC_CORES), and before parallelly is installed the CPUs this process may
# run on.  Sourced by tools/deps.R and tools/install-user.R.
install_jobs <- function() {
  n <- getOption("Ncpus")
  if (is.null(n)) {
    n <- if (requireNamespace("parallelly", quietly = TRUE)) {
      parallelly::availableCores()
    } else {
      aff <- tryCatch(parallel::mcaffinity(), error = function(e) NULL)
      if (length(aff)) length(aff) else parallel::detectCores()
    }
  }
  n <- suppressWarnings(as.integer(n)[1L])
  if (is.na(n) || n < 1L) 1L else n
}
