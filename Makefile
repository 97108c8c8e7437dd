# The two commands of a fresh machine: `make demo` and `make check`.
# Both install the Debian packages they need when they are missing (apt-get, as root or via sudo).

# What a build needs; what `make package` needs besides (dpkg-shlibdeps, which CPack runs, and
# file); what the tests, fuzz targets and benchmarks need besides; what `make lint` needs.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config make ca-certificates gzip \
                  libcurl4 libcurl4-openssl-dev libexpat1-dev libutf8proc-dev libcpp-httplib-dev \
                  libbenchmark-dev libknot-dev libzscanner4
PACKAGE_PACKAGES := $(BUILD_PACKAGES) dpkg-dev file
TEST_PACKAGES := $(PACKAGE_PACKAGES) clang-16 libclang-rt-16-dev libgtest-dev libgmock-dev openssl \
                 hyperfine time bash-completion zsh fish tmux bind9-utils ldnsutils \
                 mandoc man-db lintian fakeroot oathtool
LINT_PACKAGES := $(TEST_PACKAGES) clang-tidy-16 clang-format-16 git

# Extra settings for every configure, such as CI's -DKORVATH_WERROR=ON.
CMAKE_ARGS ?=
# How long `make fuzz-run` lets each fuzz target run.
FUZZ_SECONDS ?= 30

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build-deps package-deps lint-deps build check release package fuzz fuzz-run bench \
        demo lint format-check tidy format clean

# install-missing <packages>: apt-get only what dpkg does not have yet.
define install-missing
	@missing=$$(for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "installing missing packages:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi
endef

deps:
	$(call install-missing,$(TEST_PACKAGES))

build-deps:
	$(call install-missing,$(BUILD_PACKAGES))

package-deps:
	$(call install-missing,$(PACKAGE_PACKAGES))

lint-deps:
	$(call install-missing,$(LINT_PACKAGES))

build: deps
	cmake --preset debug $(CMAKE_ARGS)
	cmake --build --preset debug

# The tests include the installation of the package, so it is made first.
check: build package
	ctest --preset debug

release: build-deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release

# build/release/korvath-dns_<version>_<arch>.deb
package: package-deps release
	cmake --build --preset release --target package

fuzz: deps
	cmake --preset fuzz $(CMAKE_ARGS)
	cmake --build --preset fuzz

# Each fuzz target for FUZZ_SECONDS, from its seed corpus. New inputs go to a folder of the build,
# never into the seed corpus; a crash leaves its input in build/fuzz/artifacts and fails.
fuzz-run: fuzz
	@set -e; for target in $$(ls fuzz/corpus); do \
	  echo "fuzzing $$target for $(FUZZ_SECONDS) s"; \
	  mkdir -p build/fuzz/corpus/$$target build/fuzz/artifacts; \
	  build/fuzz/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build/fuzz/artifacts/$$target- \
	    build/fuzz/corpus/$$target fuzz/corpus/$$target 2>build/fuzz/$$target.log || \
	    { tail -50 build/fuzz/$$target.log; exit 1; }; \
	  grep -E '^stat::(number_of_executed_units|new_units_added)' build/fuzz/$$target.log; \
	done

bench: deps release
	bench/startup.sh build/release
	bench/zone_apply.sh build/release

demo: build-deps
	cmake --preset release $(CMAKE_ARGS)
	cmake --build --preset release --target korvath-dns korvath-sandbox
	scripts/demo.sh build/release

# The sources of the tree, as git knows them.
SOURCES = $(shell git ls-files '*.cpp' '*.h')

lint: format-check tidy

format-check: lint-deps
	clang-format-16 --dry-run --Werror $(SOURCES)

format: lint-deps
	clang-format-16 -i $(SOURCES)

# clang-tidy reads the compile commands of a clang-16 configuration; nothing is built but the
# generated version header, which two sources include. Test files are left out: gtest's macros hide
# their checks from the analysis, a fault in a test shows as a failing test, and they would double
# the time of the run.
tidy: lint-deps
	cmake --preset lint $(CMAKE_ARGS)
	cmake --build build/lint --target korvath_version_header
	run-clang-tidy-16 -quiet -p build/lint -j $$(nproc) '^$(CURDIR)/(src|fuzz|bench)/(?!.*_test\.cpp$$)'

clean:
	rm -rf build
