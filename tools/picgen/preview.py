#!/usr/bin/env python3
"""Renders a PCX picture as the intro shows it, for a look by eye.

  preview.py PICTURE.PCX OUT_PREFIX

writes OUT_PREFIX-still.png (the file's own palette, entry 0 as stored, no bars) and
OUT_PREFIX-bars.png (entry 0 repainted per scan line with a sketch of the raster bars, the lamps
flashed, and the credit line at the top left), both scaled up to 960x720, the 4:3 of a CRT.
"""
import sys

from PIL import Image, ImageDraw

# The bar ramp's first 16 entries, the only ones the intro shows.
BAR_COLOURS = [(4 * (i + 1), 2 * (i + 1), 2 * (i + 1)) for i in range(13)] + [
    (52, 26, 26), (56, 28, 28), (56, 28, 28)]


def bar_entries(lines):
    """Entries shown by the scan-line steps of one pass: runs 1, 2, 3, ... from entry 0."""
    out, run = [], 1
    while len(out) < lines:
        out.extend(range(run))
        run += 1
    return out[:lines]


def scaled(img):
    return img.convert("RGB").resize((960, 720), Image.NEAREST)


def main():
    pcx, prefix = sys.argv[1], sys.argv[2]
    img = Image.open(pcx)
    scaled(img).save(prefix + "-still.png")

    palette = img.getpalette()
    for index, (r, g, b) in ((1, (63, 0, 0)), (2, (0, 63, 0)), (3, (0, 0, 63))):
        palette[3 * index:3 * index + 3] = [r * 4, g * 4, b * 4]
    flashed = img.copy()
    flashed.putpalette(palette)
    rgb = flashed.convert("RGB")
    steps = bar_entries(150)
    pixels = img.load()
    out = rgb.load()
    for y in range(img.height):
        # Each pixel row is scanned twice; take the colour of its first scan line.
        r, g, b = BAR_COLOURS[steps[(2 * y) % 150]]
        for x in range(img.width):
            if pixels[x, y] == 0:
                out[x, y] = (r * 4, g * 4, b * 4)
    draw = ImageDraw.Draw(rgb)
    ink = tuple(v for v in palette[45:48])
    draw.rectangle((0, 0, 239, 7), fill=(4 * 4, 2 * 4, 2 * 4))
    draw.text((0, -2), "Brindo&tavik cont. to quillbo!", fill=ink)
    scaled(rgb).save(prefix + "-bars.png")


if __name__ == "__main__":
    main()
