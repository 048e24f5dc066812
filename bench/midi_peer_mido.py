"""The peer of midi_bench: mido (Debian's python3-mido) on the same files, timed in process.

    midi_peer_mido.py read FILE REPEATS     parse the file, then pair its notes with times in seconds
    midi_peer_mido.py write FILE REPEATS    write the notes, channels and bends of FILE again
    midi_peer_mido.py export DOCUMENT OUT.mid   a whole export: the event document to a MIDI file
    midi_peer_mido.py import FILE OUT.json      a whole import: the MIDI file to an event document

read and write print the best seconds of one repeat (the least disturbed by the machine);
export and import are timed from outside, as whole processes (scripts/bench-peers).
"""
import io
import math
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


def export_document(document, output):
    """corvena export's work as mido does it: the document read with json, each event a note at
    the nearest key with its bend (a channel per part, a track per part), the file written."""
    import json
    with open(document) as f:
        events = [e for e in json.load(f).get("subObjects", []) if isinstance(e, dict)]
    ticks, tempo = 960, 500000
    parts = {}
    for e in events:
        frequency = e.get("frequency") or 0
        pitch = e.get("pitchF", 69 + 12 * math.log2(frequency / 440.0) if frequency > 0 else None)
        if pitch is None:
            continue
        key = int(round(pitch))
        bend = max(-8192, min(8191, int(round((pitch - key) / 48 * 8192))))
        velocity = max(1, min(127, int(round(127 * 10 ** (float(e.get("volume", 0)) / 40)))))
        start = int(mido.second2tick(float(e.get("start", 0)), ticks, tempo))
        end = int(mido.second2tick(float(e.get("start", 0)) + float(e.get("duration", 0)), ticks, tempo))
        channel = len(parts) % 15 if e.get("track", "") not in parts else parts[e.get("track", "")][0]
        part = parts.setdefault(e.get("track", ""), (channel, []))
        part[1].append((start, 0, mido.Message("pitchwheel", channel=part[0], pitch=bend)))
        part[1].append((start, 1, mido.Message("note_on", channel=part[0], note=key, velocity=velocity)))
        part[1].append((end, 2, mido.Message("note_off", channel=part[0], note=key, velocity=0)))
    out = mido.MidiFile(type=1, ticks_per_beat=ticks)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=tempo, time=0))
    out.tracks.append(conductor)
    for name, (channel, messages) in parts.items():
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name=str(name), time=0))
        now = 0
        for tick, _, m in sorted(messages, key=lambda t: (t[0], t[1])):
            track.append(m.copy(time=tick - now))
            now = tick
        out.tracks.append(track)
    out.save(output)


def import_file(path, output):
    """corvena import's work as mido does it: the file parsed, notes paired with seconds, an
    event document written with json."""
    import json
    events = [{"start": start, "duration": duration, "volume": 40 * math.log10(velocity / 127),
               "frequency": 440.0 * 2 ** ((note - 69) / 12), "pitchF": float(note), "channel": channel}
              for start, duration, note, velocity, channel in notes_of(mido.MidiFile(path))]
    with open(output, "w") as f:
        json.dump({"name": "imported", "subObjects": events}, f)


def main():
    if sys.argv[1] == "export":
        export_document(sys.argv[2], sys.argv[3])
        return
    if sys.argv[1] == "import":
        import_file(sys.argv[2], sys.argv[3])
        return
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
