# Thin wrapper over CMake: `make` builds, `make run` plays locally, `make test` runs every test.
BUILD   ?= build
SANBUILD ?= build-san
FUZZBUILD ?= build-fuzz
DEBBUILD ?= build-deb
# Seconds each fuzz target runs inside `make test`; `make fuzz FUZZ_SECONDS=600` for a long run.
FUZZ_SECONDS ?= 10
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(filter-out fuzz/fuzz_support.cpp,$(wildcard fuzz/fuzz_*.cpp)))
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
RUNDIR  ?= run
# Whether the build folder gets the test suites: AUTO builds them when GoogleTest, libvterm and
# Python 3 are there, so `make run`, `make install` and `make deb` need only a compiler, CMake
# and make; the test targets ask for them (ON), and say what is missing.
VOLTARI_TESTS ?= AUTO
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOLTARI_TESTS=$(VOLTARI_TESTS) >/dev/null

.PHONY: all build test test-plain test-san test-cluster test-league run install deb bench bench-league fuzz fuzz-build clean

all: build

build:
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS)

$(SANBUILD)/CMakeCache.txt:
	@cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DVOLTARI_SANITIZE=ON -DVOLTARI_TESTS=ON >/dev/null

test-plain test-cluster bench: VOLTARI_TESTS = ON
test-plain: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: $(SANBUILD)/CMakeCache.txt
	@cmake --build $(SANBUILD) -j $(JOBS)
	@cd $(SANBUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The cluster test: three hosts (network namespaces) share GlusterFS volumes, 8 door nodes a host
# (root, /dev/fuse, glusterfs-server, glusterfs-client, nftables; about 3 minutes; not in `test`).
test-cluster: build
	@tests/cluster/run $(BUILD)

# The league test: three boards (network namespaces) each with a real binkd, door nodes playing,
# packets exchanged, fault rounds (root, binkd, nftables, iproute2; under a minute; not in `test`).
test-league: build
	@tests/league/run $(BUILD)

# The fuzz targets, built with clang, libFuzzer, ASan and UBSan.
fuzz-build:
	@cmake -S . -B $(FUZZBUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVOLTARI_FUZZ=ON -DVOLTARI_TESTS=OFF >/dev/null
	@cmake --build $(FUZZBUILD) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS on its committed seeds (new inputs go to a scratch corpus,
# so the seeds in the repo stay as committed), two at a time; any finding fails the run. Paths
# are absolute: the targets work in a scratch folder of their own.
FUZZDIR := $(abspath $(FUZZBUILD))
fuzz: fuzz-build
	@rm -rf $(FUZZDIR)/corpus $(FUZZDIR)/findings && mkdir -p $(FUZZDIR)/findings
	@printf '%s\n' $(FUZZ_TARGETS) | xargs -P 2 -I{} sh -c '\
	  mkdir -p $(FUZZDIR)/corpus/{} && \
	  $(FUZZDIR)/fuzz/{} -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZDIR)/findings/{}- \
	    $(FUZZDIR)/corpus/{} $(CURDIR)/fuzz/corpus/{} >$(FUZZDIR)/{}.log 2>&1 \
	  && echo "fuzz {}: $$(grep -a stat::number_of_executed_units $(FUZZDIR)/{}.log | tr -dc 0-9) runs, no finding" \
	  || { echo "fuzz {}: FINDING"; tail -40 $(FUZZDIR)/{}.log; exit 255; }'

# Every test, plain and under the sanitizers, and a short run of every fuzz target. Each part
# runs even when one before it failed, and the run ends with one line for all three, so the
# result is the last thing on the screen; the exit status is 0 only when all three passed.
# The tests make their folders in a temp folder of this run's own (TMPDIR; readable by all, as
# /tmp is: the tests that run the door as another user need that, since the door looks names up
# in each folder of a path). Whatever they leave there fails the run, which then names it and
# keeps the folder for a look; else the folder goes.
test:
	@plain=passed; san=passed; fuzz=passed; \
	scratch=$$(mktemp -d /tmp/voltari-make-test.XXXXXX) && chmod 755 "$$scratch" || exit 1; \
	TMPDIR=$$scratch $(MAKE) --no-print-directory test-plain || plain=FAILED; \
	TMPDIR=$$scratch $(MAKE) --no-print-directory test-san || san=FAILED; \
	TMPDIR=$$scratch $(MAKE) --no-print-directory fuzz || fuzz=FAILED; \
	left=$$(cd "$$scratch" && ls -A); \
	if [ -z "$$left" ]; then rmdir "$$scratch"; tidy=passed; else \
	  echo "make test: the tests left these in $$scratch (kept there):"; echo "$$left" | sed 's/^/  /'; \
	  tidy=FAILED; \
	fi; \
	if [ "$$plain$$san$$fuzz$$tidy" = passedpassedpassedpassed ]; then \
	  echo "make test: everything passed (plain tests, sanitizer tests, fuzz targets, nothing left in /tmp)"; \
	else \
	  echo "make test: FAILED (plain tests $$plain, sanitizer tests $$san, fuzz targets $$fuzz, temp files $$tidy)"; exit 1; \
	fi

# The files of the installation that a working copy needs (dist/ also holds the man page).
DISTFILES := BRISTOK.TXT DOOR.CFG VOLTARI.HLP VOLTARI.SCR VOLTARI.LCK

# A local game on a working copy of dist/: files the copy already has are kept, so its scores
# and bulletins survive between runs and the shipped files stay clean.
run:
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target voltari
	@mkdir -p $(RUNDIR)
	@for f in $(DISTFILES); do [ -e "$(RUNDIR)/$$f" ] || cp "dist/$$f" "$(RUNDIR)/$$f"; done
	@cd $(RUNDIR) && LIB="$$PWD" "$(abspath $(BUILD))/voltari" DOOR.CFG /LOCAL

# The door, the sysop's watcher and the league command to $(PREFIX)/bin, the installation files and the start
# scripts to share/voltari, the manual pages to share/man/man6, the README and the sample drop
# file to share/doc/voltari; DESTDIR, when given, is put in front of every path.
install:
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target voltari voltari-watch voltari-league
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package into $(DEBBUILD)/: built without sanitizers or tests, optimised and
# hardened with the flags Debian builds its own packages with (dpkg-buildflags, every hardening
# option), stripped. MAINTAINER='Name <mail>' names who answers for the package.
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb:
	@cmake -S . -B $(DEBBUILD) -DCMAKE_BUILD_TYPE=Release -DVOLTARI_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG $$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build $(DEBBUILD) -j $(JOBS) --target voltari voltari-watch voltari-league
	@VOLTARI_MAINTAINER="$(MAINTAINER)" pkg/make-deb $(DEBBUILD) $(DEBBUILD)

# The performance benchmark on the plain build; QUICK=1 for a shorter run. Not part of `make test`.
# Its table goes to docs/performance.md as well (BENCHPAGE= for none).
BENCHPAGE ?= docs/performance.md
# The nodes' folders go in a temp folder of the run's own, removed however the run ends (a run
# stopped with Ctrl-C ends its nodes before their folders could go).
bench:
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target voltari_bench
	@scratch=$$(mktemp -d /tmp/voltari-make-bench.XXXXXX) && chmod 755 "$$scratch" || exit 1; \
	trap 'rm -rf "$$scratch"' EXIT INT TERM; \
	TMPDIR=$$scratch "$(BUILD)/bench/voltari_bench" $(if $(QUICK),--quick) $(if $(BENCHPAGE),--page "$(BENCHPAGE)")

# The league's benchmark: import of packets from 10 to 1,000 boards and export, against reading
# and writing the same bytes (QUICK=1 for a shorter run). Not part of `make test`.
bench-league:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target voltari_league_bench
	@"$(BUILD)/bench/voltari_league_bench" $(if $(QUICK),--quick)

clean:
	rm -rf $(BUILD) $(SANBUILD) $(FUZZBUILD) $(DEBBUILD)
