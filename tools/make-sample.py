#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the project's sample picture and writes it as a MacPaint file.

The picture (576 x 720, one bit per pixel, 1 = black) shows a title, a
dithered sphere, rings, a checkerboard and a gray ramp, so that literal and
repeat runs both occur. The file is a 512-byte MacPaint header (version 0,
no patterns) followed by the 720 lines, each packed by itself with PackBits.

Usage: make-sample.py OUTPUT.mac
"""
import math
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from macpaint_files import LINE_BYTES, macpaint_header, pack

WIDTH, HEIGHT = 576, 720

# 5 x 7 capitals, one string of five '#' or '.' per row.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    " ": ["....."] * 7,
}

# Ordered dithering: an 8 x 8 Bayer matrix, thresholds 0 to 63.
BAYER = [
    [0, 32, 8, 40, 2, 34, 10, 42],
    [48, 16, 56, 24, 50, 18, 58, 26],
    [12, 44, 4, 36, 14, 46, 6, 38],
    [60, 28, 52, 20, 62, 30, 54, 22],
    [3, 35, 11, 43, 1, 33, 9, 41],
    [51, 19, 59, 27, 49, 17, 57, 25],
    [15, 47, 7, 39, 13, 45, 5, 37],
    [63, 31, 55, 23, 61, 29, 53, 21],
]


def dither(x, y, darkness):
    """1 (black) when darkness, 0.0 to 1.0, beats the pixel's threshold."""
    return 1 if darkness * 64 > BAYER[y % 8][x % 8] + 0.5 else 0


def draw():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]

    def fill(x0, y0, x1, y1, value=1):
        for y in range(max(y0, 0), min(y1, HEIGHT)):
            row = pixels[y]
            for x in range(max(x0, 0), min(x1, WIDTH)):
                row[x] = value

    def text(message, left, top, scale):
        for i, char in enumerate(message):
            for gy, bits in enumerate(FONT[char]):
                for gx, bit in enumerate(bits):
                    if bit == "#":
                        x = left + (i * 6 + gx) * scale
                        y = top + gy * scale
                        fill(x, y, x + scale, y + scale)

    # Frame.
    fill(0, 0, WIDTH, 6)
    fill(0, HEIGHT - 6, WIDTH, HEIGHT)
    fill(0, 0, 6, HEIGHT)
    fill(WIDTH - 6, 0, WIDTH, HEIGHT)

    title = "MACPAINT"
    scale = 10
    text(title, (WIDTH - (len(title) * 6 - 1) * scale) // 2, 30, scale)
    subtitle = "SAMPLE"
    text(subtitle, (WIDTH - (len(subtitle) * 6 - 1) * 4) // 2, 112, 4)

    # A sphere lit from the upper left, dithered.
    cx, cy, radius = 170, 300, 120
    light = (-0.5, -0.6, 0.62)
    norm = math.sqrt(sum(c * c for c in light))
    light = tuple(c / norm for c in light)
    for y in range(cy - radius, cy + radius + 1):
        for x in range(cx - radius, cx + radius + 1):
            dx, dy = (x - cx) / radius, (y - cy) / radius
            d2 = dx * dx + dy * dy
            if d2 <= 1.0:
                dz = math.sqrt(1.0 - d2)
                brightness = max(0.0, dx * light[0] + dy * light[1] + dz * light[2])
                pixels[y][x] = dither(x, y, 1.0 - brightness)

    # Rings.
    rx, ry = 430, 300
    for y in range(ry - 115, ry + 116):
        for x in range(rx - 115, rx + 116):
            r = math.hypot(x - rx, y - ry)
            if r < 110 and int(r) // 8 % 2 == 0:
                pixels[y][x] = 1

    # Checkerboard of 16-pixel squares.
    for y in range(450, 546):
        for x in range(40, WIDTH - 40):
            pixels[y][x] = ((x - 40) // 16 + (y - 450) // 16) % 2

    # Gray ramp, white to black, with a black outline.
    top, bottom, left, right = 580, 660, 40, WIDTH - 40
    fill(left - 2, top - 2, right + 2, top)
    fill(left - 2, bottom, right + 2, bottom + 2)
    fill(left - 2, top, left, bottom)
    fill(right, top, right + 2, bottom)
    for y in range(top, bottom):
        for x in range(left, right):
            pixels[y][x] = dither(x, y, (x - left) / (right - left - 1))

    return pixels


def to_bytes(row):
    line = bytearray(LINE_BYTES)
    for x, bit in enumerate(row):
        if bit:
            line[x // 8] |= 0x80 >> (x % 8)
    return bytes(line)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    data = bytearray(macpaint_header())  # version 0: no patterns
    for row in draw():
        data.extend(pack(to_bytes(row)))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
