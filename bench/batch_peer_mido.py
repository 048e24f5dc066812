"""The peer of corvena batch: the same corpus through mido and a process pool.

    batch_peer_mido.py CORPUS OUT JOBS

Each MIDI file below CORPUS is read with mido (notes paired, first on first off, times in seconds),
reduced as corvena's pipeline reduces it (the loudest note of each onset, then the notes where the
line turns: the first, the last and each whose pitch changes direction), and written under OUT as a
MIDI file with mido; a file that fails is counted, the pool goes on. Prints one line of JSON: files,
failed, seconds, files per second.
"""
import json
import multiprocessing
import os
import sys
import time

import mido


def notes_of(midi):
    now, sounding, notes = 0.0, {}, []
    for m in midi:
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            sounding.setdefault((m.channel, m.note), []).append((now, m.velocity))
        elif m.type in ("note_on", "note_off"):
            started = sounding.get((m.channel, m.note))
            if started:
                start, velocity = started.pop(0)
                notes.append((start, now - start, m.note, velocity, m.channel))
    notes.sort(key=lambda n: n[0])
    return notes


def monody(notes):
    chosen, i = [], 0
    while i < len(notes):
        j = i
        while j < len(notes) and notes[j][0] == notes[i][0]:
            j += 1
        chosen.append(max(notes[i:j], key=lambda n: n[3]))
        i = j
    return chosen


def turn_points(notes):
    if len(notes) < 3:
        return notes
    kept = [notes[0]]
    for before, here, after in zip(notes, notes[1:], notes[2:]):
        if (here[2] - before[2]) * (after[2] - here[2]) < 0:
            kept.append(here)
    kept.append(notes[-1])
    return kept


def export(notes, path):
    ticks, tempo = 960, 500000
    messages = []
    for start, duration, key, velocity, _ in notes:
        on = int(mido.second2tick(start, ticks, tempo))
        off = int(mido.second2tick(start + duration, ticks, tempo))
        messages.append((on, 1, mido.Message("note_on", channel=0, note=key, velocity=velocity)))
        messages.append((off, 0, mido.Message("note_off", channel=0, note=key, velocity=0)))
    out = mido.MidiFile(type=1, ticks_per_beat=ticks)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=0))
    now = 0
    for tick, _, m in sorted(messages, key=lambda t: (t[0], t[1])):
        track.append(m.copy(time=tick - now))
        now = tick
    out.tracks.append(track)
    out.save(path)


def one(job):
    source, target = job
    try:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        export(turn_points(monody(notes_of(mido.MidiFile(source)))), target)
        return True
    except Exception:  # a damaged file is counted, the pool goes on
        return False


def main():
    corpus, out, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    work = []
    for folder, _, files in os.walk(corpus):
        for name in sorted(files):
            source = os.path.join(folder, name)
            work.append((source, os.path.join(out, os.path.relpath(source, corpus))))
    start = time.perf_counter()
    with multiprocessing.Pool(jobs) as pool:
        results = list(pool.imap_unordered(one, work, chunksize=4))
    seconds = time.perf_counter() - start
    print(json.dumps({"files": len(work), "failed": results.count(False), "seconds": seconds,
                      "files_per_second": len(work) / seconds}))


if __name__ == "__main__":
    main()
