#!/usr/bin/env bash
# Times the desktop application's batch jobs beside avlt on the same files,
# on tmpfs (/dev/shm), and checks the goals:
#
#   * one large file (1 GiB by default), vaulted and unvaulted: the batch job
#     within 10 % of avlt;
#   * a folder of many small files (10,000 of 1 KiB by default), vaulted: the
#     batch job at no less than half of avlt's files per second.
#
#   bench/batch-compare.sh [--size-mib N] [--reps N] [--files N] [--build DIR]
#
# The batch job runs in av_batch_bench (FileCryptor::run offscreen, with its
# worker, progress dialog and folder question, answered at once); its time is
# the job's, from the paths given to the last file written. avlt's time is its
# whole process, start and sign-in included: that fixed cost is measured on
# an empty file and printed. avlt and av_batch_bench come from --build DIR,
# else from the first build*/ folder of the repository that holds both (a
# build with -DAV_BUILD_GUI=ON). Installs nothing; needs no account of yours
# (a temporary HOME with a local account). Run it on an otherwise idle
# machine: the load average is printed at the start and the end.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

size_mib=1024
reps=5
small_files=10000
build=""
while [ $# -gt 0 ]; do
    case "$1" in
        --size-mib) size_mib="$2"; shift 2 ;;
        --reps) reps="$2"; shift 2 ;;
        --files) small_files="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ -z "$build" ]; then
    for candidate in "$ROOT"/build*/; do
        if [ -x "$candidate/Cli/avlt" ] && [ -x "$candidate/bench/av_batch_bench" ]; then
            build="$candidate"
            break
        fi
    done
fi
avlt="${build%/}/Cli/avlt"
batch="${build%/}/bench/av_batch_bench"
[ -n "$build" ] && [ -x "$avlt" ] && [ -x "$batch" ] || {
    echo "avlt and av_batch_bench not found; build them (targets avlt av_batch_bench, GUI on) or pass --build DIR" >&2
    exit 2
}
avlt="$(realpath "$avlt")"
batch="$(realpath "$batch")"

work="$(mktemp -d /dev/shm/avlt-batch-compare-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export AVLT_PASSWORD="batch compare password"
mkdir -p "$HOME/Documents"
AVLT_USER="$("$avlt" account create-local | tail -n1)"
export AVLT_USER
results="$work/results"
mkdir -p "$results"

now() { date +%s.%N; }
calc() { awk "BEGIN { print ($1) }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
goal() { printf "  goal %-44s %s\n" "$1" "$([ "$2" = 1 ] && echo met || echo MISSED)"; }

# As in compare.sh: every timed run starts right after a file of the large
# file's size was written and deleted, so no run gets warmer memory.
prime_memory() {
    head -c "$((size_mib * 1048576))" /dev/zero >"$work/prime"
    rm -f "$work/prime"
}

# time_avlt NAME ARGS...: wall time of one avlt process, appended to NAME.
time_avlt() {
    local name="$1" start end
    shift
    prime_memory
    start="$(now)"
    "$avlt" "$@" >/dev/null
    end="$(now)"
    calc "$end - $start" >>"$results/$name"
}

# time_batch NAME EXPECTED ARGS...: the job's own time, appended to NAME.
time_batch() {
    local name="$1" expected="$2" out
    shift 2
    prime_memory
    out="$("$batch" "$@" 2>"$work/batch.err")" || {
        cat "$work/batch.err" >&2
        exit 1
    }
    set -- $out
    [ "$4" -eq "$expected" ] || echo "WARNING: the batch job wrote $4 of $expected files" >&2
    echo "$2" >>"$results/$name"
}

echo "# bench/batch-compare.sh $(date -u '+%Y-%m-%d %H:%M UTC') on $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
    "$(nproc) CPUs; load average at start: $(load_average)"
echo "# avlt: $avlt"
echo "# batch: $batch"

# ---- avlt's fixed cost: start and sign-in -----------------------------------
: >"$work/empty"
for _ in $(seq "$reps"); do
    time_avlt "avlt fixed" vault --overwrite --to "$work/empty-out" "$work/empty"
done
rm -rf "$work/empty-out"

# ---- one large file ----------------------------------------------------------
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/big"
for _ in $(seq "$reps"); do
    time_avlt "avlt vault" vault --to "$work/a" "$work/big"
    time_avlt "avlt unvault" unvault --to "$work/a-plain" "$work/a/big.avlt"
    cmp -s "$work/big" "$work/a-plain/big" || echo "WARNING: avlt unvaulted other bytes" >&2
    rm -rf "$work/a-plain"
    time_batch "batch vault" 1 vault "$work/b" "$work/big"
    rm -rf "$work/b"
    time_batch "batch unvault" 1 unvault "$work/b-plain" "$work/a/big.avlt"
    cmp -s "$work/big" "$work/b-plain/big" || echo "WARNING: the batch job unvaulted other bytes" >&2
    rm -rf "$work/a" "$work/b-plain"
done
rm -f "$work/big"

fixed="$(median <"$results/avlt fixed")"
echo
echo "== one file of ${size_mib} MiB on tmpfs, median of $reps =="
printf "%-16s %10s %10s %16s\n" job "median s" "MB/s" "x avlt"
for direction in vault unvault; do
    a="$(median <"$results/avlt $direction")"
    b="$(median <"$results/batch $direction")"
    printf "%-16s %10.3f %10.0f %16s\n" "avlt $direction" "$a" "$(calc "$size_mib * 1048576 / $a / 1000000")" 1.00
    printf "%-16s %10.3f %10.0f %16.3f\n" "batch $direction" "$b" "$(calc "$size_mib * 1048576 / $b / 1000000")" \
        "$(calc "$b / $a")"
done
printf "avlt's start and sign-in (an empty file): %.3f s, part of its times above\n" "$fixed"
for direction in vault unvault; do
    a="$(median <"$results/avlt $direction")"
    b="$(median <"$results/batch $direction")"
    goal "batch $direction <= 1.10 x avlt" "$(calc "$b <= 1.10 * $a")"
done

# ---- many small files ----------------------------------------------------------
mkdir -p "$work/small"
for i in $(seq "$small_files"); do
    head -c 1024 /dev/urandom >"$work/small/f$i"
done
for _ in $(seq "$reps"); do
    time_avlt "avlt small" vault --to "$work/a" "$work/small"
    made="$(find "$work/a" -name '*.avlt' | wc -l)"
    [ "$made" -eq "$small_files" ] || echo "WARNING: avlt made $made of $small_files containers" >&2
    rm -rf "$work/a"
    time_batch "batch small" "$small_files" vault "$work/b" "$work/small"
    rm -rf "$work/b"
done
a="$(median <"$results/avlt small")"
b="$(median <"$results/batch small")"
echo
echo "== a folder of $small_files files of 1 KiB on tmpfs, vaulted, median of $reps =="
printf "%-16s %10s %12s %10s\n" job "median s" "files/s" "x avlt"
printf "%-16s %10.3f %12.0f %10.2f\n" "avlt vault" "$a" "$(calc "$small_files / $a")" 1.00
printf "%-16s %10.3f %12.0f %10.2f\n" "batch vault" "$b" "$(calc "$small_files / $b")" "$(calc "$a / $b")"
goal "batch files/s >= 0.5 x avlt's" "$(calc "$a / $b >= 0.5")"
echo
echo "# load average at the end: $(load_average)"
