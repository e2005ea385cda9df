#!/usr/bin/env bash
# Times both programs on two shapes of users' data that the benchmark's
# E. coli files do not have, on one thread and on every core:
#   header     the three samples with the header of a human genome's
#              reference (3,366 references: GRCh38 with its decoys, made up
#              here), put on with `samtools reheader`; the reads are the same
#   scaffolds  three samples over 5,000 scaffolds of 3,000 bases, as a draft
#              assembly has: 40 read pairs per scaffold and a site every 60
#              bases (220,000 sites), made up with fixed seeds
#   targeted   three samples of targeted sequencing: reads only in 245
#              islands of 300 bases, one every 20 kb of a 5 Mb chromosome
#              (200 read pairs each), with sites every 30 bases from 60
#              bases before each island, made up with fixed seeds
#   chimeric   S1 made anew from its two haplotypes, with a piece of 1 kb
#              moved by 5-30 kb in every 50 kb (one in ten by 0.5-2 Mb), and
#              simulated and aligned as the benchmark's samples are: reads
#              across the joins get supplementary alignments with SA tags
#              from `bwa mem`, as in real data; with S2 and S3 as they are
# Each run prints CPU s / wall s / peak MB (median of three) and checks that
# every thread count gives the .gen file of one thread.
#
# Usage: bench/shapes.sh [--no-build] [--shapes "header scaffolds targeted chimeric"]
# Environment: BENCH_DATA (dataset cache, default bench/data); the shapes'
# files go to its shapes/ folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
# shellcheck source=bench/timing.sh
source "$here/timing.sh"
bench_options "$0" --shapes "$@"
shapes=${option_value:-header scaffolds targeted chimeric}
data=${BENCH_DATA:-$here/data}
build_dir=$root/build-bench
cores=$(nproc)

[ "$build" = 1 ] && build_release shapes.sh "$root" "$build_dir" "$cores"
"$here/make_datasets.sh"
shaped=$data/shapes
mkdir -p "$shaped"
runs=$build_dir/shapes-runs
rm -rf "${runs:?}"
mkdir -p "$runs"

make_header_files() {
    [ -s "$shaped/header_S3.bam.bai" ] && return 0
    samtools view -H "$data/S1.bam" | python3 -c '
import sys
for line in sys.stdin:
    sys.stdout.write(line)
    if line.startswith("@SQ"):
        for i in range(3365):
            sys.stdout.write(f"@SQ\tSN:chrUn_decoy_{i:05d}\tLN:{10000 + i}\tM5:{i:032x}\t"
                             "UR:file:///ref/GRCh38_full_analysis_set_plus_decoy_hla.fa\n")
' >"$shaped/header.sam"
    for s in S1 S2 S3; do
        samtools reheader -P "$shaped/header.sam" "$data/$s.bam" >"$shaped/header_$s.bam"
        samtools index "$shaped/header_$s.bam"
    done
}

# bams_from_sam NAME: NAME_0.sam to NAME_2.sam of the shapes' folder become
# sorted, indexed BAM files.
bams_from_sam() {
    for s in 0 1 2; do
        samtools sort -o "$shaped/$1_$s.bam" "$shaped/$1_$s.sam" 2>/dev/null
        samtools index "$shaped/$1_$s.bam"
        rm "$shaped/$1_$s.sam"
    done
}

make_scaffold_files() {
    [ -s "$shaped/scaffold_2.bam.bai" ] && return 0
    python3 - "$shaped" <<'EOF'
import random, sys
folder = sys.argv[1]
random.seed(7)
count, length = 5000, 3000
header = ["@HD\tVN:1.6\tSO:coordinate"] + [f"@SQ\tSN:ctg{i}\tLN:{length}" for i in range(count)]
for s in range(3):
    with open(f"{folder}/scaffold_{s}.sam", "w") as out:
        out.write("\n".join(header) + "\n")
        for i in range(count):
            for k in range(40):
                start = random.randint(1, length - 450)
                for flag, at in ((67, start), (131, start + 300)):
                    bases = "".join(random.choice("ACGT") for _ in range(100))
                    mate = start + 300 if flag == 67 else start
                    out.write(f"r{i}_{k}\t{flag}\tctg{i}\t{at}\t60\t100M\t=\t{mate}\t0\t{bases}\t*\n")
with open(f"{folder}/scaffold_sites.txt", "w") as out:
    out.write("#CHROM\tPOS\n")
    for i in range(count):
        for site in range(200, length - 200, 60):
            out.write(f"ctg{i}\t{site}\n")
EOF
    bams_from_sam scaffold
}

make_targeted_files() {
    [ -s "$shaped/targeted_2.bam.bai" ] && return 0
    python3 - "$shaped" <<'EOF'
import random, sys
folder = sys.argv[1]
random.seed(5)
length, step, island = 5_000_000, 20000, 300
islands = list(range(50000, length - 50000, step))
header = ["@HD\tVN:1.6\tSO:coordinate", f"@SQ\tSN:chrT\tLN:{length}"]
for s in range(3):
    records = []
    for start in islands:
        for k in range(200):
            first = random.randint(start, start + island - 100)
            second = random.randint(start, start + island - 100)
            for flag, at, mate in ((67, first, second), (131, second, first)):
                bases = "".join(random.choice("ACGT") for _ in range(100))
                records.append((at, f"t{start}_{k}\t{flag}\tchrT\t{at}\t60\t100M\t=\t{mate}\t0\t{bases}\t*"))
    records.sort()
    with open(f"{folder}/targeted_{s}.sam", "w") as out:
        out.write("\n".join(header + [r for _, r in records]) + "\n")
with open(f"{folder}/targeted_sites.txt", "w") as out:
    out.write("#CHROM\tPOS\n")
    for start in islands:
        for site in range(start - 60, start + island, 30):
            out.write(f"chrT\t{site}\n")
EOF
    bams_from_sam targeted
}

make_chimeric_files() {
    [ -s "$shaped/chimeric_S1.bam.bai" ] && return 0
    for h in 1 2; do
        python3 - "$data/S1.hap$h.fa" "$shaped/chimeric.hap$h.fa" "$h" <<'EOF'
import random, sys
source, target, seed = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(100 + seed)
lines = open(source).read().split()
name, sequence = lines[0], list("".join(lines[1:]))
for start in range(0, len(sequence) - 2_100_000, 50_000):
    at = start + random.randint(0, 10_000)
    far = random.random() < 0.1
    to = at + (random.randint(500_000, 2_000_000) if far else random.randint(5_000, 30_000))
    piece = sequence[at:at + 1000]
    del sequence[at:at + 1000]
    sequence[to:to] = piece
text = "".join(sequence)
with open(target, "w") as out:
    out.write(name + "\n" + "\n".join(text[k:k + 60] for k in range(0, len(text), 60)) + "\n")
EOF
        dwgsim -z "$((2000 + h))" -C 15 -1 150 -2 150 -d 400 -s 40 -e 0.001-0.01 -E 0.001-0.01 \
            -r 0 -R 0 -y 0.005 -H -o 1 "$shaped/chimeric.hap$h.fa" "$shaped/chimeric.h$h" >/dev/null 2>&1
    done
    bwa mem -t "$cores" -K 100000000 -R '@RG\tID:S1\tSM:S1' "$data/ref.fa" \
        <(cat "$shaped"/chimeric.h[12].bwa.read1.fastq.gz | gzip -dc) \
        <(cat "$shaped"/chimeric.h[12].bwa.read2.fastq.gz | gzip -dc) 2>/dev/null |
        samtools sort -@ "$cores" -o "$shaped/chimeric_S1.bam" - 2>/dev/null
    samtools index "$shaped/chimeric_S1.bam"
    rm -f "$shaped"/chimeric.h[12].* "$shaped"/chimeric.hap[12].fa
}

# run LABEL PROGRAM SITES THREADS BAMS -> prints the median of three.
run() {
    local label=$1 program=$2 sites=$3 threads=$4 bams=$5 extra=() files=()
    [ "$program" = blockphase ] && extra=(5)
    for r in 1 2 3; do
        /usr/bin/time -v -o "$runs/$label.$threads.$r" "$build_dir/$program" --threads "$threads" \
            "$sites" "$bams" 3 500 "$runs/$label.$threads" "${extra[@]}" >/dev/null 2>&1 ||
            { echo "shapes.sh: $label failed" >&2; exit 1; }
        files+=("$runs/$label.$threads.$r")
    done
    read -r cpu wall rss _ <<<"$(median_of "${files[@]}")"
    printf '%-22s %-10s %8s %8s %8s %8s\n' "$label" "$program" "$threads" "$cpu" "$wall" "$rss"
}

echo
echo "== data shapes ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $cores cores, $(date -u '+%Y-%m-%d %H:%M UTC'))"
printf '%-22s %-10s %8s %8s %8s %8s\n' shape program threads "CPU s" "wall s" "peak MB"
for shape in $shapes; do
    case "$shape" in
        header)
            make_header_files
            sites=$data/sites_all.vcf
            bams="$shaped/header_S1.bam $shaped/header_S2.bam $shaped/header_S3.bam" ;;
        scaffolds)
            make_scaffold_files
            sites=$shaped/scaffold_sites.txt
            bams="$shaped/scaffold_0.bam $shaped/scaffold_1.bam $shaped/scaffold_2.bam" ;;
        targeted)
            make_targeted_files
            sites=$shaped/targeted_sites.txt
            bams="$shaped/targeted_0.bam $shaped/targeted_1.bam $shaped/targeted_2.bam" ;;
        chimeric)
            make_chimeric_files
            sites=$data/sites_all.vcf
            bams="$shaped/chimeric_S1.bam $data/S2.bam $data/S3.bam" ;;
        *) echo "shapes.sh: unknown shape $shape" >&2; exit 2 ;;
    esac
    for program in linkphase blockphase; do
        for threads in 1 "$cores"; do run "$shape" "$program" "$sites" "$threads" "$bams"; done
        cmp -s "$runs/$shape.1.gen" "$runs/$shape.$cores.gen" ||
            { echo "shapes.sh: $shape: $program's output differs between 1 and $cores threads" >&2; exit 1; }
    done
done
