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

# A double vector whose dim attribute claims `dim` although it holds fewer
# entries.  R's dim<- and attr<- refuse such a vector, but unserialize() sets
# attributes without checking: the vector is serialized with the claim under
# another three-letter name, which is then renamed to "dim" in the bytes.
lying_dim <- function(values, dim) {
  v <- as.double(values)
  attr(v, "mid") <- as.integer(dim)
  bytes <- serialize(v, NULL, xdr = TRUE)
  at <- grepRaw("mid", bytes, fixed = TRUE)
  stopifnot(length(at) == 1L)
  bytes[at + 0:2] <- charToRaw("dim")
  out <- unserialize(bytes)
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
