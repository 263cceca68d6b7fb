# Every target installs what it needs first (scripts/setup), so a fresh Debian machine needs
# nothing else.
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run screenshot test test-sanitize test-tsan test-arm64 bench install package clean

all: build

setup:
	scripts/setup

build: setup
	cmake --preset default
	cmake --build --preset default

# The program's default file is Testfile.Dat in the folder it starts in: here, the one make runs in.
run: build
	build/default/ui/vantor

# PNGs of the real dialog on a private Xvfb, in build/default/screenshots.
screenshot: build
	scripts/screenshot build/default

# The same tests twice: once as shipped, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# the engine's and the framework's once more under ThreadSanitizer; then the engine's tests
# cross-built for arm64 and run under qemu-user.
test: build
	ctest --preset default -j $(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) test-arm64

test-sanitize: setup
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize -j $(JOBS)

test-tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan -j $(JOBS)

# Skips itself, with a line saying why, where this machine cannot run arm64 programs.
test-arm64: setup
	scripts/cross-test

bench: build
	bench/compare build/default/bench/vantor-bench

# The program with its desktop entry, icons, metainfo and manual page, and vantor-cli with its
# manual page and bash completion, under PREFIX (DESTDIR is honoured too), stripped.
PREFIX ?= /usr/local
install: build
	cmake --install build/default --prefix "$(PREFIX)" --strip

# The Debian packages: build/default/vantor_<version>_<arch>.deb, the window, and
# build/default/vantor-cli_<version>_<arch>.deb, the command line without Qt.
package: build
	cmake --build --preset default --target package

clean:
	rm -rf build
