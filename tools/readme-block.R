# Prints the first fenced code block of the given language under a heading
# of README.md, so that a test runs exactly what the README shows:
#   Rscript tools/readme-block.R README.md Example r
# Fails when the heading or the block is missing.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 3L) stop("usage: readme-block.R FILE HEADING LANGUAGE", call. = FALSE)
lines <- readLines(args[1L], encoding = "UTF-8", warn = FALSE)
heading <- args[2L]
lang <- args[3L]

fence <- grepl("^```", lines)
in_code <- (cumsum(fence) %% 2L == 1L) & !fence   # inside a fenced block
is_heading <- grepl("^#+ ", lines) & !in_code & !fence
title <- trimws(sub("^#+ ", "", lines))
start <- which(is_heading & title == heading)
if (length(start) != 1L) {
  stop(args[1L], " has ", length(start), " headings \"", heading, "\"", call. = FALSE)
}
level <- nchar(sub(" .*$", "", lines[start]))
# the section ends at the next heading of the same or a higher level
after <- which(is_heading & seq_along(lines) > start &
               nchar(sub(" .*$", "", lines)) <= level)
end <- if (length(after)) after[1L] - 1L else length(lines)

open <- which(seq_along(lines) > start & seq_along(lines) <= end &
              trimws(lines) %in% paste0("```", c("", " "), lang) & !in_code)
# an opening fence is itself not "in_code"; make sure it opens a block
open <- open[cumsum(fence)[open] %% 2L == 1L]
if (!length(open)) {
  stop("no ```", lang, " block under \"", heading, "\" in ", args[1L], call. = FALSE)
}
close <- which(fence & seq_along(lines) > open[1L])[1L]
if (is.na(close)) stop("unclosed code block under \"", heading, "\"", call. = FALSE)
writeLines(lines[seq_len(close - open[1L] - 1L) + open[1L]])
