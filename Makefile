# A thin front for CMake. Every target first installs the packages that it lacks.

JOBS ?= $(shell nproc)

.PHONY: all demo test sanitize bench fuzz lint format clean

all:
	@scripts/setup build
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target sflow-host SflowPlugin

demo: all
	@scripts/setup tools
	@examples/demo.py build/sflow-host

test: PRESET = release
sanitize: PRESET = sanitize
test sanitize:
	@scripts/setup build tools
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)
	ctest --preset $(PRESET) --parallel $(JOBS)

# BENCH_FLAGS=--brief only shows that the benchmarks work; see docs/performance.md.
bench:
	@scripts/setup build
	cmake --preset release
	cmake --build --preset release --target sflow-bench
	build/bench/sflow-bench $(BENCH_FLAGS)

# Runs both fuzzers at once. What they learn, their logs and any input that fails stay in build-fuzz.
FUZZ_SECONDS ?= 600
fuzz:
	@scripts/setup build clang symbolizer
	cmake --preset fuzz
	cmake --build build-fuzz --target FuzzFrames FuzzCommands
	fuzz/run build-fuzz/fuzz $(FUZZ_SECONDS)

lint:
	@scripts/setup build clang
	git ls-files '*.h' '*.cpp' | xargs clang-format-19 --dry-run --Werror
	cmake --preset lint
	cmake --build build-lint --target PlatformIdentity LaterPlatform
	git ls-files '*.cpp' | xargs -P $(JOBS) -n 1 clang-tidy-19 -p build-lint --quiet

format:
	@scripts/setup clang
	git ls-files --cached --others --exclude-standard '*.h' '*.cpp' | xargs clang-format-19 -i

clean:
	rm -rf build build-*
