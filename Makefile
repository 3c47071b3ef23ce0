# make run   - release build of the player and the tools only, then play the bundled demo piece
#              (demo/demo.yaml)
# make release - release build of everything (tests and layer checks included)
# make test  - sanitizer build (ASan + UBSan) and every test through CTest, fuzz targets included
# make bench - release build of the benchmarks, then run them
# make gcc   - release build of everything with gcc (no fuzz targets) in build/gcc, then its tests
SHELL := /bin/bash
JOBS ?= $(shell nproc)
CMAKE_COMMON := -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

.PHONY: all deps configure-release release run test gcc bench clean

# What `make run` builds: the player, the command-line tools, the movie generator (the demo's
# digital movie is made, never kept in the tree), and the demo's library and sprite plug-in.
PROGRAMS := q5w q5pack q5dump q5eval gdidemo q5w_moviegen test_extfn plux_demo_sprite

all: release

deps:
	./scripts/install-deps

configure-release: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

release: configure-release
	cmake --build build/release -j $(JOBS)

run: configure-release
	cmake --build build/release -j $(JOBS) --target $(PROGRAMS)
	./scripts/run-demo build/release/bin/q5w

test: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQ5W_SANITIZE=ON -DQ5W_FUZZ=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)
	@echo "== final coverage of the fuzz targets"; cat build/test/fuzz-coverage/*.txt 2>/dev/null || true

gcc: deps
	cmake -S . -B build/gcc -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
	cmake --build build/gcc -j $(JOBS)
	cd build/gcc && ctest --output-on-failure -j $(JOBS)

bench:
	./scripts/install-deps --bench
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQ5W_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@set -e; for b in build/bench/bench/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

clean:
	rm -rf build
