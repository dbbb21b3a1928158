#!/usr/bin/env bash
# Line coverage of the code each fuzz target reaches, over the corpus that
# run.sh grew: the targets are built again with clang's source coverage and
# run once over every input.
# Usage: tests/fuzz/coverage.sh [FUZZ_BUILD_FOLDER] [COVERAGE_BUILD_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz_build=${1:-$root/build-fuzz}
build=${2:-$root/build-fuzz-coverage}
declare -A sources=(
    [wave_song]="media/files/soundreader.cpp media/mediadevice.cpp media/takes/take.cpp media/files/atomicsave.cpp media/tmediaplayer.cpp"
    [mpeg_song]="media/files/soundreader.cpp media/files/mp3reader.cpp media/mediadevice.cpp media/tmediaplayer.cpp"
    [lyrics]="app/lyricsreader.cpp app/textdecoding.cpp"
    [character_copy]="shared/charcopy.cpp shared/sysfile.cpp"
)
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLARKHAVEN_FUZZ=ON -DLARKHAVEN_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
targets=(wave_song mpeg_song lyrics character_copy)
cmake --build "$build" -j "${JOBS:-4}" --target "${targets[@]/#/fuzz_}" >/dev/null

# The files of a list that are in the tree (readers come and go).
existing() { for file in "$@"; do if [[ -f $root/$file ]]; then echo "$root/$file"; fi; done; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=disk
for target in "${targets[@]}"; do
    program=$build/tests/fuzz/fuzz_$target
    LLVM_PROFILE_FILE=$scratch/$target.profraw "$program" -runs=0 \
        "$fuzz_build/corpus/$target" "$fuzz_build/tests/fuzz/seeds/$target" >/dev/null 2>&1
    llvm-profdata merge -o "$scratch/$target.profdata" "$scratch/$target.profraw"
    echo "== $target ($(ls "$fuzz_build/corpus/$target" | wc -l) corpus inputs)"
    # shellcheck disable=SC2086
    llvm-cov report "$program" -instr-profile="$scratch/$target.profdata" \
        $(existing ${sources[$target]}) | awk 'BEGIN { print "file lines missed covered" }
               /\.cpp/ { print $1, $8, $9, $10 }' | column -t
done
