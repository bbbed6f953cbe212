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
# the instance-source store. They link the plug-in's library and JUCE's shared code only, so
# this tree compiles no transfer, interface or editor library.
sanitized="$root/build-asan"
input_tests=(AudioFileDecodingTest AudioKindsTest CafReaderTest CompressedAudioReadingTest Mp3DecodingTest
             Mp4GaplessInfoTest WavReaderTest ZipReaderTest ProjectPackageTest ProjectPackageWriterTest
             HostStateBlobTest InstanceSourceStoreTest FuzzCorpusReplayTest)
input_suites="AudioFileDecoding|AudioKinds|CafReaderTest|CompressedAudioReading|ErrorCodeText|Mp3Decoding|GaplessRange"
input_suites+="|Mp4GaplessInfo|WavReaderTest|ZipReader|ProjectPackage|ProjectPackageWriter|HostStateBlob"
input_suites+="|InstanceSourceStoreTest|FuzzCorpusReplay"
# The sanitizer trees compile at -O1 with line tables only: they are there to catch faults,
# and full optimisation and debug information would double their share of a two-core CI run.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1")
cmake -S "$root" -B "$sanitized" -DQUILLMERE_SANITIZE=address "${sanitizer_flags[@]}" >/dev/null
cmake --build "$sanitized" --target model_tests engine_tests "${input_tests[@]/#/plugin_}" -j "$(nproc)"
ctest --test-dir "$sanitized" -L "model|engine" -j "$(nproc)" --output-on-failure
ctest --test-dir "$sanitized" -L plugin -R "^(${input_suites})\\." -j "$(nproc)" --output-on-failure

# The engine host's stress test once more under ThreadSanitizer, in a tree that builds only
# that test: a data race in the hand-over to the audio thread shows nowhere else.
threaded="$root/build-tsan"
cmake -S "$root" -B "$threaded" -DQUILLMERE_BUILD_PLUGIN=OFF -DQUILLMERE_SANITIZE=thread \
    "${sanitizer_flags[@]}" >/dev/null
cmake --build "$threaded" --target engine_EngineHostStressTest -j "$(nproc)"
ctest --test-dir "$threaded" -R EngineHostStress --output-on-failure

# The Session's tests (plugin_Session*Test) and the tests of the waveform view's preview worker
# thread (ui_WaveformViewPreviewsTest) are clean under ThreadSanitizer too, with
# tests/tsan-suppressions.txt (its rules cover JUCE ending a thread in a way that
# ThreadSanitizer cannot see). A third compile of the JUCE modules does not fit the time a CI
# run on two cores has, so run them by hand from the source folder:
#   cmake -S . -B build-tsan-session -DQUILLMERE_SANITIZE=thread -DCMAKE_BUILD_TYPE=None \
#       "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1"
#   cmake --build build-tsan-session -j3 --target plugin_SessionTest plugin_SessionJobsTest \
#       plugin_SessionLoadingTest plugin_SessionStateTest ui_WaveformViewPreviewsTest
#   TSAN_OPTIONS="suppressions=$PWD/tests/tsan-suppressions.txt" \
#       ctest --test-dir build-tsan-session -R '^(Session|PreviewFixture)' -j3
