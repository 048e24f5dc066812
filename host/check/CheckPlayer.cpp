// corvena check: players, on the null device (virtual time); see Check.h.

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "check/Check.h"
#include "CorvenaApi/Player.h"
#include "platform/audio/AudioTesting.h"
#include "platform/audio/OutputDevice.h"
#include "platform/text/Log.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

// A folder with a 0.5 s mono tone, removed when it goes.
struct CheckFolder {
    // The process id keeps two checks running at the same time out of each other's folder. path
    // must stay declared before tone, since members are initialised in that order and tone is
    // built from path.
    fs::path path = fs::temp_directory_path() / fmt::format("corvena-check.{}", ::getpid());
    std::string tone = (path / "tone.wav").string();
    bool made = false;
    CheckFolder() {
        std::error_code ec;
        // With the error code no exception is thrown for a folder that cannot be made; the file
        // then fails to open and made stays false.
        fs::create_directories(path, ec);
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        std::vector<float> samples(22050);
        // A step of 0.0627 radians at 44100 samples a second is a tone of about 440 Hz, and 22050
        // samples last 0.5 s.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.0627f * static_cast<float>(i));
        if (SNDFILE* f = sf_open(tone.c_str(), SFM_WRITE, &info)) {
            // Only a complete write counts as made; checkPlayer refuses to go on with a shortened
            // file.
            made = sf_writef_float(f, samples.data(), 22050) == 22050;
            sf_close(f);
        }
    }
    ~CheckFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// An event that plays 0.2 s from 0.1 s into the file, so it ends at 0.3 s, well within the 0.5 s
// tone. The path is not looked at here, which lets the same event serve for the missing file.
ObjectRef clip(const std::string& path) {
    auto media = CorvenaObject::make();
    media->setValueForKey(Value(path), "filePath");
    auto event = CorvenaObject::make();
    event->setValueForKey(Value(0.0), keys::start);
    event->setValueForKey(Value(0.2), keys::duration);
    event->setValueForKey(Value(0.1), "mediaFileStart");
    event->setValueForKey(Value(-6.0), keys::volume);
    event->setValueForKey(Value(media), "mediaFile");
    return event;
}

// The samples of one call on a fresh null device, and the log lines it wrote.
std::vector<float> playOnce(Player& player, const ObjectRef& event, std::vector<std::string>& lines) {
    // A new device for each call, so the samples returned are those of this call alone. The local
    // pointer keeps it alive after it stops being the current device.
    auto device = std::make_shared<at::NullOutputDevice>(true, 1);
    at::setCurrentOutputDevice(device);
    player.setStartTime(0.0);
    player.setStartSampleTime(device->currentSampleTime());
    // Starts after the device and the start times are set, so that lines gets what is logged from
    // the call to playCorvena on.
    ns::LogCapture log(true);
    player.playCorvena(event);
    at::setCurrentOutputDevice(nullptr);
    // Replaces what the caller's vector held, so checkPlayer can pass the same one to each call.
    lines = log.lines();
    return device->samples();
}

}  // namespace

CheckResult checkPlayer(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    Error error;
    auto player = host.registry().createAs<Player>(info.className, &error);
    if (!player) return CheckResult{{error.message()}, {}};
    CheckFolder folder;
    // A fixture that cannot be written says nothing about the player, so the module counts as not
    // checked, not as failed.
    if (!folder.made) return CheckResult::unchecked("cannot write the check's audio fixture in the temporary folder");
    // Counted once the player exists, so that anything it opened on creation belongs to the
    // baseline and only what the calls leave behind shows as a difference.
    const int files = at::testing::liveAudioFiles(), queues = at::testing::liveAudioQueues();

    std::vector<std::string> lines;
    playOnce(*player, CorvenaObject::make(), lines);
    if (!lines.empty()) problems.push_back(fmt::format("an event without a media file logged \"{}\"", lines[0]));

    const auto first = playOnce(*player, clip(folder.tone), lines);
    for (const auto& line : lines) problems.push_back(fmt::format("playing a readable region logged \"{}\"", line));
    const auto second = playOnce(*player, clip(folder.tone), lines);
    // Samples are compared exactly, without a tolerance; any deviation between the two plays is a
    // problem.
    if (first != second)
        problems.push_back("the same region played twice gives other samples");

    const std::string missing = (folder.path / "missing.wav").string();
    const auto silence = playOnce(*player, clip(missing), lines);
    // One line containing the full path is enough; further log lines are accepted here, unlike in
    // the two cases above.
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(missing) != std::string::npos; });
    if (!named) problems.push_back("a missing media file was not logged with its path");
    if (!silence.empty()) problems.push_back("a missing media file played something");

    if (at::testing::liveAudioFiles() != files || at::testing::liveAudioQueues() != queues)
        problems.push_back("a call left an audio file or queue open");
    return CheckResult{problems, {}};
}

}  // namespace corvena::host
