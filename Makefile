# Brimvane: `make` builds build/brimvane, `make run ARGS='...'` runs it, `make test` runs the tests.
# Every target installs missing Debian packages and configures first.

BUILD_DIR := build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build run test clean install deb bench test-sanitize fuzz

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset release >/dev/null; fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@./$(BUILD_DIR)/brimvane $(ARGS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Icon-kit benchmark against peers (many minutes): writes bench/RESULTS.md and bench/results.png.
bench: build
	@./bench/run.sh $(BENCH_ARGS)

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize).
# Any report stops the program at once; LeakSanitizer skips only what the suppressions file names.
SANITIZE_DIR := build-sanitize
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/faults/sanitizer_suppressions.txt:print_suppressions=0

test-sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then cmake --preset sanitize >/dev/null; fi
	@$(SANITIZER_ENV) cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Each fuzz target (clang, libFuzzer) for FUZZ_SECONDS, corpus kept in build-fuzz/corpus; figures
# in build-fuzz/fuzz-summary.txt, inputs that crash or hang in build-fuzz/findings.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 180

fuzz: deps
	@if [ ! -f $(FUZZ_DIR)/build.ninja ]; then cmake --preset fuzz >/dev/null; fi
	@cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)
	@./fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

install: build
	@cmake --install $(BUILD_DIR)

# The Debian package, build/brimvane_<version>_<arch>.deb (see packaging/).
deb: build
	@./scripts/install-deps.sh packaging
	@cd $(BUILD_DIR) && cpack -G DEB

clean:
	@rm -rf $(BUILD_DIR)
