// The page's playback to the JACK MIDI port of serve --midi-out: its state (polled while it
// plays, for the cursor), a play of a document from a time, a stop.

#include <cmath>

#include <fmt/format.h>

#include "Json.h"
#include "MidiOut.h"
#include "Routes.h"
#include "media/LivePerformance.h"
#include "media/SoundRendering.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve::routes {

namespace {

std::string stateOf(const Context& c) {
    json::Object o;
    if (!c.midiOut) return o.addRaw("port", "null").text();
    const MidiPlayer::State s = c.midiOut->state();
    o.add("port", c.midiOut->port())
        .add("mpe", c.midiOut->options().mapping == ChannelMapping::Mpe)
        .add("playing", s.playing)
        .add("play", s.play)
        .add("document", s.document)
        .add("revision", s.revision)
        .add("from", s.from)
        .add("position", s.position)
        .add("end", s.end)
        .add("stopped", s.stopped);
    if (!s.failure.empty()) o.add("failure", s.failure);
    return o.text();
}

MidiPlayer& playerOf(const Context& c) {
    if (!c.midiOut) throw Failure(ErrorKind::Usage, "", "no MIDI output: start the server with corvena serve DIR --midi-out");
    return *c.midiOut;
}

}  // namespace

Answer midiState(const Request&, Context& c) { return Answer::json(stateOf(c)); }

Answer midiPlay(const Request& r, Context& c) {
    MidiPlayer& player = playerOf(c);
    const int id = r.body.whole("document");
    const double from = r.body.has("from") ? r.body.number("from") : 0.0;
    if (from < 0) throw Failure(ErrorKind::Usage, "from", "a time in seconds, 0 or later");
    struct Plan {
        std::vector<midi::Message> messages;
        std::uint64_t revision;
    };
    Plan plan = c.onHost([&](Workspace& w) {
        const OpenDocuments::Document& doc = w.documents().document(id);
        const Performance performance = performanceOfDocument(*doc.object, player.options().bendRange, player.options().mapping);
        if (!hasNotes(performance))
            throw Failure(ErrorKind::Input, doc.path.empty() ? doc.name : doc.path,
                          "nothing to play to the MIDI port: no note (an event with \"pitchF\" or \"frequency\")");
        return Plan{messagesFrom(performance.score, from), doc.revision};
    });
    player.play(std::move(plan.messages), id, plan.revision, from);
    return Answer::json(stateOf(c));
}

Answer midiStop(const Request&, Context& c) {
    playerOf(c).stop();
    return Answer::json(stateOf(c));
}

}  // namespace corvena::host::serve::routes
