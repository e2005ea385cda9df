#!/usr/bin/env bash
# Times linkphase and blockphase on the benchmark datasets (bench/make_datasets.sh)
# against the floor that reading the BAM files costs, and checks that their
# output does not depend on the thread count or on the index files.
#
# Usage: bench/run.sh [--quick] [--rev REV] [--repeat N] [--no-build]
#   --quick      the small datasets (500 kb of the genome) instead of the full genome
#   --rev REV    benchmark the programs of commit REV (exported with git archive
#                into the dataset cache and built there) instead of the work tree
#   --repeat N   run everything N times and report the median (default 1;
#                runs shorter than 2 s are always run 3 times)
#   --no-build   use the programs already in build-bench/
# Environment: BENCH_DATA (dataset cache, default bench/data),
#   LINKPHASE_DISTANCE (500), BLOCKPHASE_DISTANCE (500), BLOCKPHASE_BLOCK_SITES (5).
#
# The floor: `samtools view -c` on each BAM file, one thread, summed over the
# three files. Each program then runs on each site set (all, dense, sparse)
# under /usr/bin/time -v: with --threads 1, 2, 4 and the core count when the
# program takes --threads, and once more at its default thread count without
# the .bai files. CPU/floor divides the program's user+sys seconds by the
# floor's; wall/floor divides its elapsed seconds by the floor's.
# Output files (.gen and stdout) of every run must be byte-identical to the
# first run of the same program and site set.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
quick=0
repeat=1
build=1
rev=
sha=
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --repeat) repeat=$2; shift ;;
        --rev) rev=$2; shift ;;
        --no-build) build=0 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
link_distance=${LINKPHASE_DISTANCE:-500}
block_distance=${BLOCKPHASE_DISTANCE:-500}
block_sites=${BLOCKPHASE_BLOCK_SITES:-5}

data=${BENCH_DATA:-$here/data}
[ "$quick" = 1 ] && data=$data/quick
cores=$(nproc)
samples=(S1 S2 S3)
datasets=(all dense sparse)
thread_counts=$(printf '%s\n' 1 2 4 "$cores" | sort -nu | tr '\n' ' ')
thread_list=$(printf '%s\n' 1 2 4 "$cores" | sort -nu | paste -sd, - | sed 's/,/, /g')

if [ ! -x /usr/bin/time ]; then
    sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq time >/dev/null
fi

# 1. Programs, in Release.
source_dir=$root
build_dir=$root/build-bench
if [ -n "$rev" ]; then
    sha=$(git -C "$root" rev-parse --short "$rev^{commit}")
    source_dir=$data/src/$sha
    build_dir=$source_dir/build-bench
    if [ ! -f "$source_dir/CMakeLists.txt" ]; then
        mkdir -p "$source_dir"
        git -C "$root" archive "$sha" | tar -x -C "$source_dir"
    fi
fi
if [ "$build" = 1 ]; then
    echo "== building (Release) in $build_dir"
    mkdir -p "$build_dir"
    build_log=$build_dir/bench-build.log
    if ! { cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
           cmake --build "$build_dir" -j "$cores"; } >"$build_log" 2>&1; then
        tail -30 "$build_log"
        echo "run.sh: build failed (log: $build_log)" >&2
        exit 1
    fi
fi
if [ -n "$rev" ]; then
    commit="$sha (--rev $rev)"
else
    commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
    if [ -n "$(git -C "$root" status --porcelain -- shared linkphase blockphase CMakeLists.txt 2>/dev/null)" ]; then
        commit="$commit (work tree, with uncommitted changes)"
    fi
fi

# 2. Datasets.
echo "== datasets"
if [ "$quick" = 1 ]; then "$here/make_datasets.sh" --quick; else "$here/make_datasets.sh"; fi

runs=$root/build-bench/runs   # per checkout: several checkouts may run at once
saved=$data/outputs   # reference outputs of each build benchmarked, kept
label_of_build=${sha:-worktree-$(basename "$root")}
rm -rf "${runs:?}" "${saved:?}/$label_of_build"
mkdir -p "$runs"
results=$root/build-bench/results${sha:+-$sha}.txt
exec > >(tee "$results") 2>&1

echo
echo "== benchmark"
echo "commit:   $commit"
echo "cores:    $cores (nproc)"
echo "cpu:      $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "data:     $data$([ "$quick" = 1 ] && echo ' (quick)')"
echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"

# shellcheck source=bench/timing.sh
source "$here/timing.sh"

# 3. The floor.
cat "$data"/S?.bam >/dev/null   # the same page cache for every run
echo
echo "== floor: samtools view -c, one thread"
printf '%-8s %12s %10s %10s %10s\n' BAM alignments MB CPU_s wall_s
floor_cpu=0
floor_wall=0
for s in "${samples[@]}"; do
    files=()
    count=
    for r in 1 2 3; do
        count=$(/usr/bin/time -v -o "$runs/floor.$s.$r" samtools view -c "$data/$s.bam")
        files+=("$runs/floor.$s.$r")
    done
    read -r cpu wall _ _ <<<"$(median_of "${files[@]}")"
    size=$(awk -v b="$(stat -c %s "$data/$s.bam")" 'BEGIN { printf "%.1f", b / 1048576 }')
    printf '%-8s %12s %10s %10.2f %10.2f\n' "$s" "$count" "$size" "$cpu" "$wall"
    floor_cpu=$(awk -v a="$floor_cpu" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    floor_wall=$(awk -v a="$floor_wall" -v b="$wall" 'BEGIN { printf "%.2f", a + b }')
done
printf '%-8s %12s %10s %10.2f %10.2f\n' floor "" "" "$floor_cpu" "$floor_wall"

# 4. The programs.
declare -A site_count
for d in "${datasets[@]}"; do
    site_count[$d]=$(grep -vc '^#' "$data/sites_$d.vcf")
done

# Whether a binary takes --threads: with it, a missing sites file is the first
# complaint; without it, the extra arguments are.
takes_threads() {  # binary extra-args...
    local out
    out=$("$1" --threads 1 "$runs/no-such-sites" "x.bam" 1 10 "$runs/probe" "${@:2}" 2>&1 >/dev/null || true)
    ! grep -q "Wrong number of arguments" <<<"$out"
}

summary=()
identity_lines=()
goal_lines=()
all_identical=1

for program in linkphase blockphase; do
    binary=$build_dir/$program
    echo
    if [ ! -x "$binary" ]; then
        echo "== $program: not built, skipped"
        continue
    fi
    if [ "$program" = linkphase ]; then
        extra=()
        distance=$link_distance
    else
        extra=("$block_sites")
        distance=$block_distance
    fi
    configs=()   # label threads-argument index
    if takes_threads "$binary" "${extra[@]}"; then
        threads_supported=1
        for t in $thread_counts; do
            configs+=("t$t:$t:index")
        done
        configs+=("default-noindex::noindex")
        thread_note="takes --threads"
    else
        threads_supported=0
        configs=("default::index" "default-noindex::noindex")
        thread_note="no --threads option: thread-count check not run"
    fi
    echo "== $program (MAX_DISTANCE $distance${extra:+, MAX_BLOCK_SITES ${extra[0]}}; $thread_note)"
    printf '%-8s %7s %-8s %-7s %9s %9s %9s %10s %10s %s\n' \
        dataset sites threads index CPU_s wall_s RSS_MB CPU/floor wall/floor output
    for d in "${datasets[@]}"; do
        reference_dir=
        for config in "${configs[@]}"; do
            IFS=: read -r label threads index <<<"$config"
            dir=$runs/$program/$d/$label
            mkdir -p "$dir"
            # Same argument strings in every run: sites.vcf and bams/ are links.
            ln -sfn "$data/sites_$d.vcf" "$dir/sites.vcf"
            if [ "$index" = index ]; then
                ln -sfn "$data" "$dir/bams"
            else
                ln -sfn "$data/nobai" "$dir/bams"
            fi
            args=()
            [ -n "$threads" ] && args+=(--threads "$threads")
            args+=(sites.vcf "bams/S1.bam bams/S2.bam bams/S3.bam" 3 "$distance" out "${extra[@]}")
            files=()
            n=0
            while :; do
                n=$((n + 1))
                (cd "$dir" && /usr/bin/time -v -o "time.$n" "$binary" "${args[@]}" \
                    >"stdout.$n" 2>"stderr.$n") || true
                files+=("$dir/time.$n")
                if [ "$n" -eq 1 ]; then
                    mv "$dir/out.gen" "$dir/out.gen.1" 2>/dev/null || true
                else
                    rm -f "$dir/out.gen"
                fi
                read -r _ wall _ status <<<"$(time_fields "$dir/time.$n")"
                [ "$status" != 0 ] && break
                want=$repeat
                if awk -v w="$wall" 'BEGIN { exit !(w < 2) }' && [ "$want" -lt 3 ]; then want=3; fi
                [ "$n" -ge "$want" ] && break
            done
            read -r cpu wall rss status <<<"$(median_of "${files[@]}")"
            shown_threads=${threads:-default}
            if [ "$status" != 0 ]; then
                verdict="FAILED (exit $status: $(tail -1 "$dir/stderr.1"))"
                all_identical=0
            elif [ -z "$reference_dir" ]; then
                reference_dir=$dir
                verdict="reference"
                mkdir -p "$saved/$label_of_build"
                cp "$dir/out.gen.1" "$saved/$label_of_build/$program.$d.gen"
                cp "$dir/stdout.1" "$saved/$label_of_build/$program.$d.stdout"
            elif cmp -s "$dir/out.gen.1" "$reference_dir/out.gen.1" &&
                 cmp -s "$dir/stdout.1" "$reference_dir/stdout.1"; then
                verdict="OK"
            else
                verdict="DIFFERENT"
                all_identical=0
            fi
            cpu_ratio=$(awk -v a="$cpu" -v b="$floor_cpu" 'BEGIN { printf "%.3f", a / b }')
            wall_ratio=$(awk -v a="$wall" -v b="$floor_wall" 'BEGIN { printf "%.3f", a / b }')
            row=$(printf '%-8s %7s %-8s %-7s %9.2f %9.2f %9.1f %10s %10s %s' \
                "$d" "${site_count[$d]}" "$shown_threads" "$index" "$cpu" "$wall" "$rss" \
                "$cpu_ratio" "$wall_ratio" "$verdict")
            echo "$row"
            summary+=("$program $row")
            if [ "$verdict" != reference ]; then
                identity_lines+=("$(printf '%-10s %-7s %-8s %-7s %s' "$program" "$d" "$shown_threads" "$index" "$verdict")")
            fi
            # Goals, read off the all-cores indexed run (or the default one).
            if [ "$index" = index ] && { [ "$threads" = "$cores" ] || [ "$threads_supported" = 0 ]; }; then
                if [ "$d" = all ]; then
                    goal_lines+=("$(awk -v p="$program" -v r="$cpu_ratio" 'BEGIN {
                        printf "%-10s all-sites CPU/floor %6.3f <= 2.5   %s", p, r, (r <= 2.5 ? "met" : "NOT MET") }')")
                    if [ "$cores" -ge 4 ]; then
                        goal_lines+=("$(awk -v p="$program" -v r="$wall_ratio" 'BEGIN {
                            printf "%-10s all-sites wall/floor %6.3f <= 0.5   %s", p, r, (r <= 0.5 ? "met" : "NOT MET") }')")
                    else
                        goal_lines+=("$(printf '%-10s all-sites wall/floor %6.3f (goal needs 4+ cores)' "$program" "$wall_ratio")")
                    fi
                elif [ "$d" = sparse ]; then
                    goal_lines+=("$(awk -v p="$program" -v r="$wall_ratio" 'BEGIN {
                        printf "%-10s sparse wall/floor   %6.3f <= 0.05  %s", p, r, (r <= 0.05 ? "met" : "NOT MET") }')")
                fi
            fi
        done
    done
    if [ "$threads_supported" = 0 ]; then
        goal_lines+=("$(printf '%-10s identical output at %s threads: not checked (no --threads)' "$program" "$thread_list")")
    fi
done

echo
echo "== identical output (.gen and stdout) to the first run of each program and site set"
if [ "${#identity_lines[@]}" -eq 0 ]; then
    echo "(no comparisons)"
else
    printf '%s\n' "${identity_lines[@]}"
fi
echo
echo "== goals (floor: CPU $floor_cpu s, wall $floor_wall s; $cores cores)"
printf '%s\n' "${goal_lines[@]}"
if [ "$all_identical" = 1 ]; then
    echo "identical output: all OK"
else
    echo "identical output: NOT MET (see above)"
fi
# Against the outputs of other builds benchmarked before (for information:
# a deliberate change of output shows here too).
others=()
for other in "$saved"/*/; do
    other=$(basename "$other")
    [ "$other" != "$label_of_build" ] && [ -d "$saved/$label_of_build" ] && others+=("$other")
done
if [ "${#others[@]}" -gt 0 ]; then
    echo
    echo "== same output as other builds benchmarked on these datasets"
    for other in "${others[@]}"; do
        for f in "$saved/$label_of_build"/*; do
            name=$(basename "$f")
            [ -f "$saved/$other/$name" ] || continue
            if cmp -s "$f" "$saved/$other/$name"; then v=OK; else v=DIFFERENT; fi
            printf '%-24s vs %-10s %s\n' "$name" "$other" "$v"
        done
    done
fi
echo
echo "results: $results; run folders: $runs"
