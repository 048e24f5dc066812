// corvena envelope AUDIO: the loudness of an audio file as an Envelope document.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "media/EnvelopeAnalysis.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"

namespace corvena::host {

namespace {

struct EnvelopeOptions {
    std::string audio;
    double window = 0.01;
    std::string measure = "peak";
    std::string output;
    std::string format;
};

const OutputType kEnvelopeDocument{"an envelope document", {"json"}};

// Standard input as a file the audio reader can open: a plain file where it is (the reader seeks,
// and /dev/stdin opens it from its start); anything else (a pipe) copied first into a temporary
// file of its own, removed when this goes.
class StandardInputAudio {
public:
    StandardInputAudio() {
        struct stat info {};
        if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
            path_ = "/dev/stdin";
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvena-stdin-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw Failure(ErrorKind::Input, "standard input", fmt::format("cannot copy it to a temporary file: {}", std::strerror(errno)));
        temporary_ = path_ = name;
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || !writeAll(fd, buffer, static_cast<std::size_t>(n))) {
                const int failure = errno;
                ::close(fd);
                throw Failure(ErrorKind::Input, "standard input", fmt::format("cannot read: {}", std::strerror(failure)));
            }
        }
        ::close(fd);
    }
    ~StandardInputAudio() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
    StandardInputAudio(const StandardInputAudio&) = delete;
    StandardInputAudio& operator=(const StandardInputAudio&) = delete;
    const std::string& path() const { return path_; }

private:
    static bool writeAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    std::string path_, temporary_;
};

int envelope(Host& host, const EnvelopeOptions& options) {
    checkOutputName("envelope", options.output, kEnvelopeDocument, options.format);
    auto& progress = host.mainController();
    progress.setQuiet(host.quiet);
    progress.setProgressTask(fmt::format("envelope: reading {}", inputName(options.audio)));
    progress.displayProgress(true);
    EnvelopeAnalysis analysis;
    std::optional<StandardInputAudio> standardInput;
    try {
        if (options.audio == "-") standardInput.emplace();
        analysis = analyseEnvelope(standardInput ? standardInput->path() : options.audio, options.window,
                                   options.measure == "rms" ? EnvelopeMeasure::Rms : EnvelopeMeasure::Peak,
                                   [&progress](float percent) { progress.setProgress(percent); });
    } catch (const std::bad_alloc&) {
        progress.displayProgress(false);
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory reading {}", inputName(options.audio)));
    } catch (const Failure& failure) {
        progress.displayProgress(false);
        if (!standardInput || failure.error().subject != standardInput->path()) throw;
        // The stand-in's name is no name the user gave.
        Error error = failure.error();
        error.subject = inputName(options.audio);
        throw Failure(std::move(error));
    } catch (...) {
        progress.displayProgress(false);
        throw;
    }
    progress.displayProgress(false);
    host.writeDocument(*envelopeFromAnalysis(analysis), options.output);
    return kDone;
}

}  // namespace

void addEnvelopeCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<EnvelopeOptions>();
    auto* cmd = app.add_subcommand("envelope", "Measure the loudness of an audio file per window and write it as an Envelope document");
    cmd->add_option("audio", options->audio, "The audio file (WAV, AIFF, FLAC, Ogg, ...; - reads standard input)")->required()->type_name("AUDIO");
    cmd->add_option("-w,--window", options->window, "Window in seconds, rounded to whole samples")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](const std::string& text) {
                double seconds = 0;
                const bool number = CLI::detail::lexical_cast(text, seconds);
                return number && seconds > 0 && std::isfinite(seconds) ? std::string()
                                                                       : "a window is a number of seconds above 0";
            },
            "SECONDS"))
        ->capture_default_str();
    withChoices(host, cmd->add_option("-m,--measure", options->measure, "Per window: the peak absolute sample, or the RMS"),
                {"peak", "rms"})
        ->type_name("peak|rms")
        ->capture_default_str();
    cmd->add_option("-o,--output", options->output, "Write the envelope here (default: standard output)")->type_name("FILE");
    withChoices(host, addFormatOption(*cmd, options->format, kEnvelopeDocument), kEnvelopeDocument.extensions);
    cmd->footer("Exit codes: 0 done; 2 usage error or an audio file that cannot be read.");
    cmd->callback([&host, &exitCode, options] { exitCode = envelope(host, *options); });
}

}  // namespace corvena::host
