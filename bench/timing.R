# Time of a default tirko() fit against its peers on the same data, as
# ratios measured side by side, with tirko's peak memory, the time of its
# stages and its final grid screened beside unscreened.  Each fit runs in a
# fresh process (bench/fit_one.R), capped by `timeout`; see bench/runner.R
# for the options and their defaults.
#   Rscript bench/timing.R                      # every size, every method
#   Rscript bench/timing.R --sizes 1:4 --reps 3 --cap 300
#   Rscript bench/timing.R --sizes 7 --lmrob-max-p 1000   # lmrob at 10^5 x 10^3
script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
bench_dir <- dirname(script)
source(file.path(bench_dir, "runner.R"))
opt <- parse_options(commandArgs(trailingOnly = TRUE))
df <- bench_results(opt)
print_header(df, opt)
print_speed(df, opt)
print_screening(df)
print_memory(df)
print_stages(df)
