#!/usr/bin/env bash
# Sets up, builds Quillmere with every test, and runs them all.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"

# The engine's tests once more under AddressSanitizer and UBSan, in a small tree of the
# plain libraries only: out-of-bounds reads and overflows in the audio path would
# otherwise pass unnoticed.
sanitized="$root/build-asan"
cmake -S "$root" -B "$sanitized" -DQUILLMERE_BUILD_PLUGIN=OFF -DQUILLMERE_SANITIZE=address \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$sanitized" --target engine_tests -j "$(nproc)"
ctest --test-dir "$sanitized" -L engine -j "$(nproc)" --output-on-failure

# The engine host's stress test once more under ThreadSanitizer, in a tree that builds only
# that test: a data race in the hand-over to the audio thread shows nowhere else.
threaded="$root/build-tsan"
cmake -S "$root" -B "$threaded" -DQUILLMERE_BUILD_PLUGIN=OFF -DQUILLMERE_SANITIZE=thread \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$threaded" --target engine_EngineHostStressTest -j "$(nproc)"
ctest --test-dir "$threaded" -R EngineHostStress --output-on-failure
