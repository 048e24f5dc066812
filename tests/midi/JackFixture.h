#pragma once
// A JACK server of the test's own on the dummy driver (a server name no user's server has), and a
// small client of the test's own that receives MIDI and stamps every event with its frame: for
// corvena perform's tests and its timing benchmark. Header only.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/midi/MidiFile.h"

extern char** environ;

namespace corvena::test {

// jackd on PATH, or "" when the machine has none.
inline std::string jackdPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/jackd";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// Why a test that needs jackd cannot run here ("" when it can). On CI, where it must run, the
// caller fails instead of skipping.
inline std::string noJackd() {
    return jackdPath().empty() ? "jackd is not installed (Debian's jackd2; scripts/setup installs it)" : std::string();
}
inline bool onCi() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

inline void jackQuiet(const char*) {}

// `jackd -n NAME -d dummy -r 48000 -p 256`, NAME this process's own; JACK_DEFAULT_SERVER set to
// it, so that clients started from here (corvena perform) meet it. Stopped (SIGTERM, then SIGKILL
// after two seconds) when destroyed. One at a time on the machine (a lock on a file of the
// temporary folder, held while it runs): servers that start together share libjack's registry of
// shared memory, and one starting can leave another's clients unable to connect.
class JackServer {
public:
    explicit JackServer(int periodFrames = 256) : name_("corvena-test-" + std::to_string(::getpid())) {
        const char* tmp = std::getenv("TMPDIR");
        lock_ = ::open((std::string(tmp && *tmp ? tmp : "/tmp") + "/corvena-jack-tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0) ::flock(lock_, LOCK_EX);
        const std::string jackd = jackdPath();
        const std::string period = std::to_string(periodFrames);
        std::vector<std::string> args = {jackd, "-n", name_, "-d", "dummy", "-r", "48000", "-p", period};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (jackd.empty() || posix_spawn(&pid_, jackd.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        jack_set_error_function(jackQuiet);
        jack_set_info_function(jackQuiet);
        // Until it accepts clients, ten seconds at most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            jack_status_t status{};
            if (jack_client_t* probe = jack_client_open("probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                                        &status, name_.c_str())) {
                jack_client_close(probe);
                ready_ = true;
                break;
            }
            int exited = 0;
            if (::waitpid(pid_, &exited, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackServer() {
        stop();
        if (lock_ >= 0) ::close(lock_);  // and the lock with it
    }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

private:
    void stop() {
        ::unsetenv("JACK_DEFAULT_SERVER");
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string name_;
    int lock_ = -1;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// One event received: its frame (the cycle's first frame plus its offset) and bytes.
struct Received {
    std::uint32_t frame = 0;
    std::uint8_t size = 0;
    std::uint8_t bytes[3] = {};
};

// A client "receiver" with a MIDI input "in" on the server; every event stamped by frame, kept in
// room made beforehand (the process thread neither locks nor allocates).
class MidiReceiver {
public:
    explicit MidiReceiver(const std::string& server, std::size_t room = 1 << 20) : events_(room) {
        client_ = jack_client_open("receiver", static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
                                   &status_, server.c_str());
        if (!client_) return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &MidiReceiver::process, this);
        if (!port_ || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    // libjack's status of the open (JackFailure and the like), for a failure's message.
    int status() const { return static_cast<int>(status_); }
    ~MidiReceiver() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    MidiReceiver(const MidiReceiver&) = delete;
    MidiReceiver& operator=(const MidiReceiver&) = delete;

    bool ready() const { return client_ != nullptr; }
    double rate() const { return client_ ? jack_get_sample_rate(client_) : 48000; }
    std::size_t count() const { return count_.load(std::memory_order_acquire); }
    // What arrived so far, in order.
    std::vector<Received> received() const {
        return std::vector<Received>(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(count()));
    }
    // Waits until count() reaches n or timeout passes; whether it did.
    bool waitFor(std::size_t n, std::chrono::milliseconds timeout) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (count() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() >= n;
    }
    // Waits until nothing has arrived for quiet, or timeout passes.
    void waitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::size_t seen = count();
        auto last = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (count() != seen) {
                seen = count();
                last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last >= quiet) {
                return;
            }
        }
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<MidiReceiver*>(arg);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        const jack_nframes_t cycle = jack_last_frame_time(self.client_);
        const std::uint32_t n = jack_midi_get_event_count(buffer);
        std::size_t at = self.count_.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < n && at < self.events_.size(); ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0) continue;
            Received& r = self.events_[at++];
            r.frame = cycle + e.time;
            r.size = static_cast<std::uint8_t>(std::min<std::size_t>(e.size, 3));
            for (std::size_t b = 0; b < r.size; ++b) r.bytes[b] = e.buffer[b];
        }
        self.count_.store(at, std::memory_order_release);
        return 0;
    }

    std::vector<Received> events_;
    jack_status_t status_{};
    std::atomic<std::size_t> count_{0};
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

// The channels the messages go to.
inline std::set<int> channelsOf(const std::vector<midi::Message>& messages) {
    std::set<int> channels;
    for (const auto& m : messages) channels.insert(m.status & 0x0f);
    return channels;
}

// What the end of a play sends on each channel used: all notes off, the bend centred.
inline std::vector<midi::Message> endOf(const std::set<int>& channels) {
    std::vector<midi::Message> end;
    for (int c : channels) {
        end.push_back({0, 1, static_cast<std::uint8_t>(0xb0 | c), 123, 0});
        end.push_back({0, 1, static_cast<std::uint8_t>(0xe0 | c), 0, 64});
    }
    return end;
}


// The end of a play as got has it from message from on: each note begun before from (a note-on
// of a velocity above 0) ended by its note-off, and each channel of used given all notes off and
// its bend centred; two notes sounding when it ended.
inline void expectPlayEnded(const std::vector<Received>& got, std::size_t from, const std::set<int>& used) {
    std::vector<std::pair<int, int>> ons, offs;
    std::set<int> centred, allOff;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int kind = got[i].bytes[0] & 0xf0, ch = got[i].bytes[0] & 0x0f;
        if (i < from) {
            if (kind == 0x90 && got[i].bytes[2] > 0) ons.emplace_back(ch, got[i].bytes[1]);
            continue;
        }
        if (kind == 0x80) offs.emplace_back(ch, got[i].bytes[1]);
        if (kind == 0xb0 && got[i].bytes[1] == 123) allOff.insert(ch);
        if (kind == 0xe0 && got[i].bytes[1] == 0 && got[i].bytes[2] == 64) centred.insert(ch);
    }
    std::sort(ons.begin(), ons.end());
    std::sort(offs.begin(), offs.end());
    EXPECT_EQ(ons.size(), 2u);
    EXPECT_EQ(offs, ons);
    EXPECT_EQ(allOff, used);
    EXPECT_EQ(centred, used);
}

}  // namespace corvena::test
