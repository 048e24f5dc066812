#pragma once
// The model classes beside CorvenaObject: Envelope (an amplitude envelope) and DataFile (a file
// chosen by the user), and the factory that makes a model object from its class name.

#include <memory>
#include <string>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

// An amplitude envelope: linear amplitudes at a fixed time step.
//   "envelope"          array of numbers, one per window, the first window starting at 0.0
//   "windowDuration"    seconds between two values
//   "duration"          seconds covered by the envelope
//   "samplesPerWindow"  present when the envelope was analysed from audio
class Envelope : public CorvenaObject {
public:
    static std::shared_ptr<Envelope> make();
    std::string className() const override;

    // "windowDuration" as a double; absent reads 0.0.
    double windowDuration() const;
    // "duration" as a number; absent reads 0.
    Value duration() const;
    // "envelope": the amplitudes; null when absent.
    ValueArrayRef envelope() const;

    // A new envelope with window w: ceil(duration / w) values, each the peak of the source
    // values whose windows overlap the new window (the value of the source window it lies in
    // when w is shorter), so every start below the duration has a value; a new window past the
    // source's last value takes that last value, and a source without values or without a
    // window duration above 0 gives zeros. Window edges that miss a whole source window only by
    // rounding (3 x 0.01 against 0.03) count as on it. Keeps "duration"; "samplesPerWindow" is
    // left out. A w that is not above 0, or not finite, gives an envelope
    // without values. The caller owns the copy.
    std::shared_ptr<Envelope> resampleCopyForWindowDuration(double w) const;

protected:
    Envelope();
    ObjectRef makeEmpty() const override;
};

// A file the user chose; "filePath" holds its path.
class DataFile : public CorvenaObject {
public:
    static std::shared_ptr<DataFile> make(const std::string& path = {});
    std::string className() const override;
    // "filePath" as text; empty when absent.
    std::string filePath() const;

protected:
    DataFile();
    ObjectRef makeEmpty() const override;
};

// A new, empty object of the model class named ("CorvenaObject", "Envelope", "DataFile"), or
// null for a name that is no model class.
ObjectRef newModelObject(std::string_view className);
// Whether className names a model class.
bool isModelClass(std::string_view className);

}  // namespace corvena
