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

.PHONY: all deps install test test-r test-native demo check clean

all: install

deps:
	@$(RSCRIPT) tools/deps.R $(LIB) $(DEPS)

install: deps
	$(R) CMD INSTALL --no-test-load --library=$(LIB) . >/dev/null 2>.Rlib-install.log || (cat .Rlib-install.log; exit 1)
	@rm -f .Rlib-install.log

$(NATIVE_TEST): tests/native/test_kernels.cpp
	$(shell $(R) CMD config CXX17) -std=gnu++17 -O2 -ffp-contract=off \
	  -I$(RHOME)/include $(shell $(R) CMD config --cppflags) $< -o $@ \
	  -ldl $(shell $(R) CMD config --ldflags)

test-native: install $(NATIVE_TEST)
	sh tools/check-exports.sh $(SO)
	LD_LIBRARY_PATH=$(RHOME)/lib:$$LD_LIBRARY_PATH ./$(NATIVE_TEST) $(SO)

test-r: install
	$(RSCRIPT) tools/run-tests.R tests/testthat

test: test-native test-r

demo: install
	$(RSCRIPT) tools/demo.R

check: deps
	rm -rf tirko.Rcheck tirko_*.tar.gz
	$(R) CMD build --no-manual .
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual tirko_*.tar.gz

clean:
	rm -rf tirko.Rcheck tirko_*.tar.gz $(NATIVE_TEST)
	sh cleanup
