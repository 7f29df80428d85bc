# Peak memory of default tirko() fits, each in a fresh process
# (bench/fit_one.R), against the size of x and of the result grids; the same
# runs as bench/timing.R with tirko alone and one replication.
#   Rscript bench/memory.R [--sizes 1:6] [options of bench/runner.R]
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(script)
source(file.path(bench_dir, "runner.R"))
defaults <- bench_defaults
defaults$methods <- "tirko"
defaults$reps <- 1
defaults$unscreened <- 0
defaults$out <- file.path("bench", "out", "memory.csv")
opt <- parse_options(commandArgs(trailingOnly = TRUE), defaults)
df <- bench_results(opt)
print_header(df, opt)
print_memory(df)
print_stages(df)
