#pragma once
// Player: the base of every player plug-in.
//
// The host hands a player one event at a time through playCorvena. Before a playback the host
// sets where it began: startTime, on the events' time axis, and startSampleTime, the output
// device's sample time that corresponds to it (OutputDevice::currentSampleTime on the device
// the queues will be made on). A player schedules each event at
//   (event "start" - startTime) x 44100 + startSampleTime
// on the device's timeline (plus a lead of its own).
// Threads: playCorvena runs to its end on the thread the host calls it on, turning that
// thread's run loop itself; calls on different threads share only the base's values, which the
// host sets before any call and leaves alone during them.

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Plugin.h"
#include "CorvenaApi/Value.h"

namespace corvena {

class Player : public Plugin {
public:
    ~Player() override;
    PluginKind kind() const final { return PluginKind::Player; }

    // Plays the region of the audio file the event refers to (its mediaFile), at its volume and
    // start, and returns once it has played. An event without a media file returns at once.
    virtual void playCorvena(const ObjectRef& event) = 0;

    // The time, in seconds on the events' axis, at which the current playback began: a number
    // (read it with doubleValue); 0.0 until the host sets it.
    Value startTime() const { return Value(startTime_); }

    // -- Called by the host before a playback -----------------------------------------------
    void setStartTime(double seconds) { startTime_ = seconds; }
    void setStartSampleTime(double sampleTime) { startSampleTime = sampleTime; }

protected:
    Player();
    // The output device's sample time that corresponds to startTime; 0.0 until the host sets it.
    double startSampleTime = 0.0;

private:
    double startTime_ = 0.0;
};

}  // namespace corvena
