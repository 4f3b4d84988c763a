#include "host/look/geometry.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct PictureCase {
  const char* what;
  Size frame, active, output;
  bool integer_scale;
  Rect expected;
};

TEST(PictureRect, FillsTheCrtsFourByThreeArea) {
  const PictureCase cases[] = {
      {"mode 13h at 1x", {640, 400}, {640, 400}, {640, 480}, false, {0, 0, 640, 480}},
      {"text mode at 1x", {720, 400}, {720, 400}, {640, 480}, false, {0, 0, 640, 480}},
      {"mode 13h at 2x", {640, 400}, {640, 400}, {1280, 960}, false, {0, 0, 1280, 960}},
      {"a wide window: bars left and right",
       {640, 400},
       {640, 400},
       {1920, 1080},
       false,
       {240, 0, 1440, 1080}},
      {"a tall window: bars above and below",
       {720, 400},
       {720, 400},
       {800, 1000},
       false,
       {0, 200, 800, 600}},
      // 16 dots of left border, 8 lines above and 6 below, in the dots' own shape.
      {"mode 13h with its border", {656, 414}, {640, 400}, {1280, 960}, false, {6, 0, 1268, 960}},
      {"integer: 2 window rows a line",
       {640, 400},
       {640, 400},
       {1280, 960},
       true,
       {106, 80, 1067, 800}},
      {"integer: smaller than a line a row falls back to the fit",
       {640, 400},
       {640, 400},
       {320, 240},
       true,
       {0, 0, 320, 240}},
  };
  for (const PictureCase& c : cases)
    EXPECT_EQ(PictureRect(c.frame, c.active, c.output, c.integer_scale), c.expected) << c.what;
}

TEST(PictureRect, NothingForAnEmptyFrameOrWindow) {
  EXPECT_EQ(PictureRect({0, 0}, {640, 400}, {640, 480}, false), Rect{});
  EXPECT_EQ(PictureRect({640, 400}, {640, 400}, {0, 0}, false), Rect{});
}

TEST(InitialWindowSize, AMultipleOf640x480ThatFitsTheDesktop) {
  struct Case {
    int scale;
    Size usable, expected;
  };
  const Case cases[] = {
      {2, {1280, 960}, {1280, 960}},   // asked for, and it fits
      {3, {1920, 1050}, {1280, 960}},  // too large for the desktop: clamped to what fits
      {2, {800, 600}, {640, 480}},     {4, {0, 0}, {2560, 1920}},  // the desktop unknown: as asked
      {0, {1920, 1050}, {1280, 960}},   // room for a title bar above 960 rows
      {0, {1280, 994}, {640, 480}},     // 960 rows would leave no room for one
      {0, {3840, 2100}, {2560, 1920}},  // a 4K desktop
      {0, {600, 400}, {448, 336}},      // smaller than 640x480: the largest 4:3 area
  };
  for (const Case& c : cases)
    EXPECT_EQ(InitialWindowSize(c.scale, c.usable), c.expected)
        << "scale " << c.scale << " on " << c.usable.width << "x" << c.usable.height;
}

}  // namespace
}  // namespace host
