# zorvath: build, run on the simulated camera, test.
#   make run    build, then run build/zorvath on the simulated camera in examples/
#   make test   build, then run every test through ctest
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_ARGS ?=

FUZZ_SECONDS ?= 60

# Debian packages the build and its tests need (ser2net: the network COM1
# tests serve the simulated camera through it); the fuzzers also need clang's.
PACKAGES = cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev pkg-config libcfitsio-dev ser2net
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev

.PHONY: all deps deps-fuzz build run test test-asan test-tsan bench fuzz clean

all: build

deps deps-fuzz:
	@missing=""; \
	for p in $(PACKAGES) $(if $(filter deps-fuzz,$@),$(FUZZ_PACKAGES)); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	  else \
	    echo "missing packages; install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd examples && ../$(BUILD)/zorvath $(RUN_ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, leaks included.
test-asan: deps
	cmake -S . -B build-asan $(CMAKE_FLAGS) -DZORVATH_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The receive queue's concurrent test under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_FLAGS) -DZORVATH_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target test_serial
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'ReceiveQueueConcurrent'

# libFuzzer targets, each run for FUZZ_SECONDS on its seed corpus.
fuzz: deps-fuzz
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DZORVATH_FUZZ=ON -DZORVATH_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/fuzz/fuzz_*; do \
	  name=$$(basename $$f); mkdir -p build-fuzz/corpus/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	    build-fuzz/corpus/$$name fuzz/corpus/$$name; \
	done

# The benchmarks, one table.
bench: deps
	cmake -S . -B build-bench $(CMAKE_FLAGS) -DZORVATH_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	bench/run_all build-bench

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz
