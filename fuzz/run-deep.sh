#!/usr/bin/env bash
# Deep fuzzing: every fuzz target for RUNS inputs (default 10^7) under libFuzzer,
# seeded with its corpus and with the demo archive's members of its format; what
# it finds is merged into fuzz/corpus/NAME/ (at most 2 MB each), and each target's
# line and region coverage of src/ over the merged corpus is reported with llvm-cov.
#
#   fuzz/run-deep.sh [RUNS] [--jobs N] [--workers N] [--max-time SECONDS] [--only a,b,...] [--merge-only]
#
# --jobs: targets fuzzed at once (default: all cores); --workers: processes per
# target, sharing its new corpus and splitting its RUNS between them (default 1),
# so jobs x workers processes run at once; --max-time: a cap on each target's time
# (0, the default: none); --merge-only: no fuzzing, only the merge and the coverage
# of what the last run found. A crash, timeout or leak ends that
# target's run with the input saved as build-fuzz/deep/NAME/crash-*, timeout-* or
# leak-*; the others' finds are still merged, and the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh

runs=10000000
jobs=$(nproc)
workers=1
max_time=0
only=""
merge_only=0
while [ $# -gt 0 ]; do
    case $1 in
        --jobs) jobs=$2; shift 2 ;;
        --workers) workers=$2; shift 2 ;;
        --max-time) max_time=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --merge-only) merge_only=1; shift ;;
        [0-9]*) runs=$1; shift ;;
        *) zeph_die "unknown argument: $1" ;;
    esac
done

zeph_install $ZEPH_RUN_PACKAGES clang libclang-rt-14-dev llvm
# The demo archive comes from the normal build's data tool (make-demo is deterministic).
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    || zeph_die "configuring build failed"
cmake --build build --target zdat || zeph_die "building the data tool failed"
zeph_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# The same targets with coverage counters, only to measure the corpora.
zeph_build build-fuzz-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPH_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate"

deep=$PWD/build-fuzz/deep
demo=$deep/demo
if [ ! -d "$demo/tree/RES" ]; then
    zeph_say "building the demo archive"
    rm -rf "$demo"
    mkdir -p "$demo"
    build/zdat make-demo "$demo/ZEPHRANT.DAT" --tree "$demo/tree" >/dev/null \
        || zeph_die "building the demo data failed"
fi

# seed DIR PREFIX FILE...: each file as a seed, after the PREFIX byte (hex, or
# "-" for none); "xor" stores a sound file unscrambled, "wac" so after the byte
# that picks the compressed-sound loader.
seed() {
    local dir=$1 prefix=$2 f out
    shift 2
    mkdir -p "$dir"
    for f in "$@"; do
        [ -f "$f" ] || continue
        # Members above 1 MB would only slow every mutation down.
        [ "$(stat -c %s "$f")" -le 1048576 ] || continue
        out="$dir/demo-$(basename "$f" | tr ' ' '_')"
        case $prefix in
            -) cp "$f" "$out" ;;
            xor) python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(bytes(b ^ 0xA7 for b in d))' "$f" "$out" ;;
            wac) { printf '\x01'; python3 -c 'import sys; sys.stdout.buffer.write(bytes(b ^ 0xA7 for b in open(sys.argv[1],"rb").read()))' "$f"; } >"$out" ;;
            *) { printf "\\x$prefix"; cat "$f"; } >"$out" ;;
        esac
    done
}

# The members whose first bytes are MAGIC.
with_magic() {
    local magic=$1 f
    while IFS= read -r -d '' f; do
        cmp -s -n ${#magic} "$f" <(printf %s "$magic") && printf "%s\n" "$f"
    done < <(find "$demo/tree" -type f -print0)
}

# The demo's scripts as text (a container unwrapped, a plain file as it is).
script_text() {
    local text
    text=$(mktemp)
    if build/zdat container unwrap "$1" "$text" >/dev/null 2>&1; then cat "$text"; else cat "$1"; fi
    rm -f "$text"
}

# The level-script target's input: the master script, then each level file
# after a line "--" and its member name ('!' first: kept in a container).
level_script_seed() {
    local f member
    script_text "$demo/tree/RES/SA_LEVEL.SCC"
    for f in "$demo"/tree/RES/LEVELS/*; do
        member='RES\LEVELS\'$(basename "$f")
        printf '\n--\n'
        cmp -s -n 5 "$f" <(printf CDATA) && printf '!'
        printf '%s\n' "$member"
        script_text "$f"
    done
}

demo_seeds() {
    local name=$1 dir=$2 files=() f
    case $name in
        script)
            mkdir -p "$dir"
            for f in "$demo/tree/RES/SA_LEVEL.SCC" "$demo"/tree/RES/LEVELS/*; do
                script_text "$f" >"$dir/demo-$(basename "$f")"
            done
            return 0 ;;
        level_script)
            mkdir -p "$dir"
            level_script_seed >"$dir/demo-campaign"
            return 0 ;;
    esac
    mapfile -t files < <(case $name in
        container | tuning) with_magic CDATA ;;
        sprite) with_magic SPRITE ;;
        font) find "$demo/tree/RES/FONT" -type f ;;
        true_color_sprite) with_magic SPR24 ;;
        jpeg_image) find "$demo/tree" -type f -iname '*.jpg' ;;
        depth_map) with_magic Z-BUFFER ;;
        depth_layers) find "$demo/tree" -type f -iname '*.zs2' ;;
        byte_mask) with_magic IMMASK ;;
        screen_image | ball_texture) find "$demo/tree" -type f -iname '*.lsc' ;;
        maps_table) with_magic MAPS ;;
        palette) find "$demo/tree" -type f -iname '*.pal' ;;
        mpeg | sound_wave) find "$demo/tree/RES/WAVE" -type f -iname '*.wac' ;;
    esac)
    [ ${#files[@]} -gt 0 ] || return 0
    case $name in
        container | tuning) seed "$dir" - "${files[@]}" ;;
        mpeg) seed "$dir" xor "${files[@]}" ;;
        sound_wave) seed "$dir" wac "${files[@]}" ;;
        # The raster targets' first byte picks the display: 00 is 1024 wide.
        *) seed "$dir" 00 "${files[@]}" ;;
    esac
}

targets=()
for f in build-fuzz/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name=$(basename "$f" _fuzz)
    if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then continue; fi
    targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || zeph_die "no fuzz targets built"

# The longest input each target is given. libFuzzer lengthens its inputs up to
# this bound as the run goes on, and every byte more is decoding work in each
# run: the bound holds the formats' whole structures (a sprite's frames, a
# picture). 16 KB of sound is some forty frames, far more than the bit
# reservoir reaches back; the sound corpora's longer inputs are fuzzed cut to it.
max_len_of() {
    case $1 in
        ball_step | tuning | config_values | mpeg | sound_wave) echo 16384 ;;
        level_script) echo 32768 ;;
        headless_script | sprite) echo 65536 ;;
        script | jpeg_image | true_color_sprite | ball_texture) echo 131072 ;;
        *) echo 1048576 ;;
    esac
}

fuzz_one() {
    local name=$1 work=$deep/$1 k failed=0 pids=()
    rm -rf "$work/new" "$work/seeds" "$work"/fuzz-*.log
    mkdir -p "$work/new" "$work/seeds" "fuzz/corpus/$name"
    demo_seeds "$name" "$work/seeds"
    # Each worker runs its share of the inputs; all of them add their finds to
    # new/, which libFuzzer reloads, so they learn from each other.
    # close_fd_mask=2: the targets' own messages (a script's errors, one per input)
    # are dropped; libFuzzer's and the sanitizers' reports still reach the log.
    local args=(-runs=$(((runs + workers - 1) / workers)) -timeout=25 -rss_limit_mb=2560 -max_len=$(max_len_of "$name")
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/")
    [ "$max_time" = 0 ] || args+=(-max_total_time="$max_time")
    local start=$SECONDS
    # Absolute corpus paths: a target may change its working directory.
    for ((k = 0; k < workers; k++)); do
        "build-fuzz/fuzz/${name}_fuzz" "${args[@]}" "$work/new" "$PWD/fuzz/corpus/$name" "$work/seeds" \
            >"$work/fuzz-$k.log" 2>&1 &
        pids+=($!)
    done
    for k in "${pids[@]}"; do wait "$k" || failed=1; done
    if [ $failed = 1 ]; then
        printf '%s: FAILED (see %s)\n' "$name" "$work/fuzz-*.log"
        return 1
    fi
    local done_runs
    done_runs=$(cat "$work"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' \
        | awk '{ n += $1 } END { print n }')
    printf '%s: %s inputs in %d s, %d workers\n' "$name" "${done_runs:-?}" $((SECONDS - start)) "$workers"
}
export -f fuzz_one max_len_of demo_seeds seed with_magic script_text level_script_seed zeph_say zeph_die
export deep demo runs workers max_time

status=0
if [ $merge_only = 0 ]; then
    zeph_say "fuzzing ${#targets[@]} targets, $runs inputs each, $jobs at a time, $workers workers each"
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}' || status=1
fi

# Merge: the corpus, the finds and the seeds are minimised together (libFuzzer
# keeps, smallest first, each input that adds a feature), so a find can take
# the place of older inputs it covers; the set replaces the corpus, and its
# largest inputs go until it is within 2 MB. Inputs named by hand (not by their
# hash) always stay: each keeps a case, such as a hostile value that once
# crashed a target, that coverage alone cannot tell from the others.
zeph_say "merging into fuzz/corpus"
limit=$((2 * 1024 * 1024))
for name in "${targets[@]}"; do
    work=$deep/$name
    corpus=fuzz/corpus/$name
    mkdir -p "$work/new" "$work/seeds" "$corpus"
    rm -rf "$work/merged"
    mkdir -p "$work/merged"
    "build-fuzz/fuzz/${name}_fuzz" -merge=1 -timeout=25 -rss_limit_mb=2560 -max_len=1048576 \
        "$work/merged" "$corpus" "$work/new" "$work/seeds" >"$work/merge.log" 2>&1 \
        || zeph_die "merge failed: $name (see $work/merge.log)"
    ls "$corpus" | grep -vE '^[0-9a-f]{40}$' | while IFS= read -r f; do cp "$corpus/$f" "$work/merged/"; done || true
    while [ "$(du -sb --apparent-size "$work/merged" | cut -f1)" -gt $limit ]; do
        largest=$(ls -S "$work/merged" | grep -E '^[0-9a-f]{40}$' | sed -n 1p || true)
        [ -n "$largest" ] || break
        rm -f "$work/merged/$largest"
    done
    rm -rf "$corpus"
    mv "$work/merged" "$corpus"
done

zeph_say "coverage over the merged corpora, in the source files each target reaches"
for name in "${targets[@]}"; do
    work=$deep/$name
    bin=build-fuzz-cov/fuzz/${name}_fuzz
    rm -f "$work"/cov-*.profraw
    LLVM_PROFILE_FILE="$work/cov-%p.profraw" "$bin" -runs=0 -timeout=25 -rss_limit_mb=2560 \
        "fuzz/corpus/$name" >/dev/null 2>&1 || zeph_die "coverage replay failed: $name"
    llvm-profdata merge -sparse "$work"/cov-*.profraw -o "$work/cov.profdata"
    # Every file, then only the project's src/ in the count: a build through a
    # compiler cache may record its paths relative to the build folder.
    llvm-cov report "$bin" -instr-profile="$work/cov.profdata" >"$work/coverage.txt"
    # Over the files the target reaches at all: Filename Regions Missed Cover
    # Functions Missed Executed Lines Missed Cover ...
    awk -v name="$name" -v files="$(ls "fuzz/corpus/$name" | wc -l)" \
        -v bytes="$(du -sb --apparent-size "fuzz/corpus/$name" | cut -f1)" '
        $1 ~ /(^|\/)src\/.*\.(cpp|h)$/ && $8 > 0 && $9 < $8 { n++; lines += $8; missed += $9; regions += $2; rmissed += $3 }
        END { printf "%-20s %4d inputs %8d bytes  %3d files reached  lines %6d of %6d (%5.1f%%)  regions %6d of %6d (%5.1f%%)\n",
              name, files, bytes, n, lines - missed, lines, lines ? 100 * (lines - missed) / lines : 0,
              regions - rmissed, regions, regions ? 100 * (regions - rmissed) / regions : 0 }' "$work/coverage.txt"
done
zeph_say "per-file coverage: $deep/NAME/coverage.txt"
[ $status = 0 ] || zeph_die "a fuzz target failed: its input is saved under $deep/NAME/"
