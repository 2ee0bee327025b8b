# Thin wrapper over CMake: `make` builds, `make run` plays locally, `make test` runs every test.
BUILD   ?= build
SANBUILD ?= build-san
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
RUNDIR  ?= run

.PHONY: all build test test-plain test-san run install bench fuzz clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

$(SANBUILD)/CMakeCache.txt:
	@cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DVOLTARI_SANITIZE=ON >/dev/null

test-plain: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: $(SANBUILD)/CMakeCache.txt
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Every test, plain and under the sanitizers.
test: test-plain test-san

clean:
	rm -rf $(BUILD) $(SANBUILD)
