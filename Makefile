# make run: build and open the program.  make test: build and run every test.
# Configuring finds the test and benchmark libraries too, so both commands need them.
RUN_PACKAGES := g++ cmake ninja-build qt6-base-dev librsvg2-bin fonts-liberation libgtest-dev libbenchmark-dev
TEST_PACKAGES := $(RUN_PACKAGES) xvfb xauth xdotool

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
