#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, in build-fuzz/) and runs
# each of them from its committed corpus and dictionary.
#
#   scripts/fuzz.sh                 every target for FUZZ_SECONDS (20) each: the CI step
#   scripts/fuzz.sh --campaign S    every target for S seconds, one after the other,
#                                   keeping what it finds in build-fuzz/campaign/<target>
#   scripts/fuzz.sh --coverage      line coverage of the committed corpus (build-fuzz-cov/)
#   FUZZ_TARGETS="fuzz_cci fuzz_tlskey" limits any of these to the targets named.
#   FUZZ_RUNS=10000000 also ends each target after that many executions.
#
# A fault stops the run with libFuzzer's report; the input that caused it is
# saved as build-fuzz/crash-<hash> (or timeout-, oom-, malloc-). Every input has
# a time and a memory budget, and one that takes more is a fault like a crash:
# the parsers answer in milliseconds and allocate at most one decoded picture,
# so more time or memory is a stall or a bomb that got through.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
seconds=${FUZZ_SECONDS:-20}
[ "$mode" = "--campaign" ] && seconds=${2:?"--campaign needs the seconds per target"}

targets=${FUZZ_TARGETS:-$(sed -n 's/^ *zettik_fuzz_target(\(fuzz_[a-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {
    CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZETTIK_FUZZ=ON \
        "${launcher[@]}" "${@:2}" >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$1" -j2 --target $targets
}

# The parser's own code is what coverage is about; Qt and the decoders of the
# system libraries are left out of the figures.
if [ "$mode" = "--coverage" ]; then
    configure build-fuzz-cov -DZETTIK_FUZZ_COVERAGE=ON
    rm -rf build-fuzz-cov/profiles && mkdir -p build-fuzz-cov/profiles
    objects=()
    for target in $targets; do
        # libFuzzer refuses to run at all when a folder it is given is missing.
        dirs=("tests/fuzz/corpus/$target")
        [ -d "build-fuzz/campaign/$target" ] && dirs+=("build-fuzz/campaign/$target")
        LLVM_PROFILE_FILE="build-fuzz-cov/profiles/$target.profraw" \
            "build-fuzz-cov/fuzz/$target" -runs=0 "${dirs[@]}" >/dev/null 2>&1 || true
        objects+=(-object "build-fuzz-cov/fuzz/$target")
    done
    llvm-profdata-14 merge -sparse build-fuzz-cov/profiles/*.profraw -o build-fuzz-cov/fuzz.profdata
    # Lines of the parsers' own files: file, lines, lines missed, cover.
    llvm-cov-14 report "${objects[@]:1}" -instr-profile=build-fuzz-cov/fuzz.profdata \
        --ignore-filename-regex='/usr/|/tests/|_autogen/' |
        grep -E "^(device|output|imaging/(QrText|CanvasLimits)|app/(CommandLine|Configuration|SettingsFormat)|ui/Transport)" |
        awk '{ printf "%-34s %6s %6s %8s\n", $1, $8, $9, $10 }'
    exit 0
fi

configure build-fuzz
# As in a release build, an allocation too large to satisfy fails (and Qt
# throws std::bad_alloc) instead of stopping the run: the parsers must survive
# that. Leaks are left to the sanitizer test run; Qt's start-up keeps some.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# Seconds per input. The expression engine cannot be interrupted: its two
# targets skip inputs that could run for long (tests/fuzz/README.md) and get
# more time for the rest.
input_seconds() {
    case "$1" in
    fuzz_expressions | fuzz_script_run) echo 10 ;;
    *) echo 5 ;;
    esac
}
# Megabytes: the largest single allocation of any input, and the whole process
# (Qt, the sanitizers' shadow memory and their quarantine of freed blocks).
input_malloc_mb=512
process_rss_mb=1536
total=0
for target in $targets; do
    corpus=tests/fuzz/corpus/$target
    options=(-max_total_time="$seconds" -timeout="$(input_seconds "$target")" -malloc_limit_mb="$input_malloc_mb"
             -rss_limit_mb="$process_rss_mb" -print_final_stats=1 -artifact_prefix=build-fuzz/)
    [ -f "tests/fuzz/dict/$target.dict" ] && options+=(-dict="tests/fuzz/dict/$target.dict")
    [ -n "${FUZZ_RUNS:-}" ] && options+=(-runs="$FUZZ_RUNS")
    if [ "$mode" = "--campaign" ]; then
        work=build-fuzz/campaign/$target
    else
        work=$(mktemp -d)
    fi
    mkdir -p "$work"
    # New inputs go to the work folder; the committed corpus is only read.
    "build-fuzz/fuzz/$target" "${options[@]}" "$work" "$corpus" > "build-fuzz/$target.log" 2>&1 || {
        tail -n 60 "build-fuzz/$target.log"
        echo "== $target: FAULT (log: build-fuzz/$target.log)"
        exit 1
    }
    [ "$mode" = "--campaign" ] || rm -rf "$work"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/$target.log")
    cov=$(grep -o 'cov: [0-9]*' "build-fuzz/$target.log" | tail -n 1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "build-fuzz/$target.log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "build-fuzz/$target.log")
    echo "== $target: ${runs:-0} executions in ${took:-$seconds} s, ${cov:-cov: ?} edges, peak ${rss:-?} MB, no fault"
    total=$((total + ${runs:-0}))
done
echo "== fuzzing: $total executions, no fault"
