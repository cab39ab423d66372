# zorvath: build, run on the simulated camera, test, install.
#   make run      build zorvath and st4sim only, then run build/zorvath on the
#                 simulated camera in examples/
#   make test     build everything, then run every test through ctest (it
#                 installs the test tools too; make run and make install ask
#                 only for what the programs' build needs)
#   make install  build the programs, then install them stripped under PREFIX
#                 (and DESTDIR) with their manual pages and documentation
#   make deb      build zorvath_VERSION_ARCH.deb (Debian's build flags,
#                 installed under /usr), then check it with lintian
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_ARGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_SECONDS ?= 60

# Debian packages the programs' build needs (PAL and ERFA: the comet's
# motion from its orbit; cfitsio: FITS pictures; libindi's client: a mount
# an INDI server drives): all make run and make install ask for. The tests
# also need GoogleTest, ser2net (the network COM1 tests serve the simulated
# camera through it), dpkg-dev, lintian (the .deb and its check), man-db
# (the manual pages' test) and indi-bin (the mount tests start indiserver
# and its simulated telescope); the benchmarks Google
# Benchmark; the fuzzers clang's.
PACKAGES = cmake make g++ pkg-config libcfitsio-dev libstarlink-pal-dev liberfa-dev libindi-dev
TEST_PACKAGES = libgtest-dev libgmock-dev ser2net dpkg-dev lintian man-db indi-bin
BENCH_PACKAGES = libbenchmark-dev
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev

.PHONY: all deps deps-test deps-bench deps-fuzz configure configure-tests build programs run install deb \
        test test-asan test-tsan bench fuzz clean

all: build

# One dpkg-query for all of them: a few milliseconds when nothing is missing.
# Debian's ser2net starts a system service on installing that serves
# /dev/ttyS0 and /dev/ttyS1 on localhost:2000 and 2001, and the camera may be
# on one of them: installed here, it is stopped and disabled at once (the
# tests start ser2net processes of their own).
deps deps-test deps-bench deps-fuzz:
	@wanted="$(PACKAGES) $(if $(filter deps-test deps-bench,$@),$(TEST_PACKAGES)) \
	  $(if $(filter deps-bench,$@),$(BENCH_PACKAGES)) $(if $(filter deps-fuzz,$@),$(FUZZ_PACKAGES))"; \
	installed=$$(dpkg-query -W -f='$${db:Status-Abbrev} $${Package}\n' $$wanted 2>/dev/null | \
	  awk '$$1 == "ii" { print $$2 }' | sed 's/:.*//'); \
	missing=""; \
	for p in $$wanted; do \
	  case " $$(echo $$installed) " in *" $$p "*) ;; *) missing="$$missing $$p" ;; esac; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing || exit 1; \
	    case " $$missing " in *" ser2net "*) \
	      echo "ser2net's system service: stopped and disabled"; \
	      if [ -d /run/systemd/system ]; then \
	        systemctl disable --now ser2net.service >/dev/null 2>&1 || true; \
	      else \
	        if [ -x /etc/init.d/ser2net ]; then /etc/init.d/ser2net stop >/dev/null 2>&1 || true; fi; \
	        update-rc.d ser2net disable >/dev/null 2>&1 || true; \
	      fi ;; \
	    esac; \
	  else \
	    echo "missing packages; install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

# CMake runs only when the build folder has no cache yet, CMakeLists.txt is
# newer than the cache, or CMAKE_FLAGS are given and differ from the last
# configure's (kept in $(BUILD)/.cmake-flags; no CMAKE_FLAGS keeps what the
# cache holds). Otherwise the build's own checks are enough.
# configure-tests also when the cache was made without GoogleTest (by a
# make run before make test installed it): the tests then join the build.
define CONFIGURE
	@if [ ! -f $(BUILD)/CMakeCache.txt ] || [ CMakeLists.txt -nt $(BUILD)/CMakeCache.txt ] || \
	    { [ -n '$(CMAKE_FLAGS)' ] && [ "$$(cat $(BUILD)/.cmake-flags 2>/dev/null)" != '$(CMAKE_FLAGS)' ]; } || \
	    { [ '$(1)' = tests ] && ! grep -q '^ZORVATH_TESTS_BUILT:INTERNAL=ON' $(BUILD)/CMakeCache.txt; }; then \
	  echo "cmake -S . -B $(BUILD) $(CMAKE_FLAGS)"; \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS) && touch $(BUILD)/CMakeCache.txt && \
	  { [ -z '$(CMAKE_FLAGS)' ] || printf '%s\n' '$(CMAKE_FLAGS)' > $(BUILD)/.cmake-flags; }; \
	fi
endef
configure: deps
	$(call CONFIGURE,programs)
configure-tests: deps-test
	$(call CONFIGURE,tests)

# MAKEFLAGS and MAKELEVEL cleared: the build is a make of its own (no
# "Entering directory" lines, no jobserver warnings), with -j $(JOBS).
SUBMAKE = MAKEFLAGS= MAKELEVEL=

build: configure-tests
	$(SUBMAKE) cmake --build $(BUILD) -j $(JOBS)

# Only what make run starts (st4sim for the README's pty examples) and the
# compressed manual pages make install needs, not the tests.
programs: configure
	@$(SUBMAKE) cmake --build $(BUILD) -j $(JOBS) --target zorvath st4sim docs

run: programs
	cd examples && ../$(BUILD)/zorvath $(RUN_ARGS)

# The programs, stripped, into $(DESTDIR)$(PREFIX)/bin; the manual pages
# and share/doc/zorvath beside them.
install: programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package, built apart in build-deb with the flags Debian builds
# its own packages with (hardening included), without the tests; the .deb
# is copied here. lintian fails the target on an error; its warnings are
# shown (the README says why those that remain do).
DEB_BUILD = build-deb
deb: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
deb: deps-test
	cmake -S . -B $(DEB_BUILD) -DZORVATH_TESTS=OFF -DZORVATH_TREE_HINT=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS) \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	$(SUBMAKE) cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/zorvath_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/zorvath_*.deb .
	lintian --fail-on error --info $(DEB_BUILD)/zorvath_*.deb

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, leaks
# included (but those inside libindi's client library, which keeps its
# devices' properties after a session: tests/lsan_suppressions.txt).
test-asan: deps-test
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DZORVATH_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan_suppressions.txt:print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS)

# The receive queue's concurrent test under ThreadSanitizer.
test-tsan: deps-test
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DZORVATH_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target test_serial
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'ReceiveQueueConcurrent'

# libFuzzer targets, each run for FUZZ_SECONDS on its seed corpus; an input
# that takes more than 10 s (a hang) fails the run.
fuzz: deps-fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DZORVATH_FUZZ=ON -DZORVATH_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/fuzz/fuzz_*; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	    build-fuzz/corpus/$$name fuzz/corpus/$$name; \
	done

# The benchmarks, one table.
bench: deps-bench
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DZORVATH_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	bench/run_all build-bench

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz $(DEB_BUILD) zorvath_*.deb
