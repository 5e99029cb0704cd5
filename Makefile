# The project's commands; the README explains each.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: test run bench asan tsan fuzz deps configure build

deps:
	@tools/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	tools/run-sample.sh $(BUILD)

bench:
	@tools/install-deps.sh libopencv-dev libeigen3-dev libopenblas-dev liblapacke-dev libceres-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	tools/run-bench.sh build-bench

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQV_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug"

tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DQV_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo"

fuzz:
	tools/run-fuzz.sh $(or $(FUZZ_SECONDS),300)
