#!/usr/bin/env python3
"""Checks the default picture RUVADORU.PCX.

  test_picture.py --picgen TOOL --picture BUILT.PCX GROUP

GROUP is one of
  format  the file byte for byte: header fields, RLE lines, palette marker, palette, and that
          the built file is what the tool writes now (the tool is deterministic);
  pillow  Pillow opens it and decodes exactly the tool's pixels and palette;
  layout  the indices the intro relies on: sky 0 under the bars, lamps 1 to 3, credit ink 15.
Exit code 77 skips a group that needs Pillow where it is not installed.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

WIDTH, HEIGHT = 320, 200
PIXELS = WIDTH * HEIGHT
SKIP = 77

ARGS = None  # the command line, for the test cases


def u16(data, offset):
    return data[offset] | data[offset + 1] << 8


class Generated:
    """One fresh run of the tool: its PCX and its raw dump of what it meant to write."""

    _cache = None

    @classmethod
    def get(cls):
        if cls._cache is None:
            with tempfile.TemporaryDirectory() as tmp:
                pcx = os.path.join(tmp, "fresh.pcx")
                raw = os.path.join(tmp, "fresh.raw")
                subprocess.run([ARGS.picgen, "--raw", raw, pcx], check=True)
                with open(pcx, "rb") as f:
                    pcx_bytes = f.read()
                with open(raw, "rb") as f:
                    raw_bytes = f.read()
            assert len(raw_bytes) == PIXELS + 768, len(raw_bytes)
            cls._cache = (pcx_bytes, raw_bytes[:PIXELS], list(raw_bytes[PIXELS:]))
        return cls._cache


def built_file():
    with open(ARGS.picture, "rb") as f:
        return f.read()


class Format(unittest.TestCase):
    def setUp(self):
        self.data = built_file()
        _, self.pixels, self.palette6 = Generated.get()

    def test_built_file_is_what_the_tool_writes(self):
        fresh, _, _ = Generated.get()
        self.assertEqual(self.data, fresh, "rerun gave other bytes, or the build is stale")

    def test_header(self):
        d = self.data
        fields = {
            "manufacturer": (d[0], 0x0A),
            "version": (d[1], 5),
            "encoding": (d[2], 1),
            "bits per pixel": (d[3], 8),
            "Xmin": (u16(d, 4), 0),
            "Ymin": (u16(d, 6), 0),
            "Xmax": (u16(d, 8), WIDTH - 1),
            "Ymax": (u16(d, 10), HEIGHT - 1),
            "reserved": (d[64], 0),
            "planes": (d[65], 1),
            "bytes per line": (u16(d, 66), WIDTH),
            "palette info": (u16(d, 68), 1),
        }
        for name, (got, want) in fields.items():
            with self.subTest(field=name):
                self.assertEqual(got, want)
        self.assertTrue(all(1 <= u16(d, o) <= 1200 for o in (12, 14)), "DPI out of any sense")
        self.assertEqual(d[74:128], bytes(54), "filler must be zero")

    def test_scan_lines_and_palette(self):
        d = self.data
        pos = 128
        decoded = bytearray()
        for y in range(HEIGHT):
            line = bytearray()
            while len(line) < WIDTH:
                byte = d[pos]
                pos += 1
                if byte & 0xC0 == 0xC0:
                    count, value = byte & 0x3F, d[pos]
                    pos += 1
                    self.assertGreater(count, 0, f"empty run in line {y}")
                    self.assertLessEqual(len(line) + count, WIDTH, f"run crosses line {y}")
                    line += bytes([value]) * count
                else:
                    line.append(byte)
            decoded += line
        self.assertEqual(bytes(decoded), self.pixels)
        # The pixel data ends exactly at the marker, and the palette fills the rest.
        self.assertEqual(pos, len(d) - 769)
        self.assertEqual(d[pos], 0x0C)
        palette = d[pos + 1:]
        self.assertEqual(list(palette), [c * 4 for c in self.palette6])
        self.assertTrue(all(c % 4 == 0 for c in palette), "a component loses bits in >> 2")


def pillow_image():
    from PIL import Image

    img = Image.open(ARGS.picture)
    img.load()
    return img


class Pillow(unittest.TestCase):
    def test_decodes_what_the_tool_meant(self):
        img = pillow_image()
        _, pixels, palette6 = Generated.get()
        self.assertEqual(img.format, "PCX")
        self.assertEqual(img.size, (WIDTH, HEIGHT))
        self.assertEqual(img.mode, "P")
        self.assertEqual(img.tobytes(), pixels)
        # Pillow takes the palette from the file's end only when it is a proper version 5 one.
        self.assertEqual(img.getpalette(), [c * 4 for c in palette6])


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        img = pillow_image()
        cls.pixels = img.tobytes()
        cls.palette = [tuple(p // 4 for p in img.getpalette()[3 * i:3 * i + 3]) for i in range(256)]
        cls.counts = Counter(cls.pixels)

    def largest_blob(self, index):
        """Pixels in the largest 4-connected area of the index."""
        seen = set()
        best = 0
        for start, value in enumerate(self.pixels):
            if value != index or start in seen:
                continue
            seen.add(start)
            stack, size = [start], 0
            while stack:
                p = stack.pop()
                size += 1
                x, y = p % WIDTH, p // WIDTH
                for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                    q = ny * WIDTH + nx
                    if 0 <= nx < WIDTH and 0 <= ny < HEIGHT and q not in seen \
                            and self.pixels[q] == index:
                        seen.add(q)
                        stack.append(q)
            best = max(best, size)
        return best

    def test_sky_carries_the_bars(self):
        self.assertGreater(self.counts[0] / PIXELS, 0.25, "too little of index 0 for the bars")
        # The credit line's cells at the top left are drawn over sky.
        top_left = [self.pixels[y * WIDTH + x] for y in range(8) for x in range(240)]
        self.assertEqual(set(top_left), {0})

    def test_three_lamps(self):
        for index, dim in ((1, (30, 0, 0)), (2, (0, 30, 0)), (3, (0, 0, 30))):
            with self.subTest(lamp=index):
                self.assertEqual(self.palette[index], dim)
                self.assertGreaterEqual(self.largest_blob(index), 300, "lamp too small to see")

    def test_credit_ink(self):
        self.assertEqual(self.counts[15], 0, "index 15 belongs to the credit line alone")
        red, green, blue = self.palette[15]
        # The bars are red with green and blue at most 33: pale ink stands out from all of them.
        self.assertGreaterEqual(min(red, green, blue), 48)

    def test_scene_keeps_to_its_indices(self):
        stray = {i: n for i, n in self.counts.items() if 4 <= i <= 15}
        self.assertEqual(stray, {}, "indices 4 to 15 are not the scene's")
        self.assertGreaterEqual(len([i for i in self.counts if i >= 16]), 100,
                                "the scene should be shaded, not flat")


GROUPS = {"format": Format, "pillow": Pillow, "layout": Layout}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--picgen", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("group", choices=GROUPS)
    ARGS = parser.parse_args()
    if ARGS.group != "format":
        try:
            import PIL  # noqa: F401
        except ImportError:
            print(f"skipped: Pillow is not installed for {sys.executable} (python3-pil)")
            return SKIP
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[ARGS.group])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
