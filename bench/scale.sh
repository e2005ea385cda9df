#!/usr/bin/env bash
# Measures the programs where users' data is heavier than the ordinary site
# lists of bench/run.sh, and prints each figure as a ratio to the floor of the
# same run together with its goal:
#   all      the all-sites list, three samples: CPU at --threads 1 and at the
#            default thread count, wall at the default;
#   one      the all-sites list, sample S1 alone: wall at the default against
#            S1's own floor;
#   every25  a site every 25 bases over the whole genome, three samples: CPU
#            at --threads 1 and peak memory (and, for reference, the wall
#            time at the default thread count, three samples and S1 alone);
#   16       the same sites, sixteen samples (S1 S2 S3 repeated): blockphase's
#            peak memory;
#   90x      the all-sites list, S123.bam (the three samples merged) against
#            S1.bam alone: linkphase's peak memory (and, for reference, the
#            same on one thread).
# The floor is `samtools view -c`, one thread, over the files a row reads.
# For reference, the same reading on every core (`samtools view -@N -c`, N
# one less than the cores, file after file) is printed against the floor
# too: what threads cost and give before any work of the programs.
#
# Usage: bench/scale.sh [--no-build] [--rows "all one every25 16 90x"]
# Environment: BENCH_DATA (dataset cache, default bench/data).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=bench/timing.sh
source "$here/timing.sh"
bench_options "$0" --rows "$@"
rows=${option_value:-all one every25 16 90x}
data=${BENCH_DATA:-$here/data}
build_dir=$root/build-bench
cores=$(nproc)

[ "$build" = 1 ] && build_release scale.sh "$root" "$build_dir" "$cores"
"$here/make_datasets.sh"

runs=$build_dir/scale-runs   # per checkout: several checkouts may run at once
rm -rf "${runs:?}"
mkdir -p "$runs"
cat "$data"/S?.bam "$data"/S123.bam >/dev/null   # the same page cache for every run

# floor FILE... -> "cpu wall": samtools view -c, one thread, summed over the files.
declare -A floor_of
floor() {
    local cpu=0 wall=0 f c w
    for f in "$@"; do
        if [ -z "${floor_of[$f]:-}" ]; then
            local files=()
            for r in 1 2 3; do
                /usr/bin/time -v -o "$runs/floor.$(basename "$f").$r" samtools view -c "$data/$f" >/dev/null
                files+=("$runs/floor.$(basename "$f").$r")
            done
            read -r c w _ _ <<<"$(median_of "${files[@]}")"
            floor_of[$f]="$c $w"
        fi
        read -r c w <<<"${floor_of[$f]}"
        cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN { printf "%.2f", a + b }')
        wall=$(awk -v a="$wall" -v b="$w" 'BEGIN { printf "%.2f", a + b }')
    done
    echo "$cpu $wall"
}

# measure LABEL PROGRAM SITES THREADS BAM... -> "cpu wall rss_mb" (median of
# three: a single run of a few seconds moved a row by several per cent, over
# its goal and back); the .gen and listing stay in the run folder.
measure() {
    local label=$1 program=$2 sites=$3 threads=$4
    shift 4
    local dir=$runs/$label bams="" extra=() args=() files=() n=0 wall status
    mkdir -p "$dir"
    for b in "$@"; do bams+="${bams:+ }$data/$b"; done
    [ "$program" = blockphase ] && extra=(5)
    [ -n "$threads" ] && args+=(--threads "$threads")
    args+=("$data/sites_$sites.vcf" "$bams" "$#" 500 "$dir/out" "${extra[@]}")
    while :; do
        n=$((n + 1))
        /usr/bin/time -v -o "$dir/time.$n" "$root/build-bench/$program" "${args[@]}" \
            >"$dir/stdout" 2>"$dir/stderr" || true
        files+=("$dir/time.$n")
        read -r _ wall _ status <<<"$(time_fields "$dir/time.$n")"
        [ "$status" != 0 ] && { echo "scale.sh: $label failed: $(tail -1 "$dir/stderr")" >&2; exit 1; }
        [ "$n" -lt 3 ] || break
    done
    read -r cpu wall rss _ <<<"$(median_of "${files[@]}")"
    echo "$cpu $wall $rss"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
results=()
# result PROGRAM ROW WHAT VALUE GOAL: GOAL is "<= X" (empty: no goal).
result() {
    local verdict=""
    if [ -n "$5" ]; then
        verdict=$(awk -v v="$4" -v g="${5#<= }" 'BEGIN { print (v <= g ? "met" : "NOT MET") }')
    fi
    results+=("$(printf '%-10s %-8s %-34s %10s %-9s %s' "$1" "$2" "$3" "$4" "$5" "$verdict")")
    echo "${results[-1]}"
}

three=(S1.bam S2.bam S3.bam)
sixteen=()
for i in $(seq 0 15); do sixteen+=("${three[$((i % 3))]}"); done

echo
echo "== scale benchmark ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'))"
read -r floor3_cpu floor3_wall <<<"$(floor "${three[@]}")"
read -r floor1_cpu floor1_wall <<<"$(floor S1.bam)"
echo "floor: three samples CPU $floor3_cpu s wall $floor3_wall s; S1 alone CPU $floor1_cpu s wall $floor1_wall s"
printf '%-10s %-8s %-34s %10s %-9s %s\n' program row measure value goal verdict
# threaded FILE... -> "cpu wall": samtools view -@N -c, summed over the files.
threaded() {
    local cpu=0 wall=0 f c w files
    for f in "$@"; do
        files=()
        for r in 1 2 3; do
            /usr/bin/time -v -o "$runs/threaded.$(basename "$f").$r" \
                samtools view -@"$((cores > 1 ? cores - 1 : 1))" -c "$data/$f" >/dev/null
            files+=("$runs/threaded.$(basename "$f").$r")
        done
        read -r c w _ _ <<<"$(median_of "${files[@]}")"
        cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN { printf "%.2f", a + b }')
        wall=$(awk -v a="$wall" -v b="$w" 'BEGIN { printf "%.2f", a + b }')
    done
    echo "$cpu $wall"
}
read -r cpu wall <<<"$(threaded "${three[@]}")"
result samtools all "CPU/floor, -@$((cores > 1 ? cores - 1 : 1))" "$(ratio "$cpu" "$floor3_cpu")" ""
result samtools all "wall/floor, -@$((cores > 1 ? cores - 1 : 1))" "$(ratio "$wall" "$floor3_wall")" ""
read -r _ wall <<<"$(threaded S1.bam)"
result samtools one "wall/S1 floor, -@$((cores > 1 ? cores - 1 : 1))" "$(ratio "$wall" "$floor1_wall")" ""
for program in linkphase blockphase; do
    for row in $rows; do
        case "$row" in
        all)
            read -r cpu _ _ <<<"$(measure "$program-all-t1" "$program" all 1 "${three[@]}")"
            result "$program" all "CPU/floor, --threads 1" "$(ratio "$cpu" "$floor3_cpu")" "<= 1.1"
            read -r cpu wall _ <<<"$(measure "$program-all" "$program" all "" "${three[@]}")"
            result "$program" all "CPU/floor, default threads" "$(ratio "$cpu" "$floor3_cpu")" "<= 1.3"
            result "$program" all "wall/floor, default threads" "$(ratio "$wall" "$floor3_wall")" "<= 0.10"
            ;;
        one)
            read -r _ wall _ <<<"$(measure "$program-one" "$program" all "" S1.bam)"
            result "$program" one "wall/S1 floor, default threads" "$(ratio "$wall" "$floor1_wall")" "<= 0.20"
            ;;
        every25)
            read -r cpu _ rss <<<"$(measure "$program-every25" "$program" every25 1 "${three[@]}")"
            if [ "$program" = linkphase ]; then goals=("<= 2.0" "<= 500"); else goals=("<= 1.5" "<= 100"); fi
            result "$program" every25 "CPU/floor, --threads 1" "$(ratio "$cpu" "$floor3_cpu")" "${goals[0]}"
            result "$program" every25 "peak memory MB, --threads 1" "$rss" "${goals[1]}"
            # For reference: the wall time on every core, three samples and S1 alone.
            read -r _ wall _ <<<"$(measure "$program-every25-default" "$program" every25 "" "${three[@]}")"
            result "$program" every25 "wall/floor, default threads" "$(ratio "$wall" "$floor3_wall")" ""
            read -r _ wall _ <<<"$(measure "$program-every25-one" "$program" every25 "" S1.bam)"
            result "$program" every25 "wall/S1 floor, default threads" "$(ratio "$wall" "$floor1_wall")" ""
            ;;
        16)
            [ "$program" = blockphase ] || continue
            read -r _ _ rss <<<"$(measure "$program-16" "$program" every25 "" "${sixteen[@]}")"
            result "$program" 16 "peak memory MB, 16 samples" "$rss" "<= 150"
            ;;
        90x)
            [ "$program" = linkphase ] || continue
            read -r _ _ rss30 <<<"$(measure "$program-30x" "$program" all "" S1.bam)"
            read -r _ _ rss90 <<<"$(measure "$program-90x" "$program" all "" S123.bam)"
            result "$program" 90x "peak memory MB at 30x" "$rss30" ""
            result "$program" 90x "peak memory MB at 90x" "$rss90" ""
            result "$program" 90x "memory 90x / 30x" "$(ratio "$rss90" "$rss30")" "<= 1.25"
            # For reference: on one thread, without the threads' own room.
            read -r _ _ rss30 <<<"$(measure "$program-30x-t1" "$program" all 1 S1.bam)"
            read -r _ _ rss90 <<<"$(measure "$program-90x-t1" "$program" all 1 S123.bam)"
            result "$program" 90x "memory 90x / 30x, --threads 1" "$(ratio "$rss90" "$rss30")" ""
            ;;
        esac
    done
done
printf '%s\n' "${results[@]}" >"$build_dir/scale-results.txt"
echo "results: $build_dir/scale-results.txt; run folders: $runs"
