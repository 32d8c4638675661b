# calcconv: build, run, test, install.
PREFIX ?= /usr/local
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
RELEASE_BUILD ?= build-release
DEB_BUILD ?= build-deb
DEB_FILE = calcconv_1.00-1_amd64.deb
FUZZ_SECONDS ?= 60
FUZZ_CORPUS ?= fuzz-corpus
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

WEB_BUILD ?= build-web

.PHONY: deps test-deps all build run test unit-test asan-test release-build fuzz-build fuzz-test install deb package-test format fuzz bench bench-web clean web web-serve web-test

all: build

# What the programs need to build (tools/install-deps installs what is
# missing, as root; tells another user the command). INSTALL_DEPS=true
# skips it, for a machine that is not Debian.
INSTALL_DEPS ?= tools/install-deps
deps:
	@$(INSTALL_DEPS) build

# What the tests and the page need besides.
test-deps:
	@$(INSTALL_DEPS) build test web

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The two programs alone; the tests are built by make test.
build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target calcconv calcconv-batch

# Starts the program in a scratch folder holding the sample worksheet.
run: build
	mkdir -p $(BUILD)/run
	cp examples/SAMPLE.DAT $(BUILD)/run/
	cd $(BUILD)/run && ../calcconv

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCALCCONV_SANITIZE=ON

unit-test: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE package

asan-test: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -LE package

# The Release build type (the optimiser's own warnings, as errors), built
# and not run again.
$(RELEASE_BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=ON

release-build: $(RELEASE_BUILD)/CMakeCache.txt
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# The libFuzzer targets (clang), with ASan and UBSan.
$(FUZZ_BUILD)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCALCCONV_FUZZ=ON -DCALCCONV_TESTS=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each fuzz target for a few seconds on its seeds, so that they stay alive.
fuzz-test: fuzz-build
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS; the corpus grows in FUZZ_CORPUS.
fuzz: fuzz-build
	sh fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_CORPUS)

# Every test: the unit and end-to-end tests, then all of them again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Release build, then
# the Debian package and its tests, the fuzz targets for a short while, the
# web page in a browser. First what all of that needs, installed where
# missing.
TEST_STEPS = unit-test asan-test release-build package-test fuzz-test web-test
test: test-deps
	$(MAKE) $(TEST_STEPS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package $(DEB_BUILD)/$(DEB_FILE): a Release build of the two
# programs with Debian's build flags (dpkg-buildflags: hardening), linked
# dynamically as Debian's policy wants, packed by CPack.
$(DEB_BUILD)/CMakeCache.txt: | deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF -DCALCCONV_STATIC=OFF

deb: $(DEB_BUILD)/CMakeCache.txt
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

# The package's tests (tests/package/, built in $(BUILD)): lintian, its
# files and control fields, and the programs run from a root it is unpacked
# into.
package-test: deb $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && CALCCONV_DEB=$(CURDIR)/$(DEB_BUILD)/$(DEB_FILE) \
	  ctest --output-on-failure -j $(JOBS) -L package

# The benchmark (not a test): builds the installed programs and a floor
# program in build-bench/, makes the largest inputs and measures the
# programs side by side against the floor, cp, iconv, Python's csv module
# and ssconvert; a few minutes. It writes the table of its run into
# BENCHMARKS.md.
bench:
	JOBS=$(JOBS) bench/run.sh

# The web page (web/): calcconv-batch's code built with Emscripten, and the
# page's static files, in $(WEB_BUILD)/site/; any static web server serves
# the folder. zlib and libxlsxwriter are built for it from Debian's source
# packages (web/build-deps.sh).
web:
	@$(INSTALL_DEPS) build web
	$(MAKE) -f web/web.mk -j $(JOBS) WEB_BUILD=$(WEB_BUILD) site

# Serves the page on 127.0.0.1 (WEB_PORT, 8029 unless given) and prints its
# address; Ctrl-C ends it.
WEB_PORT ?= 8029
web-serve: web
	node web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

# The page in Debian's chromium, driven by Playwright, against calcconv-batch
# of the same files; where the tests run as root, once more as an
# unprivileged user.
web-test: web build
	cd web && CALCCONV_SITE=$(CURDIR)/$(WEB_BUILD)/site CALCCONV_BATCH=$(CURDIR)/$(BUILD)/calcconv-batch \
	  node --test tests/
	if [ "$$(id -u)" = 0 ]; then \
	  cd web && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent \
	    CALCCONV_SITE=$(CURDIR)/$(WEB_BUILD)/site CALCCONV_BATCH=$(CURDIR)/$(BUILD)/calcconv-batch \
	    node --test tests/; \
	fi

# The web page's benchmark (not a test): the page's conversions in chromium
# beside calcconv-batch's, as installed (the Release build of make bench);
# the table in $(WEB_BUILD)/bench/web.md and in BENCHMARKS.md.
bench-web: web
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCALCCONV_TESTS=OFF >/dev/null
	cmake --build build-bench --target calcconv-batch -j $(JOBS) >/dev/null
	CALCCONV_SITE=$(CURDIR)/$(WEB_BUILD)/site CALCCONV_BATCH=$(CURDIR)/build-bench/calcconv-batch \
	  node bench/web.mjs --results $(WEB_BUILD)/bench --document BENCHMARKS.md

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h' | grep -v cp932_table.h)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(FUZZ_BUILD) $(DEB_BUILD) $(WEB_BUILD)
