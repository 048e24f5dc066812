#include "SoundCache.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "Json.h"
#include "media/SoundRendering.h"
#include "platform/midi/Synth.h"
#include "serve/workspace/Exports.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

namespace {

constexpr int kRate = static_cast<int>(kRegionRate);  // the player's timeline; the notes are rendered at it too

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) throw Failure(ErrorKind::Output, "hear", fmt::format("the render could not be read back ({})", std::strerror(errno)));
    return bytes.str();
}

// Removes a scratch file when the render is over, whichever way.
struct Scratch {
    std::string path;
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

// The regions' WAV at path with the notes' render added: 32-bit float, the regions' channels and
// two at least (mono regions in both), as long as the longer of the two.
std::string mixed(const std::string& path, midi::OfflineRender& notes, const std::string& out, const midi::RenderProgress& progress) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw Failure(ErrorKind::Output, "hear", fmt::format("the regions' render could not be read back ({})", sf_strerror(nullptr)));
    const int from = info.channels;
    std::vector<float> regions(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(from));
    const sf_count_t read = sf_readf_float(file, regions.data(), info.frames);
    sf_close(file);
    const int channels = std::max(from, 2);
    const auto frames = static_cast<std::size_t>(std::max<std::int64_t>(read, notes.frames()));
    std::vector<float> mix(frames * static_cast<std::size_t>(channels), 0.0f);
    for (std::size_t f = 0; f < static_cast<std::size_t>(read); ++f)
        for (int c = 0; c < channels; ++c)
            mix[f * channels + c] = c < from ? regions[f * from + c] : from == 1 ? regions[f] : 0.0f;
    std::size_t at = 0;
    notes.render(
        [&](const float* samples, std::size_t count) {
            for (std::size_t f = 0; f < count && at < frames; ++f, ++at) {
                mix[at * channels] += samples[2 * f];
                mix[at * channels + 1] += samples[2 * f + 1];
            }
            return true;
        },
        progress);
    SF_INFO written{};
    written.samplerate = kRate;
    written.channels = channels;
    written.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* outFile = sf_open(out.c_str(), SFM_WRITE, &written);
    if (!outFile) throw Failure(ErrorKind::Output, "hear", fmt::format("the mix could not be written ({})", sf_strerror(nullptr)));
    const sf_count_t put = sf_writef_float(outFile, mix.data(), static_cast<sf_count_t>(frames));
    sf_close(outFile);
    if (put != static_cast<sf_count_t>(frames)) throw Failure(ErrorKind::Output, "hear", "the mix could not be written");
    return readBytes(out);
}

}  // namespace

SoundCache::SoundCache(Publish publish) : publish_(std::move(publish)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "corvena-serve-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw Failure(ErrorKind::Output, pattern, fmt::format("no scratch folder for the renders ({})", std::strerror(errno)));
    scratch_ = pattern;
}

SoundCache::~SoundCache() {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
}

void SoundCache::progress(const std::string& title, int percent, bool shown) const {
    if (publish_) publish_(json::Object().add("title", title).add("percent", percent).add("shown", shown).text());
}

SoundCache::Sound SoundCache::soundOf(HostThread& thread, std::unique_ptr<Workspace>& workspace, int id) {
    std::lock_guard one(rendering_);
    const std::uint64_t revision = thread.call([&] { return workspace->documents().revisionOf(id); });
    {
        std::lock_guard lock(cache_);
        if (const auto it = sounds_.find(id); it != sounds_.end() && it->second.revision == revision) {
            it->second.used = ++uses_;
            Sound cached = it->second;
            cached.rendered = false;
            return cached;
        }
    }
    // The regions on the host thread, through the player; its progress reaches the page through
    // the main controller.
    const Exports::SoundPlan plan = thread.call([&] { return workspace->exports().planSound(id, scratch_); });
    Scratch regions{plan.regions};
    std::string wav;
    if (plan.notes.empty()) {
        wav = readBytes(plan.regions);
    } else {
        const std::string title = fmt::format("hear: rendering {}", plan.name);
        int shownPercent = -1;
        const auto onProgress = [&](float percent) {
            const int whole = static_cast<int>(percent);
            if (whole != shownPercent) progress(title, shownPercent = whole, true);
        };
        progress(title, 0, true);
        try {
            midi::OfflineRender notes(plan.notes, {"", kRate, kRenderTail, kDefaultRenderGain});
            if (plan.regions.empty()) {
                wav.reserve(static_cast<std::size_t>(notes.frames()) * 4 + 44);
                notes.writeWav([&wav](std::string_view block) { wav.append(block); return true; }, plan.name, onProgress);
            } else {
                Scratch mix{(fs::path(scratch_) / fmt::format("mix-{}-{}.wav", id, plan.revision)).string()};
                wav = mixed(plan.regions, notes, mix.path, onProgress);
            }
        } catch (...) {
            progress(title, -1, false);
            throw;
        }
        progress(title, 100, false);
    }
    std::lock_guard lock(cache_);
    Sound sound{std::make_shared<const std::string>(std::move(wav)), plan.revision, true, ++uses_};
    sounds_[id] = sound;
    // Past the cap, the other documents' sounds heard longest ago go (the answer's own stays).
    std::size_t bytes = 0;
    for (const auto& [_, s] : sounds_) bytes += s.wav->size();
    while (bytes > kCacheBytes && sounds_.size() > 1) {
        auto oldest = sounds_.end();
        for (auto it = sounds_.begin(); it != sounds_.end(); ++it)
            if (it->first != id && (oldest == sounds_.end() || it->second.used < oldest->second.used)) oldest = it;
        bytes -= oldest->second.wav->size();
        sounds_.erase(oldest);
    }
    return sound;
}

}  // namespace corvena::host::serve
