#!/bin/sh
# Times the first loadAudio in a fresh process beside `sox … rate -v` on the same file, both
# pinned to one core, in interleaved rounds, and prints each one's median in milliseconds.
#
#   scripts/time-loading.sh build/benchmarks/SessionLoadingBenchmark [rounds] [core]
#
# More than one benchmark program (say, one built from another branch) may be given, comma
# separated; each round runs every one in turn, so they share the machine's moments alike.
set -eu

programs=${1:?"the SessionLoadingBenchmark program(s), comma separated"}
rounds=${2:-5}
core=${3:-2}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

round=1
while [ "$round" -le "$rounds" ]; do
    for program in $(echo "$programs" | tr ',' ' '); do
        taskset -c "$core" "$program" --benchmark_filter='loadAudioFirstInProcess|soxRateVeryHighSameFile' \
            --benchmark_format=csv 2>/dev/null \
            | awk -F, -v who="$program" '/^"(loadAudioFirstInProcess|soxRateVeryHighSameFile)/ { gsub (/"/, "", $1); print who, $1, $3 }' \
            >> "$results"
    done
    round=$((round + 1))
done

# Median per program and benchmark (real time, milliseconds).
sort -k1,1 -k2,2 -k3,3g "$results" | awk '
    { key = $1 " " $2; values[key, ++count[key]] = $3 }
    END {
        for (key in count) {
            n = count[key]
            median = n % 2 ? values[key, (n + 1) / 2] : (values[key, n / 2] + values[key, n / 2 + 1]) / 2
            printf "%-80s %8.1f ms (median of %d)\n", key, median, n
        }
    }' | sort
