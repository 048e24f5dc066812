#pragma once
// Rendering the sound of an event document, shared by `corvena play`, `corvena render`, `corvena
// export` and `corvena serve`: its audio regions through the player ClipStreamer (on the offline
// device, into a WAV file), its notes through a General MIDI soundfont, or as a standard MIDI file.
//
//     const auto regions = regionsToPlay(*document, folder, "song.json", 0);   // checked, in start order
//     const RegionsProbe probe = probeRegions(regions, "song.json", 0);         // every media file opened
//     renderRegions(host, *createRegionPlayer(host), regions, probe, {0, "out.wav", "play: rendering out.wav", "song.json"});
//
// A name given as `shown` is the name the document goes by in messages (the command's argument,
// the server's relative path). Threads: the regions' calls are plug-in calls, made on the thread
// that owns the plug-ins; preparing notes reads the document there too; an OfflineRender is then
// the caller's, on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Player.h"
#include "Host.h"
#include "media/MidiPerformance.h"
#include "platform/midi/Synth.h"

namespace corvena::host {

// -- Audio regions -------------------------------------------------------------------------------

// The player's timeline: frames per second of the offline device, the lead before every start
// and the second it waits after a region.
inline constexpr double kRegionRate = 44100;
inline constexpr std::int64_t kRegionLeadFrames = 1000;
inline constexpr std::int64_t kRegionDrainFrames = 44100;

// An event to play and where it stands in the document, for messages.
struct Region {
    ObjectRef event;          // a copy, its media path resolved and trimmed to from
    std::size_t position;     // from 1, among the document's sub-objects
    std::size_t count;        // the document's sub-objects
    std::string name;         // its "name", or empty
    double start;             // its "start" in the document
    double mediaFileStart;    // its "mediaFileStart" in the document
    double duration;          // its "duration" in the document
    std::string path;         // its media file, from the document's folder
};

// Whether an event of document has a media file.
bool hasRegions(const CorvenaObject& document);

// The events to play: those with a media file, copied, in start order; media paths made
// relative to folder (the document's; empty: the working folder); trimmed to what lies after
// from. Each is checked first (a start, duration, "mediaFileStart" or volume that is no finite
// number, a negative duration or "mediaFileStart", a start beyond what a WAV file holds). When
// none is left: a Failure (Input, shown) saying what was found.
std::vector<Region> regionsToPlay(const CorvenaObject& document, const std::string& folder, const std::string& shown, double from);

// What the render needs of the media files: the most channels among them, and the end of the
// last region (what of each region its file holds), in seconds of the document.
struct RegionsProbe {
    int channels = 1;
    double end = 0;
};
// Opens every media file once, before anything plays. Failure (Input, shown) naming the first
// event whose file cannot be read or played (its position, name and start), the file and why.
RegionsProbe probeRegions(const std::vector<Region>& regions, const std::string& shown, double from);

// "event 2 of 5 ("name", start 1.5)", as every message names an event.
std::string describeRegion(const Region& region);

// A new ClipStreamer. Failure: the module's refusal, or Module when it cannot be had.
std::shared_ptr<Player> createRegionPlayer(Host& host);

// Records what the player logs while it plays an event: a line is a step that failed. Lines
// still reach the other sinks.
class PlayerLog {
public:
    PlayerLog();
    ~PlayerLog();
    PlayerLog(const PlayerLog&) = delete;
    PlayerLog& operator=(const PlayerLog&) = delete;

    // The event the calling thread plays from now on (an index into the regions played).
    static void playing(std::size_t index);
    static void playingNone();
    // The first event that logged, and its first line; none when every step went well.
    std::optional<std::pair<std::size_t, std::string>> firstFailure() const;

private:
    void heard(const std::string& line);
    mutable std::mutex mutex_;
    std::optional<std::pair<std::size_t, std::string>> failure_;
    int token_;
};

// A Failure (Refused, shown) naming the event whose step of the player failed, with its line.
void throwIfThePlayerFailed(const PlayerLog& log, const std::vector<Region>& regions, const std::string& shown);

struct RegionRender {
    double from = 0;          // the time of the document the file begins at
    std::string output;       // the WAV file (32-bit float, probe.channels; two at least with notes)
    std::string progress;     // the progress task's title
    std::string shown;        // the document's name in messages
    midi::OfflineRender* notes = nullptr;  // notes heard with the regions (rendered at kRegionRate), or none
    std::int64_t notesSkipped = 0;          // the notes' frames before `from`, left out
};
// Offline: every region in start order on the calling thread; the offline device places each
// queue at its sample time, so regions that overlap sound together. The notes, if any, are
// mixed in on the same device after them (playNotes), from the file's first frame, as the
// editor hears a document of both. The file lasts from `from` to the last region's end, plus the
// lead and the drain, or to the notes' end if later. A step of the player that failed stops the
// render, the file unwritten (throwIfThePlayerFailed's Failure); so does a file that cannot be
// written (Output).
void renderRegions(Host& host, Player& player, const std::vector<Region>& regions, const RegionsProbe& probe,
                   const RegionRender& render);

// -- Notes ---------------------------------------------------------------------------------------

// The gain of a render unless told otherwise, in decibels: a note of the default soundfont at
// full velocity (0 dB) peaks near -6 dBFS (middle C at -5.7; FluidSynth's own level puts it at
// -19.7).
inline constexpr double kDefaultRenderGain = 14;
// The release rendered after the last note, in seconds.
inline constexpr double kRenderTail = 1.0;

// Whether the performance sounds a note.
bool hasNotes(const Performance& performance);

// Failure (Input, shown) when the render of performance at rate would last longer than a 16-bit
// stereo WAV file holds (about 6 h 45 min at 44,100 Hz).
void checkRenderLength(const Performance& performance, const std::string& shown, int rate);

// The notes of document as play hears them beside its regions: a performance of its events
// without a media file (performanceOfDocument with the default bend range).
Performance notesOfDocument(const CorvenaObject& document);

// Plays notes (rendered at kRegionRate, stereo) on the current output device through an output
// queue of its own whose callbacks run on the calling thread's run loop, from the device's
// sample time startSampleTime, its first skipFrames frames left out. Returns once all of it has
// played (on a virtual clock, once all of it is placed). Failure (Output, shown) when the queue
// cannot be had or takes no buffer.
void playNotes(midi::OfflineRender& notes, double startSampleTime, std::int64_t skipFrames, const std::string& shown);

// The standard MIDI file of performance (as corvena export writes it), named name in messages.
// Failure (Input, shown) for more tracks than a MIDI file holds.
std::string midiFileOf(const Performance& performance, const std::string& shown, const std::string& name);

}  // namespace corvena::host
