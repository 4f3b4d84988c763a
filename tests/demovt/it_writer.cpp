/*
 * Serialises a Module into the bytes of an Impulse Tracker file, front to back in one growing
 * buffer. The header and order list come first, then two offset tables filled with zeros, the
 * sample headers, the packed patterns and last the sample data. Offsets are unknown when their
 * fields are written, so each is patched in once the buffer has grown to the place it points to.
 * Values are not checked against the format's limits.
 */
#include "tests/demovt/it_writer.h"

#include <cstring>

namespace testing_it {
namespace {

// Append-only buffer that writes numbers low byte first, as the format wants. Bits too high for a
// field are dropped silently.
class Bytes {
 public:
  void U8(int v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v & 0xff);
    U8(v >> 8 & 0xff);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xffff);
    U16(v >> 16);
  }
  // Writes exactly `size` bytes: shorter text is padded with zeros, longer text is cut.
  void Text(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) U8(i < std::strlen(text) ? text[i] : 0);
  }
  // Overwrites four bytes that must already exist; it does not grow the buffer.
  void Patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t size() const { return out.size(); }
  std::vector<std::uint8_t> out;
};

// Stores only cells that hold something. Note 60 with sample 1 on the first channel becomes 0x81,
// 0x03, 60, 1, and an empty row is a single 0.
std::vector<std::uint8_t> PackPattern(const std::vector<std::vector<Cell>>& rows) {
  Bytes b;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      // Note 0 and volume 0 are real values, so those fields use -1 for none, while sample and
      // command use 0. The fields must follow in the order of the mask bits.
      int mask = (cell.note >= 0 ? 1 : 0) | (cell.sample > 0 ? 2 : 0) | (cell.volume >= 0 ? 4 : 0) |
                 (cell.command > 0 ? 8 : 0);
      if (!mask) continue;
      // Channels count from 1, since a 0 here would end the row. The top bit announces that a mask
      // byte follows.
      b.U8(static_cast<int>(c + 1) | 0x80);
      b.U8(mask);
      if (cell.note >= 0) b.U8(cell.note);
      if (cell.sample > 0) b.U8(cell.sample);
      if (cell.volume >= 0) b.U8(cell.volume);
      if (cell.command > 0) {
        b.U8(cell.command);
        b.U8(cell.value);
      }
    }
    b.U8(0);  // end of row
  }
  return b.out;
}

}  // namespace

std::vector<std::uint8_t> WriteIt(const Module& m) {
  Bytes b;
  b.Text("IMPM", 4);
  b.Text("test", 26);
  b.U16(0x1004);  // pattern row highlight
  // One more than the song's orders, for the 255 that ends the list.
  b.U16(static_cast<std::uint32_t>(m.orders.size() + 1));
  b.U16(0);  // instruments
  b.U16(static_cast<std::uint32_t>(m.samples.size()));
  b.U16(static_cast<std::uint32_t>(m.patterns.size()));
  b.U16(0x0214);           // made with
  b.U16(0x0214);           // compatible with
  b.U16(0x0001 | 0x0008);  // stereo, linear slides, samples only
  b.U16(0);
  b.U8(128);  // global volume
  b.U8(48);   // mixing volume
  b.U8(m.speed);
  b.U8(m.tempo);
  b.U8(128);  // separation
  b.U8(0);
  b.U16(0);  // message length
  b.U32(0);  // message offset
  b.U32(0);
  for (int c = 0; c < 64; ++c) b.U8(c < m.channels ? 32 : 32 + 128);  // pan; +128 disabled
  for (int c = 0; c < 64; ++c) b.U8(64);
  for (int order : m.orders) b.U8(order);
  b.U8(255);  // end of song

  // The header up to here takes 192 bytes plus the orders and their end mark, so with one order
  // this table starts at 194.
  const std::size_t sample_offsets = b.size();
  for (std::size_t i = 0; i < m.samples.size(); ++i) b.U32(0);
  const std::size_t pattern_offsets = b.size();
  for (std::size_t i = 0; i < m.patterns.size(); ++i) b.U32(0);

  // Where each sample header keeps its data offset; the data itself is written only after the
  // patterns.
  std::vector<std::size_t> data_pointers;
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    const Sample& s = m.samples[i];
    b.Patch32(sample_offsets + 4 * i, static_cast<std::uint32_t>(b.size()));
    b.Text("IMPS", 4);
    b.Text("", 12);
    b.U8(0);
    b.U8(64);                                       // global volume
    b.U8(s.loop_end > s.loop_start ? 0x11 : 0x01);  // sample present, 8-bit, looped or not
    b.U8(64);                                       // volume
    b.Text("", 26);
    b.U8(0x01);  // signed
    b.U8(0);     // no default pan
    b.U32(static_cast<std::uint32_t>(s.data.size()));
    b.U32(static_cast<std::uint32_t>(s.loop_start));
    b.U32(static_cast<std::uint32_t>(s.loop_end));
    b.U32(static_cast<std::uint32_t>(s.c5_rate_hz));
    b.U32(0);
    b.U32(0);
    data_pointers.push_back(b.size());
    b.U32(0);
    b.U32(0);  // vibrato
  }
  for (std::size_t i = 0; i < m.patterns.size(); ++i) {
    b.Patch32(pattern_offsets + 4 * i, static_cast<std::uint32_t>(b.size()));
    const std::vector<std::uint8_t> packed = PackPattern(m.patterns[i]);
    // The packed size leaves out this 8-byte pattern header and must fit in 16 bits.
    b.U16(static_cast<std::uint32_t>(packed.size()));
    b.U16(static_cast<std::uint32_t>(m.patterns[i].size()));
    b.U32(0);
    b.out.insert(b.out.end(), packed.begin(), packed.end());
  }
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    b.Patch32(data_pointers[i], static_cast<std::uint32_t>(b.size()));
    // Two's complement bytes, -1 as 0xff, matching the signed flag in the sample header.
    for (std::int8_t v : m.samples[i].data) b.U8(static_cast<std::uint8_t>(v));
  }
  return b.out;
}

}  // namespace testing_it
