// corvena play DOC: plays an event document's sound, on the sound card or rendered offline into a
// WAV file: the audio regions its events point at through the player ClipStreamer, its notes
// through the soundfont render does them with (host/media/SoundRendering), both mixed on one
// output device.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "CorvenaApi/Player.h"
#include "Host.h"
#include "media/MidiPerformance.h"
#include "Messages.h"
#include "Options.h"
#include "media/SoundRendering.h"
#include "platform/audio/OutputDevice.h"
#include "platform/core/Error.h"
#include "platform/midi/Synth.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

struct PlayOptions {
    std::string document;
    std::string output;
    std::string format;
    double from = 0.0;
    std::string device;
    bool listDevices = false;
};

const OutputType kWavFile{"a WAV file", {"wav"}};

int listDevices() {
    std::vector<at::SoundCardInfo> cards;
    Error error;
    if (!at::listSoundCards(cards, &error)) throw Failure(error);
    // Having no sound card is an answer here, not a failure: the command still ends with kDone.
    if (cards.empty()) std::cout << "no sound output devices (render to a file with --output FILE.wav)\n";
    for (const auto& c : cards)
        std::cout << fmt::format("{}{} ({} channels, {} Hz)\n", c.isDefault ? "* " : "  ", c.name, c.outputChannels,
                                 c.defaultSampleRate);
    return kDone;
}

// The notes of a document and the frames of their render that --from leaves out.
struct NotesToPlay {
    std::unique_ptr<midi::OfflineRender> render;  // at kRegionRate, through the default soundfont
    std::int64_t skipped = 0;
    explicit operator bool() const { return render != nullptr; }
};

// On the sound card: each event on a thread of its own, started a quarter of a second before
// its sound is due, as a host's transport does; the notes on one more, streamed through an
// output queue of the same device from the same moment.
int playLive(Player* player, const std::vector<Region>& events, NotesToPlay& notes, const PlayOptions& options) {
    Error error;
    auto card = at::openSoundCard(options.device, &error);
    if (!card) {
        throw Failure(ErrorKind::Output, options.device.empty() ? "play" : options.device,
                      error.reason + "; render to a file instead with --output FILE.wav");
    }
    const std::string shown = inputName(options.document);
    PlayerLog log;
    at::setCurrentOutputDevice(card);
    constexpr double kHeadStart = 0.25;
    const double startSampleTime = card->currentSampleTime() + kHeadStart * kRegionRate;
    if (player) {
        player->setStartTime(options.from);
        player->setStartSampleTime(startSampleTime);
    }
    std::exception_ptr notesFailed;
    std::thread notesThread;
    if (notes) {
        notesThread = std::thread([&] {
            try {
                playNotes(*notes.render, startSampleTime, notes.skipped, shown);
            } catch (...) {
                notesFailed = std::current_exception();
            }
        });
    }
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const double due = events[i].event->doubleForKey(keys::start) - options.from;
        std::this_thread::sleep_until(begin + std::chrono::duration<double>(std::max(0.0, due)));
        threads.emplace_back([player, &events, i] {
            PlayerLog::playing(i);
            player->playCorvena(events[i].event);
        });
    }
    for (auto& t : threads) t.join();
    if (notesThread.joinable()) notesThread.join();
    at::setCurrentOutputDevice(nullptr);
    throwIfThePlayerFailed(log, events, shown);
    if (notesFailed) std::rethrow_exception(notesFailed);
    return kDone;
}

// Notes alone to a file: the WAV corvena render writes of them (16-bit stereo), from --from on.
void writeNotes(Host& host, NotesToPlay& notes, const std::string& output) {
    auto& progress = host.mainController();
    progress.setProgressTask(fmt::format("play: rendering {}", output));
    progress.displayProgress(true);
    const auto onProgress = [&progress](float percent) { progress.setProgress(percent); };
    try {
        host.writeOutput(output, [&](const ns::ByteSink& sink) {
            if (notes.skipped == 0) {
                notes.render->writeWav(sink, output, onProgress);
                return;
            }
            if (!sink(midi::wav16Header(notes.render->frames() - notes.skipped, static_cast<int>(kRegionRate), output))) return;
            std::int64_t skip = notes.skipped;
            std::string bytes;
            notes.render->render(
                [&](const float* samples, std::size_t frames) {
                    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(skip, static_cast<std::int64_t>(frames)));
                    skip -= static_cast<std::int64_t>(n);
                    if (n == frames) return true;
                    bytes.clear();
                    midi::appendWav16Samples(bytes, samples + 2 * n, 2 * (frames - n));
                    return sink(bytes);
                },
                onProgress);
        });
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
}

int play(Host& host, const PlayOptions& options) {
    if (options.listDevices) return listDevices();
    if (options.document.empty()) throw Failure(ErrorKind::Usage, "play", "a document to play is needed (or --list-devices)");
    if (!(options.from >= 0) || !std::isfinite(options.from))
        throw Failure(ErrorKind::Usage, "--from", "a time in seconds, 0 or later");
    if (!options.output.empty()) checkOutputName("play", options.output, kWavFile, options.format);
    const ObjectRef document = host.readDocument(options.document);
    const std::string shown = inputName(options.document);
    const std::string folder = options.document == "-" ? std::string() : fs::path(options.document).parent_path().string();
    // Its regions through the player, its notes through the soundfont, as render hears them.
    const bool regions = hasRegions(*document);
    const Performance performance = notesOfDocument(*document);
    if (!regions && !hasNotes(performance))
        throw Failure(ErrorKind::Input, shown,
                      "nothing to play: no event with a media file, and no note (an event with \"pitchF\" or \"frequency\")");
    std::vector<Region> events;
    RegionsProbe probe;
    std::shared_ptr<Player> player;
    if (regions) {
        events = regionsToPlay(*document, folder, shown, options.from);
        probe = probeRegions(events, shown, options.from);
        player = createRegionPlayer(host);
    }
    NotesToPlay notes;
    if (hasNotes(performance)) {
        checkRenderLength(performance, shown, static_cast<int>(kRegionRate));
        // The synthesiser and its soundfont before the output is touched.
        notes.render = std::make_unique<midi::OfflineRender>(
            performance.score.messages, midi::RenderSettings{"", static_cast<int>(kRegionRate), kRenderTail, kDefaultRenderGain});
        notes.skipped = std::min(notes.render->frames(), static_cast<std::int64_t>(std::llround(options.from * kRegionRate)));
        if (notes.skipped == notes.render->frames() && !regions)
            throw Failure(ErrorKind::Input, shown,
                          fmt::format("nothing to play from {} s: the notes and their release end at {:.6g} s", Value(options.from).stringValue(),
                                      static_cast<double>(notes.render->frames()) / kRegionRate));
    }
    if (options.output.empty()) {
        const int done = playLive(player.get(), events, notes, options);
        if (notes) reportLosses(performance, "play");
        return done;
    }
    host.refuseBinaryToTerminal(options.output, "a WAV file", "FILE.wav");
    host.mainController().setQuiet(host.quiet);
    if (regions)
        renderRegions(host, *player, events, probe,
                      {options.from, options.output, fmt::format("play: rendering {}", options.output), shown, notes.render.get(), notes.skipped});
    else
        writeNotes(host, notes, options.output);
    if (notes) reportLosses(performance, "play");
    return kDone;
}

}  // namespace

void addPlayCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Play an event document's audio regions and notes, or render them to a WAV file");
    cmd->add_option("document", options->document, "The event document; its events' \"mediaFile\" paths are taken from its folder")
        ->type_name("DOC");
    auto* output = cmd->add_option("-o,--output", options->output, "Render offline into this WAV file (32-bit float) instead of playing")
                       ->type_name("FILE.wav");
    withChoices(host, addFormatOption(*cmd, options->format, kWavFile), kWavFile.extensions)->needs(output);
    cmd->add_option("--from", options->from, "Begin at this time of the document, in seconds")->type_name("SECONDS")->capture_default_str();
    cmd->add_option("--device", options->device, "The sound card to play on (default: the system's default)")
        ->type_name("NAME")
        ->excludes(output);
    cmd->add_flag("--list-devices", options->listDevices, "List the sound cards and stop");
    cmd->footer("Events with a \"mediaFile\" play in start order through ClipStreamer, each region of its file at its\n"
                "\"volume\" (dB), 1000 samples after its \"start\". Offline, regions that overlap sound together; the file\n"
                "lasts to the last region's end, plus that lead and one second.\n"
                "Notes (events with \"pitchF\" or \"frequency\" and no media file) sound through the soundfont as corvena\n"
                "render renders them at 44,100 Hz: alone, --output writes the WAV render writes (16-bit stereo); beside\n"
                "regions they are mixed into the same file (32-bit float, two channels at least), or on the same sound card.\n"
                "An event whose values cannot be played (a start, duration, \"mediaFileStart\" or volume that is no finite\n"
                "number, a negative duration or \"mediaFileStart\", one past its file's end, a file of more than 64\n"
                "channels, a region ending beyond the 27 h a WAV file holds) is refused before anything plays; so is a\n"
                "document of neither regions nor notes.\n"
                "Exit codes: 0 done; 1 a step of the player failed on an event (its log line is quoted); 2 usage error, a\n"
                "document, media file or soundfont that cannot be read or played, no sound card; 3 the player's module\n"
                "cannot be loaded.");
    cmd->callback([&host, &exitCode, options] { exitCode = play(host, *options); });
}

}  // namespace corvena::host
