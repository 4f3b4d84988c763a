# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian 12 packages: what the program needs to build and run (make run), and what only the
# tests, the benchmarks and the fuzzer use on top.
PACKAGES := cmake ninja-build g++ pkg-config libsdl2-dev libxmp-dev libpng-dev libdeflate-dev zlib1g-dev \
  scdoc help2man libimagequant-dev libjpeg-dev libavformat-dev libavcodec-dev libavutil-dev \
  console-setup-linux python3
# The Debian package (make deb): dpkg-shlibdeps finds its dependencies, file tells CPack binaries,
# lintian checks it (tests/dist).
DEB_PACKAGES := dpkg-dev file lintian
TEST_PACKAGES := libgtest-dev libgmock-dev libbenchmark-dev libswscale-dev python3-pil xvfb x11-apps x11-xkb-utils xdotool njam-data clang-16 libclang-rt-16-dev \
  bash-completion man-db desktop-file-utils zsh $(DEB_PACKAGES)
# The web version: the compiler, apt's source download of libxmp, and the browser of its tests.
# npm comes with Debian's nodejs as the package npm, or with another build of node itself.
WEB_PACKAGES := emscripten dpkg-dev chromium
WEB_BUILD ?= build-web
PORT ?= 8070
# Debian's emscripten runs node with Debian's own modules, and cannot load a .wasm with node's
# fetch.
export NODE_PATH ?= /usr/share/nodejs
export NODE_OPTIONS ?= --no-experimental-fetch

SANITIZE_BUILD ?= build-sanitize

.PHONY: deps test-deps web-deps configure build run deb web web-serve test test-sanitize clean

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

web-deps:
	$(call install_missing,$(WEB_PACKAGES))
	@command -v npm >/dev/null || $(SUDO) apt-get install -y npm

configure: test-deps
	cmake -S . -B $(BUILD) -G Ninja -DRUVADORU_TESTS=ON -DRUVADORU_BENCH=ON \
	  -DRUVADORU_WEB_TREE=$(abspath $(WEB_BUILD))

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and its drive: no tests, benchmarks, man pages or icons, and only the
# packages the program needs.
run: deps
	cmake -S . -B $(BUILD) -G Ninja -DRUVADORU_TESTS=OFF -DRUVADORU_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target ruvadoru
	$(BUILD)/host/ruvadoru $(ARGS)

# build/ruvadoru_VERSION_ARCH.deb, for `apt-get install ./build/ruvadoru_*.deb`.
deb: build
	$(call install_missing,$(DEB_PACKAGES))
	cd $(BUILD) && cpack -G DEB

# The web tree takes the generated font, song and picture from the native tree.
web: build web-deps
	host/web/libxmp.sh $(WEB_BUILD)/libxmp
	host/web/picture/libs.sh $(WEB_BUILD)/picture-libs
	emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DRUVADORU_NATIVE_TREE=$(abspath $(BUILD)) >/dev/null
	cmake --build $(WEB_BUILD) -j $(JOBS)

web-serve: web
	node host/web/serve.mjs $(WEB_BUILD)/site $(PORT)

test: test-deps build web
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a tree of its own: any
# report fails the test that ran into it (the binary's runs too: they inherit the options). The
# browser tests are left out: what they test is the page's wasm, which no sanitizer sees, and the
# native runs they compare it with are the rest of the suite's.
test-sanitize: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DRUVADORU_SANITIZE=ON -DRUVADORU_BENCH=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -E '^web\.'

clean:
	rm -rf $(BUILD) $(WEB_BUILD) $(SANITIZE_BUILD)
