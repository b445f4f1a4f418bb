# make run: build and open the program.  make test: build and run every test.
# Configuring finds the test and benchmark libraries too, so both commands need them.
# The same names serve Debian 12 and 13; where they differ, tools/ensure-packages
# takes the first of A|B that apt knows here, and leaves out a NAME? it does not.
# The window is drawn with Liberation 2: fonts-liberation2 on Debian 12 (whose
# fonts-liberation is 1.07), fonts-liberation itself where it is 2.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev libxcb1-dev libfontconfig-dev qt6-translations-l10n librsvg2-bin \
  'fonts-liberation2|fonts-liberation' libgtest-dev libbenchmark-dev
# make package (and make test, which builds the package) install the
# Build-Depends of debian/control besides these.
PACKAGE_PACKAGES := $(RUN_PACKAGES) git build-essential dpkg-dev debhelper
TEST_PACKAGES := $(PACKAGE_PACKAGES) clang-format xvfb xauth xdotool x11-utils x11-apps openbox desktop-file-utils \
  appstream 'appstream-util?' file python3-pyatspi at-spi2-core dbus-daemon dbus-bin lintian man-db groff-base uidmap \
  faketime diffoscope-minimal acl attr e2fsprogs mount fontconfig \
  btrfs-progs xfsprogs dosfstools fusefat exfatprogs exfat-fuse strace sshfs openssh-sftp-server
# The Windows program is cross-built with MinGW-w64 against a static Qt built
# here from Debian's own Qt source, and tested under Wine.
WINDOWS_PACKAGES := $(RUN_PACKAGES) g++-mingw-w64-x86-64-posix dpkg-dev xz-utils nsis icoutils zip git
WINDOWS_TEST_PACKAGES := $(WINDOWS_PACKAGES) wine wine64 xvfb xauth xdotool x11-utils xclip file python3 imagemagick \
  mount osslsigncode openssl faketime binutils

# ctest in a build folder with the given arguments, then why each test that
# skipped did, pass or fail. A preset's tests run as many at once as the
# machine has cores (or TEST_JOBS).
TEST_JOBS ?= $(shell nproc)
ctest_and_skips = ctest $(2) || { status=$$?; tools/test-skips $(1); exit $$status; }; tools/test-skips $(1)
ctest_preset = $(call ctest_and_skips,build/$(1),--preset $(1) --parallel $(TEST_JOBS))

.PHONY: run test package windows test-windows
run:
	tools/ensure-packages $(RUN_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev --target tarvelo
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: the program is built, but it needs a display and neither DISPLAY nor WAYLAND_DISPLAY is set"; \
	  exit 1; fi
	@echo "Reports go to build/dev/run unless a path is typed."
	mkdir -p build/dev/run
	cd build/dev/run && ../window/tarvelo

test:
	tools/ensure-packages --build-depends $(TEST_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev
	$(call ctest_preset,dev)

# The test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
.PHONY: sanitize fuzz
sanitize:
	tools/ensure-packages --build-depends $(TEST_PACKAGES)
	cmake --preset asan
	cmake --build --preset asan
	$(call ctest_preset,asan)

# Each libFuzzer target for FUZZ_SECONDS.
FUZZ_SECONDS ?= 60
FUZZ_PACKAGES := clang libclang-rt-dev cmake ninja-build
fuzz:
	tools/ensure-packages $(FUZZ_PACKAGES)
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
	tools/ensure-packages --build-depends $(PACKAGE_PACKAGES)
	tools/build-package build/package
	cp build/package/tarvelo[_-]* .

# The package's own test (debian/tests) as Debian's CI runs it, with
# autopkgtest on this machine: it installs the package and what the test
# needs, so it belongs in a root of its own (tools/in-debian-root RELEASE
# 'make autopkgtest'). Tests the package in this directory, made first, or
# the one AUTOPKGTEST_DEB names.
.PHONY: autopkgtest
AUTOPKGTEST_DEB ?=
autopkgtest:
	tools/ensure-packages autopkgtest
	@deb="$(AUTOPKGTEST_DEB)"; if [ -z "$$deb" ]; then $(MAKE) package && deb=$$(ls tarvelo_*_amd64.deb); fi; \
	  echo "autopkgtest $$deb . -- null"; autopkgtest "$$deb" . -- null

# The Windows program: the static Qt once (cached under ~/.cache/tarvelo),
# then tarvelo.exe, and in this directory the portable zip, the installer and
# their SHA256SUMS. Signed with Authenticode when given a certificate and its
# key: make windows WINDOWS_SIGN_CERT=cert.pem WINDOWS_SIGN_KEY=key.pem
# [WINDOWS_SIGN_TIMESTAMP=URL].
windows:
	tools/ensure-packages $(WINDOWS_PACKAGES) $(if $(WINDOWS_SIGN_CERT),osslsigncode)
	WINDOWS_SIGN_CERT="$(WINDOWS_SIGN_CERT)" WINDOWS_SIGN_KEY="$(WINDOWS_SIGN_KEY)" \
	  WINDOWS_SIGN_TIMESTAMP="$(WINDOWS_SIGN_TIMESTAMP)" tools/build-windows
	cp build/windows/tarvelo-*-windows-x64.zip build/windows/tarvelo-*-setup.exe build/windows/SHA256SUMS .

# Only the static Qt that make windows builds on, into the cache.
.PHONY: windows-qt
windows-qt:
	tools/ensure-packages $(WINDOWS_PACKAGES)
	tools/build-windows-qt >/dev/null

# Every package that make test, sanitize, fuzz and test-windows and
# tools/in-debian-root install, at once: CI installs them first so that the
# steps it runs side by side never wait on apt's lock.
.PHONY: ci-packages
ci-packages:
	tools/ensure-packages --build-depends $(TEST_PACKAGES) $(FUZZ_PACKAGES) $(WINDOWS_TEST_PACKAGES) debootstrap

# The Windows build's tests under Wine, the program's reports against the
# Linux build's.
test-windows:
	tools/ensure-packages $(WINDOWS_TEST_PACKAGES)
	cmake --preset dev
	cmake --build --preset dev --target tarvelo_run_once
	tools/build-windows $(CURDIR)/build/dev/bench/tarvelo_run_once
	$(call ctest_and_skips,build/windows,--test-dir build/windows --output-on-failure)

# docs/screenshot-windows.png, the Windows program under Wine, for the README.
.PHONY: screenshot-windows
screenshot-windows: windows
	tools/ensure-packages $(WINDOWS_TEST_PACKAGES)
	tools/screenshot-windows build/windows/tarvelo.exe docs/screenshot-windows.png
