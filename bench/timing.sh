# Helpers shared by the benchmark scripts: the fields of a /usr/bin/time -v
# report, and the median of several reports. Sourced, not run.

# time_fields FILE -> "cpu wall rss_mb exit" from a /usr/bin/time -v report.
time_fields() {
    awk '
        /User time \(seconds\)/   { user = $NF }
        /System time \(seconds\)/ { sys = $NF }
        /Elapsed \(wall clock\)/  { n = split($NF, t, ":"); wall = 0
                                    for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
        /Maximum resident set size/ { rss = $NF / 1024 }
        /Exit status/ { if (status == "") status = $NF }
        /Command terminated by signal/ { status = "signal-" $NF }
        END { printf "%.2f %.2f %.1f %s\n", user + sys, wall, rss, status }' "$1"
}

# median_of FILES... -> the fields of the report with the median wall time.
median_of() {
    for f in "$@"; do time_fields "$f"; done | sort -k2,2n | awk '{ a[NR] = $0 } END { print a[int((NR + 1) / 2)] }'
}

# build_release NAME ROOT BUILD_DIR CORES: builds the programs of ROOT in
# Release into BUILD_DIR (its log beside it); on failure prints the log's
# end and stops the calling script NAME.
build_release() {
    local name=$1 root=$2 build_dir=$3 cores=$4
    echo "== building (Release) in $build_dir"
    { cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
      cmake --build "$build_dir" -j "$cores"; } >"$build_dir.log" 2>&1 ||
        { tail -30 "$build_dir.log"; echo "$name: build failed" >&2; exit 1; }
}

# bench_options SCRIPT OPTION "$@": the options of a script that takes
# --no-build, -h/--help (its header comment) and one option OPTION with a
# value. Sets `build` (1 unless --no-build) and `option_value` (OPTION's
# value, or empty).
bench_options() {
    local script=$1 option=$2
    shift 2
    build=1
    option_value=""
    while [ $# -gt 0 ]; do
        case "$1" in
            --no-build) build=0 ;;
            "$option") option_value=$2; shift ;;
            -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$script"; exit 0 ;;
            *) echo "$(basename "$script"): unknown option $1" >&2; exit 2 ;;
        esac
        shift
    done
}
