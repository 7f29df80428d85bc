# Peak memory of one default tirko() fit, in a fresh R process.
#   Rscript bench/fit_memory.R n p
# Prints: n, p, size of x (MB), size of the fit object (MB), the increase of
# the process's peak resident memory during the fit (MB), and that increase
# over (size of x + size of the fit).
suppressPackageStartupMessages(library(tirko))
args <- as.numeric(commandArgs(trailingOnly = TRUE))
n <- args[1]
p <- args[2]
set.seed(1)
x <- matrix(rnorm(n * p), n, p)
y <- drop(x[, 1:5] %*% c(3, -2, 1.5, 2, -1.5)) + rnorm(n)
y[seq_len(n / 10)] <- y[seq_len(n / 10)] + 15
status <- function(field) {
  line <- grep(paste0("^", field), readLines("/proc/self/status"), value = TRUE)
  as.numeric(sub(".*:\\s*([0-9]+) kB", "\\1", line)) / 1024
}
invisible(gc())
before <- status("VmRSS")
fit <- tirko(x, y)
peak <- status("VmHWM") - before
mb <- function(o) as.numeric(utils::object.size(o)) / 2^20
# the fit keeps a reference to x, not a copy
size_fit <- mb(fit) - mb(x)
cat(sprintf("%d %d %.1f %.1f %.1f %.2f\n", as.integer(n), as.integer(p), mb(x),
            size_fit, peak, peak / (mb(x) + size_fit)))
