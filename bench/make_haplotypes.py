#!/usr/bin/env python3
"""Per-sample diploid haplotypes and site lists for the benchmark.

From a reference FASTA this writes, into OUT_DIR:
  S<i>.hap1.fa, S<i>.hap2.fa   the two haplotypes of each sample
  sites_all.vcf                every SNP: the shared ones, one every few
                               hundred bases, and the private ones near them
  sites_dense.vcf              the SNPs of one region where the shared ones
                               lie every 20-50 bases
  sites_sparse.vcf             a few hundred SNPs of sites_all.vcf, in small
                               runs of neighbours scattered over the genome
  private.tsv                  the private mutations of each sample

Every shared SNP is a two-allele site genotyped in all samples (mostly
heterozygous, with random phase). Each sample also carries private SNPs a few
dozen bases from the shared ones, and a few small private insertions and
deletions (left out of the site lists), on one of its haplotypes. The site
lists are VCF files with a "#" header and the samples' phased genotypes.
Output depends only on the arguments (fixed seed).
"""
import argparse
import random

BASES = "ACGT"


def read_fasta(path):
    contigs = []
    name, parts = None, []
    with open(path) as handle:
        for line in handle:
            line = line.rstrip("\n")
            if line.startswith(">"):
                if name is not None:
                    contigs.append((name, "".join(parts).upper()))
                name, parts = line[1:].split()[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        contigs.append((name, "".join(parts).upper()))
    return contigs


def other_base(rng, base):
    return rng.choice([b for b in BASES if b != base])


def apply_edits(sequence, edits):
    """edits: (0-based position, ref length, replacement), non-overlapping."""
    out, last = [], 0
    for position, length, replacement in sorted(edits):
        if position < last:
            continue
        out.append(sequence[last:position])
        out.append(replacement)
        last = position + length
    out.append(sequence[last:])
    return "".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("out_dir")
    parser.add_argument("--samples", type=int, default=3)
    parser.add_argument("--seed", type=int, default=20240501)
    parser.add_argument("--spacing", type=int, nargs=2, default=[200, 400],
                        help="gap range between sites in the all-sites set")
    parser.add_argument("--dense-start", type=int, default=1_000_001,
                        help="1-based start of the dense region (first contig)")
    parser.add_argument("--dense-length", type=int, default=200_000)
    parser.add_argument("--dense-spacing", type=int, nargs=2, default=[20, 50])
    parser.add_argument("--sparse-count", type=int, default=300)
    parser.add_argument("--private-fraction", type=float, default=0.2,
                        help="per sample, share of shared SNPs with a private SNP nearby")
    parser.add_argument("--private-offset", type=int, nargs=2, default=[20, 60])
    parser.add_argument("--indel-every", type=int, default=20_000,
                        help="mean bases between private indels per haplotype")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    contigs = read_fasta(args.reference)
    samples = ["S%d" % (i + 1) for i in range(args.samples)]

    # Shared sites: (contig index, 0-based position, ref, alt, dense?)
    sites = []
    for c, (name, sequence) in enumerate(contigs):
        dense_lo = args.dense_start - 1 if c == 0 else -1
        dense_hi = dense_lo + args.dense_length if c == 0 else -1
        position = rng.randint(*args.spacing)
        while position < len(sequence) - 1000:
            if dense_lo <= position < dense_hi:
                step = args.dense_spacing
                dense = True
            else:
                step = args.spacing
                dense = False
            base = sequence[position]
            if base in BASES:
                sites.append((c, position, base, other_base(rng, base), dense))
            if not dense and position < dense_lo and position + args.spacing[1] >= dense_lo:
                position = dense_lo
            else:
                position += rng.randint(*step)

    # Genotypes: mostly heterozygous, random phase.
    genotypes = []
    for _ in sites:
        row = []
        for _ in samples:
            draw = rng.random()
            if draw < 0.8:
                row.append((0, 1) if rng.random() < 0.5 else (1, 0))
            elif draw < 0.9:
                row.append((1, 1))
            else:
                row.append((0, 0))
        genotypes.append(row)

    site_positions = {(c, p) for c, p, _, _, _ in sites}

    # Per sample and haplotype: the edits to the reference.
    edits = {(s, h, c): [] for s in range(len(samples)) for h in range(2)
             for c in range(len(contigs))}
    for (c, p, ref, alt, _), row in zip(sites, genotypes):
        for s, gt in enumerate(row):
            for h in range(2):
                if gt[h]:
                    edits[(s, h, c)].append((p, 1, alt))

    private_rows = []
    private_snps = []  # (contig, 0-based position, ref, alt, sample, haplotype, anchor site)
    taken = set(site_positions)
    for s in range(len(samples)):
        for anchor, (c, p, _, _, _) in enumerate(sites):
            if rng.random() >= args.private_fraction:
                continue
            offset = rng.randint(*args.private_offset) * rng.choice((-1, 1))
            q = p + offset
            sequence = contigs[c][1]
            if q < 0 or q >= len(sequence) or (c, q) in taken or sequence[q] not in BASES:
                continue
            taken.add((c, q))
            h = rng.randint(0, 1)
            alt = other_base(rng, sequence[q])
            edits[(s, h, c)].append((q, 1, alt))
            private_snps.append((c, q, sequence[q], alt, s, h, anchor))
            private_rows.append((samples[s], contigs[c][0], q + 1, h + 1, sequence[q], alt))
        for h in range(2):
            for c, (name, sequence) in enumerate(contigs):
                count = max(1, len(sequence) // args.indel_every)
                for _ in range(count):
                    q = rng.randint(1000, len(sequence) - 1000)
                    if any((c, x) in taken for x in range(q - 5, q + 10)):
                        continue
                    length = rng.randint(1, 3)
                    for x in range(q, q + length):
                        taken.add((c, x))
                    if rng.random() < 0.5:  # deletion
                        edits[(s, h, c)].append((q, length, ""))
                        private_rows.append((samples[s], name, q + 1, h + 1,
                                             sequence[q:q + length], "-"))
                    else:  # insertion before q
                        inserted = "".join(rng.choice(BASES) for _ in range(length))
                        edits[(s, h, c)].append((q, 0, inserted))
                        private_rows.append((samples[s], name, q + 1, h + 1, "-", inserted))

    for s, sample in enumerate(samples):
        for h in range(2):
            # One FASTA per haplotype, its contigs named apart so read names differ.
            with open("%s/%s.hap%d.fa" % (args.out_dir, sample, h + 1), "w") as handle:
                for c, (name, sequence) in enumerate(contigs):
                    haplotype = apply_edits(sequence, edits[(s, h, c)])
                    handle.write(">%s_h%d_%s\n" % (sample, h + 1, name))
                    for i in range(0, len(haplotype), 80):
                        handle.write(haplotype[i:i + 80])
                        handle.write("\n")

    # Site records: (contig, 0-based position, ref, alt, genotypes, anchor site).
    records = [(c, p, ref, alt, genotypes[i], i) for i, (c, p, ref, alt, _) in enumerate(sites)]
    for c, q, ref, alt, s, h, anchor in private_snps:
        row = [(0, 0)] * len(samples)
        row[s] = (1, 0) if h == 0 else (0, 1)
        records.append((c, q, ref, alt, row, anchor))
    records.sort(key=lambda r: (r[0], r[1]))

    def write_vcf(path, chosen):
        with open(path, "w") as handle:
            handle.write("##fileformat=VCFv4.2\n")
            handle.write("##source=bench/make_haplotypes.py seed=%d\n" % args.seed)
            for name, sequence in contigs:
                handle.write("##contig=<ID=%s,length=%d>\n" % (name, len(sequence)))
            handle.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
            handle.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n"
                         % "\t".join(samples))
            for c, p, ref, alt, row, _ in chosen:
                gts = "\t".join("%d|%d" % gt for gt in row)
                handle.write("%s\t%d\t.\t%s\t%s\t50\tPASS\t.\tGT\t%s\n"
                             % (contigs[c][0], p + 1, ref, alt, gts))

    # All sites: shared SNPs one every few hundred bases (the dense region
    # thinned to match) and the private SNPs near them.
    kept, last = set(), {}
    for i, (c, p, _, _, _) in enumerate(sites):
        if p - last.get(c, -10**9) < args.spacing[0]:
            continue
        kept.add(i)
        last[c] = p
    all_records = [r for r in records if r[5] in kept]
    dense_records = [r for r in records if sites[r[5]][4]]
    # Sparse: runs of three neighbouring sites at scattered places.
    runs = min(args.sparse_count // 3, len(all_records) // 6)
    starts = sorted(rng.sample(range(len(all_records) // 3), runs))
    sparse_records = [all_records[3 * k + j] for k in starts for j in range(3)]
    write_vcf(args.out_dir + "/sites_all.vcf", all_records)
    write_vcf(args.out_dir + "/sites_dense.vcf", dense_records)
    write_vcf(args.out_dir + "/sites_sparse.vcf", sparse_records)
    with open(args.out_dir + "/private.tsv", "w") as handle:
        handle.write("#sample\tchromosome\tposition\thaplotype\tref\talt\n")
        for row in private_rows:
            handle.write("%s\t%s\t%d\t%d\t%s\t%s\n" % row)
    print("sites: %d all, %d dense, %d sparse; private mutations: %d"
          % (len(all_records), len(dense_records), len(sparse_records), len(private_rows)))


if __name__ == "__main__":
    main()
