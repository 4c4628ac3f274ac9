#include "recordhex.h"

#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define RECORDHEX_SSSE3 1
#endif

namespace recordhex {

namespace {

// Hex digit values by character, -1 for a character that is none.
struct HexTable
{
    int8_t value[256];
    constexpr HexTable()
        : value {}
    {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = int8_t(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            value[c] = int8_t(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = int8_t(c - 'a' + 10);
    }
};
constexpr HexTable kHex;

// Byte values by pair of characters as they lie in memory (the pair's two bytes read as one
// 16-bit number): 0 to 255 for two hex digits, kNotAPair otherwise. One look-up a byte.
constexpr unsigned kNotAPair = 0x100;

struct PairTable
{
    uint16_t value[1 << 16];
    PairTable()
    {
        for (uint16_t &v : value)
            v = kNotAPair;
        for (int hi = 0; hi < 256; ++hi) {
            for (int lo = 0; lo < 256; ++lo) {
                if (kHex.value[hi] < 0 || kHex.value[lo] < 0)
                    continue;
                const char pair[2] = { char(hi), char(lo) };
                uint16_t index;
                std::memcpy(&index, pair, 2);
                value[index] = uint16_t(kHex.value[hi] << 4 | kHex.value[lo]);
            }
        }
    }
};

const PairTable &pairTable()
{
    static const PairTable table;
    return table;
}

inline unsigned pairAt(const uint16_t *table, const char *p)
{
    uint16_t index;
    std::memcpy(&index, p, 2);
    return table[index];
}

// Pairs i to n - 1 of the groups at p (each "XX" and, but for the last, a blank) into out.
bool pairs(const char *p, uint8_t *out, int i, int n)
{
    const uint16_t *table = pairTable().value;
    // kNotAPair set once any pair was not two digits; non-zero once any separator was not a
    // blank.
    unsigned bad = 0;
    unsigned blanks = 0;
    p += 3 * i;
    for (; i < n - 1; ++i, p += 3) {
        const unsigned v = pairAt(table, p);
        bad |= v;
        blanks |= unsigned(uint8_t(p[2]) ^ ' ');
        out[i] = static_cast<uint8_t>(v);
    }
    const unsigned v = pairAt(table, p);
    bad |= v;
    out[n - 1] = static_cast<uint8_t>(v);
    return (bad & kNotAPair) == 0 && blanks == 0;
}

#ifdef RECORDHEX_SSSE3

// Sixteen characters: each hex digit's value where hexLanes has a lane set, the lanes where it
// is not a blank elsewhere marked in *bad.
__attribute__((target("ssse3"))) inline __m128i nibbles(__m128i c, __m128i hexLanes, __m128i *bad)
{
    const __m128i digit = _mm_and_si128(
        _mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
        _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    const __m128i blank = _mm_cmpeq_epi8(c, _mm_set1_epi8(' '));
    // A lane is right as a digit where a digit belongs, as a blank where a blank does.
    const __m128i right = _mm_or_si128(
        _mm_and_si128(hexLanes, _mm_or_si128(digit, letter)), _mm_andnot_si128(hexLanes, blank));
    *bad = _mm_or_si128(*bad, _mm_xor_si128(right, _mm_set1_epi8(-1)));
    return _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0'))),
        _mm_andnot_si128(digit, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
}

// Groups [0, done) of n sixteen at a time, each "XX " (the blank after the sixteenth too, so
// never the last group): how many were done, 0 when any was not so.
__attribute__((target("ssse3"))) int wideGroups(const char *p, uint8_t *out, int n)
{
    // Of 48 characters, lanes 3k and 3k + 1 are digits, 3k + 2 blanks: by vector.
    const __m128i hex0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1);
    const __m128i hex1 = _mm_setr_epi8(-1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1);
    const __m128i hex2 = _mm_setr_epi8(0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0, -1, -1, 0);
    // Where byte k's high digit (3k) and low digit (3k + 1) lie in each vector; -128: elsewhere.
    const __m128i high0 = _mm_setr_epi8(
        0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m128i high1 = _mm_setr_epi8(
        -128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14, -128, -128, -128, -128, -128);
    const __m128i high2 = _mm_setr_epi8(
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 1, 4, 7, 10, 13);
    const __m128i low0 = _mm_setr_epi8(
        1, 4, 7, 10, 13, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128);
    const __m128i low1 = _mm_setr_epi8(
        -128, -128, -128, -128, -128, 0, 3, 6, 9, 12, 15, -128, -128, -128, -128, -128);
    const __m128i low2 = _mm_setr_epi8(
        -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, 2, 5, 8, 11, 14);
    __m128i bad = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 < n; i += 16, p += 48) {
        const auto load
            = [p](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)); };
        const __m128i n0 = nibbles(load(0), hex0, &bad);
        const __m128i n1 = nibbles(load(16), hex1, &bad);
        const __m128i n2 = nibbles(load(32), hex2, &bad);
        const __m128i high
            = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(n0, high0), _mm_shuffle_epi8(n1, high1)),
                _mm_shuffle_epi8(n2, high2));
        const __m128i low
            = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(n0, low0), _mm_shuffle_epi8(n1, low1)),
                _mm_shuffle_epi8(n2, low2));
        // Each value is below 16, so the shift stays in its byte.
        const __m128i bytes = _mm_or_si128(_mm_slli_epi16(high, 4), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
    return _mm_movemask_epi8(bad) == 0 ? i : 0;
}

#endif

} // namespace

int digit(char c)
{
    return kHex.value[static_cast<uint8_t>(c)];
}

bool wideAvailable()
{
#ifdef RECORDHEX_SSSE3
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
#else
    return false;
#endif
}

bool parseWellFormed(const char *p, const char *end, QByteArray *bytes, bool wide)
{
    const long length = end - p;
    if (length == 0) {
        bytes->resize(0);
        return true;
    }
    if ((length + 1) % 3 != 0)
        return false;
    const int n = int((length + 1) / 3);
    bytes->resize(n);
    auto *out = reinterpret_cast<uint8_t *>(bytes->data());
    int done = 0;
#ifdef RECORDHEX_SSSE3
    if (wide && n > 16 && wideAvailable()) {
        done = wideGroups(p, out, n);
        if (done == 0)
            return false;
    }
#else
    (void)wide;
#endif
    return pairs(p, out, done, n);
}

} // namespace recordhex
