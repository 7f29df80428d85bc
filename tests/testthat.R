library(testthat)
library(tirko)

test_check("tirko")
