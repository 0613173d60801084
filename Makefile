# make test                         install what is missing, build, run every test
# make test SANITIZE=address,undefined   the same in a separate sanitizer build tree
# make test SANITIZE=thread         the engine's libraries and tests (labels s8-s16,
#                                   s25-s28) under ThreadSanitizer, in build-thread
# make bench                        build and run the benchmarks under bench/
# make build                        configure and build only
# make fuzz                         run every libFuzzer target (FUZZ_SECONDS each, 60 by default)
# make run [MEDIA=<file-or-url>]     build and start the player on the build's clip (or MEDIA);
#                                   without a display under Xvfb, writing a screenshot
# make install-desktop              a desktop entry for the built player, handler of jivplayer:// links

SANITIZE ?=
JOBS ?= $(shell nproc)
comma := ,
ifeq ($(SANITIZE),)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
else ifeq ($(SANITIZE),thread)
BUILD_DIR ?= build-thread
# Optimised: the engine's tests time real transfers, and ThreadSanitizer
# slows a Debug build past their bounds.
BUILD_TYPE ?= RelWithDebInfo
else
BUILD_DIR ?= build-$(subst $(comma),-,$(SANITIZE))
BUILD_TYPE ?= Debug
endif

# The sanitizers' reports that are not the project's own faults: each entry
# of the files says why it is left out.
# intercept_tls_get_addr=0: the runtime's record of the thread-local blocks
# glibc hands shared libraries takes a block that happens to start 16 bytes
# into a page for an old glibc's and reads the two words before it as its
# bounds; the leak check at exit then scans that range and dies in its own
# scan ("Tracer caught signal 11", a few runs in a hundred of a test that
# plays a clip). Without the record the check still scans every thread's
# stack and static thread-local storage: it can only report more, never
# less.
SUPPRESSIONS := $(CURDIR)/scripts/sanitizers
SANITIZER_ENV := LSAN_OPTIONS=suppressions=$(SUPPRESSIONS)/lsan.supp:intercept_tls_get_addr=0 \
  TSAN_OPTIONS="suppressions=$(SUPPRESSIONS)/tsan.supp second_deadlock_stack=1"

# The engine: its libraries and tests under daz/, and the fuzz targets of its
# parsers, which carry the engine's labels.
space := $(empty) $(empty)
ENGINE_LABEL_LIST := s8 s9 s10 s11 s12 s13 s14 s15 s16 s25 s26 s27 s28
ENGINE_LABEL_ALTERNATIVES := $(subst $(space),|,$(ENGINE_LABEL_LIST))
ENGINE_LABELS := ^($(ENGINE_LABEL_ALTERNATIVES))$$
ENGINE_TARGETS := daz/all $(patsubst %/CMakeLists.txt,%/all,\
  $(shell grep -lwE 'LABELS.*($(ENGINE_LABEL_ALTERNATIVES))' fuzz/*/CMakeLists.txt))
ifeq ($(SANITIZE),thread)
BUILD_TARGETS := --target $(ENGINE_TARGETS)
TEST_LABELS := $(ENGINE_LABELS)
endif

.PHONY: all deps configure build test bench fuzz run install-desktop clean format

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) "-DSANITIZE=$(SANITIZE)" >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) $(BUILD_TARGETS)

test: build
	@$(SANITIZER_ENV) JV_TEST_LABELS='$(TEST_LABELS)' bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/run-bench.sh $(BUILD_DIR)

fuzz: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DSANITIZE=address,undefined -DJV_FUZZ=ON -DJV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzz.sh build-fuzz

# The project's C++ in the style of .clang-format.
FORMAT_DIRS := daz Corvekit corve-node/src JivPlayer frameworks platform bridge
format: deps
	@git ls-files -z -- $(foreach d,$(FORMAT_DIRS),'$(d)/*.cpp' '$(d)/*.h') | xargs -0 clang-format-16 -i

run:
	@bash scripts/run-player.sh --check "$(MEDIA)"
	@$(MAKE) --no-print-directory build
	@bash scripts/run-player.sh $(BUILD_DIR) "$(MEDIA)"

install-desktop: build
	@bash scripts/install-desktop.sh $(BUILD_DIR)

clean:
	rm -rf build build-*
