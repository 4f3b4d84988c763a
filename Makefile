# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages the build, the tests and the window need.
PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libxmp-dev libpng-dev zlib1g-dev \
  libgtest-dev libgmock-dev libbenchmark-dev xfonts-terminus-dos console-setup-linux \
  python3 python3-pil xvfb x11-apps xdotool njam-data clang-16 libclang-rt-16-dev

.PHONY: deps build run test clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/host/ruvadoru $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
