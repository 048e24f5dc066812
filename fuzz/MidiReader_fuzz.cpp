// libFuzzer target: any bytes through the MIDI reader, which parses in this process (no child per
// input). A file is read or refused with a Failure; nothing else may happen (no crash, no hang,
// no sanitizer report). Seeds in fuzz/corpus/MidiReader_fuzz: files corvena export made from the
// examples, and what the fuzzer found (a track cut inside an event, on which libsmf, the reader
// before, asserted).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/midi/MidiFile.h"
#include "platform/core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto sequence = corvena::midi::readSequence(bytes, "fuzz.mid");
        for (const auto& note : sequence.notes)
            if (!(note.duration >= 0) || note.channel < 0 || note.channel > 15 || note.key < 0 || note.key > 127) __builtin_trap();
        for (const auto& key : sequence.keySignatures)
            if (key.fifths < -7 || key.fifths > 7 || !(key.seconds >= 0)) __builtin_trap();
    } catch (const corvena::Failure& failure) {
        if (failure.error().kind != corvena::ErrorKind::Input) __builtin_trap();
    }
    return 0;
}
