#pragma once
// ClipStreamer: plays the region of an audio file that an event refers to ("mediaFileStart",
// "duration" of its mediaFile's "filePath"), at the event's "volume", from the moment of the
// device's timeline that its "start" stands for; streamed through three short buffers.

#include <cstdint>
#include <optional>

#include "CorvenaApi/Player.h"
#include "platform/audio/AudioTypes.h"

class ClipStreamer final : public corvena::Player {
public:
    std::string summary() const override { return "Streams an event's region of its audio file at the event's volume"; }
    void playCorvena(const corvena::ObjectRef& event) override;

    // The region in packets of format: the packet nearest mediaFileStart (halves up) and that
    // packet plus the region's length in packets, likewise rounded. None for a format without
    // a fixed number of frames per packet or without a rate of at least 1.
    struct Region {
        std::int64_t startPacket;
        std::int64_t endPacket;
    };
    static std::optional<Region> regionInPackets(const at::AudioStreamBasicDescription& format, double mediaFileStart,
                                                 double duration);
    // 10^(dB / 20) as the queue takes it.
    static float gainForVolume(double volume);
};
