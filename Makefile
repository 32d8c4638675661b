# calcconv: build, run, test, install.
PREFIX ?= /usr/local
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run test unit-test asan-test install format fuzz bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program in a scratch folder holding the sample worksheet.
run: build
	mkdir -p $(BUILD)/run
	cp examples/SAMPLE.DAT $(BUILD)/run/
	cd $(BUILD)/run && ../calcconv

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCALCCONV_SANITIZE=ON

unit-test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan-test: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test: the unit and end-to-end tests, then all of them again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
test: unit-test asan-test

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' | grep -v cp932_table.h)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
