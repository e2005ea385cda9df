#!/usr/bin/env python3
"""Re-makes the bundled example dataset of this folder.

Everything is simulated from one fixed seed, so a run gives the same
reference, sites file and alignments every time:

  ref.fa      a random 4 kb reference sequence, one chromosome named chr1
  sites.vcf   the variant sites, a VCF with a "#" header and genotypes of
              the three samples a, b and c
  a.bam       paired reads of sample a, coordinate-sorted
  b.bam       paired reads of sample b, coordinate-sorted
  c.bam       paired reads of sample c, coordinate-sorted

The three samples are diploid and share the same heterozygous SNPs, all in
the same phase. Sample b also carries two mutations that a and c lack:
  chr1:1025  a heterozygous new mutation, on the haplotype that carries the
             second allele of the SNPs at 1000 and 1045 (25 and 20 bases away)
  chr1:2200  a homozygous new mutation (both copies changed), 200 bases from
             the SNP at 2000, which read pairs reach with their other mate

Reads are 2 x 100 bases from fragments of 300 +- 25 bases, at about 80x per
sample, with one sequencing error in a thousand bases. The reads are written
as SAM text with their true alignment and turned into BAM files with
samtools (sorted by coordinate, no @PG line, so the files do not depend on
where or when they were made).

Usage: python3 examples/make_example.py [OUTPUT_FOLDER]
(default: the folder of this script). Needs python3 and samtools.
"""
import math
import os
import random
import subprocess
import sys

SEED = 3
CHROMOSOME = "chr1"
REFERENCE_LENGTH = 4000
READ_LENGTH = 100
FRAGMENT_MEAN = 300
FRAGMENT_SD = 25
COVERAGE = 80
ERROR_RATE = 0.001
SAMPLES = ["a", "b", "c"]
BASES = "ACGT"

# Heterozygous SNPs shared by all samples (1-based positions); the
# alternative allele always sits on haplotype 2, so all are in one phase.
SHARED_HET = [300, 360, 1000, 1045, 1070, 1400, 1460, 2000, 2060, 2250,
              2600, 2650, 3100]
# Mutations private to one sample: position -> (sample, haplotypes carrying it)
PRIVATE = {
    1025: ("b", (2,)),      # heterozygous, on haplotype 2
    2200: ("b", (1, 2)),    # homozygous
}


def draw_base(rng, other_than=None):
    while True:
        base = BASES[int(rng.random() * 4)]
        if base != other_than:
            return base


def draw_normal(rng, mean, sd):
    # Box-Muller from two uniform draws, so that the numbers depend on
    # random.random() alone.
    u1 = 1.0 - rng.random()
    u2 = rng.random()
    return mean + sd * math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def make_reference(rng):
    return "".join(draw_base(rng) for _ in range(REFERENCE_LENGTH))


def make_alleles(rng, reference):
    """Alternative allele of every site (1-based position -> letter)."""
    alternative = {}
    for position in sorted(SHARED_HET + list(PRIVATE)):
        alternative[position] = draw_base(rng, other_than=reference[position - 1])
    return alternative


def make_haplotypes(reference, alternative, sample):
    """The two haplotype sequences of one sample."""
    haplotypes = {1: list(reference), 2: list(reference)}
    for position in SHARED_HET:
        haplotypes[2][position - 1] = alternative[position]
    for position, (carrier, copies) in PRIVATE.items():
        if carrier == sample:
            for copy in copies:
                haplotypes[copy][position - 1] = alternative[position]
    return {copy: "".join(bases) for copy, bases in haplotypes.items()}


def genotype(sample, position):
    if position in SHARED_HET:
        return "0|1"
    carrier, copies = PRIVATE[position]
    if carrier != sample:
        return "0|0"
    return "1|1" if len(copies) == 2 else "0|1"


def with_errors(rng, sequence):
    """Sequencing errors and base qualities of one read."""
    bases = []
    qualities = []
    for base in sequence:
        if rng.random() < ERROR_RATE:
            bases.append(draw_base(rng, other_than=base))
            qualities.append(chr(33 + 12))
        else:
            bases.append(base)
            qualities.append(chr(33 + 37))
    return "".join(bases), "".join(qualities)


def sam_records(rng, sample, haplotypes):
    """SAM lines of one sample's read pairs, in the order they were drawn."""
    fragments = COVERAGE * REFERENCE_LENGTH // (2 * READ_LENGTH)
    lines = []
    for number in range(fragments):
        length = int(round(draw_normal(rng, FRAGMENT_MEAN, FRAGMENT_SD)))
        length = max(READ_LENGTH, min(length, REFERENCE_LENGTH))
        start = int(rng.random() * (REFERENCE_LENGTH - length + 1))  # 0-based
        copy = 1 if rng.random() < 0.5 else 2
        first_forward = rng.random() < 0.5
        sequence = haplotypes[copy]
        left = start
        right = start + length - READ_LENGTH
        left_bases, left_qualities = with_errors(rng, sequence[left:left + READ_LENGTH])
        right_bases, right_qualities = with_errors(rng, sequence[right:right + READ_LENGTH])
        name = "%s_frag%05d" % (sample, number + 1)
        # flags: paired, proper pair, strands, first or second in pair
        if first_forward:
            left_flag, right_flag = 99, 147
        else:
            left_flag, right_flag = 163, 83
        lines.append("\t".join([name, str(left_flag), CHROMOSOME, str(left + 1), "60",
                                "%dM" % READ_LENGTH, "=", str(right + 1), str(length),
                                left_bases, left_qualities]))
        lines.append("\t".join([name, str(right_flag), CHROMOSOME, str(right + 1), "60",
                                "%dM" % READ_LENGTH, "=", str(left + 1), str(-length),
                                right_bases, right_qualities]))
    return lines


def write_reference(folder, reference):
    with open(os.path.join(folder, "ref.fa"), "w") as out:
        out.write(">%s simulated random sequence, seed %d\n" % (CHROMOSOME, SEED))
        for offset in range(0, len(reference), 60):
            out.write(reference[offset:offset + 60] + "\n")


def write_vcf(folder, reference, alternative):
    with open(os.path.join(folder, "sites.vcf"), "w") as out:
        out.write("##fileformat=VCFv4.2\n")
        out.write("##source=make_example.py (simulated, seed %d)\n" % SEED)
        out.write("##reference=ref.fa\n")
        out.write("##contig=<ID=%s,length=%d>\n" % (CHROMOSOME, REFERENCE_LENGTH))
        out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
        out.write("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER",
                             "INFO", "FORMAT"] + SAMPLES) + "\n")
        for position in sorted(alternative):
            fields = [CHROMOSOME, str(position), ".", reference[position - 1],
                      alternative[position], "60", "PASS", ".", "GT"]
            fields += [genotype(sample, position) for sample in SAMPLES]
            out.write("\t".join(fields) + "\n")


def write_bam(folder, sample, lines):
    sam_path = os.path.join(folder, sample + ".sam")
    bam_path = os.path.join(folder, sample + ".bam")
    with open(sam_path, "w") as out:
        out.write("@HD\tVN:1.6\tSO:unsorted\n")
        out.write("@SQ\tSN:%s\tLN:%d\n" % (CHROMOSOME, REFERENCE_LENGTH))
        out.write("@RG\tID:%s\tSM:%s\tPL:ILLUMINA\n" % (sample, sample))
        for line in lines:
            out.write(line + "\tRG:Z:" + sample + "\n")
    subprocess.run(["samtools", "sort", "--no-PG", "-o", bam_path, sam_path], check=True)
    os.remove(sam_path)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(SEED)
    reference = make_reference(rng)
    alternative = make_alleles(rng, reference)
    write_reference(folder, reference)
    write_vcf(folder, reference, alternative)
    for sample in SAMPLES:
        haplotypes = make_haplotypes(reference, alternative, sample)
        write_bam(folder, sample, sam_records(rng, sample, haplotypes))
    print("example written to " + folder)


if __name__ == "__main__":
    main()
