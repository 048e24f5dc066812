#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/core/Error.h"
#include "platform/midi/MidiOutput.h"

namespace corvena::midi {

namespace {

// libjack's own messages (it writes "Cannot connect to server socket" and the like to standard
// error): this service says what failed in its own words instead.
void quiet(const char*) {}

// One message in the ring buffer: its frame and its bytes.
struct Queued {
    jack_nframes_t frame;
    std::uint8_t size;
    std::uint8_t bytes[3];
};

// Bytes a channel message has: two for program and pressure changes, three for the others.
std::uint8_t sizeOf(std::uint8_t status) {
    const int kind = status & 0xf0;
    return kind == 0xc0 || kind == 0xd0 ? 2 : 3;
}

constexpr std::size_t kQueueMessages = 1 << 16;

class JackMidiOutput final : public MidiOutput {
public:
    JackMidiOutput(jack_client_t* client, jack_port_t* port, jack_ringbuffer_t* queue)
        : client_(client), port_(port), queue_(queue) {
        rate_ = jack_get_sample_rate(client_);
        base_ = jack_frame_time(client_);
        lastFrame_ = base_;
    }

    ~JackMidiOutput() override {
        // What is queued goes out first (a second at most, if the server still runs).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gone_.load() && jack_ringbuffer_read_space(queue_) > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!gone_.load()) jack_deactivate(client_);
        jack_client_close(client_);
        jack_ringbuffer_free(queue_);
    }

    bool activate(Error* error) {
        jack_set_process_callback(client_, &JackMidiOutput::process, this);
        jack_on_shutdown(client_, &JackMidiOutput::shutdown, this);
        if (jack_activate(client_) != 0) {
            if (error) *error = Error{ErrorKind::Output, "perform", {}, "the JACK server refused to activate the client"};
            return false;
        }
        return true;
    }

    double now() override {
        // Frames since opening, unwrapped from JACK's 32-bit count.
        const jack_nframes_t frame = jack_frame_time(client_);
        elapsed_ += static_cast<std::uint32_t>(frame - lastFrame_);
        lastFrame_ = frame;
        return static_cast<double>(elapsed_) / rate_;
    }

    bool send(const Message& message, double at) override {
        if (jack_ringbuffer_write_space(queue_) < sizeof(Queued)) return false;
        Queued q{};
        const double frames = std::max(0.0, std::round(at * rate_));
        q.frame = base_ + static_cast<jack_nframes_t>(static_cast<std::uint64_t>(frames) & 0xffffffffu);
        q.size = sizeOf(message.status);
        q.bytes[0] = message.status;
        q.bytes[1] = message.data1;
        q.bytes[2] = message.data2;
        jack_ringbuffer_write(queue_, reinterpret_cast<const char*>(&q), sizeof q);
        return true;
    }

    void drop() override {
        // The process thread empties the queue (it alone reads it); wait for it, a second at most.
        const unsigned asked = dropAsked_.fetch_add(1) + 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!gone_.load() && dropDone_.load() != asked && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void waitUntil(double at) override {
        const double wait = at - now();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 1.0)));
    }

    std::string failure() override { return gone_.load() ? "the JACK server stopped" : std::string(); }

    std::string portName() const { return jack_port_name(port_); }

    bool connect(const std::string& target, Error* error) {
        if (jack_connect(client_, jack_port_name(port_), target.c_str()) == 0) return true;
        std::string inputs;
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
            for (const char** p = ports; *p; ++p) inputs += (inputs.empty() ? "" : ", ") + std::string(*p);
            jack_free(ports);
        }
        if (error)
            *error = Error{ErrorKind::Output, target, {},
                           fmt::format("cannot connect {} to it (MIDI inputs of this JACK server: {})", portName(),
                                       inputs.empty() ? "none" : inputs)};
        return false;
    }

private:
    // JACK's process thread: the messages due in this cycle, each at its frame (a late one at the
    // cycle's start), written into the port's buffer.
    static int process(jack_nframes_t frames, void* arg) {
        auto& self = *static_cast<JackMidiOutput*>(arg);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        jack_midi_clear_buffer(buffer);
        const unsigned asked = self.dropAsked_.load(std::memory_order_acquire);
        if (asked != self.dropDone_.load(std::memory_order_relaxed)) {
            const std::size_t whole = jack_ringbuffer_read_space(self.queue_) / sizeof(Queued) * sizeof(Queued);
            jack_ringbuffer_read_advance(self.queue_, whole);
            self.dropDone_.store(asked, std::memory_order_release);
        }
        const jack_nframes_t cycle = jack_last_frame_time(self.client_);
        jack_nframes_t last = 0;
        Queued q;
        while (jack_ringbuffer_read_space(self.queue_) >= sizeof q) {
            jack_ringbuffer_peek(self.queue_, reinterpret_cast<char*>(&q), sizeof q);
            const auto ahead = static_cast<std::int32_t>(q.frame - cycle);
            if (ahead >= static_cast<std::int32_t>(frames)) break;
            const jack_nframes_t offset = std::max(last, ahead < 0 ? 0u : static_cast<jack_nframes_t>(ahead));
            if (jack_midi_event_write(buffer, offset, q.bytes, q.size) != 0) break;  // full: the next cycle
            last = offset;
            jack_ringbuffer_read_advance(self.queue_, sizeof q);
        }
        return 0;
    }

    static void shutdown(void* arg) { static_cast<JackMidiOutput*>(arg)->gone_.store(true); }

    jack_client_t* client_;
    jack_port_t* port_;
    jack_ringbuffer_t* queue_;
    double rate_ = 48000;
    jack_nframes_t base_ = 0, lastFrame_ = 0;
    std::uint64_t elapsed_ = 0;
    std::atomic<unsigned> dropAsked_{0}, dropDone_{0};
    std::atomic<bool> gone_{false};
};

}  // namespace

std::unique_ptr<MidiOutput> openJackMidiOutput(const std::string& clientName, Error* error) {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (!client) {
        const char* named = std::getenv("JACK_DEFAULT_SERVER");
        if (error)
            *error = Error{ErrorKind::Output, "perform", {},
                           fmt::format("no JACK server is running{}: start one, e.g. `jackd -d alsa` for the sound card, "
                                       "`jackd -d dummy` for none, or through a session manager (qjackctl, Cadence), "
                                       "then connect corvena's port to a synthesiser",
                                       named && *named ? fmt::format(" (JACK_DEFAULT_SERVER={})", named) : "")};
        return nullptr;
    }
    jack_port_t* port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_ringbuffer_t* queue = port ? jack_ringbuffer_create(kQueueMessages * sizeof(Queued)) : nullptr;
    if (!port || !queue) {
        if (queue) jack_ringbuffer_free(queue);
        jack_client_close(client);
        if (error) *error = Error{ErrorKind::Output, "perform", {}, "the JACK server refused a MIDI output port"};
        return nullptr;
    }
    jack_ringbuffer_mlock(queue);
    auto output = std::make_unique<JackMidiOutput>(client, port, queue);
    if (!output->activate(error)) return nullptr;
    return output;
}

std::string portNameOf(MidiOutput& output) {
    auto* jack = dynamic_cast<JackMidiOutput*>(&output);
    return jack ? jack->portName() : std::string();
}

bool connectJackMidiOutput(MidiOutput& output, const std::string& target, Error* error) {
    auto* jack = dynamic_cast<JackMidiOutput*>(&output);
    if (!jack) {
        if (error) *error = Error{ErrorKind::Output, target, {}, "not a JACK output"};
        return false;
    }
    return jack->connect(target, error);
}

}  // namespace corvena::midi
