# Set-up and checks for the tirko package.  Everything is installed into a
# project-local R library, so a fresh machine needs only R and a compiler.
R       ?= R
RSCRIPT ?= Rscript
LIB     := $(CURDIR)/.Rlib
RHOME   := $(shell $(R) RHOME)
SO      := $(LIB)/tirko/libs/tirko.so
DEPS    := testthat robustbase
export R_LIBS := $(LIB)

NATIVE_TEST := tests/native/test_kernels

SANLIB  := $(CURDIR)/.Rlib-san
LIBASAN := $(shell $(shell $(R) CMD config CXX17) -print-file-name=libasan.so)
SAN_ENV := R_LIBS=$(SANLIB):$(LIB) LD_PRELOAD=$(LIBASAN) \
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps install test test-r test-native demo check check-cran \
	sanitize valgrind bench clean

all: install

deps:
	@$(RSCRIPT) tools/deps.R $(LIB) $(DEPS)

install: deps
	$(R) CMD INSTALL --no-test-load --library=$(LIB) . >/dev/null 2>.Rlib-install.log || (cat .Rlib-install.log; exit 1)
	@rm -f .Rlib-install.log

CXX17        := $(shell $(R) CMD config CXX17)
NATIVE_SRC   := tests/native/test_kernels.cpp
NATIVE_FLAGS := -std=gnu++17 -O2 -g -ffp-contract=off $(shell $(R) CMD config --cppflags)
NATIVE_LIBS  := -ldl $(shell $(R) CMD config --ldflags)

$(NATIVE_TEST): $(NATIVE_SRC)
	$(CXX17) $(NATIVE_FLAGS) $< -o $@ $(NATIVE_LIBS)

test-native: install $(NATIVE_TEST)
	sh tools/check-exports.sh $(SO)
	LD_LIBRARY_PATH=$(RHOME)/lib:$$LD_LIBRARY_PATH ./$(NATIVE_TEST) $(SO)

test-r: install
	$(RSCRIPT) tools/run-tests.R tests/testthat

test: test-native test-r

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

# Speed of the sweep against its floor and baseline; quality against peers.
bench: install
	@$(RSCRIPT) tools/deps.R $(LIB) glmnet hqreg robustHD pense
	$(RSCRIPT) bench/sweep.R
	$(RSCRIPT) bench/memory.R
	$(RSCRIPT) bench/timing.R
	$(RSCRIPT) bench/quality.R
	$(RSCRIPT) bench/classic.R

demo: install
	$(RSCRIPT) tools/demo.R

check: deps
	rm -rf tirko.Rcheck tirko_*.tar.gz
	$(R) CMD build --no-manual .
	$(R) CMD check --no-manual tirko_*.tar.gz

check-cran: deps
	@command -v checkbashisms >/dev/null 2>&1 || \
	  (apt-get update -qq && apt-get install -y -qq --no-install-recommends devscripts) || \
	  echo "checkbashisms not available: R CMD check will warn"
	rm -rf tirko.Rcheck tirko_*.tar.gz
	$(R) CMD build --no-manual .
	$(R) CMD check --as-cran --no-manual tirko_*.tar.gz

clean:
	rm -rf tirko.Rcheck tirko_*.tar.gz $(NATIVE_TEST) $(NATIVE_TEST)-san $(SANLIB)
	sh cleanup
