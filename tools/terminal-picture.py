#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws a terminal's text, as `tmux capture-pane -p` gives it, into a PNG:
light text on a dark ground in DejaVu Sans Mono, trailing blank lines
dropped. Made for the pictures of the documents (python3-pil, fonts-dejavu).

  tools/terminal-picture.py CAPTURE.txt OUT.png"""
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
SIZE = 15
MARGIN = 12
GROUND = (30, 30, 30)
TEXT = (220, 220, 220)
REPORT = (255, 200, 90)  # lines the checked module wrote


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().rstrip().split("\n")
    font = ImageFont.truetype(FONT, SIZE)
    left, top, right, bottom = font.getbbox("M")
    step = int(SIZE * 1.35)
    width = max(int(font.getlength(line)) for line in lines) + 2 * MARGIN
    height = step * len(lines) + 2 * MARGIN
    picture = Image.new("RGB", (width, height), GROUND)
    draw = ImageDraw.Draw(picture)
    for row, line in enumerate(lines):
        colour = REPORT if line.startswith("macpaint-check: ") else TEXT
        draw.text((MARGIN, MARGIN + row * step), line, font=font, fill=colour)
    picture.save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
