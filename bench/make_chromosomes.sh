#!/usr/bin/env bash
# The benchmark datasets of make_datasets.sh on a genome of several
# chromosomes: the E. coli genome cut into four pieces of equal length
# (chr1 to chr4), then simulated, aligned and indexed as make_datasets.sh
# does. Used to measure runs divided into parts (README, "Running on a
# cluster"). The data go to $BENCH_DATA/chromosomes (default:
# bench/data/chromosomes).
#
# Usage: bench/make_chromosomes.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
reference_gz=${BENCH_REFERENCE:-$here/../../shared/realdata/references/GCF_000005845.2_ASM584v2_genomic.fna.gz}
[ -f "$reference_gz" ] || reference_gz=/work/shared/realdata/references/GCF_000005845.2_ASM584v2_genomic.fna.gz
data=${BENCH_DATA:-$here/data}/chromosomes
mkdir -p "$data"
if [ ! -s "$data/ref.fa" ]; then
    [ -f "$reference_gz" ] || { echo "make_chromosomes.sh: no reference at $reference_gz" >&2; exit 1; }
    gzip -dc "$reference_gz" | python3 -c '
import sys
seq = []
for line in sys.stdin:
    if line.startswith(">"):
        if seq: break
        continue
    seq.append(line.strip())
s = "".join(seq)
pieces = 4
size = len(s) // pieces
for k in range(pieces):
    print(">chr%d" % (k + 1))
    part = s[k * size:(k + 1) * size]
    for i in range(0, len(part), 80): print(part[i:i + 80])
' >"$data/ref.fa.tmp"
    mv "$data/ref.fa.tmp" "$data/ref.fa"
fi
BENCH_DATA=$data bash "$here/make_datasets.sh"
