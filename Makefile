# Brimvane: `make` builds build/brimvane, `make run ARGS='...'` runs it, `make test` runs the tests.
# `make run`, `make test` and the other tasks install the Debian packages they need first
# (scripts/install-deps.sh); `make` alone only configures and builds. A build folder is configured
# again when CMakePresets.json is newer than it (ninja itself notices changed CMakeLists).

BUILD_DIR := build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build run test clean install deb bench test-sanitize test-tsan \
	test-no-window fuzz check-style

all: build

# Configures folder $(1) with preset $(2) unless it is configured and newer than the presets.
configure_preset = if [ ! -f $(1)/build.ninja ] || [ CMakePresets.json -nt $(1)/build.ninja ]; \
	then cmake --preset $(2) >/dev/null; fi

deps:
	@./scripts/install-deps.sh build

configure:
	@$(call configure_preset,$(BUILD_DIR),release)

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the programs it may start: the command line, which brings the window program along.
run: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target brimvane
	@./$(BUILD_DIR)/brimvane $(ARGS)

# The test suite needs GoogleTest and a few tools more than building does; a build folder
# configured without them is configured again once they are there.
test:
	@./scripts/install-deps.sh test
	@$(call configure_preset,$(BUILD_DIR),release)
	@if [ ! -d $(BUILD_DIR)/tests ]; then cmake --preset release >/dev/null; fi
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

# clang-format over every C++ file and clang-tidy over the program's sources (.clang-tidy).
check-style: deps build
	@./scripts/install-deps.sh style
	@./scripts/check-style.sh $(BUILD_DIR)

# Icon-kit benchmark against peers (many minutes): writes bench/RESULTS.md and its charts. It runs
# only the command line, so only that is built.
bench: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target brimvane
	@./bench/run.sh $(BENCH_ARGS)

# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize).
# Any report stops the program at once; LeakSanitizer skips only what the suppressions file names.
SANITIZE_DIR := build-sanitize
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/faults/sanitizer_suppressions.txt:print_suppressions=0

test-sanitize:
	@./scripts/install-deps.sh test
	@$(call configure_preset,$(SANITIZE_DIR),sanitize)
	@$(SANITIZER_ENV) cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@cd $(SANITIZE_DIR) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

# The tests of what runs on several threads (label "threads": the engine's, the window's
# conversion runner and source previews) built with ThreadSanitizer (build-tsan); only their
# programs are built. The suppressions name only what happens inside system libraries.
TSAN_DIR := build-tsan
TSAN_ENV := TSAN_OPTIONS=suppressions=$(CURDIR)/tests/faults/thread_sanitizer_suppressions.txt

test-tsan:
	@./scripts/install-deps.sh test
	@$(call configure_preset,$(TSAN_DIR),tsan)
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target engine_tests gui_tests
	@cd $(TSAN_DIR) && $(TSAN_ENV) QT_QPA_PLATFORM=offscreen ctest -L threads --output-on-failure \
		--no-tests=error -j $(JOBS)

# The build without the window (-DBRIMVANE_WINDOW=OFF, build-no-window) and its tests: the
# engine, presets and command line without Qt.
NO_WINDOW_DIR := build-no-window

test-no-window:
	@./scripts/install-deps.sh test
	@$(call configure_preset,$(NO_WINDOW_DIR),no-window)
	@cmake --build $(NO_WINDOW_DIR) -j $(JOBS)
	@cd $(NO_WINDOW_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# Each fuzz target (clang, libFuzzer) for FUZZ_SECONDS, corpus kept in build-fuzz/corpus; figures
# in build-fuzz/fuzz-summary.txt, inputs that crash or hang in build-fuzz/findings.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 180

fuzz:
	@./scripts/install-deps.sh fuzz
	@$(call configure_preset,$(FUZZ_DIR),fuzz)
	@cmake --build $(FUZZ_DIR) --target fuzz_targets -j $(JOBS)
	@./fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

install: build
	@cmake --install $(BUILD_DIR)

# The Debian packages brimvane and brimvane-gui (and their -dbgsym packages) in build/deb/, built
# by dpkg-buildpackage (debian/rules) from a copy of the source tree: the files git tracks or would
# track (outside git, every file but the build folders), never a build folder, so a folder
# configured without the window changes nothing.
# DEB_BUILD_OPTIONS as usual (nocheck skips building and running the tests); the default runs
# $(JOBS) jobs.
DEB_DIR := $(BUILD_DIR)/deb
DEB_BUILD_OPTIONS ?= parallel=$(JOBS)
export DEB_BUILD_OPTIONS

deb:
	@./scripts/install-deps.sh packaging
	@rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/brimvane
	@if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
		git ls-files -z --cached --others --exclude-standard; \
	else \
		find . \( -path './build*' -o -path './Brimvane Output' \) -prune -o -type f -print0; \
	fi | tar -c --null --ignore-failed-read -T - 2>/dev/null | tar -x -C $(DEB_DIR)/brimvane
	@cd $(DEB_DIR)/brimvane && dpkg-buildpackage -us -uc -b
	@ls $(DEB_DIR)/*.deb

clean:
	@rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(NO_WINDOW_DIR) $(FUZZ_DIR) build-debug
