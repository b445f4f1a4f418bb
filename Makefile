# make run: build and open the program.  make test: build and run every test.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev librsvg2-bin fonts-liberation
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev xvfb xauth xdotool

.PHONY: run test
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
