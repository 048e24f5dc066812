"""The peer of `corvena draw BreakpointLaneView`: the same lane drawn by pycairo (Debian's python3-cairo).

    lane_peer_cairo.py DOCUMENT OUTPUT.png [WIDTH,HEIGHT]

Reads the event document with the json module and draws what the command draws at the same size
(default 1200,400): a white picture, the breakpoints joined left to right by one black hairline
segment per pair (anti-aliased), run on to the left and right edges, then one 5 x 5 orange square
per breakpoint (anti-aliasing off), y up from the bottom. The scales are the command's: the
documents' latest end over the width, the lane's -90..0 dB over the height (narrowed to the
values, a tenth more on each side, when they fill less than half of it). One stroke per segment
and one fill per square, as the command issues them, so both pay the same rasteriser and encoder.
"""
import json
import math
import sys

import cairo


def number(event, key):
    v = event.get(key)
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) else 0.0


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    document, output = sys.argv[1:3]
    width, height = (int(math.ceil(float(s))) for s in (sys.argv[3] if len(sys.argv) == 4 else "1200,400").split(","))
    with open(document) as f:
        events = [e for e in json.load(f).get("subObjects", []) if isinstance(e, dict)]
    end = max((number(e, "start") + number(e, "duration") for e in events), default=0.0)
    ppx = width / end if end > 0 else 100.0
    low, high = 0.0, -90.0
    for e in events:
        v = min(max(number(e, "volume"), -90.0), 0.0)
        low, high = min(low, v), max(high, v)
    if low > high or 2 * (high - low) >= 90.0:
        low, high = -90.0, 0.0
    else:
        margin = max(1.0, (high - low) / 10)
        low, high = max(-90.0, low - margin), min(0.0, high + margin)
    ppy = height / (high - low)
    points = sorted(((number(e, "start") * ppx, (number(e, "volume") - low) * ppy) for e in events), key=lambda p: p[0])

    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.translate(0, height)
    cr.scale(1, -1)
    if points:
        cr.set_antialias(cairo.ANTIALIAS_DEFAULT)
        cr.set_source_rgb(0, 0, 0)
        cr.set_line_width(1.0)
        segments = [((0.0, points[0][1]), points[0])] + list(zip(points, points[1:])) + [(points[-1], (width, points[-1][1]))]
        for (x0, y0), (x1, y1) in segments:
            cr.move_to(x0, y0)
            cr.line_to(x1, y1)
            cr.stroke()
        cr.set_antialias(cairo.ANTIALIAS_NONE)
        cr.set_source_rgba(1.0, 0.6, 0.0, 1.0)
        for x, y in points:
            cr.rectangle(x - 2.5, y - 2.5, 5, 5)
            cr.fill()
    surface.write_to_png(output)


if __name__ == "__main__":
    main()
