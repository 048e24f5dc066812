// corvena play DOC: plays the audio regions an event document points at, through the player
// ClipStreamer, on the sound card or rendered offline into a WAV file.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "CorvenaApi/Player.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "media/SoundRendering.h"
#include "platform/audio/OutputDevice.h"
#include "platform/core/Error.h"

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
    if (cards.empty()) std::cout << "no sound output devices (render to a file with --output FILE.wav)\n";
    for (const auto& c : cards)
        std::cout << fmt::format("{}{} ({} channels, {} Hz)\n", c.isDefault ? "* " : "  ", c.name, c.outputChannels,
                                 c.defaultSampleRate);
    return kDone;
}

// On the sound card: each event on a thread of its own, started a quarter of a second before
// its sound is due, as a host's transport does.
int playLive(Player& player, const std::vector<Region>& events, const PlayOptions& options) {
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
    player.setStartSampleTime(card->currentSampleTime() + kHeadStart * kRegionRate);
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
    throwIfThePlayerFailed(log, events, inputName(options.document));
    return kDone;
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
    const auto events = regionsToPlay(*document, folder, shown, options.from);
    const RegionsProbe probe = probeRegions(events, shown, options.from);
    auto player = createRegionPlayer(host);
    if (options.output.empty()) return playLive(*player, events, options);
    host.mainController().setQuiet(host.quiet);
    renderRegions(host, *player, events, probe, {options.from, options.output, fmt::format("play: rendering {}", options.output), shown});
    return kDone;
}

}  // namespace

void addPlayCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Play the audio regions of an event document, or render them to a WAV file");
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
