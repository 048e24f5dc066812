// corvena play DOC: plays the audio regions an event document points at, through the player
// ClipStreamer, on the sound card or rendered offline into a WAV file.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "CorvenaApi/Player.h"
#include "Host.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/OutputDevice.h"
#include "platform/core/Error.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayer = "ClipStreamer";
constexpr double kRate = at::OutputDevice::kTimelineRate;
constexpr std::int64_t kLeadFrames = 1000;    // the player's lead before every start
constexpr std::int64_t kDrainFrames = 44100;  // the second the player waits after a region

struct PlayOptions {
    std::string document;
    std::string output;
    double from = 0.0;
    std::string device;
    bool listDevices = false;
};

// An event to play and where it stands in the document, for messages.
struct Playable {
    ObjectRef event;          // a copy, its media path resolved and trimmed to --from
    std::size_t position;     // from 1, among the document's sub-objects
    std::size_t count;        // the document's sub-objects
    std::string name;         // its "name", or empty
    double start;             // its "start" in the document
};

// The events to play: those with a media file, copied, in start order; media paths made
// relative to the document's folder; trimmed to what lies after from.
std::vector<Playable> eventsToPlay(const CorvenaObject& document, const std::string& documentPath, double from) {
    const fs::path folder = documentPath == "-" ? fs::path() : fs::path(documentPath).parent_path();
    std::vector<Playable> events;
    const auto& all = *document.subObjects();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ObjectRef& event = all[i];
        const ObjectRef media = event ? event->mediaFile() : nullptr;
        if (!media) continue;
        const double start = event->doubleForKey(keys::start), duration = event->doubleForKey(keys::duration);
        if (start + duration <= from && duration > 0) continue;
        ObjectRef copy = event->copyWithZone(nullptr);
        fs::path path(media->valueForKey("filePath").stringValue());
        if (path.is_relative() && !path.empty()) path = folder / path;
        auto resolved = CorvenaObject::make();
        resolved->setValueForKey(Value(path.string()), "filePath");
        copy->setValueForKey(Value(resolved), "mediaFile");
        if (start < from) {  // begins before --from: its rest, from there
            const double cut = from - start;
            copy->setValueForKey(Value(from), keys::start);
            copy->setValueForKey(Value(copy->doubleForKey("mediaFileStart") + cut), "mediaFileStart");
            copy->setValueForKey(Value(duration - cut), keys::duration);
        }
        const Value name = event->valueForKey(keys::name);
        events.push_back({copy, i + 1, all.size(), name.isString() ? name.stringValue() : std::string(), start});
    }
    std::stable_sort(events.begin(), events.end(), [](const Playable& a, const Playable& b) {
        return a.event->doubleForKey(keys::start) < b.event->doubleForKey(keys::start);
    });
    return events;
}

// Opens every media file once, before anything plays; answers the most channels among them.
// Failure (Input) naming the document, the first event whose file cannot be read (its
// position, name and start), the file and why.
int probeMediaFiles(const std::vector<Playable>& events, const std::string& documentPath) {
    std::set<std::string> seen;
    int channels = 1;
    for (const auto& playable : events) {
        const std::string path = playable.event->mediaFile()->valueForKey("filePath").stringValue();
        if (!seen.insert(path).second) continue;
        cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
            cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);
        at::AudioFileID file = nullptr;
        const at::OSStatus status = at::AudioFileOpenURL(url, at::kAudioFileReadPermission, 0, &file);
        cf::CFRelease(url);
        if (status != at::noErr) {
            const std::string start = "start " + Value(playable.start).stringValue();
            std::string reason = at::AudioFileLastErrorMessage();
            if (!reason.empty() && reason.back() == '.') reason.pop_back();  // libsndfile ends some with one
            throw Failure(ErrorKind::Input, documentPath == "-" ? "standard input" : documentPath,
                          fmt::format("event {} of {} ({}): media file {}: {}", playable.position, playable.count,
                                      playable.name.empty() ? start : fmt::format("\"{}\", {}", playable.name, start),
                                      path, reason));
        }
        at::AudioStreamBasicDescription format{};
        std::uint32_t size = sizeof format;
        if (at::AudioFileGetProperty(file, at::kAudioFilePropertyDataFormat, &size, &format) == at::noErr)
            channels = std::max(channels, static_cast<int>(format.mChannelsPerFrame));
        at::AudioFileClose(file);
    }
    return channels;
}

std::shared_ptr<Player> createPlayer(Host& host) {
    Error error;
    auto player = host.registry().createAs<Player>(kPlayer, &error);
    if (player) return player;
    if (const Refusal* refusal = host.refusalFor(kPlayer)) throw Failure(refusal->error);
    error.kind = ErrorKind::Module;
    throw Failure(error);
}

int listDevices() {
    std::vector<at::SoundCardInfo> cards;
    Error error;
    if (!at::listSoundCards(cards, &error)) throw Failure(error);
    if (cards.empty()) std::cout << "no sound output devices (render to a file with --output FILE.wav)\n";
    for (const auto& c : cards)
        std::cout << fmt::format("{}{} ({} channels, {} Hz)\n", c.isDefault ? "* " : "  ", c.name, c.outputChannels,
                                 c.defaultSampleRate);
    return kDone;
}

// Offline: every event in start order on one thread; the offline device places each queue at
// its sample time, so regions that overlap sound together in the file.
int render(Host& host, Player& player, const std::vector<ObjectRef>& events, const PlayOptions& options, int channels) {
    Error error;
    auto device = at::OfflineOutputDevice::create(options.output, channels, &error);
    if (!device) throw Failure(error);
    double lastEnd = options.from;
    for (const auto& e : events) lastEnd = std::max(lastEnd, e->doubleForKey(keys::start) + e->doubleForKey(keys::duration));

    at::setCurrentOutputDevice(device);
    player.setStartTime(options.from);
    player.setStartSampleTime(device->currentSampleTime());
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("play: rendering {}", options.output));
    progress.displayProgress(true);
    for (std::size_t i = 0; i < events.size(); ++i) {
        player.playCorvena(events[i]);
        progress.setProgress(static_cast<float>(100.0 * static_cast<double>(i + 1) / static_cast<double>(events.size())));
    }
    progress.displayProgress(false);
    at::setCurrentOutputDevice(nullptr);
    const auto frames = static_cast<std::int64_t>(std::llround((lastEnd - options.from) * kRate)) + kLeadFrames + kDrainFrames;
    if (!device->finish(frames, &error)) throw Failure(error);
    return kDone;
}

// On the sound card: each event on a thread of its own, started a quarter of a second before
// its sound is due, as a host's transport does.
int playLive(Player& player, const std::vector<ObjectRef>& events, const PlayOptions& options) {
    Error error;
    auto card = at::openSoundCard(options.device, &error);
    if (!card) {
        throw Failure(ErrorKind::Output, options.device.empty() ? "play" : options.device,
                      error.reason + "; render to a file instead with --output FILE.wav");
    }
    at::setCurrentOutputDevice(card);
    constexpr double kHeadStart = 0.25;
    player.setStartTime(options.from);
    player.setStartSampleTime(card->currentSampleTime() + kHeadStart * kRate);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (const auto& event : events) {
        const double due = event->doubleForKey(keys::start) - options.from;
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(std::max(0.0, due)));
        threads.emplace_back([&player, event] { player.playCorvena(event); });
    }
    for (auto& t : threads) t.join();
    at::setCurrentOutputDevice(nullptr);
    return kDone;
}

int play(Host& host, const PlayOptions& options) {
    if (options.listDevices) return listDevices();
    if (options.document.empty()) throw Failure(ErrorKind::Usage, "play", "a document to play is needed (or --list-devices)");
    if (!(options.from >= 0) || !std::isfinite(options.from))
        throw Failure(ErrorKind::Usage, "--from", "a time in seconds, 0 or later");
    const ObjectRef document = host.readDocument(options.document);
    const auto playables = eventsToPlay(*document, options.document, options.from);
    if (playables.empty()) throw Failure(ErrorKind::Input, options.document, "no event with a media file to play");
    const int channels = probeMediaFiles(playables, options.document);
    std::vector<ObjectRef> events;
    for (const auto& p : playables) events.push_back(p.event);
    auto player = createPlayer(host);
    return options.output.empty() ? playLive(*player, events, options) : render(host, *player, events, options, channels);
}

}  // namespace

void addPlayCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Play the audio regions of an event document, or render them to a WAV file");
    cmd->add_option("document", options->document, "The event document; its events' \"mediaFile\" paths are taken from its folder")
        ->type_name("DOC");
    auto* output = cmd->add_option("-o,--output", options->output, "Render offline into this WAV file (32-bit float) instead of playing")
                       ->type_name("FILE.wav");
    cmd->add_option("--from", options->from, "Begin at this time of the document, in seconds")->type_name("SECONDS")->capture_default_str();
    cmd->add_option("--device", options->device, "The sound card to play on (default: the system's default)")
        ->type_name("NAME")
        ->excludes(output);
    cmd->add_flag("--list-devices", options->listDevices, "List the sound cards and stop");
    cmd->footer("Events play in start order through ClipStreamer, each region of its file at its \"volume\" (dB),\n"
                "1000 samples after its \"start\". Offline, regions that overlap sound together; the file lasts to\n"
                "the last region's end, plus that lead and one second.\n"
                "Exit codes: 0 done; 2 usage error, a document or media file that cannot be read, no sound card;\n"
                "3 the player's module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = play(host, *options); });
}

}  // namespace corvena::host
