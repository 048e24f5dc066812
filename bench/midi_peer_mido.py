"""The peer of midi_bench: mido (Debian's python3-mido) on the same files, timed in process.

    midi_peer_mido.py read FILE REPEATS     parse the file, then pair its notes with times in seconds
    midi_peer_mido.py write FILE REPEATS    write the notes, channels and bends of FILE again

Prints the best seconds of one repeat (the least disturbed by the machine).
"""
import io
import sys
import time

import mido


def notes_of(midi):
    """Note-on/off paired per channel and key, first on first off, with seconds."""
    now, sounding, notes = 0.0, {}, []
    for m in midi:  # merged tracks, times in seconds through the tempo map
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            sounding.setdefault((m.channel, m.note), []).append((now, m.velocity))
        elif m.type in ("note_on", "note_off"):
            started = sounding.get((m.channel, m.note))
            if started:
                start, velocity = started.pop(0)
                notes.append((start, now - start, m.note, velocity, m.channel))
    return notes


def best(repeats, work):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        work()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    what, path, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if what == "read":
        print(best(repeats, lambda: notes_of(mido.MidiFile(path))))
        return
    source = mido.MidiFile(path)
    tracks = [[m for m in track] for track in source.tracks]

    def write():
        out = mido.MidiFile(type=1, ticks_per_beat=source.ticks_per_beat)
        for messages in tracks:
            track = mido.MidiTrack()
            for m in messages:
                if m.is_meta:
                    track.append(m.copy())
                elif m.type == "pitchwheel":
                    track.append(mido.Message("pitchwheel", channel=m.channel, pitch=m.pitch, time=m.time))
                elif m.type in ("note_on", "note_off"):
                    track.append(mido.Message(m.type, channel=m.channel, note=m.note, velocity=m.velocity, time=m.time))
                else:
                    track.append(m.copy())
            out.tracks.append(track)
        out.save(file=io.BytesIO())

    print(best(repeats, write))


main()
