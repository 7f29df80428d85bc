# Peak memory of default tirko() fits, each in a fresh R process
# (bench/fit_memory.R), against the size of x and of the fit.
#   Rscript bench/memory.R
sizes <- data.frame(n = c(1e4, 1e5, 1e4, 1e5, 1e4), p = c(20, 20, 100, 100, 1000))
rscript <- file.path(R.home("bin"), "Rscript")
rows <- lapply(seq_len(nrow(sizes)), function(i) {
  out <- system2(rscript, c("bench/fit_memory.R", sizes$n[i], sizes$p[i]), stdout = TRUE)
  v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
  data.frame(n = v[1], p = v[2], x_MB = v[3], fit_MB = v[4], peak_increase_MB = v[5],
             ratio_to_x_plus_fit = v[6])
})
print(do.call(rbind, rows), row.names = FALSE)
