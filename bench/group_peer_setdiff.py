"""The peer of group_bench: Group_Minus's set difference done in Python, by the same rule.

    group_peer_setdiff.py MINUEND SUBTRAHEND REPEATS

Both documents are read with json first (not timed). Timed: each event made a hashable key of
its content (its keys in any order; numbers by value, integers, floats and booleans alike, -0 as
0, NaN equal to NaN; texts exactly; sub-objects in order), the subtrahend's keys made a set, and
the minuend's events whose key is not in it copied (deeply, as the plug-in copies them) in the
minuend's order. Prints the best seconds of one repeat (the least disturbed by the machine).
"""
import json
import sys
import time

NAN = object()  # one key for every NaN


def key(value):
    if isinstance(value, (bool, int, float)):
        number = float(value)
        return NAN if number != number else number  # 0.0 and -0.0 are one key already
    if isinstance(value, dict):
        return frozenset((k, key(v)) for k, v in value.items())
    if isinstance(value, list):
        return tuple(key(v) for v in value)
    return value


def copy(value):
    if isinstance(value, dict):
        return {k: copy(v) for k, v in value.items()}
    if isinstance(value, list):
        return [copy(v) for v in value]
    return value


def difference(minuend, subtrahend):
    held = {key(e) for e in subtrahend}
    return [copy(e) for e in minuend if key(e) not in held]


def main(argv):
    def events(path):
        with open(path) as f:
            return json.load(f).get("subObjects", [])

    minuend, subtrahend = events(argv[1]), events(argv[2])
    best = None
    for _ in range(int(argv[3])):
        t = time.perf_counter()
        out = difference(minuend, subtrahend)
        seconds = time.perf_counter() - t
        best = seconds if best is None else min(best, seconds)
        del out
    print(best)


if __name__ == "__main__":
    main(sys.argv)
