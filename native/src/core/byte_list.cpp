#include "core/byte_list.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "core/huge_pages.hpp"
#include "core/task_pool.hpp"

#ifdef __x86_64__
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

namespace core::json::detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of elements with nothing but digits and commas between them, read 16
// bytes at a time. `p` is at the first digit of an element and at least three
// bytes into the array. Returns where the plain reader goes on: just after
// the last comma whose element was written. `bad` is set for text that can
// never be a byte list (a fourth digit, an empty element, a leading zero, a
// number over 255); anything else it stops at is left to the plain reader.
using WideRun = const char* (*)(const char* p, const char* end, std::uint8_t*& w, std::uint8_t* limit, bool& bad);

#ifdef __x86_64__

// pshufb patterns that move the bytes picked by an 8-bit mask to the front.
constexpr auto pack_patterns = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (mask & (1u << bit)) table[mask][n++] = static_cast<std::uint8_t>(bit);
    }
    for (; n < 8; ++n) table[mask][n] = 0x80;
  }
  return table;
}();
constexpr auto bit_counts = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) table[mask] = static_cast<std::uint8_t>(std::popcount(mask));
  return table;
}();

__attribute__((target("ssse3"))) const char* wide_run_ssse3(const char* p, const char* end, std::uint8_t*& w_io,
                                                             std::uint8_t* limit, bool& bad) {
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi8(2);
  const __m128i fifty_five = _mm_set1_epi8(55);
  const __m128i eight = _mm_set1_epi8(8);
  // Tens and hundreds by table; the hundreds wrap, which only matters for
  // numbers refused anyway.
  const __m128i tens = _mm_setr_epi8(0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0, 0, 0, 0);
  const __m128i hundreds = _mm_setr_epi8(0, 100, static_cast<char>(200), 44, static_cast<char>(144),
                                         static_cast<char>(244), 88, static_cast<char>(188), 32,
                                         static_cast<char>(132), 0, 0, 0, 0, 0, 0);
  auto digits_of = [&](__m128i bytes, __m128i& is_digit_mask) {
    __m128i d = _mm_sub_epi8(bytes, zero_char);
    is_digit_mask = _mm_cmpeq_epi8(_mm_subs_epu8(d, nine), zero);
    return d;
  };

  std::uint8_t* w = w_io;
  const char* o = p;
  __m128i refused = zero;
  // Each byte of a block is looked at as the possible last digit of an
  // element: it is one when a comma follows it.
  while (end - o >= 17 && limit - w >= 16) {
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o));
    __m128i d0_is = zero, d1_is = zero, d2_is = zero, d3_is = zero;
    __m128i d0 = digits_of(b0, d0_is);
    __m128i c0 = _mm_cmpeq_epi8(b0, comma);
    if (_mm_movemask_epi8(_mm_or_si128(d0_is, c0)) != 0xFFFF) break;
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o - 1));
    __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o - 2));
    __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o - 3));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(o + 1));
    __m128i d1 = digits_of(b1, d1_is);
    __m128i d2 = digits_of(b2, d2_is);
    (void)digits_of(b3, d3_is);
    __m128i last = _mm_and_si128(d0_is, _mm_cmpeq_epi8(next, comma));
    __m128i three = _mm_and_si128(d1_is, d2_is);
    __m128i d1_used = _mm_and_si128(d1, d1_is);
    __m128i d2_used = _mm_and_si128(d2, three);
    __m128i below_hundred = _mm_add_epi8(d0, _mm_shuffle_epi8(tens, d1_used));
    __m128i value = _mm_add_epi8(below_hundred, _mm_shuffle_epi8(hundreds, d2_used));
    __m128i too_big = _mm_and_si128(
        three, _mm_or_si128(_mm_cmpgt_epi8(d2_used, two),
                            _mm_and_si128(_mm_cmpeq_epi8(d2_used, two), _mm_cmpgt_epi8(below_hundred, fifty_five))));
    __m128i leading_zero =
        _mm_or_si128(_mm_andnot_si128(d2_is, _mm_cmpeq_epi8(b1, zero_char)),
                     _mm_and_si128(d1_is, _mm_cmpeq_epi8(b2, zero_char)));
    __m128i four_digits = _mm_and_si128(_mm_and_si128(d0_is, d1_is), _mm_and_si128(d2_is, d3_is));
    __m128i empty = _mm_and_si128(c0, _mm_cmpeq_epi8(b1, comma));
    refused = _mm_or_si128(refused, _mm_or_si128(_mm_and_si128(last, _mm_or_si128(too_big, leading_zero)),
                                                 _mm_or_si128(four_digits, empty)));

    auto ends = static_cast<unsigned>(_mm_movemask_epi8(last));
    unsigned low = ends & 0xFF, high = ends >> 8;
    __m128i low_pattern = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_patterns[low].data()));
    __m128i high_pattern = _mm_add_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pack_patterns[high].data())), eight);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(value, low_pattern));
    w += bit_counts[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(value, high_pattern));
    w += bit_counts[high];
    o += 16;
  }
  bad = _mm_movemask_epi8(refused) != 0;
  w_io = w;
  // The element that ended the last block was written when a comma followed.
  if (o > p && *o == ',' && is_digit(o[-1])) return o + 1;
  const char* q = o - 1;
  while (q >= p && *q != ',') --q;
  return q + 1;
}

// The tables of the 16-byte reader, once for each 128-bit lane.
constexpr auto by_lane(const std::array<std::uint8_t, 10>& values) {
  std::array<std::uint8_t, 64> table{};
  for (std::size_t i = 0; i < 64; ++i) table[i] = i % 16 < 10 ? values[i % 16] : 0;
  return table;
}
constexpr auto tens_by_lane = by_lane({0, 10, 20, 30, 40, 50, 60, 70, 80, 90});
constexpr auto hundreds_by_lane = by_lane({0, 100, 200, 44, 144, 244, 88, 188, 32, 132});

__attribute__((target("avx512f"))) inline __m512i load(const char* at) {
  return _mm512_loadu_si512(static_cast<const void*>(at));
}

// The same 64 bytes a step: the digits of each element end are packed with
// one compress. Stores 64 bytes at `w` whatever it keeps, so it needs that
// much room before `limit`.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) const char* wide_run_avx512(
    const char* p, const char* end, std::uint8_t*& w_io, std::uint8_t* limit, bool& bad) {
  const __m512i zero_char = _mm512_set1_epi8('0');
  const __m512i comma = _mm512_set1_epi8(',');
  const __m512i nine = _mm512_set1_epi8(9);
  const __m512i two = _mm512_set1_epi8(2);
  const __m512i fifty_five = _mm512_set1_epi8(55);
  const __m512i tens = _mm512_loadu_si512(static_cast<const void*>(tens_by_lane.data()));
  const __m512i hundreds = _mm512_loadu_si512(static_cast<const void*>(hundreds_by_lane.data()));

  std::uint8_t* w = w_io;
  const char* o = p;
  __mmask64 refused = 0;
  while (end - o >= 65 && limit - w >= 64) {
    __m512i b0 = load(o);
    __m512i d0 = _mm512_sub_epi8(b0, zero_char);
    __mmask64 d0_is = _mm512_cmple_epu8_mask(d0, nine);
    __mmask64 c0 = _mm512_cmpeq_epi8_mask(b0, comma);
    if ((d0_is | c0) != ~__mmask64{0}) break;
    __m512i b1 = load(o - 1), b2 = load(o - 2), b3 = load(o - 3);
    __m512i d1 = _mm512_sub_epi8(b1, zero_char), d2 = _mm512_sub_epi8(b2, zero_char);
    __mmask64 d1_is = _mm512_cmple_epu8_mask(d1, nine), d2_is = _mm512_cmple_epu8_mask(d2, nine);
    __mmask64 d3_is = _mm512_cmple_epu8_mask(_mm512_sub_epi8(b3, zero_char), nine);
    __mmask64 last = d0_is & _mm512_cmpeq_epi8_mask(load(o + 1), comma);
    __mmask64 three = d1_is & d2_is;
    __m512i d1_used = _mm512_maskz_mov_epi8(d1_is, d1);
    __m512i d2_used = _mm512_maskz_mov_epi8(three, d2);
    __m512i below_hundred = _mm512_add_epi8(d0, _mm512_shuffle_epi8(tens, d1_used));
    __m512i value = _mm512_add_epi8(below_hundred, _mm512_shuffle_epi8(hundreds, d2_used));
    __mmask64 too_big = three & (_mm512_cmpgt_epu8_mask(d2_used, two) |
                                 (_mm512_cmpeq_epi8_mask(d2_used, two) &
                                  _mm512_cmpgt_epu8_mask(below_hundred, fifty_five)));
    __mmask64 leading_zero = (~d2_is & _mm512_cmpeq_epi8_mask(b1, zero_char)) |
                             (d1_is & _mm512_cmpeq_epi8_mask(b2, zero_char));
    __mmask64 four_digits = d0_is & d1_is & d2_is & d3_is;
    __mmask64 empty = c0 & _mm512_cmpeq_epi8_mask(b1, comma);
    refused |= (last & (too_big | leading_zero)) | four_digits | empty;
    _mm512_storeu_si512(static_cast<void*>(w), _mm512_maskz_compress_epi8(last, value));
    w += std::popcount(last);
    o += 64;
  }
  bad = refused != 0;
  w_io = w;
  if (o > p && *o == ',' && is_digit(o[-1])) return o + 1;
  const char* q = o - 1;
  while (q >= p && *q != ',') --q;
  return q + 1;
}

__attribute__((target("avx512f,avx512bw,popcnt"))) std::size_t count_commas_avx512(const char* p, const char* end) {
  const __m512i comma = _mm512_set1_epi8(',');
  std::size_t total = 0;
  for (; end - p >= 64; p += 64) total += std::popcount(_mm512_cmpeq_epi8_mask(load(p), comma));
  return total + static_cast<std::size_t>(std::count(p, end, ','));
}

std::size_t count_commas_sse2(const char* p, const char* end) {
  std::size_t total = 0;
  const __m128i comma = _mm_set1_epi8(',');
  while (end - p >= 16) {
    // Byte counters, summed before they can wrap.
    __m128i counts = _mm_setzero_si128();
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), comma));
    }
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return total + static_cast<std::size_t>(std::count(p, end, ','));
}

#endif

std::size_t count_commas_plain(const char* p, const char* end) {
  return static_cast<std::size_t>(std::count(p, end, ','));
}

using CommaCount = std::size_t (*)(const char* p, const char* end);

struct Readers {
  std::string_view name;
  WideRun wide_run;  // none: element by element only
  CommaCount count_commas;
  bool (*runs_here)();
};

const Readers all_readers[] = {
#ifdef __x86_64__
    {"avx512", &wide_run_avx512, &count_commas_avx512,
     []() -> bool {
       __builtin_cpu_init();
       return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
     }},
    {"ssse3", &wide_run_ssse3, &count_commas_sse2,
     []() -> bool {
       __builtin_cpu_init();
       return __builtin_cpu_supports("ssse3");
     }},
#endif
    {"plain", nullptr, &count_commas_plain, [] { return true; }},
};

const Readers* fastest_readers() {
  for (const Readers& readers : all_readers) {
    if (readers.runs_here()) return &readers;
  }
  return &all_readers[std::size(all_readers) - 1];
}

std::atomic<const Readers*> current_readers{fastest_readers()};

// One list "n, n, ..." from `p` to `end`, written from `w` on but never at or
// past `limit`. Returns the end of what was written, nothing when the text is
// not such a list.
std::uint8_t* read_list(const char* p, const char* end, std::uint8_t* w, std::uint8_t* limit) {
  const WideRun wide_run = current_readers.load(std::memory_order_relaxed)->wide_run;
  while (p < end && is_space(*p)) ++p;
  if (p == end) return nullptr;  // an empty element
  for (;;) {
    unsigned digit = static_cast<unsigned char>(*p) - '0';
    if (digit > 9) return nullptr;
    unsigned value = digit;
    ++p;
    if (value != 0) {
      for (int k = 0; k < 2 && p < end; ++k) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d > 9) break;
        value = value * 10 + d;
        ++p;
      }
    }
    if (value > 255 || (p < end && (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E'))) return nullptr;
    if (w == limit) return nullptr;
    *w++ = static_cast<std::uint8_t>(value);
    while (p < end && is_space(*p)) ++p;
    if (p == end) return w;
    if (*p != ',') return nullptr;
    ++p;
    while (p < end && is_space(*p)) ++p;
    if (p == end) return nullptr;  // a trailing comma
    if (wide_run && is_digit(*p)) {
      bool bad = false;
      p = wide_run(p, end, w, limit, bad);
      if (bad) return nullptr;
      while (p < end && is_space(*p)) ++p;
      if (p == end) return nullptr;  // a trailing comma
    }
  }
}

}  // namespace

bool read_byte_list(std::string_view inner, std::vector<std::uint8_t>& out, const CommaCounts* counts) {
  const char* p = inner.data();
  const char* const end = p + inner.size();
  while (p < end && is_space(*p)) ++p;
  out.clear();
  if (p == end) return true;

  // Cut at commas, so that every piece is a list of its own. Each piece holds
  // one element more than it has commas; its room is exactly that, so no
  // piece can write into the next one's.
  struct Piece {
    const char* begin;
    const char* end;
    std::size_t elements = 0;
    std::size_t offset = 0;
    bool ok = false;
  };
  const CommaCount count_commas = current_readers.load(std::memory_order_relaxed)->count_commas;
  std::vector<Piece> pieces;
  const char* begin = p;
  if (counts && counts->cuts.size() >= 2 && counts->commas.size() + 1 == counts->cuts.size() &&
      counts->cuts.front() == inner.data() && counts->cuts.back() == end) {
    // Cut next to the parts the commas were counted in: only the few bytes
    // between a part's start and the comma after it are counted here.
    const auto& cuts = counts->cuts;
    std::vector<std::size_t> before(cuts.size(), 0);
    for (std::size_t r = 0; r < counts->commas.size(); ++r) before[r + 1] = before[r] + counts->commas[r];
    std::size_t part = 0;
    auto commas_before = [&](const char* x) {
      while (part + 2 < cuts.size() && cuts[part + 1] <= x) ++part;
      return before[part] + count_commas(cuts[part], x);
    };
    pieces.reserve(cuts.size() - 1);
    std::size_t commas_before_piece = 0;  // only white space comes before `p`
    for (std::size_t k = 1; k + 1 < cuts.size(); ++k) {
      const char* target = std::max(begin, cuts[k]);
      const auto* cut = static_cast<const char*>(std::memchr(target, ',', static_cast<std::size_t>(end - target)));
      if (!cut) break;
      const std::size_t at = commas_before(cut);
      pieces.push_back({begin, cut, at - commas_before_piece + 1});
      commas_before_piece = at + 1;
      begin = cut + 1;
    }
    pieces.push_back({begin, end, before.back() - commas_before_piece + 1});
  } else {
    const std::size_t wanted = core::pieces_for(static_cast<std::size_t>(end - p), byte_list_piece_size);
    pieces.reserve(wanted);
    for (std::size_t k = 1; k < wanted; ++k) {
      const char* target = std::max(begin, p + static_cast<std::size_t>(end - p) * k / wanted);
      const auto* cut = static_cast<const char*>(std::memchr(target, ',', static_cast<std::size_t>(end - target)));
      if (!cut) break;
      pieces.push_back({begin, cut});
      begin = cut + 1;
    }
    pieces.push_back({begin, end});
    core::run_parallel(pieces.size(),
                       [&](std::size_t k) { pieces[k].elements = count_commas(pieces[k].begin, pieces[k].end) + 1; });
  }
  std::size_t total = 0;
  for (auto& piece : pieces) {
    piece.offset = total;
    total += piece.elements;
  }
  core::resize_large(out, total);
  std::uint8_t* base = out.data();
  core::run_parallel(pieces.size(), [&](std::size_t k) {
    Piece& piece = pieces[k];
    std::uint8_t* room = base + piece.offset;
    std::uint8_t* written = read_list(piece.begin, piece.end, room, room + piece.elements);
    piece.ok = written == room + piece.elements;
  });
  return std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) { return piece.ok; });
}

std::vector<std::string_view> byte_list_readers() {
  std::vector<std::string_view> names;
  for (const Readers& readers : all_readers) {
    if (readers.runs_here()) names.push_back(readers.name);
  }
  return names;
}

bool use_byte_list_reader(std::string_view name) {
  for (const Readers& readers : all_readers) {
    if (readers.name == name && readers.runs_here()) {
      current_readers.store(&readers, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

}  // namespace core::json::detail
