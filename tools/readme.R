# Renders README.md from README.Rmd with the installed tirko, so that every
# number the README prints is what the code prints:
#   Rscript tools/readme.R           writes README.md
#   Rscript tools/readme.R --check   fails, showing the difference, where the
#                                    committed README.md is not a fresh rendering
args <- commandArgs(trailingOnly = TRUE)
check <- "--check" %in% args
out <- if (check) tempfile(fileext = ".md") else "README.md"
# the rendering runs in a session of its own settings, as a user's would
options(width = 80, digits = 7)
invisible(suppressMessages(knitr::knit("README.Rmd", out, quiet = TRUE, envir = new.env())))
if (check) {
  fresh <- readLines(out, encoding = "UTF-8")
  committed <- readLines("README.md", encoding = "UTF-8")
  if (!identical(fresh, committed)) {
    n <- max(length(fresh), length(committed))
    length(fresh) <- length(committed) <- n
    at <- which(!(fresh %in% NA & committed %in% NA) & (is.na(fresh) | is.na(committed) | fresh != committed))
    cat("README.md is not the rendering of README.Rmd (make readme renders it); first differences:\n")
    for (i in utils::head(at, 10L)) {
      cat(sprintf("  line %d\n    committed: %s\n    rendered:  %s\n", i, committed[i], fresh[i]))
    }
    quit(status = 1)
  }
  cat("README.md is the rendering of README.Rmd\n")
}
