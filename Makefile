# The two commands of a fresh machine: `make demo` and `make check`.
# Both install the Debian packages they need when they are missing (apt-get, as root or via sudo).

PACKAGES := cmake ninja-build g++ clang-16 libclang-rt-16-dev pkg-config make \
            libcurl4 libcurl4-openssl-dev libexpat1-dev libutf8proc-dev libcpp-httplib-dev \
            libgtest-dev libgmock-dev libbenchmark-dev openssl ca-certificates \
            hyperfine bash-completion zsh fish tmux

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build check release fuzz bench demo clean

deps:
	@missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
	  echo "installing missing packages:" $$missing; \
	  $(SUDO) apt-get update && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

build: deps
	cmake --preset debug
	cmake --build --preset debug

check: build
	ctest --preset debug

release: deps
	cmake --preset release
	cmake --build --preset release

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

bench: release
	bench/startup.sh build/release

demo: deps
	cmake --preset release
	cmake --build --preset release --target korvath-dns korvath-sandbox
	scripts/demo.sh build/release

clean:
	rm -rf build
