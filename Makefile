# make test   installs missing packages, configures, builds and runs every test
# make asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: test asan deps configure build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_ARGS="-DQDB_SANITIZE=address,undefined"
