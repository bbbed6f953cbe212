#!/usr/bin/env bash
# Sets up, builds Quillmere with every test, and runs them all.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"

# Once more under AddressSanitizer and UBSan: the model's and the engine's tests (out-of-bounds
# reads and overflows in the audio path would otherwise pass unnoticed) and the plug-in's tests of
# everything that reads outside input: audio files, ZIP archives, packages, host states and
# the instance-source store.
sanitized="$root/build-asan"
input_tests=(AudioFileDecodingTest AudioKindsTest CafReaderTest CompressedAudioReadingTest Mp3DecodingTest
             Mp4GaplessInfoTest WavReaderTest ZipReaderTest ProjectPackageTest ProjectPackageWriterTest
             HostStateBlobTest InstanceSourceStoreTest FuzzCorpusReplayTest)
input_suites="AudioFileDecoding|AudioKinds|CafReaderTest|CompressedAudioReading|ErrorCodeText|Mp3Decoding|GaplessRange"
input_suites+="|Mp4GaplessInfo|WavReaderTest|ZipReader|ProjectPackage|ProjectPackageWriter|HostStateBlob"
input_suites+="|InstanceSourceStoreTest|FuzzCorpusReplay"
cmake -S "$root" -B "$sanitized" -DQUILLMERE_SANITIZE=address -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$sanitized" --target model_tests engine_tests "${input_tests[@]/#/plugin_}" -j "$(nproc)"
ctest --test-dir "$sanitized" -L "model|engine" -j "$(nproc)" --output-on-failure
ctest --test-dir "$sanitized" -L plugin -R "^(${input_suites})\\." -j "$(nproc)" --output-on-failure

# Under ThreadSanitizer: the engine host's stress test (a data race in the hand-over to the
# audio thread shows nowhere else) and the Session's tests (its worker, its locks and the
# jobs' hand-back to the message thread).
threaded="$root/build-tsan"
session_tests=(SessionTest SessionJobsTest SessionStateTest SessionLoadingTest)
cmake -S "$root" -B "$threaded" -DQUILLMERE_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$threaded" --target engine_EngineHostStressTest "${session_tests[@]/#/plugin_}" -j "$(nproc)"
TSAN_OPTIONS="suppressions=$root/tests/tsan-suppressions.txt ${TSAN_OPTIONS:-}" \
    ctest --test-dir "$threaded" -R "^(EngineHostStress|NormaliseProjectState|SessionTest|SessionJobsTest|SessionStateTest|SessionLoadingTest|SourceSearchStop)" \
    -j "$(nproc)" --output-on-failure
