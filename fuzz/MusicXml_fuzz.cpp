// libFuzzer target: any bytes through the MusicXML reader (a score, or an .mxl archive by its
// first bytes). A score is read or refused with an Input failure; nothing else may happen (no
// crash, no hang, no sanitizer report), and what is read holds only finite times and pitches.
// Seeds in fuzz/corpus/MusicXml_fuzz: small scores corvena export wrote (plain and .mxl), and
// hand-made ones with chords, ties, tuplets, slides, a grace note, changes of divisions and tempo.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "CorvenaApi/Names.h"
#include "media/MusicXml.h"
#include "platform/core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto document = corvena::host::musicxml::documentOfMusicXml(bytes, "fuzz.musicxml", "fuzz", 440.0);
        for (const auto& e : *document->subObjects()) {
            const double start = e->doubleForKey(corvena::keys::start), duration = e->doubleForKey(corvena::keys::duration);
            if (!std::isfinite(start) || !(duration >= 0) || !std::isfinite(duration) ||
                !std::isfinite(e->doubleForKey(corvena::keys::pitchF)))
                __builtin_trap();
        }
    } catch (const corvena::Failure& failure) {
        if (failure.error().kind != corvena::ErrorKind::Input) __builtin_trap();
    }
    return 0;
}
