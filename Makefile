# make test                         install what is missing, build, run every test
# make test SANITIZE=address,undefined   the same in a separate sanitizer build tree
# make bench                        build and run the benchmarks under bench/
# make build                        configure and build only
# make fuzz                         run every libFuzzer target (FUZZ_SECONDS each, 60 by default)

SANITIZE ?=
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
else
BUILD_DIR ?= build-$(subst $(comma),-,$(SANITIZE))
BUILD_TYPE ?= Debug
endif
comma := ,

.PHONY: all deps configure build test bench fuzz run clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) "-DSANITIZE=$(SANITIZE)" >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/run-bench.sh $(BUILD_DIR)

fuzz: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DSANITIZE=address,undefined -DJV_FUZZ=ON -DJV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzz.sh build-fuzz

run:
	@echo "make run: no runnable player yet; see README.md" && exit 1

clean:
	rm -rf build build-*
