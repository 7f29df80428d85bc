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
