"""Prints what mido reads in a MIDI file, one line per message, for MidiCommands_test.

Each line: TRACK ABSOLUTE_TICK KIND CHANNEL A B, where KIND is on, off, bend (A the signed
value), cc (A the controller, B the value), program, tempo (A microseconds per quarter),
key (A the key's name, "Eb" or "Cm"), or name (A the text). The first line is: header TYPE TICKS_PER_BEAT TRACKS.
"""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("header", midi.type, midi.ticks_per_beat, len(midi.tracks))
for number, track in enumerate(midi.tracks, start=1):
    tick = 0
    for m in track:
        tick += m.time
        if m.type == "note_on" and m.velocity > 0:
            print(number, tick, "on", m.channel, m.note, m.velocity)
        elif m.type in ("note_off", "note_on"):
            print(number, tick, "off", m.channel, m.note, 0)
        elif m.type == "pitchwheel":
            print(number, tick, "bend", m.channel, m.pitch, 0)
        elif m.type == "control_change":
            print(number, tick, "cc", m.channel, m.control, m.value)
        elif m.type == "program_change":
            print(number, tick, "program", m.channel, m.program, 0)
        elif m.type == "set_tempo":
            print(number, tick, "tempo", 0, m.tempo, 0)
        elif m.type == "key_signature":
            print(number, tick, "key", 0, m.key, 0)
        elif m.type == "track_name":
            print(number, tick, "name", 0, m.name.replace(" ", "_") or "-", 0)
