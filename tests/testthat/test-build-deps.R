# The objects' rules in src/Makevars.in name every local header that their
# source reads, directly or through another header: a header missing from
# its object's rule leaves that object stale in an incremental build (make
# install), so that it runs the old inline kernels beside new ones.  Runs
# where the source tree is at hand (not on an installed copy of the tests).

local_includes <- function(file) {
  lines <- readLines(file, warn = FALSE)
  sub('^#include "([^"]+)".*$', "\\1", grep('^#include "[^"]+"', lines, value = TRUE))
}

# The headers a file reads, through the headers it includes.
header_closure <- function(src, file) {
  seen <- character()
  todo <- local_includes(file.path(src, file))
  while (length(todo)) {
    h <- todo[[1L]]
    todo <- todo[-1L]
    if (h %in% seen) next
    seen <- c(seen, h)
    todo <- c(todo, local_includes(file.path(src, h)))
  }
  sort(seen)
}

# The prerequisites of each object from the rules "a.o b.o: x.h y.h" (and
# $(OBJECTS): the headers of every object).
object_rules <- function(makevars) {
  lines <- grep("^[^#\t][^=]*:", readLines(makevars, warn = FALSE), value = TRUE)
  rules <- list()
  every <- character()
  for (l in lines) {
    parts <- strsplit(l, ":", fixed = TRUE)[[1L]]
    targets <- strsplit(trimws(parts[1L]), "[[:space:]]+")[[1L]]
    deps <- if (length(parts) > 1L) strsplit(trimws(parts[2L]), "[[:space:]]+")[[1L]] else character()
    deps <- deps[nzchar(deps)]
    if (identical(targets, "$(OBJECTS)")) every <- c(every, deps)
    for (t in targets[grepl("\\.o$", targets)]) rules[[t]] <- c(rules[[t]], deps)
  }
  list(rules = rules, every = every)
}

test_that("every object's rule in src/Makevars.in names the local headers it reads", {
  src <- test_path("..", "..", "src")
  makevars <- file.path(src, "Makevars.in")
  skip_if_not(file.exists(makevars), "the source tree is not at hand")
  r <- object_rules(makevars)
  sources <- list.files(src, pattern = "\\.cpp$")
  expect_gt(length(sources), 0L)
  for (s in sources) {
    obj <- sub("\\.cpp$", ".o", s)
    need <- header_closure(src, s)
    have <- c(r$every, r$rules[[obj]])
    expect_identical(setdiff(need, have), character(0),
                     label = paste(obj, "lacks the headers"))
  }
})
