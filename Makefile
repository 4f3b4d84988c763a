# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages: what the build and the window need, and what only the tests and the
# fuzzer use on top.
PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libxmp-dev libpng-dev zlib1g-dev scdoc \
  libgtest-dev libgmock-dev libbenchmark-dev console-setup-linux python3
TEST_PACKAGES := python3-pil xvfb x11-apps xdotool njam-data clang-16 libclang-rt-16-dev \
  bash-completion man-db

.PHONY: deps test-deps build run test clean

define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

test-deps: deps
	$(call install_missing,$(TEST_PACKAGES))

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/host/ruvadoru $(ARGS)

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
