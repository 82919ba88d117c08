# Quillnest — the two commands of the README, plus benchmarks.
#   make run    install what is missing, build, start the app
#   make test   install what is missing, check the libraries' layers and the sources' layout, build
#               with AddressSanitizer and UBSan, run every test headless there
#   make check  build as `make run` does and run every test in that build
#   make bench  install what is missing, build optimised, run the benchmarks

BUILD       ?= build
BENCH_BUILD ?= build-bench
ASAN_BUILD  ?= build-asan
JOBS        ?= $(shell nproc)

.PHONY: all deps configure build run test check bench clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_BUILD_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/quillnest

test: deps
	./scripts/check-layers.sh
	./scripts/check-format.sh
	JOBS=$(JOBS) ./scripts/run-sanitized-tests.sh $(ASAN_BUILD)

check: build
	./scripts/run-tests.sh $(BUILD)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	./scripts/run-benchmarks.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(ASAN_BUILD) build-tsan
