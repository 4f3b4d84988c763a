/*
 * Parses a PCF bitmap font into metrics, ink bitmaps and a code-to-glyph map, and places a glyph's
 * ink in a fixed-size cell. ParsePcf collects the table of contents, then runs the table readers
 * one after another on a single PcfFont. Their order matters: the metrics reader creates the glyph
 * list, and the bitmap and encoding readers check their counts and indices against it. Each reader
 * enters its table through OpenTable, which settles the byte order. Input that fails a check ends
 * in FontError, so no partly filled font is returned.
 */
#include "fontgen/pcf.h"

#include <algorithm>
#include <string>

#include "fontgen/reader.h"

namespace fontgen {

namespace {

// Table types in the table of contents.
constexpr std::uint32_t kAccelerators = 1 << 1;
constexpr std::uint32_t kMetrics = 1 << 2;
constexpr std::uint32_t kBitmaps = 1 << 3;
constexpr std::uint32_t kBdfEncodings = 1 << 5;
constexpr std::uint32_t kBdfAccelerators = 1 << 8;

// A table's format word: a layout in the high bits, the data's byte and bit order and the
// bitmap row layout in the low byte.
constexpr std::uint32_t kFormatLayoutMask = 0xffffff00;
constexpr std::uint32_t kLayoutDefault = 0x000;
constexpr std::uint32_t kLayoutAccelWithInkBounds = 0x100;
// Same bit as the ink-bounds layout above; which meaning applies depends on the table it is found
// in.
constexpr std::uint32_t kLayoutCompressedMetrics = 0x100;
constexpr std::uint32_t kGlyphPadMask = 3 << 0;  // rows padded to 1 << n bytes
constexpr std::uint32_t kByteOrderMsb = 1 << 2;
constexpr std::uint32_t kBitOrderMsb = 1 << 3;
constexpr int kScanUnitShift = 4;  // bits 4-5: bytes swapped in units of 1 << n
constexpr std::uint32_t kScanUnitMask = 3 << kScanUnitShift;

// Fills the slot of a code that has no glyph; such codes stay out of the map.
constexpr std::uint16_t kNoGlyph = 0xffff;

// What the table of contents says of one table; OpenTable compares the format with the table's own
// word.
struct TableEntry {
  std::uint32_t format = 0;
  std::uint32_t offset = 0;
};

// Peels off the lowest digit first and puts each one in front: 0x10e yields e, then 0, then 1. The
// do loop runs once even for zero, giving 0x0.
std::string Hex(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

// Positions a reader after the table's own format word (always little-endian), in the byte
// order that word gives for the rest of the table.
Reader OpenTable(std::span<const std::uint8_t> file, const TableEntry& entry, const char* name,
                 std::uint32_t& format) {
  Reader reader(file, entry.offset, ByteOrder::kLittleEndian);
  format = reader.U32();
  // Stops before anything else is read under a layout or byte order on which the two copies
  // disagree.
  if (format != entry.format) {
    throw FontError(std::string(name) + " table format " + Hex(format) +
                    " differs from the table of contents");
  }
  reader.set_order((format & kByteOrderMsb) ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian);
  return reader;
}

// Takes only the font-wide ascent and descent. They sit at the same place in both accepted
// layouts, and nothing after them is read, so the layouts need no separate handling.
void ReadAccelerators(std::span<const std::uint8_t> file, const TableEntry& entry, PcfFont& font) {
  std::uint32_t format = 0;
  Reader reader = OpenTable(file, entry, "accelerator", format);
  const std::uint32_t layout = format & kFormatLayoutMask;
  if (layout != kLayoutDefault && layout != kLayoutAccelWithInkBounds) {
    throw FontError("accelerator table of unknown layout " + Hex(format));
  }
  reader.Skip(8);  // no-overlap, constant metrics, terminal font, ... draw direction, padding
  font.ascent = reader.I32();
  font.descent = reader.I32();
  if (font.ascent < 0 || font.descent < 0) throw FontError("negative font ascent or descent");
}

// Creates the glyph list, one entry per metrics record in file order. That position is the glyph
// index used by the bitmap and encoding tables, so this must run before their readers.
void ReadMetrics(std::span<const std::uint8_t> file, const TableEntry& entry, PcfFont& font) {
  std::uint32_t format = 0;
  Reader reader = OpenTable(file, entry, "metrics", format);
  const std::uint32_t layout = format & kFormatLayoutMask;
  if (layout != kLayoutDefault && layout != kLayoutCompressedMetrics) {
    throw FontError("metrics table of unknown layout " + Hex(format));
  }
  // The layout changes the width of the count as well as of the fields. In a compressed field the
  // byte 0x85 means 5 and 0x7e means -2; the default layout stores signed 16-bit values.
  const bool compressed = layout == kLayoutCompressedMetrics;
  // Compressed metrics are bytes biased by 0x80.
  auto field = [&]() -> int { return compressed ? reader.U8() - 0x80 : reader.I16(); };
  const int count = compressed ? reader.I16() : reader.I32();
  if (count < 0) throw FontError("negative glyph count in the metrics table");
  font.glyphs.resize(static_cast<std::size_t>(count));
  for (PcfGlyph& glyph : font.glyphs) {
    glyph.left_bearing = field();
    glyph.right_bearing = field();
    glyph.advance = field();
    glyph.ascent = field();
    glyph.descent = field();
    if (!compressed) reader.Skip(2);  // attributes
    // ReadBitmaps derives width and height from these sums and converts them to unsigned sizes, so
    // neither may be negative. Zero is allowed: a glyph may have no ink.
    if (glyph.right_bearing < glyph.left_bearing || glyph.ascent + glyph.descent < 0) {
      throw FontError("glyph metrics with a negative ink size");
    }
  }
}

// One padded bitmap row in a uniform layout: bytes in screen order, bit 7 leftmost. A PCF row
// is in units of the scan unit; when the file's byte order differs from its bit order, the
// bytes of each unit are reversed; with LSB-first bits, bit 0 is the leftmost.
std::vector<std::uint8_t> NormalisedRow(std::span<const std::uint8_t> row, std::uint32_t format) {
  std::vector<std::uint8_t> out(row.begin(), row.end());
  const bool msb_bytes = (format & kByteOrderMsb) != 0;
  const bool msb_bits = (format & kBitOrderMsb) != 0;
  // The two bits are an exponent: 0 gives units of one byte, 1 of two, 2 of four.
  const std::size_t unit = std::size_t{1} << ((format & kScanUnitMask) >> kScanUnitShift);
  if (msb_bytes != msb_bits && unit > 1) {
    // Four-byte units turn a b c d into d c b a. The row length must be a multiple of the unit, or
    // the last reversal would run past the end; ReadBitmaps ensures that with its check of unit
    // against padding.
    for (std::size_t start = 0; start < out.size(); start += unit) {
      std::reverse(out.begin() + static_cast<std::ptrdiff_t>(start),
                   out.begin() + static_cast<std::ptrdiff_t>(start + unit));
    }
  }
  if (!msb_bits) {
    for (std::uint8_t& byte : out) {
      std::uint8_t reversed = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // Mirrors the bit's position: 0x01 becomes 0x80, and 0x06 becomes 0x60.
        if (byte & (1 << bit)) reversed |= static_cast<std::uint8_t>(0x80 >> bit);
      }
      byte = reversed;
    }
  }
  return out;
}

// Fills in the ink of glyphs that ReadMetrics has already sized; the table itself holds only
// offsets and row data, not dimensions.
void ReadBitmaps(std::span<const std::uint8_t> file, const TableEntry& entry, PcfFont& font) {
  std::uint32_t format = 0;
  Reader reader = OpenTable(file, entry, "bitmap", format);
  if ((format & kFormatLayoutMask) != kLayoutDefault) {
    throw FontError("bitmap table of unknown layout " + Hex(format));
  }
  const std::int32_t count = reader.I32();
  // Bitmap i takes its size from metrics record i, so the two counts must agree before either list
  // is indexed.
  if (count < 0 || static_cast<std::size_t>(count) != font.glyphs.size()) {
    throw FontError("bitmap table holds " + std::to_string(count) + " glyphs, metrics " +
                    std::to_string(font.glyphs.size()));
  }
  std::vector<std::uint32_t> offsets(static_cast<std::size_t>(count));
  for (std::uint32_t& offset : offsets) offset = reader.U32();
  std::uint32_t sizes[4] = {};  // the data's size for each of the four paddings
  for (std::uint32_t& size : sizes) size = reader.U32();
  const std::uint32_t pad_code = format & kGlyphPadMask;
  // All four sizes are read to get past them, but only the one for the padding in use measures the
  // data. The glyph offsets count from the start of this span.
  const std::span<const std::uint8_t> data = reader.Bytes(sizes[pad_code]);

  const std::size_t pad = std::size_t{1} << pad_code;
  const std::size_t unit = std::size_t{1} << ((format & kScanUnitMask) >> kScanUnitShift);
  // Both are powers of two, so a unit no wider than the padding divides every row evenly.
  if (unit > pad) throw FontError("bitmap scan unit wider than the row padding");
  for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
    PcfGlyph& glyph = font.glyphs[i];
    const int width = glyph.right_bearing - glyph.left_bearing;
    const int height = glyph.ascent + glyph.descent;
    // Rounds the width up to whole padding units, in bytes. With pad = 4, width 9 gives (9 + 31) /
    // 32 * 4 = 4, and width 33 gives 8.
    const std::size_t stride = (static_cast<std::size_t>(width) + 8 * pad - 1) / (8 * pad) * pad;
    // The offset is tested first because the subtraction is unsigned and would wrap around for an
    // offset beyond the data.
    if (offsets[i] > data.size() ||
        stride * static_cast<std::size_t>(height) > data.size() - offsets[i]) {
      throw FontError("bitmap of glyph " + std::to_string(i) + " runs past the bitmap data");
    }
    // Covers just the glyph's ink box, not the whole line; CellOf uses the bearing and ascent to
    // put it in place.
    glyph.ink = Bitmap(width, height);
    for (int y = 0; y < height; ++y) {
      const auto row = NormalisedRow(
          data.subspan(offsets[i] + static_cast<std::size_t>(y) * stride, stride), format);
      for (int x = 0; x < width; ++x) {
        glyph.ink.set(x, y, (row[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) != 0);
      }
    }
  }
}

void ReadEncodings(std::span<const std::uint8_t> file, const TableEntry& entry, PcfFont& font) {
  std::uint32_t format = 0;
  Reader reader = OpenTable(file, entry, "encoding", format);
  if ((format & kFormatLayoutMask) != kLayoutDefault) {
    throw FontError("encoding table of unknown layout " + Hex(format));
  }
  const int min_byte2 = reader.I16();
  const int max_byte2 = reader.I16();
  const int min_byte1 = reader.I16();
  const int max_byte1 = reader.I16();
  reader.Skip(2);  // default character
  // Keeps every code within 0 to 0xffff, so the narrowing casts below lose nothing.
  if (min_byte2 < 0 || max_byte2 > 255 || min_byte2 > max_byte2 || min_byte1 < 0 ||
      max_byte1 > 255 || min_byte1 > max_byte1) {
    throw FontError("encoding table with a bad code range");
  }
  for (int byte1 = min_byte1; byte1 <= max_byte1; ++byte1) {
    for (int byte2 = min_byte2; byte2 <= max_byte2; ++byte2) {
      // The table has one slot for every code in the range, with byte1 as the outer index. The
      // slot must be read even when it names no glyph, or the following codes would shift.
      const std::uint16_t index = reader.U16();
      if (index == kNoGlyph) continue;
      // Find indexes the glyph list without a check of its own and relies on this one.
      if (index >= font.glyphs.size()) {
        throw FontError("encoding " + Hex(static_cast<std::uint32_t>(byte1 * 256 + byte2)) +
                        " names glyph " + std::to_string(index) + " of " +
                        std::to_string(font.glyphs.size()));
      }
      // byte1 = 0x25 and byte2 = 0xba make code 0x25ba.
      font.glyph_of_code[static_cast<std::uint16_t>(byte1 * 256 + byte2)] = index;
    }
  }
}

}  // namespace

// The result points into this font's glyph list, so it lasts only as long as the font and that
// list stay unchanged.
const PcfGlyph* PcfFont::Find(std::uint16_t code) const {
  const auto it = glyph_of_code.find(code);
  return it == glyph_of_code.end() ? nullptr : &glyphs[it->second];
}

PcfFont ParsePcf(std::span<const std::uint8_t> file) {
  Reader header(file, 0, ByteOrder::kLittleEndian);
  if (header.U32() != 0x70636601) throw FontError("not a PCF font (no \"\\1fcp\" signature)");
  const std::uint32_t count = header.U32();
  if (count > 64) throw FontError("implausible PCF table count " + std::to_string(count));
  std::map<std::uint32_t, TableEntry> tables;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t type = header.U32();
    TableEntry entry;
    entry.format = header.U32();
    header.Skip(4);  // size: each table's own fields say where it ends
    entry.offset = header.U32();
    // emplace keeps the first entry if a type is listed twice.
    tables.emplace(type, entry);
  }
  auto require = [&](std::uint32_t type, const char* name) -> const TableEntry& {
    const auto it = tables.find(type);
    if (it == tables.end()) throw FontError(std::string("PCF font without a ") + name + " table");
    return it->second;
  };

  PcfFont font;
  // Either accelerator table gives the line's ascent and descent; readers prefer the BDF one.
  const auto bdf_accelerators = tables.find(kBdfAccelerators);
  // require runs only when the BDF table is absent, so a font with that table may lack the plain
  // one.
  ReadAccelerators(file,
                   bdf_accelerators != tables.end() ? bdf_accelerators->second
                                                    : require(kAccelerators, "accelerator"),
                   font);
  ReadMetrics(file, require(kMetrics, "metrics"), font);
  ReadBitmaps(file, require(kBitmaps, "bitmap"), font);
  ReadEncodings(file, require(kBdfEncodings, "encoding"), font);
  return font;
}

Bitmap CellOf(const PcfFont& font, const PcfGlyph& glyph, int width, int height) {
  // With the heights equal, the baseline falls font.ascent rows below the top of the cell and no
  // rows need scaling or cropping.
  if (font.ascent + font.descent != height) {
    throw FontError("font line of " + std::to_string(font.ascent + font.descent) +
                    " rows, the cell has " + std::to_string(height));
  }
  const int left = glyph.left_bearing;
  // Both ascents count up from the baseline: a font ascent of 12 and a glyph ascent of 9 put the
  // first ink row at cell row 3.
  const int top = font.ascent - glyph.ascent;
  Bitmap cell(width, height);
  for (int y = 0; y < glyph.ink.height(); ++y) {
    for (int x = 0; x < glyph.ink.width(); ++x) {
      // Blank pixels are passed over before the range test, so a glyph's box may overhang the cell
      // as long as its ink does not.
      if (!glyph.ink.at(x, y)) continue;
      if (left + x < 0 || left + x >= width || top + y < 0 || top + y >= height) {
        throw FontError("glyph ink outside the " + std::to_string(width) + "x" +
                        std::to_string(height) + " cell");
      }
      cell.set(left + x, top + y, true);
    }
  }
  return cell;
}

}  // namespace fontgen
