/*
 * Defines an envelope, which can be resampled to another window duration, and a data file, which
 * carries a path. Both keep their state as keyed values, so an absent key needs a defined reading.
 * newModelObject turns a class name into an empty object and knows the same names that
 * isModelClass tests.
 */
#include "CorvenaApi/ModelClasses.h"

#include <algorithm>
#include <cmath>

namespace corvena {

// -- Envelope ----------------------------------------------------------------------------------

Envelope::Envelope() = default;

std::shared_ptr<Envelope> Envelope::make() { return std::shared_ptr<Envelope>(new Envelope()); }
std::string Envelope::className() const { return std::string(types::envelope); }
ObjectRef Envelope::makeEmpty() const { return make(); }

double Envelope::windowDuration() const { return doubleForKey(keys::windowDuration); }
// An absent duration reads as the number 0, so callers don't meet a none value here.
Value Envelope::duration() const {
    const Value d = valueForKey(keys::duration);
    return d.isNone() ? Value(0.0) : d;
}
ValueArrayRef Envelope::envelope() const { return valueForKey(keys::envelope).arrayValue(); }

namespace {

// x, or the whole number it is meant to be when it misses one only by rounding: 3 * 0.01 / 0.01
// is 2.9999999999999996, and that window starts at source window 3, not 2.
double snappedToWhole(double x) {
    // The tolerance is relative above 1 and a flat 1e-9 below it, so large window positions may
    // miss by proportionally more.
    const double whole = std::round(x);
    return std::abs(x - whole) <= 1e-9 * std::max(1.0, std::abs(x)) ? whole : x;
}

}  // namespace

// Each new window takes the peak of the source windows it overlaps. With w 0.03 and a source
// window of 0.01 the ratio is 3, so new window 1 runs from 3 to 6 and takes the largest of source
// windows 3, 4 and 5.
std::shared_ptr<Envelope> Envelope::resampleCopyForWindowDuration(double w) const {
    auto copy = make();
    const double duration = this->duration().doubleValue();
    copy->setValueForKey(Value(duration), keys::duration);
    copy->setValueForKey(Value(w), keys::windowDuration);
    ValueArray values;
    const auto source = envelope();
    const double sw = windowDuration();
    // A zero, negative or non-finite w or duration skips the loop, and the copy gets an empty
    // array.
    if (std::isfinite(w) && w > 0.0 && std::isfinite(duration) && duration > 0.0) {
        // Rounding up keeps a partial window at the end: a duration of 1 with w 0.3 gives 4
        // windows.
        const auto count = static_cast<std::size_t>(std::ceil(duration / w));
        values.reserve(count);
        const std::size_t n = source ? source->size() : 0;
        // Without usable source windows the copy still gets its full count of values, each 0.
        const bool placed = n > 0 && sw > 0.0 && std::isfinite(sw);
        const double ratio = placed ? w / sw : 0.0;  // source windows per new window
        for (std::size_t i = 0; i < count; ++i) {
            double peak = 0.0;
            if (placed) {
                // New window i covers [i, i + 1) * ratio in source windows; source window j
                // covers [j, j + 1): the ones that overlap are first .. last - 1.
                const double from = snappedToWhole(static_cast<double>(i) * ratio);
                const double to = snappedToWhole(static_cast<double>(i + 1) * ratio);
                const double firstWindow = std::floor(from);
                // The comparison is made in doubles before the cast, so a position beyond the
                // source becomes its last window. New windows past the end therefore repeat the
                // last source value.
                std::size_t first = firstWindow >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(firstWindow);
                const double lastWindow = std::ceil(to);
                std::size_t last = lastWindow >= static_cast<double>(n) ? n : static_cast<std::size_t>(lastWindow);
                // Snapping can make both ends equal: with a ratio of 1e-10, window 0 runs from 0
                // to 0. At least one source window must still be read.
                if (last <= first) last = first + 1;
                // Starting from a source value, not from 0, keeps a peak that is negative.
                peak = (*source)[first].doubleValue();
                for (std::size_t j = first + 1; j < last; ++j) peak = std::max(peak, (*source)[j].doubleValue());
            }
            values.emplace_back(peak);
        }
    }
    copy->setValueForKey(Value(std::move(values)), keys::envelope);
    return copy;
}

// -- DataFile ----------------------------------------------------------------------------------

DataFile::DataFile() = default;

std::shared_ptr<DataFile> DataFile::make(const std::string& path) {
    auto file = std::shared_ptr<DataFile>(new DataFile());
    // An empty path leaves the key unset; filePath() then reads the none value as empty text.
    if (!path.empty()) file->setValueForKey(Value(path), keys::filePath);
    return file;
}
std::string DataFile::className() const { return std::string(types::dataFile); }
ObjectRef DataFile::makeEmpty() const { return make(); }
std::string DataFile::filePath() const { return valueForKey(keys::filePath).stringValue(); }

// -- Factory -----------------------------------------------------------------------------------

ObjectRef newModelObject(std::string_view className) {
    if (className == types::corvenaObject) return CorvenaObject::make();
    if (className == types::envelope) return Envelope::make();
    if (className == types::dataFile) return DataFile::make();
    // Null means an unknown name, and callers choose their own fallback. A class added above must
    // also be added to isModelClass.
    return nullptr;
}

bool isModelClass(std::string_view className) {
    return className == types::corvenaObject || className == types::envelope || className == types::dataFile;
}

}  // namespace corvena
