// The site-pair walk: chromosome run by chromosome run, every two
// neighbouring sites closer than the distance limit are collected with the
// reader pools in turn; each run ends with the pair and link stages.
#pragma once
#include "run_start.h"

// The pair key chromosome:first position:second position.
std::string pair_key(const std::string& chromosome, int32_t first, int32_t second);

// Walks the whole run; writes lines to the output file and the listings to stdout.
void walk_site_pairs(run_start& run);

// The first site that the walk never reaches (a chromosome that comes back
// after another one), or -1.
int64_t first_unwalked_site(const site_list& sites);
// Says on standard error where the walk stops short, if it does.
void warn_about_unwalked_sites(const site_list& sites);
