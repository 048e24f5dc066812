"""The peer of `corvena draw` for the two grids: the same picture drawn by pycairo (Debian's python3-cairo).

    lattice_peer_cairo.py pitch DOCUMENT OUTPUT.png [WIDTH,HEIGHT]   as `corvena draw ToneLatticeView`
    lattice_peer_cairo.py time DOCUMENT OUTPUT.png [WIDTH,HEIGHT]    as `corvena draw OnsetLatticeView`

Reads the event document with the json module and draws what the command draws at the same size
(default 1200,400): a white picture, then one band per sub-object filled in turn in two tints,
then one line per sub-object stroked one pixel wide, anti-aliasing off, y up from the bottom.
The scales are the command's: the pitch grid spans the lowest to highest "pitchF" (a tenth more
on each side) when those fill less than half of 16..129, else 16..129 at (height - 5) / 115
pixels a unit; the time grid spans 0 to the latest end. One fill or stroke per band and per
line, as the command issues them, so both pay the same rasteriser and the same PNG encoder.
"""
import json
import math
import sys

import cairo

EVEN = (0.0, 0.1, 0.5, 0.4)
ODD = (1.0, 1.0, 1.0, 0.3)
LINE = (0.6, 0.0, 0.0, 1.0)


def number(event, key):
    v = event.get(key)
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else 0.0


def pitch_scale(events, height):
    """minYValue and pixelsPerUnitY, as the command chooses them."""
    low_end, high_end = 16.0, 129.0
    lo, hi = high_end, low_end
    for e in events:
        v = e.get("pitchF")
        if isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v):
            v = min(max(v, low_end), high_end)
            lo, hi = min(lo, v), max(hi, v)
    if lo > hi or 2 * (hi - lo) >= high_end - low_end:
        return low_end, (height - 5) / 115
    margin = max(1.0, (hi - lo) / 10)
    lo, hi = max(low_end, lo - margin), min(high_end, hi + margin)
    return lo, height / (hi - lo)


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("pitch", "time"):
        sys.exit(__doc__)
    kind, document, output = sys.argv[1:4]
    width, height = (int(math.ceil(float(s))) for s in (sys.argv[4] if len(sys.argv) == 5 else "1200,400").split(","))
    with open(document) as f:
        events = [e for e in json.load(f).get("subObjects", []) if isinstance(e, dict)]

    if kind == "pitch":
        events.sort(key=lambda e: number(e, "frequency"))
        minimum, scale = pitch_scale(events, height)
        positions = [(number(e, "pitchF") - minimum) * scale for e in events]
        across, last_end = width, height
    else:
        events.sort(key=lambda e: number(e, "start"))
        end = max((number(e, "start") + number(e, "duration") for e in events), default=0.0)
        scale = width / end if end > 0 else 100.0
        positions = [number(e, "start") * scale for e in events]
        across, last_end = height, positions[-1] if positions else 0.0

    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.set_antialias(cairo.ANTIALIAS_NONE)
    cr.set_line_cap(cairo.LINE_CAP_BUTT)
    cr.set_line_join(cairo.LINE_JOIN_MITER)
    cr.set_line_width(1.0)
    cr.translate(0, height)  # y up, as the command draws
    cr.scale(1, -1)

    # Bands, each from the end of the one before to halfway to the next line.
    low = 0.0
    last = len(positions) - 1
    for i, p in enumerate(positions):
        high = p + (positions[i + 1] - p) * 0.5 if i < last else last_end
        if kind == "pitch":
            cr.rectangle(0, low, across, high - low)
        else:
            cr.rectangle(low, 0, high - low, across)
        cr.set_source_rgba(*(ODD if i % 2 else EVEN))
        cr.fill()
        low = high
    # Lines on top, across the whole picture.
    cr.set_source_rgba(*LINE)
    for p in positions:
        if kind == "pitch":
            cr.move_to(0, p)
            cr.line_to(across, p)
        else:
            cr.move_to(p, 0)
            cr.line_to(p, across)
        cr.stroke()
    surface.write_to_png(output)


if __name__ == "__main__":
    main()
