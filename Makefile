# Entry point: `make` builds everything into build/, `make windows` the
# Windows plug-ins and run-block.exe into build-windows/, `make demo` runs a
# load block and writes its waveform, `make test` builds both and runs every
# test (the Windows build's under wine).
#
# The checkout may lie in any folder (blanks, quotes, non-ASCII letters, a
# long path): every path a recipe hands on goes through $(call quoted,...),
# which makes it one shell word whatever it holds.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
quoted = '$(subst ','\'',$(1))'
# A folder named relative to the checkout, as an absolute path.
absolute = $(if $(filter /%,$(1)),$(1),$(CURDIR)/$(1))
WINDOWS_BUILD_PATH = $(call absolute,$(WINDOWS_BUILD))
CXSPARSE_MINGW = $(WINDOWS_BUILD_PATH)/cxsparse

.PHONY: all deps deps-windows configure windows demo test test-sanitize bench clean

all: configure
	cmake --build $(call quoted,$(BUILD)) -j $(JOBS)

deps:
	@./scripts/install-deps.sh

deps-windows:
	@./scripts/install-deps.sh windows

configure: deps
	@cmake -S . -B $(call quoted,$(BUILD)) > /dev/null

# The same sources cross-compiled for 64-bit Windows, against CSparse built
# for it from Debian's source package.
windows: deps-windows
	@./scripts/build-cxsparse-mingw.sh $(call quoted,$(WINDOWS_BUILD_PATH))
	@cmake -S . -B $(call quoted,$(WINDOWS_BUILD)) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCXSPARSE_INCLUDE_DIR=$(call quoted,$(CXSPARSE_MINGW)/include) \
	  -DCXSPARSE_LIBRARY=$(call quoted,$(CXSPARSE_MINGW)/lib/libcxsparse.a) > /dev/null
	cmake --build $(call quoted,$(WINDOWS_BUILD)) -j $(JOBS)

demo: all
	@mkdir -p $(call quoted,$(BUILD)/demo)
	$(call quoted,$(BUILD)/bin/run-block) s_vfed_series_load --params "10,0.01,0,1e9" --input "100,0" \
	  --step 1e-5 --stop 0.01 --output $(call quoted,$(BUILD)/demo/vfed_series_load.csv)
	@echo waveform written to $(call quoted,$(BUILD)/demo/vfed_series_load.csv) "(t, iL, vL, vR)"

test: windows deps
	@cmake -S . -B $(call quoted,$(BUILD)) -DWINDOWS_BUILD_DIR=$(call quoted,$(WINDOWS_BUILD_PATH)) > /dev/null
	cmake --build $(call quoted,$(BUILD)) -j $(JOBS)
	cd $(call quoted,$(BUILD)) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer; a
# pointer into a method's finished stack frame (an error status the host reads
# after the call) is caught too.
test-sanitize: deps
	@cmake -S . -B build-sanitize -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 ctest --output-on-failure -j $(JOBS)

# Cost per simulated step of some blocks, of whole run-block runs against the
# simulation alone, and of the balancers' calls (needs libbenchmark-dev).
bench: all
	cmake --build $(call quoted,$(BUILD)) --target bench_blocks
	$(call quoted,$(BUILD)/bin/bench_blocks)
	cmake --build $(call quoted,$(BUILD)) --target bench_run_block
	$(call quoted,$(BUILD)/bin/bench_run_block)
	cmake --build $(call quoted,$(BUILD)) --target bench_balancers
	$(call quoted,$(BUILD)/bin/bench_balancers)

clean:
	rm -rf $(call quoted,$(BUILD)) build-sanitize $(call quoted,$(WINDOWS_BUILD))
