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
