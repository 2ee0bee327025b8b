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

# The files of the installation that a working copy needs (dist/ also holds the man page).
DISTFILES := BRISTOK.TXT DOOR.CFG VOLTARI.HLP VOLTARI.SCR

# A local game on a working copy of dist/: files the copy already has are kept, so its scores
# and bulletins survive between runs and the shipped files stay clean.
run:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target voltari
	@mkdir -p $(RUNDIR)
	@for f in $(DISTFILES); do [ -e "$(RUNDIR)/$$f" ] || cp "dist/$$f" "$(RUNDIR)/$$f"; done
	@cd $(RUNDIR) && LIB="$$PWD" "$(abspath $(BUILD))/voltari" DOOR.CFG /LOCAL

# The binary to $(PREFIX)/bin, the installation files to share/voltari, the man page to
# share/man/man6; DESTDIR, when given, is put in front of every path.
install:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target voltari
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(SANBUILD)
