# The next double above a positive double x.
nextafter_up <- function(x) {
  bits <- readBin(writeBin(x, raw(), endian = "little"), "integer", n = 2, endian = "little")
  # little-endian: bits[1] low word, bits[2] high word
  lo <- bits[1]
  if (lo == -1L) {
    bits[1] <- 0L
    bits[2] <- bits[2] + 1L
  } else {
    bits[1] <- lo + 1L
  }
  readBin(writeBin(bits, raw(), endian = "little"), "double", endian = "little")
}

# A double vector with the attribute `dim` set to any value, also one that
# R's dim<- and attr<- refuse (a double, negative or NA extent, or one that
# claims more entries than the vector holds): unserialize() sets attributes
# without checking, so the vector is serialized with the value under another
# three-letter name, which is then renamed to "dim" in the bytes.
crafted_dim <- function(values, dim) {
  v <- as.double(values)
  attr(v, "mid") <- dim
  bytes <- serialize(v, NULL, xdr = TRUE)
  at <- grepRaw("mid", bytes, fixed = TRUE)
  stopifnot(length(at) == 1L)
  bytes[at + 0:2] <- charToRaw("dim")
  unserialize(bytes)
}

# A double vector whose dim attribute claims `dim` although it holds fewer
# entries.
lying_dim <- function(values, dim) {
  out <- crafted_dim(values, as.integer(dim))
  stopifnot(identical(dim(out), as.integer(dim)), length(out) == length(values))
  out
}

# The allocations of at least `threshold` bytes that evaluating `expr` makes,
# one line of Rprofmem's log each; skips where R was built without memory
# profiling.
large_allocations <- function(expr, threshold) {
  probe <- tempfile()
  on.exit(unlink(probe))
  ok <- tryCatch({ utils::Rprofmem(probe); utils::Rprofmem(NULL); TRUE },
                 error = function(e) FALSE)
  testthat::skip_if_not(ok, "R without memory profiling")
  utils::Rprofmem(probe, threshold = threshold)
  force(expr)
  utils::Rprofmem(NULL)
  grep("^[0-9]+ :", readLines(probe), value = TRUE)
}

# identical() to the bit: signs of zero and NaN payloads included (testthat's
# expect_identical() takes +0 and -0 for the same).
expect_same_bits <- function(object, expected, label = NULL) {
  same <- identical(object, expected, num.eq = FALSE)
  if (!same && identical(object, expected)) label <- paste(label, "(a sign of zero differs)")
  testthat::expect_true(same, label = label)
}

# expr without the warning that the BIC still falls at the edge of the grid
# (tirko_edge_warning), which the coarse grids that keep tests fast give.
quiet_edge <- function(expr) {
  withCallingHandlers(expr, tirko_edge_warning = function(w) invokeRestart("muffleWarning"))
}
