# The two commands a user needs: `make run` and `make test`.
SANITIZE ?= 0
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_FLAGS += -DLARKHAVEN_SANITIZE=ON -DLARKHAVEN_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
# The system libraries have no frame pointers: only the full unwinder gives a
# leak its whole stack, which the function names in tests/lsan.supp need.
TEST_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0 \
           LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
BUILD ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

ifeq ($(CI),true)
CMAKE_FLAGS += -DLARKHAVEN_WERROR=ON
endif

.PHONY: all deps configure build run test bench screenshot install clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/larkhaven

test: build
	cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)

screenshot: build
	bash scripts/screenshot.sh $(BUILD)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize
