/*
 * Decodes a PSF console font from memory into one bitmap per glyph and a map from characters to
 * glyph indices. ParsePsf tells the two versions apart by their signature, takes the sizes from
 * the header and passes a Reader to ReadGlyphs, then to that version's table reader if the flags
 * announce a table. Both steps share one Reader because the table starts where the last glyph
 * ends. The table readers expect one entry per element of font.glyphs, so the glyphs must be read
 * first.
 */
#include "tools/fontgen/psf.h"

#include <string>

#include "tools/fontgen/reader.h"

namespace fontgen {

namespace {

// Version 1: a 4-byte header, glyphs 8 dots wide, a table of 16-bit little-endian code points.
constexpr std::uint16_t kPsf1Magic = 0x0436;
constexpr std::uint8_t kPsf1Mode512 = 0x01;  // 512 glyphs instead of 256
constexpr std::uint8_t kPsf1ModeHasTable = 0x02;
constexpr std::uint8_t kPsf1ModeHasSequences = 0x04;
constexpr std::uint16_t kPsf1Separator = 0xffff;  // ends the entry of a glyph
constexpr std::uint16_t kPsf1SequenceStart = 0xfffe;

// Version 2: a header of 32-bit little-endian fields, any width, a table in UTF-8.
constexpr std::uint32_t kPsf2Magic = 0x864ab572;
constexpr std::uint32_t kPsf2HasTable = 0x01;
constexpr std::uint8_t kPsf2Separator = 0xff;
constexpr std::uint8_t kPsf2SequenceStart = 0xfe;

// Glyph rows are whole bytes, bit 7 the leftmost pixel.
void ReadGlyphs(Reader& reader, PsfFont& font, std::size_t count, std::size_t glyph_size) {
  // Rounded up to whole bytes: a width of 8 gives 1, a width of 9 gives 2.
  const std::size_t stride = (static_cast<std::size_t>(font.width) + 7) / 8;
  // Keeps the row indexing below inside the glyph's bytes. A glyph_size larger than the rows need
  // is accepted and the surplus is skipped.
  if (stride * static_cast<std::size_t>(font.height) > glyph_size) {
    throw FontError("PSF glyph size " + std::to_string(glyph_size) + " too small for " +
                    std::to_string(font.width) + "x" + std::to_string(font.height));
  }
  font.glyphs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto bytes = reader.Bytes(glyph_size);
    Bitmap glyph(font.width, font.height);
    for (int y = 0; y < font.height; ++y) {
      for (int x = 0; x < font.width; ++x) {
        const std::uint8_t byte =
            bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)];
        // For x = 10 this tests the row's second byte against 0x80 >> 2, which is 0x20.
        glyph.set(x, y, (byte & (0x80 >> (x % 8))) != 0);
      }
    }
    font.glyphs.push_back(std::move(glyph));
  }
}

void List(PsfFont& font, char32_t character, std::size_t glyph) {
  font.glyph_of_char.emplace(character, glyph);  // keeps an earlier listing
}

void ReadPsf1Table(Reader& reader, PsfFont& font) {
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool in_sequence = false;
    for (;;) {
      const std::uint16_t value = reader.U16();
      // Only a separator ends an entry, so a glyph without characters still has one; if it is
      // missing, reading runs on into the next entry or to a FontError at the end of the data.
      if (value == kPsf1Separator) break;
      if (value == kPsf1SequenceStart) {
        // Stays set until the separator, so every value after the first sequence marker is left
        // out.
        in_sequence = true;
      } else if (!in_sequence) {
        List(font, value, glyph);
      }
    }
  }
}

// One UTF-8 character; the table's markers 0xFE and 0xFF are never valid UTF-8 bytes.
char32_t ReadUtf8(Reader& reader, std::uint8_t lead) {
  int extra = 0;
  char32_t value = 0;
  if (lead < 0x80) return lead;
  if ((lead & 0xe0) == 0xc0) {
    extra = 1;
    value = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    extra = 2;
    value = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    extra = 3;
    value = lead & 0x07;
  } else {
    throw FontError("bad UTF-8 in the PSF Unicode table");
  }
  for (int i = 0; i < extra; ++i) {
    const std::uint8_t next = reader.U8();
    if ((next & 0xc0) != 0x80) throw FontError("bad UTF-8 in the PSF Unicode table");
    value = value << 6 | (next & 0x3f);
  }
  // The smallest value that needs each number of continuation bytes, which rejects overlong forms:
  // C0 80 decodes to 0, below the 0x80 required for one extra byte.
  static constexpr char32_t kShortest[] = {0, 0x80, 0x800, 0x10000};
  if (value < kShortest[extra] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    throw FontError("bad UTF-8 in the PSF Unicode table");
  }
  return value;
}

void ReadPsf2Table(Reader& reader, PsfFont& font) {
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool in_sequence = false;
    for (;;) {
      const std::uint8_t lead = reader.U8();
      if (lead == kPsf2Separator) break;
      if (lead == kPsf2SequenceStart) {
        in_sequence = true;
        continue;
      }
      // Decoded inside sequences too, so that their bytes are consumed and checked.
      const char32_t character = ReadUtf8(reader, lead);
      if (!in_sequence) List(font, character, glyph);
    }
  }
}

}  // namespace

const Bitmap* PsfFont::Find(char32_t character) const {
  const auto it = glyph_of_char.find(character);
  // The pointer refers into glyphs, so it lasts only while that vector is left unchanged.
  return it == glyph_of_char.end() ? nullptr : &glyphs[it->second];
}

PsfFont ParsePsf(std::span<const std::uint8_t> file) {
  Reader reader(file, 0, ByteOrder::kLittleEndian);
  PsfFont font;
  // A second Reader looks at the signature, leaving the main one at offset 0 for the four-byte
  // signature of version 2.
  if (file.size() >= 2 && Reader(file, 0, ByteOrder::kLittleEndian).U16() == kPsf1Magic) {
    reader.Skip(2);
    const std::uint8_t mode = reader.U8();
    const std::uint8_t glyph_size = reader.U8();
    font.width = 8;
    font.height = glyph_size;
    // Rows are one byte wide here, so the glyph's size in bytes is also its height.
    ReadGlyphs(reader, font, (mode & kPsf1Mode512) ? 512 : 256, glyph_size);
    if (mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) ReadPsf1Table(reader, font);
    return font;
  }
  if (reader.U32() != kPsf2Magic) throw FontError("not a PSF font (no PSF1 or PSF2 signature)");
  reader.Skip(4);  // version
  const std::uint32_t header_size = reader.U32();
  const std::uint32_t flags = reader.U32();
  const std::uint32_t count = reader.U32();
  const std::uint32_t glyph_size = reader.U32();
  const std::uint32_t height = reader.U32();
  const std::uint32_t width = reader.U32();
  if (header_size < 32) throw FontError("PSF2 header shorter than its fields");
  // Checked before the conversion to int and before ReadGlyphs reserves space for count glyphs.
  if (width == 0 || width > 64 || height == 0 || height > 64 || count > 65536) {
    throw FontError("implausible PSF2 font: " + std::to_string(count) + " glyphs of " +
                    std::to_string(width) + "x" + std::to_string(height));
  }
  font.width = static_cast<int>(width);
  font.height = static_cast<int>(height);
  // Starts again at the offset the header gives, since a header may be longer than the 32 bytes
  // read so far.
  Reader glyphs(file, header_size, ByteOrder::kLittleEndian);
  ReadGlyphs(glyphs, font, count, glyph_size);
  if (flags & kPsf2HasTable) ReadPsf2Table(glyphs, font);
  return font;
}

}  // namespace fontgen
