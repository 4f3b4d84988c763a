#!/usr/bin/env python3
"""Compares the default picture as our loader decoded it with what Pillow reads from the file.

  pillow_compare.py PICTURE.PCX DUMP.RAW

DUMP.RAW is written by picture_test (DefaultPicture) from the emulated PC after LoadPcx: the
64,000 bytes of video memory that mode 13h shows, RawPalette (768 bytes) and the palette tables
as red, green, blue of each index (768 bytes). Exit code 77 skips, with the reason on stdout.
"""
import sys

SKIP = 77
PIXELS = 320 * 200


def main(picture, dump):
    try:
        from PIL import Image
    except ImportError:
        print("skipped: Pillow is not installed (Debian package python3-pil)")
        return SKIP
    try:
        with open(dump, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        print(f"skipped: no dump at {dump} (the default picture was not built)")
        return SKIP
    if len(data) != PIXELS + 2 * 768:
        print(f"dump has {len(data)} bytes, expected {PIXELS + 2 * 768}")
        return 1
    video, raw_palette, tables = data[:PIXELS], data[PIXELS:PIXELS + 768], data[PIXELS + 768:]

    with Image.open(picture) as image:
        if image.mode != "P" or image.size != (320, 200):
            print(f"Pillow reads mode {image.mode}, size {image.size}: not a 320x200 8-bit picture")
            return 1
        pixels = image.tobytes()
        palette = bytes(image.getpalette()[:768])

    failures = 0
    if video != pixels:
        first = next(i for i in range(PIXELS) if video[i] != pixels[i])
        print(f"pixel {first % 320},{first // 320}: loader {video[first]}, Pillow {pixels[first]}")
        failures += 1
    if raw_palette != palette:
        print("RawPalette differs from the palette Pillow reads")
        failures += 1
    if tables != bytes(c >> 2 for c in palette):
        print("palette tables are not Pillow's palette shifted right by 2")
        failures += 1
    if failures == 0:
        print("the loader and Pillow decode the picture identically")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
