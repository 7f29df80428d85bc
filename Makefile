# Set-up and checks for the tirko package.  Everything is installed into a
# project-local R library, so a fresh machine needs only R and a compiler.
R       ?= R
RSCRIPT ?= Rscript
# R_LIBS as the caller had it, before the project-local library replaces it
USER_R_LIBS := $(R_LIBS)
LIB     := $(CURDIR)/.Rlib
RHOME   := $(shell $(R) RHOME)
SO      := $(LIB)/tirko/libs/tirko.so
# What the package imports: all that building it and the demo need
IMPORTS := robustbase generics future future.apply progressr
# glmnet: the tests compare penalty factors with glmnet(penalty.factor =)
DEPS    := $(IMPORTS) testthat glmnet
# broom's conformance checks of the tidiers, and the tibbles they return
DEPS    += modeltests tibble
# The vignette is built by R CMD build (make check, make check-cran, and the
# installation into the user's library, which make test tries) with knitr's
# engine and the markdown package, without pandoc.  R CMD check also wants
# the other packages in Suggests: glmnet and robustHD.  The vignette's
# sections that use them compute from them where they are installed, and
# otherwise show what they computed, saved in inst/extdata/vignette.rds
# (tools/vignette-data.R), so that the vignette is complete either way.
VIGNETTE_DEPS := knitr markdown
DEPS    += $(VIGNETTE_DEPS)
CHECK_DEPS := glmnet robustHD
export R_LIBS := $(LIB)

NATIVE_TEST := tests/native/test_kernels
SWEEP_TEST  := tests/native/test_sweep

PORTLIB := $(CURDIR)/.Rlib-portable

SANLIB  := $(CURDIR)/.Rlib-san
LIBASAN := $(shell $(shell $(R) CMD config CXX17) -print-file-name=libasan.so)
SAN_ENV := R_LIBS=$(SANLIB):$(LIB) LD_PRELOAD=$(LIBASAN) \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps install install-imports build readme test-readme test test-r test-native test-portable demo check \
	check-cran sanitize valgrind bench clean check-blas

all: install

deps:
	@$(RSCRIPT) tools/deps.R $(LIB) $(DEPS)

install: deps
	@$(MAKE) --no-print-directory build

# The package alone, with only what it imports (make demo)
install-imports:
	@$(RSCRIPT) tools/deps.R $(LIB) $(IMPORTS)
	@$(MAKE) --no-print-directory build

build:
	@echo "building tirko into $(LIB)"
	$(R) CMD INSTALL --no-test-load --library=$(LIB) . >/dev/null 2>.Rlib-install.log || (cat .Rlib-install.log; exit 1)
	@rm -f .Rlib-install.log

CXX17        := $(shell $(R) CMD config CXX17)
NATIVE_SRC   := tests/native/test_kernels.cpp
NATIVE_FLAGS := -std=gnu++17 -O2 -g -ffp-contract=off $(shell $(R) CMD config --cppflags)
NATIVE_LIBS  := -ldl $(shell $(R) CMD config --ldflags)

$(NATIVE_TEST): $(NATIVE_SRC)
	$(CXX17) $(NATIVE_FLAGS) $< -o $@ $(NATIVE_LIBS)

# The sweep's row kernels, compiled into the test itself: once as the
# library is built, once with the portable packets.
$(SWEEP_TEST): tests/native/test_sweep.cpp src/sweep.h src/lanes.h src/upward.h
	$(CXX17) $(NATIVE_FLAGS) -Isrc $< -o $@

$(SWEEP_TEST)-portable: tests/native/test_sweep.cpp src/sweep.h src/lanes.h src/upward.h
	$(CXX17) $(NATIVE_FLAGS) -DTIRKO_NO_SIMD -Isrc $< -o $@

# and with the compiler free to use AVX2 (run where the machine has it)
$(SWEEP_TEST)-avx2: tests/native/test_sweep.cpp src/sweep.h src/lanes.h src/upward.h
	$(CXX17) $(NATIVE_FLAGS) -O3 -mavx2 -Isrc $< -o $@

test-native: install $(NATIVE_TEST) $(SWEEP_TEST) $(SWEEP_TEST)-avx2
	sh tools/check-exports.sh $(SO)
	LD_LIBRARY_PATH=$(RHOME)/lib:$$LD_LIBRARY_PATH ./$(NATIVE_TEST) $(SO)
	./$(SWEEP_TEST)
	if grep -q avx2 /proc/cpuinfo 2>/dev/null; then ./$(SWEEP_TEST)-avx2; fi

# The R suite; FILTER picks test files by name: FILTER=cv runs every file
# whose name (test-*.R) matches cv (test-cv.R and test-cv-methods.R),
# FILTER=test-cv.R that file alone, e.g. make test-r FILTER=start.
FILTER ?=
test-r: install
	$(RSCRIPT) tools/run-tests.R tests/testthat $(FILTER)

test: test-native test-r test-readme

# README.md is rendered from README.Rmd, and the test fails where the
# committed one is not a fresh rendering (its numbers drifted from the code)
readme: install
	$(RSCRIPT) tools/readme.R

test-readme: install
	$(RSCRIPT) tools/readme.R --check

# The whole suite, native tests included, against a library built without
# SIMD code (TIRKO_NO_SIMD): the portable path that machines without SSE2
# run.  Its objects are removed afterwards, so that the next install builds
# the ordinary library again.
test-portable: deps $(NATIVE_TEST) $(SWEEP_TEST)-portable
	@mkdir -p $(PORTLIB)
	R_MAKEVARS_USER=$(CURDIR)/tools/portable.mk $(R) CMD INSTALL --preclean \
	  --no-test-load --library=$(PORTLIB) . >/dev/null 2>.Rlib-install.log || \
	  (rm -f src/*.o src/*.so; cat .Rlib-install.log; exit 1)
	@rm -f .Rlib-install.log src/*.o src/*.so
	sh tools/check-exports.sh $(PORTLIB)/tirko/libs/tirko.so
	LD_LIBRARY_PATH=$(RHOME)/lib:$$LD_LIBRARY_PATH ./$(NATIVE_TEST) $(PORTLIB)/tirko/libs/tirko.so
	./$(SWEEP_TEST)-portable
	R_LIBS=$(PORTLIB):$(LIB) $(RSCRIPT) tools/run-tests.R tests/testthat

# The default fits of tools/check-blas-data.R under the reference BLAS and
# under OpenBLAS (Debian's libopenblas0-pthread, unpacked into .blas/ or
# installed), one R process each through its library path, compared bit
# for bit.
check-blas: install
	$(RSCRIPT) tools/check-blas.R

# The whole suite against a library built with ASan and UBSan.
sanitize: deps
	@mkdir -p $(SANLIB)
	R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk $(R) CMD INSTALL --preclean \
	  --no-test-load --library=$(SANLIB) . >/dev/null 2>.Rlib-install.log || \
	  (cat .Rlib-install.log; exit 1)
	@rm -f .Rlib-install.log
	$(CXX17) $(NATIVE_FLAGS) -fsanitize=address,undefined \
	  -fno-sanitize-recover=undefined $(NATIVE_SRC) -o $(NATIVE_TEST)-san $(NATIVE_LIBS)
	LD_LIBRARY_PATH=$(RHOME)/lib ASAN_OPTIONS=detect_leaks=0 ./$(NATIVE_TEST)-san \
	  $(SANLIB)/tirko/libs/tirko.so
	$(CXX17) $(NATIVE_FLAGS) -fsanitize=address,undefined \
	  -fno-sanitize-recover=undefined -Isrc tests/native/test_sweep.cpp -o $(SWEEP_TEST)-san
	ASAN_OPTIONS=detect_leaks=0 ./$(SWEEP_TEST)-san
	$(SAN_ENV) $(RSCRIPT) tools/run-tests.R tests/testthat >.sanitize.log 2>&1; \
	  status=$$?; cat .sanitize.log; \
	  if grep -q -E "ERROR: AddressSanitizer|runtime error:" .sanitize.log; then status=1; fi; \
	  rm -f .sanitize.log; exit $$status
	$(R) CMD INSTALL --preclean --no-test-load --library=$(LIB) . >/dev/null 2>&1

# The whole suite under valgrind memcheck: no invalid access, and nothing
# definitely lost from tirko.so.
valgrind: install
	$(R) -d "valgrind --tool=memcheck --leak-check=full --errors-for-leak-kinds=none --error-exitcode=1 \
	  --log-file=$(CURDIR)/.valgrind.log" --vanilla --no-echo \
	  -f tools/run-tests.R --args tests/testthat
	@sh tools/check-valgrind.sh .valgrind.log

# Speed of the sweep against its floor and baseline; time and memory of a
# fit against peers (bench/timing.R, options in TIMING_ARGS, e.g.
# TIMING_ARGS="--sizes 1:4 --cap 120"); quality against peers; the
# level-by-level grid walk; selection by cross-validation and its folds on
# future plans.
TIMING_ARGS ?=
bench: install
	@$(RSCRIPT) tools/deps.R $(LIB) glmnet hqreg robustHD pense
	$(RSCRIPT) bench/sweep.R
	$(RSCRIPT) bench/timing.R $(TIMING_ARGS)
	$(RSCRIPT) bench/quality.R
	$(RSCRIPT) bench/walk.R
	$(RSCRIPT) bench/cv.R
	$(RSCRIPT) bench/future.R
	$(RSCRIPT) bench/classic.R

demo: install-imports
	$(RSCRIPT) tools/demo.R

check: deps
	@$(RSCRIPT) tools/deps.R $(LIB) $(CHECK_DEPS)
	rm -rf tirko.Rcheck tirko_*.tar.gz
	$(R) CMD build --no-manual .
	$(R) CMD check --no-manual tirko_*.tar.gz

# R CMD check --as-cran uses two system tools that R does not ship:
# checkbashisms (Debian's devscripts) for the configure script, and qpdf for
# the sizes of the PDFs under inst/doc.  Without them the check warns; this
# target says which are missing and how to install them, and installs
# nothing system-wide itself.
check-cran: deps
	@$(RSCRIPT) tools/deps.R $(LIB) $(CHECK_DEPS)
	@command -v checkbashisms >/dev/null 2>&1 || \
	  echo "check-cran: checkbashisms is missing (R CMD check will warn); install it with: apt-get install devscripts"
	@command -v qpdf >/dev/null 2>&1 || \
	  echo "check-cran: qpdf is missing (R CMD check will warn); install it with: apt-get install qpdf"
	rm -rf tirko.Rcheck tirko_*.tar.gz
	$(R) CMD build --no-manual .
	$(R) CMD check --as-cran --no-manual tirko_*.tar.gz

# Installation into the user's own library (README, "Installation"), and
# the test of that path: the README's command into an empty library, the
# vignette that it builds installed, then the README's example in a vanilla
# R session.  The test finds the imported packages and the vignette's
# builders in .Rlib instead of downloading them again; news() needs
# commonmark and xml2 to read NEWS.md.
.PHONY: install-user test-install
DEPS += commonmark xml2
test: test-install

install-user:
	$(if $(USER_R_LIBS),R_LIBS="$(USER_R_LIBS)",env -u R_LIBS) $(RSCRIPT) tools/install-user.R

test-install: deps
	@set -e; tmp=$$(mktemp -d); trap 'rm -rf "$$tmp"' EXIT; mkdir "$$tmp/lib"; \
	export R_LIBS="$$tmp/lib:$(LIB)" R_LIBS_USER="$$tmp/lib"; \
	$(RSCRIPT) tools/readme-block.R README.md Installation sh >"$$tmp/install.sh"; \
	$(RSCRIPT) tools/readme-block.R README.md Example r >"$$tmp/example.R"; \
	echo "test-install: $$(cat "$$tmp/install.sh")"; \
	sh -e "$$tmp/install.sh" >"$$tmp/log" 2>&1 || { cat "$$tmp/log"; exit 1; }; \
	cd "$$tmp"; \
	$(R) --vanilla --no-echo -e 'stopifnot(dirname(find.package("tirko")) == normalizePath("lib"))'; \
	$(R) --vanilla --no-echo -e 'v <- vignette(package = "tirko")$$results; stopifnot(identical(unname(v[, "Item"]), "tirko"), file.exists(system.file("doc", "tirko.html", package = "tirko")))'; \
	$(R) --vanilla --no-echo -f example.R >example.out 2>&1 || { cat example.out; exit 1; }; \
	cat example.out; \
	echo "test-install: the README example ran in R --vanilla on a fresh install"

clean:
	rm -rf tirko.Rcheck tirko_*.tar.gz $(NATIVE_TEST) $(NATIVE_TEST)-san $(SANLIB) \
	  $(SWEEP_TEST) $(SWEEP_TEST)-portable $(SWEEP_TEST)-avx2 $(SWEEP_TEST)-san $(PORTLIB)
	sh cleanup
