// corvena play DOC: plays the audio regions an event document points at, through the player
// ClipStreamer, on the sound card or rendered offline into a WAV file.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "CorvenaApi/Player.h"
#include "Host.h"
#include "Messages.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/OutputDevice.h"
#include "platform/core/Error.h"
#include "platform/text/Log.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlayer = "ClipStreamer";
constexpr double kRate = at::OutputDevice::kTimelineRate;
constexpr std::int64_t kLeadFrames = 1000;    // the player's lead before every start
constexpr std::int64_t kDrainFrames = 44100;  // the second the player waits after a region
constexpr int kMostChannels = 64;             // what an output queue takes

struct PlayOptions {
    std::string document;
    std::string output;
    double from = 0.0;
    std::string device;
    bool listDevices = false;
};

// The longest timeline a render may have: a WAV file counts its frames in 32 bits (27 h at
// 44,100 a second); the player's lead and drain come on top of the last region's end.
constexpr double kLongestSeconds = (4294967295.0 - kLeadFrames - kDrainFrames) / kRate;

// An event to play and where it stands in the document, for messages.
struct Playable {
    ObjectRef event;          // a copy, its media path resolved and trimmed to --from
    std::size_t position;     // from 1, among the document's sub-objects
    std::size_t count;        // the document's sub-objects
    std::string name;         // its "name", or empty
    double start;             // its "start" in the document
    double mediaFileStart;    // its "mediaFileStart" in the document
    double duration;          // its "duration" in the document
    std::string path;         // its media file, from the document's folder
};

// A number as the document writes it: NaN and the infinities by name.
std::string numberText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return Value(x).stringValue();
}

// "event 2 of 5 ("name", start 1.5)", as every message names an event.
std::string describe(const Playable& p) {
    const std::string start = "start " + numberText(p.start);
    return fmt::format("event {} of {} ({})", p.position, p.count,
                       p.name.empty() ? start : fmt::format("\"{}\", {}", p.name, start));
}

std::string seconds(double s) { return numberText(s) + " s"; }

// The values of an event that no player can follow: "start", "duration", "mediaFileStart" and
// "volume" each a finite number, none negative but the start (its part before --from is cut),
// a gain that a 32-bit float holds, and a start within the longest render.
void checkPlayable(const Playable& p, const std::string& documentPath) {
    const double volume = p.event->doubleForKey(keys::volume);
    std::string why;
    if (!std::isfinite(p.start)) why = fmt::format("a \"start\" of {}, which is no finite number", numberText(p.start));
    else if (!std::isfinite(p.duration) || p.duration < 0)
        why = fmt::format("a \"duration\" of {}; a region lasts a finite time of 0 or more", numberText(p.duration));
    else if (!std::isfinite(p.mediaFileStart) || p.mediaFileStart < 0)
        why = fmt::format("a \"mediaFileStart\" of {}; a region begins at a finite time of 0 or more in its file",
                          numberText(p.mediaFileStart));
    else if (!std::isfinite(volume) || !std::isfinite(static_cast<float>(std::pow(10.0, volume / 20.0))))
        why = fmt::format("a \"volume\" of {} dB, whose gain is no finite number", numberText(volume));
    else if (p.start > kLongestSeconds)
        why = fmt::format("a \"start\" of {}, beyond the {:.0f} s (27 h) a WAV file holds", seconds(p.start), kLongestSeconds);
    if (!why.empty()) throw Failure(ErrorKind::Input, inputName(documentPath), describe(p) + ": " + why);
}

// The events to play: those with a media file, copied, in start order; media paths made
// relative to the document's folder; trimmed to what lies after from. Each is checked
// (checkPlayable) first. When none is left: a Failure saying what was found.
std::vector<Playable> eventsToPlay(const CorvenaObject& document, const std::string& documentPath, double from) {
    const fs::path folder = documentPath == "-" ? fs::path() : fs::path(documentPath).parent_path();
    std::vector<Playable> events;
    const auto& all = *document.subObjects();
    std::size_t withMedia = 0;
    double lastEnd = -INFINITY;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ObjectRef& event = all[i];
        const ObjectRef media = event ? event->mediaFile() : nullptr;
        if (!media) continue;
        ++withMedia;
        const double start = event->doubleForKey(keys::start), duration = event->doubleForKey(keys::duration);
        fs::path path(media->valueForKey("filePath").stringValue());
        if (path.is_relative() && !path.empty()) path = folder / path;
        const Value name = event->valueForKey(keys::name);
        Playable playable{nullptr, i + 1, all.size(), name.isString() ? name.stringValue() : std::string(), start,
                          event->doubleForKey("mediaFileStart"), duration, path.string()};
        playable.event = event;
        checkPlayable(playable, documentPath);
        lastEnd = std::max(lastEnd, start + duration);
        if (start + duration <= from && duration > 0) continue;
        ObjectRef copy = event->copyWithZone(nullptr);
        auto resolved = CorvenaObject::make();
        resolved->setValueForKey(Value(playable.path), "filePath");
        copy->setValueForKey(Value(resolved), "mediaFile");
        if (start < from) {  // begins before --from: its rest, from there
            const double cut = from - start;
            copy->setValueForKey(Value(from), keys::start);
            copy->setValueForKey(Value(copy->doubleForKey("mediaFileStart") + cut), "mediaFileStart");
            copy->setValueForKey(Value(duration - cut), keys::duration);
        }
        playable.event = copy;
        events.push_back(std::move(playable));
    }
    if (withMedia == 0) throw Failure(ErrorKind::Input, inputName(documentPath), "no event with a media file to play");
    if (events.empty())
        throw Failure(ErrorKind::Input, inputName(documentPath),
                      fmt::format("nothing to play from {}: {} of the document's {} events {} a media file, and {} by "
                                  "then (the last at {})",
                                  seconds(from), withMedia, all.size(), withMedia == 1 ? "has" : "have",
                                  withMedia == 1 ? "it ends" : "all end", seconds(lastEnd)));
    std::stable_sort(events.begin(), events.end(), [](const Playable& a, const Playable& b) {
        return a.event->doubleForKey(keys::start) < b.event->doubleForKey(keys::start);
    });
    return events;
}

// What playing needs of a media file: its channels and its length.
struct MediaFile {
    int channels = 1;
    double seconds = 0;
};

// Opens every media file once, before anything plays; answers the most channels among them and
// the end of the last region (what of each region its file holds), in seconds from --from.
// Failure (Input) naming the document, the first event whose file cannot be read or played (its
// position, name and start), the file and why.
struct Probe {
    int channels = 1;
    double end = 0;
};
Probe probeMediaFiles(const std::vector<Playable>& events, const std::string& documentPath, double from) {
    std::map<std::string, MediaFile> seen;
    Probe probe;
    probe.end = from;
    for (const auto& playable : events) {
        const std::string& path = playable.path;
        auto [it, fresh] = seen.try_emplace(path);
        MediaFile& media = it->second;
        const auto refuse = [&](const std::string& why) {
            throw Failure(ErrorKind::Input, inputName(documentPath), fmt::format("{}: media file {}: {}", describe(playable), path, why));
        };
        if (fresh) {
            cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
                cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);
            at::AudioFileID file = nullptr;
            const at::OSStatus status = at::AudioFileOpenURL(url, at::kAudioFileReadPermission, 0, &file);
            cf::CFRelease(url);
            if (status != at::noErr) {
                std::string reason = at::AudioFileLastErrorMessage();
                if (!reason.empty() && reason.back() == '.') reason.pop_back();  // libsndfile ends some with one
                refuse(reason);
            }
            at::AudioStreamBasicDescription format{};
            std::uint32_t size = sizeof format;
            std::uint64_t packets = 0;
            std::uint32_t packetsSize = sizeof packets;
            const bool known = at::AudioFileGetProperty(file, at::kAudioFilePropertyDataFormat, &size, &format) == at::noErr &&
                               at::AudioFileGetProperty(file, at::kAudioFilePropertyAudioDataPacketCount, &packetsSize,
                                                        &packets) == at::noErr;
            at::AudioFileClose(file);
            if (!known || !(format.mSampleRate >= 1)) refuse("its format cannot be read");
            media.channels = static_cast<int>(format.mChannelsPerFrame);
            media.seconds = static_cast<double>(packets) * std::max<std::uint32_t>(format.mFramesPerPacket, 1) /
                            std::trunc(format.mSampleRate);
        }
        if (media.channels < 1 || media.channels > kMostChannels)
            refuse(fmt::format("{} channels; the player plays 1 to {}", media.channels, kMostChannels));
        if (playable.mediaFileStart > media.seconds)
            refuse(fmt::format("a \"mediaFileStart\" of {}, past the end of the file ({})", seconds(playable.mediaFileStart),
                               seconds(media.seconds)));
        probe.channels = std::max(probe.channels, media.channels);
        // What of the region the file holds, as played from --from.
        const double start = playable.event->doubleForKey(keys::start);
        const double rest = media.seconds - playable.event->doubleForKey("mediaFileStart");
        const double end = start + std::max(0.0, std::min(playable.event->doubleForKey(keys::duration), rest));
        if (end - from > kLongestSeconds)
            refuse(fmt::format("the region would end at {}, beyond the {:.0f} s (27 h) a WAV file holds", seconds(end), kLongestSeconds));
        probe.end = std::max(probe.end, end);
    }
    return probe;
}

// Records what the player logs while it plays an event: a line is a step that failed. Lines
// still reach the other sinks (the command echoes them).
class PlayerLog {
public:
    PlayerLog() : token_(ns::addLogSink([this](const std::string& line) { heard(line); })) {}
    ~PlayerLog() { ns::removeLogSink(token_); }
    PlayerLog(const PlayerLog&) = delete;
    PlayerLog& operator=(const PlayerLog&) = delete;

    // The event the calling thread plays from now on (an index into the events played).
    static void playing(std::size_t index) { current_ = index; }
    // The first event that logged, and its first line; none when every step went well.
    std::optional<std::pair<std::size_t, std::string>> firstFailure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void heard(const std::string& line) {
        std::lock_guard lock(mutex_);
        if (current_ != kNone && (!failure_ || current_ < failure_->first)) failure_ = std::pair{current_, line};
    }
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static thread_local std::size_t current_;
    mutable std::mutex mutex_;
    std::optional<std::pair<std::size_t, std::string>> failure_;
    int token_;
};
thread_local std::size_t PlayerLog::current_ = PlayerLog::kNone;

// A Failure naming the event whose step of the player failed, with the player's line.
void throwIfThePlayerFailed(const PlayerLog& log, const std::vector<Playable>& events, const std::string& documentPath) {
    if (const auto failure = log.firstFailure())
        throw Failure(ErrorKind::Refused, inputName(documentPath),
                      fmt::format("{}: the player failed on it ({})", describe(events[failure->first]), failure->second));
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
// its sample time, so regions that overlap sound together in the file. A step of the player
// that failed stops the render, the file unwritten.
int render(Host& host, Player& player, const std::vector<Playable>& events, const PlayOptions& options, const Probe& probe) {
    Error error;
    auto device = at::OfflineOutputDevice::create(options.output, probe.channels, &error);
    if (!device) throw Failure(error);

    PlayerLog log;
    at::setCurrentOutputDevice(device);
    player.setStartTime(options.from);
    player.setStartSampleTime(device->currentSampleTime());
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("play: rendering {}", options.output));
    progress.displayProgress(true);
    for (std::size_t i = 0; i < events.size(); ++i) {
        PlayerLog::playing(i);
        player.playCorvena(events[i].event);
        PlayerLog::playing(static_cast<std::size_t>(-1));
        if (log.firstFailure()) break;
        progress.setProgress(static_cast<float>(100.0 * static_cast<double>(i + 1) / static_cast<double>(events.size())));
    }
    progress.displayProgress(false);
    at::setCurrentOutputDevice(nullptr);
    throwIfThePlayerFailed(log, events, options.document);
    const auto frames = static_cast<std::int64_t>(std::llround((probe.end - options.from) * kRate)) + kLeadFrames + kDrainFrames;
    if (!device->finish(frames, &error)) throw Failure(error);
    return kDone;
}

// On the sound card: each event on a thread of its own, started a quarter of a second before
// its sound is due, as a host's transport does.
int playLive(Player& player, const std::vector<Playable>& events, const PlayOptions& options) {
    Error error;
    auto card = at::openSoundCard(options.device, &error);
    if (!card) {
        throw Failure(ErrorKind::Output, options.device.empty() ? "play" : options.device,
                      error.reason + "; render to a file instead with --output FILE.wav");
    }
    PlayerLog log;
    at::setCurrentOutputDevice(card);
    constexpr double kHeadStart = 0.25;
    player.setStartTime(options.from);
    player.setStartSampleTime(card->currentSampleTime() + kHeadStart * kRate);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const double due = events[i].event->doubleForKey(keys::start) - options.from;
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(std::max(0.0, due)));
        threads.emplace_back([&player, &events, i] {
            PlayerLog::playing(i);
            player.playCorvena(events[i].event);
        });
    }
    for (auto& t : threads) t.join();
    at::setCurrentOutputDevice(nullptr);
    throwIfThePlayerFailed(log, events, options.document);
    return kDone;
}

int play(Host& host, const PlayOptions& options) {
    if (options.listDevices) return listDevices();
    if (options.document.empty()) throw Failure(ErrorKind::Usage, "play", "a document to play is needed (or --list-devices)");
    if (!(options.from >= 0) || !std::isfinite(options.from))
        throw Failure(ErrorKind::Usage, "--from", "a time in seconds, 0 or later");
    const ObjectRef document = host.readDocument(options.document);
    const auto events = eventsToPlay(*document, options.document, options.from);
    const Probe probe = probeMediaFiles(events, options.document, options.from);
    auto player = createPlayer(host);
    return options.output.empty() ? playLive(*player, events, options) : render(host, *player, events, options, probe);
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
                "An event whose values cannot be played (a start, duration, \"mediaFileStart\" or volume that is no finite\n"
                "number, a negative duration or \"mediaFileStart\", one past its file's end, a file of more than 64\n"
                "channels, a region ending beyond the 27 h a WAV file holds) is refused before anything plays.\n"
                "Exit codes: 0 done; 1 a step of the player failed on an event (its log line is quoted); 2 usage error, a\n"
                "document or media file that cannot be read or played, no sound card; 3 the player's module cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = play(host, *options); });
}

}  // namespace corvena::host
