#include "host/output/deflate.h"

#include <libdeflate.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>
#include <utility>

namespace host {
namespace {

constexpr std::size_t kMinMatch = 3, kMaxMatch = 258;
constexpr int kEndOfBlock = 256;
constexpr int kLiteralCodes = 286, kDistanceCodes = 30, kLengthCodes = 19;
constexpr int kMaxBits = 15, kMaxLengthBits = 7;
// A match in the symbol list: the flag, its length less 3, and which of the distances.
constexpr std::uint32_t kMatch = 1u << 31;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths' own code lengths are sent.
constexpr std::array<std::uint8_t, kLengthCodes> kLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0-28) of each match length less 3.
constexpr std::array<std::uint8_t, 256> kLengthCodeOf = [] {
  std::array<std::uint8_t, 256> of{};
  for (std::size_t code = 0; code < kLengthBase.size(); ++code)
    for (std::size_t length = kLengthBase[code];
         length < (code + 1 < kLengthBase.size() ? kLengthBase[code + 1] : 259u); ++length)
      of[length - kMinMatch] = static_cast<std::uint8_t>(code);
  return of;
}();

int DistanceCodeOf(std::size_t distance) {
  int code = kDistanceCodes - 1;
  while (kDistanceBase[static_cast<std::size_t>(code)] > distance) --code;
  return code;
}

// How many bits from `at` are set in a row's mask (a zero word past its end).
std::size_t RunFrom(const std::uint64_t* mask, std::size_t at) {
  std::size_t run = 0;
  for (;;) {
    const std::size_t bit = at & 63, room = 64 - bit;
    const std::uint64_t clear = ~(mask[at >> 6] >> bit);  // the bits past room count as clear
    const std::size_t ones = clear ? static_cast<std::size_t>(__builtin_ctzll(clear)) : 64;
    if (ones < room) return run + ones;
    run += room;
    at += room;
  }
}

// Sets bit x of `mask` (cleared first, one word more than the pixels need) where pixel x of
// `a` has the colour of pixel x of `b`, for x from `from` to `width`.
void Same(const std::uint32_t* a, const std::uint32_t* b, std::size_t from, std::size_t width,
          std::uint64_t* mask) {
  std::fill(mask, mask + width / 64 + 1, 0);
  const auto scalar = [&](std::size_t x) {
    mask[x >> 6] |= static_cast<std::uint64_t>(((a[x] ^ b[x]) & 0xffffff) == 0) << (x & 63);
  };
  std::size_t x = from;
#ifdef __SSE2__
  for (; x < width && x % 4 != 0; ++x) scalar(x);
  // Four pixels at a time, a word's bits gathered before they are stored.
  const __m128i colour = _mm_set1_epi32(0xffffff);
  while (x + 4 <= width) {
    const std::size_t end = std::min(width & ~std::size_t{3}, (x | 63) + 1);
    std::uint64_t bits = 0;
    for (; x < end; x += 4) {
      const __m128i differ =
          _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))),
                        colour);
      bits |= static_cast<std::uint64_t>(
                  _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(differ, _mm_setzero_si128()))))
              << (x & 63);
    }
    mask[(x - 1) >> 6] |= bits;
  }
#endif
  for (; x < width; ++x) scalar(x);
}

// Huffman code lengths of at most `max_bits` for `count` symbols of these frequencies; at least
// two symbols get a code, so that every decoder takes it.
void CodeLengths(const std::uint32_t* frequency, int count, int max_bits, std::uint8_t* lengths) {
  std::vector<std::pair<std::uint32_t, int>> used;  // frequency, symbol
  for (int s = 0; s < count; ++s)
    if (frequency[s]) used.emplace_back(frequency[s], s);
  for (int s = 0; used.size() < 2; ++s)
    if (!frequency[s]) used.emplace_back(1, s);
  std::fill(lengths, lengths + count, 0);
  // The tree: leaves first, then the joined nodes; each node's parent.
  const std::size_t leaves = used.size();
  std::vector<int> parent(2 * leaves - 1, -1);
  using Node = std::pair<std::uint64_t, int>;
  std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
  for (std::size_t i = 0; i < leaves; ++i) queue.emplace(used[i].first, static_cast<int>(i));
  for (int next = static_cast<int>(leaves); queue.size() > 1; ++next) {
    const Node a = queue.top();
    queue.pop();
    const Node b = queue.top();
    queue.pop();
    parent[static_cast<std::size_t>(a.second)] = parent[static_cast<std::size_t>(b.second)] = next;
    queue.emplace(a.first + b.first, next);
  }
  // Depth by the parents (a parent comes after its children); how many leaves at each depth,
  // the deepest held at max_bits.
  std::vector<int> depth(parent.size(), 0);
  std::array<std::uint32_t, kMaxBits + 1> at_length{};
  for (std::size_t n = parent.size() - 1; n-- > 0;) {
    depth[n] = depth[static_cast<std::size_t>(parent[n])] + 1;
    if (n < leaves) ++at_length[static_cast<std::size_t>(std::min(depth[n], max_bits))];
  }
  // Held, the code has too many: while it does (the sum of 2^(max_bits - length) over the
  // codes is above 2^max_bits), one code of max_bits goes and a shorter one splits in two.
  std::uint64_t sum = 0;
  for (int bits = 1; bits <= max_bits; ++bits)
    sum += std::uint64_t{at_length[static_cast<std::size_t>(bits)]} << (max_bits - bits);
  for (; sum > std::uint64_t{1} << max_bits; --sum) {
    --at_length[static_cast<std::size_t>(max_bits)];
    for (int bits = max_bits - 1; bits > 0; --bits)
      if (at_length[static_cast<std::size_t>(bits)]) {
        --at_length[static_cast<std::size_t>(bits)];
        at_length[static_cast<std::size_t>(bits) + 1] += 2;
        break;
      }
  }
  // The shortest codes to the most frequent symbols.
  std::stable_sort(used.begin(), used.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::size_t next = 0;
  for (int bits = 1; bits <= max_bits; ++bits)
    for (std::uint32_t i = 0; i < at_length[static_cast<std::size_t>(bits)]; ++i)
      lengths[used[next++].second] = static_cast<std::uint8_t>(bits);
}

// Canonical codes for the lengths, bit-reversed as deflate sends them, first bit lowest.
void Codes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
  std::array<int, kMaxBits + 1> at_length{};
  for (int s = 0; s < count; ++s) ++at_length[lengths[s]];
  at_length[0] = 0;
  std::array<int, kMaxBits + 2> next{};
  for (int bits = 1, code = 0; bits <= kMaxBits; ++bits) {
    code = (code + at_length[static_cast<std::size_t>(bits) - 1]) << 1;
    next[static_cast<std::size_t>(bits)] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int bits = lengths[s];
    if (!bits) continue;
    const int code = next[static_cast<std::size_t>(bits)]++;
    int reversed = 0;
    for (int b = 0; b < bits; ++b) reversed |= (code >> b & 1) << (bits - 1 - b);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void Put(std::uint32_t bits, int count) {
    bits_ |= static_cast<std::uint64_t>(bits) << count_;
    count_ += count;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) *out_++ = static_cast<std::uint8_t>(bits_ >> (8 * i));
      bits_ >>= 32;
      count_ -= 32;
    }
  }
  // Pads to a whole byte; returns the end.
  std::uint8_t* Finish() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) *out_++ = static_cast<std::uint8_t>(bits_);
    count_ = 0;
    return out_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

std::span<const std::uint8_t> ZlibCompressPixels(const std::uint32_t* pixels, int width, int height,
                                                 int pitch, DeflateScratch& scratch) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t row_bytes = 1 + 3 * w;
  // One pixel back and one row up, where that is within deflate's window.
  const std::array<std::size_t, 2> distances = {3, row_bytes};
  const bool look_above = row_bytes <= 32768;
  std::array<int, 2> distance_code{};
  for (std::size_t c = 0; c < 2; ++c) distance_code[c] = DistanceCodeOf(distances[c]);

  std::vector<std::uint32_t>& symbols = scratch.symbols;
  symbols.clear();
  std::array<std::uint32_t, kLiteralCodes> literal_frequency{};
  std::array<std::uint32_t, kDistanceCodes> distance_frequency{};
  const auto add_literal = [&](std::uint8_t byte) {
    symbols.push_back(byte);
    ++literal_frequency[byte];
  };
  const auto add_match = [&](std::size_t length, std::size_t which) {
    symbols.push_back(kMatch | static_cast<std::uint32_t>(length - kMinMatch) << 8 |
                      static_cast<std::uint32_t>(which));
    ++literal_frequency[257 + kLengthCodeOf[length - kMinMatch]];
    ++distance_frequency[static_cast<std::size_t>(distance_code[which])];
  };
  // Each row: its bytes, for the checksum and the literals, and which pixels equal the one to
  // their left and the one above, a bit each, with a clear word past the end.
  const std::size_t words = w / 64 + 1;
  std::vector<std::uint8_t>& row = scratch.row;
  row.resize(row_bytes);
  std::vector<std::uint64_t>& same = scratch.same;
  same.assign(2 * words, 0);
  std::uint64_t* as_left = same.data();
  std::uint64_t* as_above = same.data() + words;
  std::uint32_t adler = 1;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint32_t* above = y > 0 ? in - pitch : in;
    // Each pixel as four bytes, a zero then red, green and blue, from the right: each store's
    // zero falls on the byte that the pixel to its left, stored next, gives its blue, and the
    // first one's is the filter byte (none).
    std::uint8_t* bytes = row.data();
    bytes[0] = 0;
    for (std::size_t x = w; x-- > 0;) {
      const std::uint32_t rgb = in[x] & 0xffffff;
      if constexpr (std::endian::native == std::endian::little) {
        const std::uint32_t stored = __builtin_bswap32(rgb);
        std::memcpy(bytes + 3 * x, &stored, 4);
      } else {
        std::memcpy(bytes + 3 * x, &rgb, 4);
      }
    }
    adler = libdeflate_adler32(adler, bytes, row_bytes);
    Same(in, in - 1, 1, w, as_left);
    if (look_above && y > 0)
      Same(in, above, 0, w, as_above);
    else
      std::fill(as_above, as_above + words, 0);
    // The parse: the filter byte, then at each pixel the longer run of pixels as the one to
    // their left or above, or the pixel's three bytes.
    add_literal(0);
    for (std::size_t x = 0; x < w;) {
      const std::size_t by_left = RunFrom(as_left, x), by_above = RunFrom(as_above, x);
      const std::size_t which = by_above >= by_left ? 1 : 0;
      std::size_t run = std::max(by_left, by_above);
      if (run == 0) {
        add_literal(bytes[1 + 3 * x]);
        add_literal(bytes[2 + 3 * x]);
        add_literal(bytes[3 + 3 * x]);
        ++x;
        continue;
      }
      x += run;
      for (; run > 0; run -= std::min<std::size_t>(run, kMaxMatch / 3))
        add_match(3 * std::min<std::size_t>(run, kMaxMatch / 3), which);
    }
  }
  ++literal_frequency[kEndOfBlock];

  std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths{};
  CodeLengths(literal_frequency.data(), kLiteralCodes, kMaxBits, lengths.data());
  CodeLengths(distance_frequency.data(), kDistanceCodes, kMaxBits, lengths.data() + kLiteralCodes);
  int literal_count = kLiteralCodes, distance_count = kDistanceCodes;
  while (literal_count > 257 && lengths[static_cast<std::size_t>(literal_count) - 1] == 0)
    --literal_count;
  while (distance_count > 1 &&
         lengths[static_cast<std::size_t>(kLiteralCodes + distance_count) - 1] == 0)
    --distance_count;
  // Both lists of lengths as one, run-length coded: 16 repeats the last length 3-6 times, 17
  // and 18 give 3-10 and 11-138 zeros.
  std::vector<std::uint8_t> sent(lengths.begin(), lengths.begin() + literal_count);
  sent.insert(sent.end(), lengths.begin() + kLiteralCodes,
              lengths.begin() + kLiteralCodes + distance_count);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> runs;  // symbol, extra bits' value
  std::array<std::uint32_t, kLengthCodes> length_frequency{};
  for (std::size_t i = 0; i < sent.size();) {
    const std::uint8_t length = sent[i];
    std::size_t run = 1;
    while (i + run < sent.size() && sent[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138))
        runs.emplace_back(18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11));
      if (run >= 3) runs.emplace_back(17, static_cast<std::uint8_t>(run - 3)), run = 0;
    } else {
      runs.emplace_back(length, 0);
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6))
        runs.emplace_back(16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3));
    }
    for (; run > 0; --run) runs.emplace_back(length, 0);
  }
  for (const auto& [symbol, extra] : runs) ++length_frequency[symbol];
  std::array<std::uint8_t, kLengthCodes> length_lengths{};
  CodeLengths(length_frequency.data(), kLengthCodes, kMaxLengthBits, length_lengths.data());
  int length_count = kLengthCodes;
  while (length_count > 4 &&
         length_lengths[kLengthOrder[static_cast<std::size_t>(length_count) - 1]] == 0)
    --length_count;

  std::array<std::uint16_t, kLiteralCodes + kDistanceCodes> codes{};
  Codes(lengths.data(), kLiteralCodes, codes.data());
  Codes(lengths.data() + kLiteralCodes, kDistanceCodes, codes.data() + kLiteralCodes);
  std::array<std::uint16_t, kLengthCodes> length_codes{};
  Codes(length_lengths.data(), kLengthCodes, length_codes.data());

  // At most 48 bits a symbol, the header and the trailer.
  std::vector<std::uint8_t>& out = scratch.out;
  out.resize(symbols.size() * 6 + 1024);
  out[0] = 0x78;  // deflate, a 32 KiB window
  out[1] = 0x01;  // no dictionary, the check bits
  BitWriter bits(out.data() + 2);
  bits.Put(1 | 2 << 1, 3);  // the last block, dynamic codes
  bits.Put(static_cast<std::uint32_t>(literal_count - 257), 5);
  bits.Put(static_cast<std::uint32_t>(distance_count - 1), 5);
  bits.Put(static_cast<std::uint32_t>(length_count - 4), 4);
  for (int i = 0; i < length_count; ++i)
    bits.Put(length_lengths[kLengthOrder[static_cast<std::size_t>(i)]], 3);
  for (const auto& [symbol, extra] : runs) {
    bits.Put(length_codes[symbol], length_lengths[symbol]);
    if (symbol >= 16) bits.Put(extra, symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
  // Each match length's and each distance's code with its extra bits, as one piece of bits.
  struct Piece {
    std::uint32_t bits;
    int count;
  };
  std::array<Piece, 256> length_pieces{};
  for (std::size_t length = kMinMatch; length <= kMaxMatch; ++length) {
    const std::size_t code = kLengthCodeOf[length - kMinMatch];
    length_pieces[length - kMinMatch] = {
        codes[257 + code] | static_cast<std::uint32_t>(length - kLengthBase[code])
                                << lengths[257 + code],
        lengths[257 + code] + kLengthExtra[code]};
  }
  std::array<Piece, 2> distance_pieces{};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto code = static_cast<std::size_t>(distance_code[c]);
    distance_pieces[c] = {
        codes[kLiteralCodes + code] | static_cast<std::uint32_t>(distances[c] - kDistanceBase[code])
                                          << lengths[kLiteralCodes + code],
        lengths[kLiteralCodes + code] + kDistanceExtra[code]};
  }
  for (const std::uint32_t symbol : symbols) {
    if (!(symbol & kMatch)) {
      bits.Put(codes[symbol], lengths[symbol]);
      continue;
    }
    const Piece& length = length_pieces[symbol >> 8 & 0xff];
    bits.Put(length.bits, length.count);
    const Piece& distance = distance_pieces[symbol & 0xff];
    bits.Put(distance.bits, distance.count);
  }
  bits.Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
  std::uint8_t* end = bits.Finish();
  PutBigEndian(end, adler);
  end += 4;
  return {out.data(), static_cast<std::size_t>(end - out.data())};
}

}  // namespace host
