# The two commands of a fresh machine: `make demo` and `make check`.
# Both install the Debian packages they need when they are missing (apt-get, as root or via sudo).

# What a build needs, and what the tests, fuzz targets and benchmarks need besides.
BUILD_PACKAGES := cmake ninja-build g++ pkg-config make ca-certificates \
                  libcurl4 libcurl4-openssl-dev libexpat1-dev libutf8proc-dev libcpp-httplib-dev \
                  libbenchmark-dev libknot-dev libzscanner4
TEST_PACKAGES := $(BUILD_PACKAGES) clang-16 libclang-rt-16-dev libgtest-dev libgmock-dev openssl \
                 hyperfine time bash-completion zsh fish tmux bind9-utils ldnsutils

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build-deps build check release fuzz bench demo clean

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

build: deps
	cmake --preset debug
	cmake --build --preset debug

check: build
	ctest --preset debug

release: build-deps
	cmake --preset release
	cmake --build --preset release

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

bench: deps release
	bench/startup.sh build/release
	bench/zone_apply.sh build/release

demo: build-deps
	cmake --preset release
	cmake --build --preset release --target korvath-dns korvath-sandbox
	scripts/demo.sh build/release

clean:
	rm -rf build
