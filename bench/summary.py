#!/usr/bin/env python3
"""The table at the end of `make bench`: every figure beside its baseline and its goal.

   bench/summary.py RESULTS.json...   (Google Benchmark's JSON output, one file per program)

Each row is a benchmark's real time; where it has a baseline (the plain loop or the library
call it is held against), the baseline's time, the ratio and the goal for that ratio, and
whether the goal is met. The figures without a baseline are listed with their own time only.
"""
import json
import re
import sys

# (pattern of the measured benchmark, its baseline's name with \1.. for the pattern's groups,
#  the goal: the ratio measured/baseline it must stay within)
PAIRS = [
    (r"BM_(PitchTurnPoints|RepairSlideOnsets|DropFallingSlides|UnfrmSprd_Tone)/events:(\d+)/timeOrder:\d",
     r"BM_\1_Baseline/events:\2", 3.0),
    (r"BM_SlideGradient/events:(\d+)/timeOrder:\d", r"BM_SlideGradient_Baseline/events:\1", 5.0),
    # Python's set difference by the same rule on the same sets: corvena well ahead of it.
    (r"BM_Group_Minus/events:(\d+)", r"BM_Group_Minus_PythonPeer/events:\1/iterations:1/manual_time", 0.5),
    (r"BM_LoadDocument(.*)", r"BM_SimdjsonWalk\1", 1.5),
    (r"BM_PicturePng<(\w+)>", r"BM_CairoFloor<\1>", 1.2),
    # mido on the same files: corvena well ahead of it.
    (r"BM_Import/notes:(\d+)", r"BM_Import_MidoPeer/notes:\1/iterations:1/manual_time", 0.5),
    (r"BM_Export/notes:(\d+)", r"BM_Export_MidoPeer/notes:\1/iterations:1/manual_time", 0.5),
    # corvena serve on 10^5 and 10^6 events beside corvena draw of the same areas: a zoom step,
    # a scroll and a press cost no more than the command's picture; opening (the document read
    # and its layers bound once) within half again; a commit (every row rebuilt, the old ones
    # dropped) within twice.
    (r"BM_Serve(ZoomStep|Scroll|Press)/(\d+)/iterations:(\d+)/manual_time", r"BM_Draw\1/\2/iterations:\3/manual_time", 1.0),
    (r"BM_Serve(Open)/(\d+)/iterations:(\d+)/manual_time", r"BM_Draw\1/\2/iterations:\3/manual_time", 1.5),
    (r"BM_Serve(RunCommit|DragCommit)/(\d+)/iterations:(\d+)/manual_time", r"BM_Draw\1/\2/iterations:\3/manual_time", 2.0),
    # The note roll at 10^5 notes beside corvena draw NoteRollView, with the same goals.
    (r"BM_ServeNotes(ZoomStep|Scroll|Press)/(\d+)/iterations:(\d+)/manual_time", r"BM_DrawNotes\1/\2/iterations:\3/manual_time", 1.0),
    (r"BM_ServeNotes(Open)/(\d+)/iterations:(\d+)/manual_time", r"BM_DrawNotes\1/\2/iterations:\3/manual_time", 1.5),
    (r"BM_ServeNotes(DragCommit)/(\d+)/iterations:(\d+)/manual_time", r"BM_DrawNotes\1/\2/iterations:\3/manual_time", 2.0),
]

# Costs per item that must not grow with the size: (the larger run, the smaller, the counter
# holding the cost of one item, the goal for larger/smaller).
GROWTH = [
    ("BM_Group_Minus/events:1000000", "BM_Group_Minus/events:100000", "per_event", 1.3),
    ("BM_LaneBindAndDraw/breakpoints:100000", "BM_LaneBindAndDraw/breakpoints:10000", "per_breakpoint", 1.3),
    ("BM_LaneBindAndDraw/breakpoints:1000000", "BM_LaneBindAndDraw/breakpoints:100000", "per_breakpoint", 1.3),
    ("BM_Import/notes:10000", "BM_Import/notes:1000", "per_note", 1.3),
    ("BM_Import/notes:100000", "BM_Import/notes:10000", "per_note", 1.3),
    ("BM_Export/notes:10000", "BM_Export/notes:1000", "per_note", 1.3),
    ("BM_Export/notes:100000", "BM_Export/notes:10000", "per_note", 1.3),
    ("BM_RenderWav/seconds:600", "BM_RenderWav/seconds:60", "per_second", 1.3),
    ("BM_NoteRollBind/notes:100000/inTimeOrder:0", "BM_NoteRollBind/notes:10000/inTimeOrder:0", "per_note", 1.3),
    ("BM_NoteRollBind/notes:100000/inTimeOrder:1", "BM_NoteRollBind/notes:10000/inTimeOrder:1", "per_note", 1.3),
    ("BM_NoteRollDraw/notes:100000", "BM_NoteRollDraw/notes:10000", "per_note", 1.3),
    ("BM_NoteRollDraw/notes:1000000", "BM_NoteRollDraw/notes:100000", "per_note", 1.3),
    ("BM_NoteRollDrawCounted/notes:1000000", "BM_NoteRollDrawCounted/notes:100000", "per_note", 1.3),
]


def main(paths):
    times = {}
    counters = {}
    order = []
    for path in paths:
        try:
            with open(path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            continue
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            name = b["name"]
            if name not in times:
                order.append(name)
            times[name] = (b["real_time"], b.get("time_unit", "ns"))
            counters[name] = b
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}

    def ms(name):
        t, unit = times[name]
        return t * scale[unit]

    def shown(x, width):
        # Milliseconds; a figure of nanoseconds keeps its digits.
        return f"{x:>{width}.3f}" if x >= 0.01 else f"{x:>{width}.6f}"

    baselines = {re.sub(p, b, n) for n in order for p, b, _ in PAIRS if re.fullmatch(p, n)}
    print()
    print(f"{'benchmark':<58} {'ms':>10} {'baseline ms':>12} {'ratio':>7} {'goal':>6}  met")
    for name in order:
        if name in baselines:
            continue
        row = f"{name:<58} {shown(ms(name), 10)}"
        for pattern, baseline, goal in PAIRS:
            if not re.fullmatch(pattern, name):
                continue
            base = re.sub(pattern, baseline, name)
            if base in times:
                ratio = ms(name) / ms(base)
                row += f" {shown(ms(base), 12)} {ratio:>6.2f}x {goal:>5.1f}x  {'yes' if ratio <= goal else 'no'}"
            break
        print(row)
    rows = [(big, small, counter, goal) for big, small, counter, goal in GROWTH
            if counter in counters.get(big, {}) and counter in counters.get(small, {})]
    if rows:
        print()
        print(f"{'cost per item as the size grows':<58} {'larger':>10} {'smaller':>12} {'ratio':>7} {'goal':>6}  met")
        for big, small, counter, goal in rows:
            a, b = counters[big][counter], counters[small][counter]
            ratio = a / b
            print(f"{big + ' ' + counter:<58} {a * 1e9:>8.3f}ns {b * 1e9:>10.3f}ns {ratio:>6.2f}x {goal:>5.1f}x  {'yes' if ratio <= goal else 'no'}")

    # Live MIDI out: the timing error of corvena perform's port (mean and worst, ms).
    timing = [n for n in order if "mean_error_ms" in counters.get(n, {})]
    if timing:
        print()
        print(f"{'live MIDI timing error':<58} {'mean ms':>10} {'worst ms':>12} {'events':>8}")
        for name in timing:
            c = counters[name]
            print(f"{name:<58} {c['mean_error_ms']:>10.4f} {c['worst_error_ms']:>12.4f} {int(c.get('events', 0)):>8}")


if __name__ == "__main__":
    main(sys.argv[1:])
