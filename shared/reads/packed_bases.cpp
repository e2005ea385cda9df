#include "packed_bases.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PACKED_BASES_SSSE3 1
#endif

namespace phasing {

namespace {

constexpr char letters[] = "=ACMGRSVTWYHKDBN";

// The two letters of every byte, high half first.
struct letter_pair_table {
    char pairs[256][2];
};

constexpr letter_pair_table make_letter_pairs() {
    letter_pair_table table{};
    for (int byte = 0; byte < 256; ++byte) {
        table.pairs[byte][0] = letters[byte >> 4];
        table.pairs[byte][1] = letters[byte & 0xf];
    }
    return table;
}

constexpr letter_pair_table letter_pairs = make_letter_pairs();

// Two bases (one byte) a step; `first` is even. Returns how many bases it
// wrote.
size_t unpack_whole_bytes(const uint8_t* packed, int64_t first, size_t count, char* out) {
    const uint8_t* in = packed + (first >> 1);
    size_t done = 0;
    for (; done + 2 <= count; done += 2) std::memcpy(out + done, letter_pairs.pairs[*in++], 2);
    return done;
}

#ifdef PACKED_BASES_SSSE3
// Sixteen bases (eight bytes) a step, the letters looked up by a byte
// shuffle; `first` is even. Returns how many bases it wrote.
__attribute__((target("ssse3"))) size_t unpack_sixteens(const uint8_t* packed, int64_t first,
                                                         size_t count, char* out) {
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters));
    const __m128i low_half = _mm_set1_epi8(0x0f);
    const uint8_t* in = packed + (first >> 1);
    size_t done = 0;
    for (; done + 16 <= count; done += 16, in += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low_half);
        const __m128i low = _mm_and_si128(bytes, low_half);
        const __m128i codes = _mm_unpacklo_epi8(high, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), _mm_shuffle_epi8(table, codes));
    }
    return done;
}

bool has_ssse3() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

}  // namespace

void unpack_bases(const uint8_t* packed, int64_t first, size_t count, char* out) {
    size_t i = 0;
    if ((first & 1) != 0 && i < count) out[i++] = letters[packed[first++ >> 1] & 0xf];
    const auto step = [&](size_t done) {
        i += done;
        first += static_cast<int64_t>(done);
    };
#ifdef PACKED_BASES_SSSE3
    if (has_ssse3()) step(unpack_sixteens(packed, first, count - i, out + i));
#endif
    step(unpack_whole_bytes(packed, first, count - i, out + i));
    if (i < count) out[i] = letters[packed[first >> 1] >> 4];
}

}  // namespace phasing
