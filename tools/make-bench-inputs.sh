#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the benchmark's seven 576 x 720 MacPaint inputs into DIR, each as
# NAME.mac (the packed file) beside NAME.pbm (the raster it must decode to):
#   white      all white
#   text       a page of text (pbmtext)
#   ordered    smooth noise, ordered dither: short repeat runs
#   diffused   the same noise, error-diffusion dither: literal-heavy
#   random     random bits: one long literal per line
#   repeats    1 to 3 copies of ever-changing byte values: short repeats
#   worst      1- to 3-byte runs in random order (packed here, not by netpbm)
# All but the last are packed by netpbm's pbmtomacp, as a real encoder packs.
# Every random choice has a fixed seed, so the files are the same each run.
set -euo pipefail

dir=${1:?usage: make-bench-inputs.sh DIR}
mkdir -p "$dir"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Exactly 576 x 720: pad with white on the right and bottom, crop the rest.
fit() {
  pnmpad -white -width=576 -height=720 -halign=0 -valign=0 | pamcut -left=0 -top=0 -width=576 -height=720
}

pack() { # NAME: PBM on stdin
  local name=$1
  pamtopnm | fit > "$tmp/$name.pbm"
  pbmtomacp < "$tmp/$name.pbm" > "$tmp/$name.mac"
}

pbmmake -white 576 720 | pack white

# 55 lines of words in a fixed-width font: about what a typed page packs to.
awk 'BEGIN {
  split("the of and a to in is you that it he was for on are as with his they at be this have from or one had by word but not what all were we when your can said there use an each which she do how their if will up other about out many then them these so some her would make like him into time has look two more write go see number no way could people my than first water been call who oil its now find long down day did get come made may part", w, " ");
  n = length(w); s = 12345;
  for (line = 0; line < 55; line++) {
    text = "";
    while (1) {
      s = (s * 1103515245 + 12345) % 2147483648;
      word = w[int(s / 65536) % n + 1];
      if (length(text) + length(word) + 1 > 80) break;
      text = (text == "" ? word : text " " word);
    }
    print text;
  }
}' | pbmtext -builtin fixed | pack text

pgmnoise -randomseed=1 24 30 | pamscale -filter=triangle -width=576 -height=720 > "$tmp/smooth.pgm"
pamditherbw -dither8 < "$tmp/smooth.pgm" | pack ordered
pamditherbw -fs -randomseed=1 < "$tmp/smooth.pgm" | pack diffused
pbmnoise -randomseed=1 576 720 | pack random

# Each line a row of bytes, each byte value differing from the one before and
# written 1 to 3 times. pbmtomacp packs about three runs in four as repeats
# of 2 or 3 bytes and the rest as short literals, some 17,000 runs in all: the
# mix of its short repeats that real files of this kind hold.
perl -e '
  use strict; use warnings;
  my $seed = 20241224;
  sub rnd { my ($n) = @_; $seed = ($seed * 1103515245 + 12345) % 2147483648; return int($seed / 65536) % $n; }
  my ($raster, $last) = ("", -1);
  for my $line (1 .. 720) {
    my $left = 72;
    while ($left > 0) {
      my $copies = 1 + rnd(3);
      $copies = $left if $copies > $left;
      my $v;
      do { $v = rnd(256) } while $v == $last;
      $last = $v;
      $raster .= chr($v) x $copies;
      $left -= $copies;
    }
  }
  binmode STDOUT; print "P4\n576 720\n", $raster;
' | pack repeats

# The synthetic worst case for a run-length decoder: every run produces 1 to
# 3 bytes, literal or repeat chosen at random, and each line ends exactly at
# byte 72. A fixed linear congruential generator keeps it reproducible.
perl -e '
  use strict; use warnings;
  my $seed = 20240601;
  sub rnd { my ($n) = @_; $seed = ($seed * 1103515245 + 12345) % 2147483648; return int($seed / 65536) % $n; }
  my ($packed, $raster) = ("", "");
  for my $line (1 .. 720) {
    my $left = 72;
    while ($left > 0) {
      my $len = 1 + rnd(3);
      $len = $left if $len > $left;
      if ($len >= 2 && rnd(2)) {
        my $v = rnd(256);
        $packed .= pack("C2", 257 - $len, $v);
        $raster .= chr($v) x $len;
      } else {
        my @bytes = map { rnd(256) } 1 .. $len;
        $packed .= pack("C*", $len - 1, @bytes);
        $raster .= pack("C*", @bytes);
      }
      $left -= $len;
    }
  }
  open(my $mac, ">:raw", $ARGV[0]) or die; print $mac ("\0" x 512), $packed; close $mac;
  open(my $pbm, ">:raw", $ARGV[1]) or die; print $pbm "P4\n576 720\n", $raster; close $pbm;
' "$tmp/worst.mac" "$tmp/worst.pbm"

# Every raster must be a plain P4 of 576 x 720, which the readers compare with.
for f in "$tmp"/*.pbm; do
  cmp -s -n 11 <(printf 'P4\n576 720\n') "$f" || { echo "unexpected PBM header in $f" >&2; exit 1; }
done
for name in white text ordered diffused random repeats worst; do
  mv "$tmp/$name.mac" "$tmp/$name.pbm" "$dir/"
done
