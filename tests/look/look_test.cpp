#include "host/look/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"

namespace host {
namespace {

constexpr std::uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kWhite = 0xffffff;
constexpr std::uint32_t kOpaque = 0xff000000;

pc::Frame MakeFrame(Size size, std::vector<std::uint32_t> pixels) {
  pc::Frame f;
  f.width = size.width;
  f.height = size.height;
  f.pixels = std::move(pixels);
  return f;
}

std::vector<std::uint32_t> Draw(Pipeline& pipeline, const pc::Frame& frame, Size to,
                                PixelOrder order = PixelOrder::kXrgb) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(to.width) * to.height, 0xdeadbeef);
  pipeline.Draw(frame, {out.data(), to, to.width, order});
  return out;
}

std::vector<std::uint32_t> Draw(Look look, const pc::Frame& frame, Size to) {
  Pipeline pipeline(look);
  return Draw(pipeline, frame, to);
}

// A frame of 640x400 dots where every dot differs from its neighbours.
pc::Frame Noise(Size size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height);
  std::uint32_t state = 12345;
  for (auto& p : pixels) {
    state = state * 1664525 + 1013904223;
    p = state >> 8;
  }
  return MakeFrame(size, std::move(pixels));
}

TEST(Look, NamesRoundTrip) {
  for (const Look look : {Look::kSharp, Look::kSmooth, Look::kCrt})
    EXPECT_EQ(LookNamed(NameOf(look)), look);
  EXPECT_FALSE(LookNamed("tv"));
}

struct MultipleCase {
  const char* name;
  Size frame;
  int across, down;
};

class WholeMultiple : public testing::TestWithParam<MultipleCase> {};

// At whole multiples sharp and smooth both make every dot an exact block of pixels.
TEST_P(WholeMultiple, ReplicatesEveryDotExactly) {
  const MultipleCase& c = GetParam();
  const pc::Frame frame = Noise(c.frame);
  const Size to{c.frame.width * c.across, c.frame.height * c.down};
  for (const Look look : {Look::kSharp, Look::kSmooth}) {
    const auto out = Draw(look, frame, to);
    int wrong = 0;
    for (int y = 0; y < to.height; ++y)
      for (int x = 0; x < to.width; ++x)
        if (out[static_cast<std::size_t>(y) * to.width + x] !=
                (kOpaque | frame.at(x / c.across, y / c.down)) &&
            ++wrong < 5)
          ADD_FAILURE() << NameOf(look) << " (" << x << "," << y << ")";
    EXPECT_EQ(wrong, 0) << NameOf(look);
  }
}

INSTANTIATE_TEST_SUITE_P(Look, WholeMultiple,
                         testing::Values(MultipleCase{"identity", {640, 400}, 1, 1},
                                         MultipleCase{"mode13h_2x2", {640, 400}, 2, 2},
                                         MultipleCase{"mode13h_3x3", {640, 400}, 3, 3},
                                         MultipleCase{"text_2x2", {720, 400}, 2, 2},
                                         MultipleCase{"mode13h_1x3", {640, 400}, 1, 3},
                                         MultipleCase{"border_2x2", {736, 416}, 2, 2}),
                         [](const testing::TestParamInfo<MultipleCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(Look, SmoothMixesOnlyAcrossTheEdgesOfDots) {
  const pc::Frame two = MakeFrame({2, 1}, {kRed, kBlue});
  const std::uint32_t half = kOpaque | 0x7f007f;
  // Two dots to three pixels: the middle one covers half of each.
  EXPECT_EQ(Draw(Look::kSmooth, two, {3, 1}),
            (std::vector<std::uint32_t>{kOpaque | kRed, half, kOpaque | kBlue}));
  // Two dots to five pixels: 2.5 each, so pixels 0, 1, 3, 4 lie inside one dot.
  EXPECT_EQ(Draw(Look::kSmooth, two, {5, 1}),
            (std::vector<std::uint32_t>{kOpaque | kRed, kOpaque | kRed, half, kOpaque | kBlue,
                                        kOpaque | kBlue}));
  // The same down the lines: two lines to three rows.
  EXPECT_EQ(Draw(Look::kSmooth, MakeFrame({1, 2}, {kRed, kWhite}), {1, 3}),
            (std::vector<std::uint32_t>{kOpaque | kRed, kOpaque | 0xff7f7f, kOpaque | kWhite}));
  // The 2x window: 400 lines to 960 rows, 2.4 rows a line; 0.6 of row 2 is line 1.
  std::vector<std::uint32_t> lines(640 * 400);
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = i / 640 % 2 ? kBlue : kRed;
  const auto out = Draw(Look::kSmooth, MakeFrame({640, 400}, lines), {1280, 960});
  EXPECT_EQ(out[0], kOpaque | kRed);
  EXPECT_EQ(out[3 * 1280], kOpaque | kBlue);     // row 3 lies inside line 1
  EXPECT_EQ(out[2 * 1280], kOpaque | 0x650099);  // 102 and 154 of 256
}

TEST(Look, SharpTakesTheDotUnderEachPixelsCentre) {
  EXPECT_EQ(Draw(Look::kSharp, MakeFrame({2, 1}, {kRed, kBlue}), {3, 1}),
            (std::vector<std::uint32_t>{kOpaque | kRed, kOpaque | kBlue, kOpaque | kBlue}));
  EXPECT_EQ(Draw(Look::kSharp, MakeFrame({2, 2}, {kRed, kBlue, kWhite, kRed}), {2, 3}),
            (std::vector<std::uint32_t>{kOpaque | kRed, kOpaque | kBlue, kOpaque | kWhite,
                                        kOpaque | kRed, kOpaque | kWhite, kOpaque | kRed}));
}

TEST(Look, WritesOnlyTheTargetAndHonoursItsPitchAndOrder) {
  const pc::Frame frame = MakeFrame({2, 2}, {0x102030, 0x405060, 0x708090, 0xa0b0c0});
  for (const Look look : {Look::kSharp, Look::kSmooth, Look::kCrt}) {
    Pipeline pipeline(look);
    std::vector<std::uint32_t> xrgb(6 * 5, 0x12345678), rgba(6 * 5, 0x12345678);
    pipeline.Draw(frame, {xrgb.data() + 7, {4, 4}, 6, PixelOrder::kXrgb});
    Pipeline other(look);
    other.Draw(frame, {rgba.data() + 7, {4, 4}, 6, PixelOrder::kRgba});
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * 6 + x;
        const bool inside = y >= 1 && x >= 1 && x < 5;
        if (!inside) {
          EXPECT_EQ(xrgb[i], 0x12345678u) << NameOf(look) << " wrote outside at " << x << "," << y;
          continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rgba[i]);
        const std::uint32_t c = xrgb[i];
        EXPECT_EQ(c >> 24, 0xffu);
        EXPECT_EQ(bytes[0], c >> 16 & 0xff);
        EXPECT_EQ(bytes[1], c >> 8 & 0xff);
        EXPECT_EQ(bytes[2], c & 0xff);
        EXPECT_EQ(bytes[3], 0xff);
      }
  }
}

double Linear(std::uint32_t c, int shift) {
  const double v = (c >> shift & 0xff) / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The crt look puts each line's light on the screen in full: over whole periods of the lines
// and the grille, a flat area shows the frame's colour in linear light.
TEST(Look, CrtKeepsAFlatAreasColourInLinearLight) {
  for (const Size size : {Size{1280, 960}, Size{1440, 1080}, Size{640, 480}})
    for (const std::uint32_t colour : {0x101010u, 0x808080u, 0xffffffu, 0xaa5500u, 0x3f7fbfu}) {
      const pc::Frame frame = MakeFrame({640, 400}, std::vector<std::uint32_t>(640 * 400, colour));
      const auto out = Draw(Look::kCrt, frame, size);
      // Away from the edges: 120 rows (50 lines at 2.4 rows each) and 600 columns.
      double sum[3] = {};
      int count = 0;
      for (int y = size.height / 2 - 60; y < size.height / 2 + 60; ++y)
        for (int x = 300; x < 900 && x < size.width; ++x, ++count)
          for (int c = 0; c < 3; ++c)
            sum[c] += Linear(out[static_cast<std::size_t>(y) * size.width + x], 16 - 8 * c);
      for (int c = 0; c < 3; ++c) {
        const double want = Linear(colour, 16 - 8 * c);
        EXPECT_NEAR(sum[c] / count, want, 0.03 * want + 0.002)
            << size.width << "x" << size.height << " colour " << std::hex << colour << " gun " << c;
      }
    }
}

// Frames of the real emulated PC: a picture, raster bars and flashes, then text mode.
std::vector<pc::Frame> MachineFrames() {
  pc::Machine m;
  std::vector<pc::Frame> frames;
  m.vga().SetFrameSink([&](const pc::Frame& f) { frames.push_back(f); });
  auto next_retrace = [&] {
    while (m.In(0x3da) & 0x08) {
    }
    while (!(m.In(0x3da) & 0x08)) {
    }
  };
  m.Run([&] {
    m.bios().SetMode(0x13);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        m.WriteByte({static_cast<std::uint16_t>(y * 320 + x), 0xa000},
                    static_cast<std::uint8_t>(y < 100 ? (x / 40) % 4 : 32 + x / 8));
    for (int frame = 0; frame < 12; ++frame) {
      next_retrace();
      // A flash of entries 1-3 on some frames, and bars in entry 0 moving down a band of lines.
      for (std::uint8_t entry = 1; entry <= 3; ++entry) {
        m.Out(0x3c8, entry);
        for (int i = 0; i < 3; ++i) m.Out(0x3c9, static_cast<std::uint8_t>(frame % 4 ? 10 : 63));
      }
      for (int line = 0; line < 120; ++line) {
        while (m.In(0x3da) & 0x01) {
        }
        while (!(m.In(0x3da) & 0x01)) {
        }
        m.Out(0x3c8, 0);
        const int bar = line - frame * 6;
        const auto level = static_cast<std::uint8_t>(bar >= 0 && bar < 30 ? 63 - bar * 2 : 0);
        m.Out(0x3c9, level);
        m.Out(0x3c9, 0);
        m.Out(0x3c9, static_cast<std::uint8_t>(level / 2));
      }
    }
    m.bios().SetMode(0x03);
    for (std::uint16_t cell = 0; cell < 80 * 25; ++cell)
      m.WriteWord({static_cast<std::uint16_t>(cell * 2), 0xb800},
                  static_cast<std::uint16_t>(0x1700 | ('A' + cell % 26)));
    for (int frame = 0; frame < 40; ++frame) next_retrace();  // the cursor blinks
  });
  return frames;
}

// Drawing only what changed gives, frame after frame, the pictures of drawing everything.
TEST(Look, IncrementalDrawsEqualFullDrawsOverFlashesBarsAndAModeChange) {
  const std::vector<pc::Frame> frames = MachineFrames();
  ASSERT_GT(frames.size(), 40u);
  ASSERT_EQ(frames.front().width, 640);
  ASSERT_EQ(frames.back().width, 720);
  const Size size{1280, 960};
  for (const Look look : {Look::kSharp, Look::kSmooth, Look::kCrt}) {
    Pipeline incremental(look);
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(size.width) * size.height);
    long rows_drawn = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::vector<std::uint32_t> before = picture;
      const auto& bands =
          incremental.Draw(frames[i], {picture.data(), size, size.width, PixelOrder::kXrgb});
      // What the bands leave out is untouched.
      std::vector<bool> in_band(static_cast<std::size_t>(size.height));
      for (const RowBand& b : bands)
        for (int y = b.first; y < b.first + b.count; ++y)
          in_band[static_cast<std::size_t>(y)] = true;
      for (int y = 0; y < size.height; ++y) {
        rows_drawn += in_band[static_cast<std::size_t>(y)];
        if (!in_band[static_cast<std::size_t>(y)]) {
          ASSERT_TRUE(std::equal(picture.begin() + y * size.width,
                                 picture.begin() + (y + 1) * size.width,
                                 before.begin() + y * size.width))
              << NameOf(look) << " frame " << i << " row " << y;
        }
      }
      Pipeline full(look);
      ASSERT_EQ(picture, Draw(full, frames[i], size)) << NameOf(look) << " frame " << i;
    }
    // The bars reach only part of the screen, and the text screen changes only at the cursor.
    EXPECT_LT(rows_drawn, static_cast<long>(frames.size()) * size.height / 2) << NameOf(look);
  }
}

// The runs of changed lines that the GPU paths upload: first and last lines, lone lines and
// adjacent ones merged, after a gap (compared with the copy) and when frames follow (marked).
TEST(Look, ChangedBandsAreTheRunsOfChangedLines) {
  const Size size{4, 8};
  pc::Frame frame = MakeFrame(size, std::vector<std::uint32_t>(32, kBlue));
  frame.number = 1;
  LineDiff lines;
  std::vector<RowBand> bands;
  ASSERT_EQ(lines.Update(frame), 8);
  lines.ChangedBands(bands);
  EXPECT_EQ(bands, (std::vector<RowBand>{{0, 8}}));

  for (const int line : {0, 3, 4, 7}) frame.pixels[static_cast<std::size_t>(line) * 4 + 1] = kRed;
  frame.number = 5;  // after a gap
  ASSERT_EQ(lines.Update(frame), 4);
  lines.ChangedBands(bands);
  EXPECT_EQ(bands, (std::vector<RowBand>{{0, 1}, {3, 2}, {7, 1}}));

  frame.number = 6;  // the next frame, which marks its own lines
  frame.line_changed = {0, 1, 1, 0, 0, 0, 0, 0};
  ASSERT_EQ(lines.Update(frame), 2);
  lines.ChangedBands(bands);
  EXPECT_EQ(bands, (std::vector<RowBand>{{1, 2}}));

  frame.number = 7;
  frame.line_changed.assign(8, 0);
  ASSERT_EQ(lines.Update(frame), 0);
  lines.ChangedBands(bands);
  EXPECT_TRUE(bands.empty());
}

// Renderer strings as drivers give them: software rasterisers are told apart from GPUs, also
// from a GPU's driver that names the LLVM it compiles shaders with.
TEST(IsSoftwareRenderer, TellsRasterisersFromGpus) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader "
       "driver)",
       true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 580 Series (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"V3D 4.2", false},
      {"Mali-G52 (Panfrost)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSoftwareRenderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace host
