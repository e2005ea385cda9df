// A 64-bit fingerprint of text (FNV-1a), built piece by piece: the same
// bytes give the same fingerprint however they are cut.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace phasing {

struct text_fingerprint {
    uint64_t value = 0xcbf29ce484222325ull;
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
    }
    void add(const std::string& text) { add(text.data(), text.size()); }
    // Sixteen lower-case hexadecimal digits.
    std::string hex() const {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
        return digits;
    }
};

}  // namespace phasing
