/*
 * Gives each sample a distinct name. run_sample_names collects the header text of every open file
 * and hands it with the paths to sample_names, which takes the read groups' sample, falls back on
 * the file's stem when that is empty, and numbers repeats.
 */
#include "sample_names.h"

#include <set>

namespace phasing {

namespace {

// The value of tag `tag` ("SM:") in a tab-separated header line; `found`
// says whether the line has it.
std::string tag_value(const std::string& line, const std::string& tag, bool& found) {
    size_t start = 0;
    // The start may equal the length, where a last empty field lies; the step past the end then
    // stops the loop.
    while (start <= line.size()) {
        size_t end = line.find('\t', start);
        if (end == std::string::npos) end = line.size();
        // Compared only at a field's start, so "DS:SM:x" does not count as an SM tag.
        if (line.compare(start, tag.size(), tag) == 0) {
            found = true;
            return line.substr(start + tag.size(), end - start - tag.size());
        }
        start = end + 1;
    }
    found = false;
    return std::string();
}

}  // namespace

std::string read_group_sample(const std::string& header_text) {
    std::string sample;
    bool any = false;
    size_t start = 0;
    while (start < header_text.size()) {
        size_t end = header_text.find('\n', start);
        if (end == std::string::npos) end = header_text.size();
        std::string line = header_text.substr(start, end - start);
        start = end + 1;
        // Without this, a line ended by CR LF would carry the CR into its last value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 4, "@RG\t") != 0) continue;
        bool found = false;
        const std::string value = tag_value(line, "SM:", found);
        // One read group without a sample, or with another one, voids the whole header: A, A, B
        // gives an empty name.
        if (!found || value.empty() || (any && value != sample)) return std::string();
        sample = value;
        any = true;
    }
    return sample;
}

std::string file_stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place is kept, so ".bam" stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

std::vector<std::string> sample_names(const std::vector<std::string>& header_texts,
                                      const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (size_t s = 0; s < paths.size(); ++s) {
        std::string base = s < header_texts.size() ? read_group_sample(header_texts[s]) : "";
        if (base.empty()) base = file_stem(paths[s]);
        std::string name = base;
        // Numbered names are checked as well: bases a, a, a_2 give a, a_2, a_2_2.
        for (int k = 2; taken.count(name) != 0; ++k) name = base + "_" + std::to_string(k);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> run_sample_names(const run_start& run) {
    const size_t count = run.files.size();
    std::vector<std::string> headers;
    // Reads through the run's own file pointers, so it must come before the streams take the
    // files.
    for (size_t s = 0; s < count; ++s) headers.push_back(read_group_text(*run.files[s]));
    return sample_names(headers, std::vector<std::string>(run.bam_paths.begin(),
                                                          run.bam_paths.begin() + static_cast<long>(count)));
}

}  // namespace phasing
