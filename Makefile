# Brimvane: `make` builds build/brimvane, `make run ARGS='...'` runs it, `make test` runs the tests.
# Every target installs missing Debian packages and configures first.

BUILD_DIR := build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build run test clean install bench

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

install: build
	@cmake --install $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)
