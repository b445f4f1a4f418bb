# make run: build and open the program.  make test: build and run every test.
# Configuring finds the test and benchmark libraries too, so both commands need them.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev qt6-translations-l10n librsvg2-bin fonts-liberation libgtest-dev \
  libbenchmark-dev
PACKAGE_PACKAGES := $(RUN_PACKAGES) git build-essential dpkg-dev debhelper
TEST_PACKAGES := $(PACKAGE_PACKAGES) clang-format-14 xvfb xauth xdotool x11-utils x11-apps openbox desktop-file-utils \
  appstream appstream-util file python3-pyatspi at-spi2-core dbus-daemon dbus-bin lintian man-db groff-base uidmap \
  faketime diffoscope-minimal

.PHONY: run test package
run:
	tools/ensure-packages $(RUN_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev --target tarvelo
	@echo "Reports go to build/dev/run unless a path is typed."
	mkdir -p build/dev/run
	cd build/dev/run && ../window/tarvelo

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
	tools/ensure-packages $(RUN_PACKAGES) xvfb xauth xdotool imagemagick faketime
	cmake --preset dev
	cmake --build --preset dev --target tarvelo
	mkdir -p docs
	tools/screenshot build/dev/window/tarvelo docs/screenshot.png

# The Debian source package and the binary packages (tarvelo and its
# -dbgsym), built with dpkg-buildpackage, in this directory.
package:
	tools/ensure-packages $(PACKAGE_PACKAGES)
	tools/build-package build/package
	cp build/package/tarvelo[_-]* .
