# The two commands a user needs: `make run` and `make test`.
SANITIZE ?= 0
TSAN ?= 0
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Tests that judge a real server's timing to the millisecond across a session's
# start, a calibration or a lost server: a sanitizer slows the engines' threads
# too much for them (a session take 37-60 ms off under ASan and TSan), so they
# run in the plain build; so do all the tests on the PipeWire desk (`_desk_test`:
# there a take without the song is placed from the times its capture was woken
# at, and under ASan one in 60 such takes read 18.6 ms off).
MILLISECOND_TESTS = PulseCalibrationTest|PipeWireDesk|_desk_test|RestartDuringARecording|RestartAcrossASession|ServerGoneForGood

ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
TEST_FLAGS = -E '$(MILLISECOND_TESTS)'
CMAKE_FLAGS += -DLARKHAVEN_SANITIZE=ON -DLARKHAVEN_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
# The system libraries have no frame pointers: only the full unwinder gives a
# leak its whole stack, which the function names in tests/lsan.supp need.
TEST_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0 \
           LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else ifeq ($(TSAN),1)
BUILD ?= build-tsan
CMAKE_FLAGS += -DLARKHAVEN_TSAN=ON -DLARKHAVEN_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
TEST_ENV = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp
# ThreadSanitizer watches the threads of the media service: its tests alone.
BUILD_TARGETS = --target larkhaven_media_tests
TEST_DIR = /tests/media
# The sanitizer slows the engines' threads several times over, so the tests
# that judge a real server's timing, or the disk driver's real-time pace, to
# the millisecond run in the other builds.
TEST_FLAGS = -E '$(MILLISECOND_TESTS)|PulseTakeTest|PulseOutsideSound|StopThenPlayGoesOnFromTheFrameHeard|RecordPressedWhileTheSongPlays|OnASlowClick|RecordWhileTheSongPlaysLeavesNoSilence'
else
BUILD ?= build
CMAKE_FLAGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

ifeq ($(CI),true)
CMAKE_FLAGS += -DLARKHAVEN_WERROR=ON
endif

# The full output of each step stays in the build folder.
LOGS = $(abspath $(BUILD)/logs)
QUIETLY = bash $(CURDIR)/scripts/quietly.sh
PROGRAMS = larkhaven larkhaveninstaller

.PHONY: all deps test-deps configure build programs run test bench screenshot install clean

all: build

deps:
	@bash scripts/install-deps.sh run

test-deps:
	@bash scripts/install-deps.sh run test

configure:
	@mkdir -p $(LOGS)
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >$(LOGS)/configure.log 2>&1 \
	    || { cat $(LOGS)/configure.log; exit 1; }

programs: deps
	@$(MAKE) --no-print-directory configure
	@$(QUIETLY) build $(LOGS)/build.log cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

build: test-deps
	@$(MAKE) --no-print-directory configure
	@$(QUIETLY) build $(LOGS)/build.log cmake --build $(BUILD) -j $(JOBS) $(BUILD_TARGETS)

run: programs
	$(BUILD)/app/larkhaven

test: build
	@cd $(BUILD)$(TEST_DIR) && $(TEST_ENV) $(QUIETLY) test $(LOGS)/test.log \
	    ctest --output-on-failure --no-tests=error -j $(JOBS) $(TEST_FLAGS)

bench: build
	bash bench/run.sh $(BUILD)

screenshot: build
	bash scripts/screenshot.sh $(BUILD)

install: programs
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf build build-sanitize build-tsan
