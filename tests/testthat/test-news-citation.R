# What the installed package tells a user about its versions and how to cite
# it: NEWS.md must reach the installed package and parse, and CITATION must
# evaluate against the installed DESCRIPTION.  (news() reads NEWS.md with
# the packages commonmark and xml2, which `make deps` installs.)

test_that("news() reads a section for the installed version and for 0.1.0", {
  db <- utils::news(package = "tirko")
  expect_s3_class(db, "news_db")
  versions <- unique(db$Version)
  expect_false(anyNA(versions))
  expect_true("0.1.0" %in% versions)
  # newest first, and the top section is the installed version or the
  # release that the installed development version leads to
  v <- package_version(versions)
  expect_identical(v, sort(v, decreasing = TRUE))
  installed <- utils::packageVersion("tirko")
  expect_true(v[[1L]] >= installed,
              label = paste("top NEWS section", v[[1L]], "against installed", installed))
  # every section has text under it, and no version is listed twice
  expect_true(all(nzchar(trimws(db$Text))))
  expect_identical(anyDuplicated(versions), 0L)
  expect_match(paste(db$Text[db$Version == "0.1.0"], collapse = "\n"), "tirko()",
               fixed = TRUE)
})

test_that("citation() cites the installed package first, then the methods", {
  cit <- utils::citation("tirko")
  expect_s3_class(cit, "citation")
  entries <- unclass(cit)
  expect_gte(length(entries), 1L)
  first <- cit[1L]
  expect_identical(tolower(attr(unclass(first)[[1L]], "bibtype")), "manual")
  expect_identical(format(first$author), "Tirko Developers")
  expect_match(first$note, as.character(utils::packageVersion("tirko")), fixed = TRUE)
  expect_match(first$title, "tirko", fixed = TRUE)
  expect_match(first$year, "^[0-9]{4}$")
  # the text and BibTeX forms a user copies out both render
  expect_match(paste(format(cit, style = "text"), collapse = "\n"), "Tirko Developers")
  bib <- paste(utils::toBibtex(cit), collapse = "\n")
  expect_match(bib, "@Manual{", fixed = TRUE)
  expect_match(bib, "author = {{Tirko Developers}}", fixed = TRUE)
})
