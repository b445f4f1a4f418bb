# make run: build and open the program.  make test: build and run every test.
# Configuring finds the test and benchmark libraries too, so both commands need them.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev qt6-translations-l10n librsvg2-bin fonts-liberation libgtest-dev \
  libbenchmark-dev
TEST_PACKAGES := $(RUN_PACKAGES) clang-format-14 git xvfb xauth xdotool x11-utils x11-apps openbox desktop-file-utils \
  appstream dpkg-dev file python3-pyatspi at-spi2-core dbus-daemon dbus-bin lintian man-db groff-base uidmap

.PHONY: run test package
run:
	tools/ensure-packages $(RUN_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev --target tarvelo
	./build/dev/window/tarvelo

test:
	tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev

# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
.PHONY: sanitize fuzz
sanitize:
	tools/ensure-packages $(TEST_PACKAGES)
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Each libFuzzer target for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
fuzz:
	tools/ensure-packages clang libclang-rt-14-dev cmake ninja-build
	cmake --preset fuzz
	cmake --build --preset fuzz
	tools/run-fuzzers build/fuzz $(FUZZ_SECONDS)

# docs/screenshot.png, the window after a run of the default month, for the README.
.PHONY: screenshot
screenshot:
	tools/ensure-packages $(RUN_PACKAGES) xvfb xauth xdotool imagemagick
	cmake --preset dev
	cmake --build --preset dev --target tarvelo
	mkdir -p docs
	tools/screenshot build/dev/window/tarvelo docs/screenshot.png

# The Debian package tarvelo_<version>_<arch>.deb, in this directory.
package:
	tools/ensure-packages $(RUN_PACKAGES) dpkg-dev file
	cmake --preset release
	cmake --build --preset release
	cd build/release && cpack
	cp build/release/tarvelo_*.deb .
