# make test                         install what is missing, build, run every test
# make test SANITIZE=address,undefined   the same in a separate sanitizer build tree
# make bench                        build and run the benchmarks under bench/
# make build                        configure and build only
# make fuzz                         run every libFuzzer target (FUZZ_SECONDS each, 60 by default)
# make run [MEDIA=<file-or-url>]     build and start the player on the build's clip (or MEDIA);
#                                   without a display under Xvfb, writing a screenshot
# make install-desktop              a desktop entry for the built player, handler of jivplayer:// links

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

.PHONY: all deps configure build test bench fuzz run install-desktop clean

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
	@bash scripts/run-player.sh --check "$(MEDIA)"
	@$(MAKE) --no-print-directory build
	@bash scripts/run-player.sh $(BUILD_DIR) "$(MEDIA)"

install-desktop: build
	@bash scripts/install-desktop.sh $(BUILD_DIR)

clean:
	rm -rf build build-*
