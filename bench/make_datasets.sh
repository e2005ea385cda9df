#!/usr/bin/env bash
# Builds the benchmark datasets once, into a cache folder outside git:
#   ref.fa (+ bwa and faidx indexes)   the E. coli K-12 MG1655 genome
#   S1.bam S2.bam S3.bam (+ .bai)      three samples, 30x of simulated 2x150
#                                      paired reads, aligned with bwa mem,
#                                      sorted and indexed with samtools
#   sites_all.vcf                      shared SNPs, one every few hundred bases
#   sites_dense.vcf                    a site every 20-50 bases over 200 kb
#   sites_sparse.vcf                   300 sites over the genome
#   sites_every25.vcf                  a site every 25 bases (bench/scale.sh)
#   S123.bam (+ .bai)                  the three samples merged: 90x (bench/scale.sh)
# Each sample has its own diploid haplotypes: the shared SNPs (mostly
# heterozygous, random phase) plus private SNPs a few dozen bases from them and
# a few small private indels. Reads are simulated from each haplotype with
# dwgsim (its own mutation rate set to 0; half a percent random reads, left
# unmapped) and the two halves concatenated.
# Fixed seeds: the reads and alignments do not change between runs or machines
# with the same tool versions. Steps whose outputs exist are skipped.
#
# Usage: bench/make_datasets.sh [--quick]
#   --quick   the first 500 kb of the genome only (dense region 50 kb, 100
#             sparse sites), in the quick/ subfolder of the cache
# The cache folder is $BENCH_DATA, or bench/data beside this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
quick=0
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
        *) echo "make_datasets.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

reference_gz=${BENCH_REFERENCE:-$here/../../shared/realdata/references/GCF_000005845.2_ASM584v2_genomic.fna.gz}
[ -f "$reference_gz" ] || reference_gz=/work/shared/realdata/references/GCF_000005845.2_ASM584v2_genomic.fna.gz
data=${BENCH_DATA:-$here/data}
if [ "$quick" = 1 ]; then
    data=$data/quick
    hap_options=(--dense-start 100001 --dense-length 50000 --sparse-count 100)
else
    hap_options=(--dense-start 1000001 --dense-length 200000 --sparse-count 300)
fi
coverage_per_haplotype=15   # 30x per sample
cores=$(nproc)
samples=(S1 S2 S3)

log() { printf '[make_datasets %s] %s\n' "$(date +%H:%M:%S)" "$*"; }

# Tools: Debian's packages, installed when missing.
missing=()
command -v dwgsim >/dev/null || missing+=(dwgsim)
command -v bwa >/dev/null || missing+=(bwa)
command -v samtools >/dev/null || missing+=(samtools)
command -v python3 >/dev/null || missing+=(python3)
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    log "installing ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$data"
cd "$data"
start=$SECONDS

# 1. Reference.
if [ ! -s ref.fa ]; then
    [ -f "$reference_gz" ] || { echo "make_datasets.sh: no reference at $reference_gz" >&2; exit 1; }
    log "reference"
    if [ "$quick" = 1 ]; then
        gzip -dc "$reference_gz" | python3 -c '
import sys
name = None; seq = []; n = 500000
for line in sys.stdin:
    if line.startswith(">"):
        if name is not None: break
        name = line.split()[0]
    else:
        seq.append(line.strip())
s = "".join(seq)[:n]
print(name)
for i in range(0, len(s), 80): print(s[i:i+80])
' > ref.fa.tmp
    else
        gzip -dc "$reference_gz" > ref.fa.tmp
    fi
    mv ref.fa.tmp ref.fa
fi
[ -s ref.fa.fai ] || samtools faidx ref.fa
if [ ! -s ref.fa.sa ]; then
    log "bwa index"
    bwa index ref.fa >bwa_index.log 2>&1
fi

# What the samples are made from: when it changes, they are made anew.
dwgsim_options="-C $coverage_per_haplotype -1 150 -2 150 -d 400 -s 40 -e 0.001-0.01 -E 0.001-0.01 -r 0 -R 0 -y 0.005 -H -o 1"
recipe="$(sha256sum <"$here/make_haplotypes.py" | cut -c1-16) ${hap_options[*]} dwgsim $dwgsim_options bwa-mem -K 100000000"
if [ "$(cat recipe.txt 2>/dev/null)" != "$recipe" ]; then
    [ -f recipe.txt ] && log "recipe changed: making the samples anew"
    rm -rf haplotypes.done haplotypes.log reads nobai S[0-9]* sites_*.vcf private.tsv
    echo "$recipe" >recipe.txt
fi

# 2. Haplotypes and site lists.
if [ ! -f haplotypes.done ]; then
    log "haplotypes and sites"
    python3 "$here/make_haplotypes.py" ref.fa . "${hap_options[@]}" | tee haplotypes.log
    touch haplotypes.done
fi

# 3. Reads: dwgsim on each haplotype, in parallel.
mkdir -p reads
simulate() {  # sample haplotype seed
    local out=reads/$1.h$2
    [ -s "$out.bwa.read2.fastq.gz" ] && return 0
    rm -f "$out".*
    # shellcheck disable=SC2086
    dwgsim -z "$3" $dwgsim_options "$1.hap$2.fa" "$out.part" >"$out.log" 2>&1
    mv "$out.part.bwa.read1.fastq.gz" "$out.bwa.read1.fastq.gz"
    mv "$out.part.bwa.read2.fastq.gz" "$out.bwa.read2.fastq.gz"
}
export -f simulate
export dwgsim_options
jobs_list=()
for i in "${!samples[@]}"; do
    for h in 1 2; do
        s=${samples[$i]}
        if [ ! -s "reads/$s.h$h.bwa.read2.fastq.gz" ]; then
            jobs_list+=("$s $h $((1000 + 10 * i + h))")
        fi
    done
done
if [ "${#jobs_list[@]}" -gt 0 ]; then
    log "simulating reads (${#jobs_list[@]} haplotypes, $cores cores)"
    # shellcheck disable=SC2016
    printf '%s\n' "${jobs_list[@]}" | xargs -P "$cores" -L 1 bash -c 'simulate "$0" "$1" "$2"'
fi

# 4. Alignment, sorting, index.
for s in "${samples[@]}"; do
    if [ ! -s "$s.bam" ]; then
        log "aligning $s"
        # -K fixes the batch size, so the alignments do not depend on -t.
        bwa mem -t "$cores" -K 100000000 -R "@RG\tID:$s\tSM:$s" ref.fa \
            <(gzip -dc "reads/$s.h1.bwa.read1.fastq.gz" "reads/$s.h2.bwa.read1.fastq.gz") \
            <(gzip -dc "reads/$s.h1.bwa.read2.fastq.gz" "reads/$s.h2.bwa.read2.fastq.gz") \
            2>"$s.bwa.log" |
            samtools sort -@ "$cores" -m 512M -T "$s.sorting" -o "$s.bam.tmp" - 2>"$s.sort.log"
        mv "$s.bam.tmp" "$s.bam"
        rm -f "$s.bam.bai"
    fi
    if [ ! -s "$s.bam.bai" ] || [ "$s.bam.bai" -ot "$s.bam" ]; then
        samtools index "$s.bam"
    fi
done

# 5. For bench/scale.sh: a site every 25 bases over the whole genome, and the
# three samples merged into one sample of 90x.
if [ ! -s sites_every25.vcf ]; then
    log "sites every 25 bases"
    awk 'BEGIN { print "##fileformat=VCFv4.2"; print "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO" }
         { for (p = 25; p <= $2; p += 25) print $1 "\t" p "\t.\tN\t.\t.\t.\t." }' ref.fa.fai >sites_every25.vcf.tmp
    mv sites_every25.vcf.tmp sites_every25.vcf
fi
if [ ! -s S123.bam ]; then
    log "merging the samples into S123.bam (90x)"
    samtools merge -f -@ "$cores" -o S123.bam.tmp S1.bam S2.bam S3.bam
    mv S123.bam.tmp S123.bam
    rm -f S123.bam.bai
fi
[ -s S123.bam.bai ] && [ ! S123.bam.bai -ot S123.bam ] || samtools index S123.bam

# Input to the no-index runs: the BAM files without their .bai.
mkdir -p nobai
for s in "${samples[@]}"; do
    ln -sfn "../$s.bam" "nobai/$s.bam"
done

log "datasets ready in $data ($((SECONDS - start)) s)"
