#pragma once
// CorvenaObject: an event. A store of named parameters, kept in insertion order, with an
// ordered list of sub-objects under the key "subObjects".
//
// Ownership: objects are shared (ObjectRef); the host owns every object a plug-in is handed or
// given. An object reaches its controller through controller() without owning it (the
// controller owns its content).
// Threads: an object is used from one thread at a time; nothing here takes a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/Value.h"

namespace corvena {

// The keys the host and several plug-ins share.
namespace keys {
inline constexpr std::string_view subObjects = "subObjects";
inline constexpr std::string_view start = "start";
inline constexpr std::string_view duration = "duration";
inline constexpr std::string_view volume = "volume";
inline constexpr std::string_view frequency = "frequency";
inline constexpr std::string_view name = "name";
}  // namespace keys

class CorvenaObject : public std::enable_shared_from_this<CorvenaObject> {
public:
    using Parameter = std::pair<std::string, Value>;

    // A new, empty object of the class "CorvenaObject". Plug-ins get objects from the host
    // (MainController::newObjectOfClassNamedInPool, Function::outputObjectOfType), not from here.
    static ObjectRef make();
    virtual ~CorvenaObject();

    // "CorvenaObject", or the model class of a subclass ("Envelope", "DataFile").
    virtual std::string className() const;

    // -- Parameters -------------------------------------------------------------------------
    // The value under key; none when absent. "subObjects" answers the live list (a List value
    // shared with the object: it stays current through sorts and additions).
    Value valueForKey(std::string_view key) const;
    // Stores value under key: a new key goes after the others, a known key keeps its place.
    // A none value removes the key. "subObjects" takes a List or an Array of objects and
    // replaces the sub-objects.
    void setValueForKey(const Value& value, std::string_view key);
    bool hasValueForKey(std::string_view key) const;
    void removeValueForKey(std::string_view key);
    // The parameters in insertion order, without "subObjects".
    const std::vector<Parameter>& parameters() const { return parameters_; }
    // Number read of a key: absent reads 0.
    double doubleForKey(std::string_view key) const { return valueForKey(key).doubleValue(); }

    // -- Sub-objects ------------------------------------------------------------------------
    // The live list; never null (made on first use). Appending goes through the controller.
    const ObjectListRef& subObjects() const;
    int subObjectsCount() const { return subObjects_ ? static_cast<int>(subObjects_->size()) : 0; }
    // Appends object as the last sub-object. Controllers call this; plug-ins use
    // CorvenaObjectController::addSubObjectWithControllerWithUpdate.
    void addSubObject(ObjectRef object);

    // Stable sort of the sub-objects by the key: numbers by value (absent reads 0), texts by
    // their characters, numbers before texts. Sorts the live list in place.
    void sortByKeyAscending(std::string_view key, bool ascending);
    // sortByKeyAscending("start", true).
    void sortChronologically();

    // "start" plus "duration" (absent values read 0).
    Value end() const;

    // Refreshes what the host derives from the object (the content fingerprint; indexes kept
    // by host operations). Plug-ins send it once after a batch of changes.
    void update();

    // The object's keys, then its sub-objects' keys depth first, each key once, in first-seen
    // order ("subObjects" included when the object has sub-objects).
    std::vector<std::string> allKeysRecursively() const;

    // Equality of content: the same class, the same keys with equal values (numbers by numeric
    // value whatever their kind, NaN equal to NaN, texts exactly) and equal sub-objects in
    // order, recursively. Why: events read from two files are equal when they say the same.
    // Cost: one 64-bit fingerprint comparison for an unequal pair; fingerprints are cached
    // per object and recomputed after a change.
    bool isEqualTo(const CorvenaObject& other) const {
        // The common answer, inline: two events whose cached fingerprints differ.
        if (fingerprintValid_ && other.fingerprintValid_ && parametersFingerprint_ != other.parametersFingerprint_ &&
            isLeaf() && other.isLeaf())
            return false;
        return isEqualToContent(other);
    }
    bool isEqualTo(const ObjectRef& other) const { return other && isEqualTo(*other); }
    // The cached 64-bit fingerprint of the content (equal content, equal fingerprint).
    std::uint64_t contentFingerprint() const;

    // The pitch of frequency (hertz) on the scale of "pitchF": the MIDI scale,
    // 69 + 12 * log2(frequency / 440), so 440 Hz is 69 and an octave is 12. A frequency of 0 or
    // below answers negative infinity.
    double fToMD(double frequency) const;

    // The "volume" of each sub-object present at time, present meaning start <= time < end; a
    // sub-object without "volume" counts at 0 dB. In the order of the sub-objects by start.
    // Answered from an index built once per state of the object (rebuilt after update or a
    // change of the sub-object list), so a question costs log n for each value it answers (and
    // log n when it answers none), whatever else lies before time. After changing a sub-object's
    // "start", "duration" or "volume" directly, send update before asking.
    ValueArray volumeValuesForTime(const Value& time) const;

    // A deep copy: parameters and sub-objects (each a new object with its own controller).
    // The caller owns it; zone is unused.
    ObjectRef copyWithZone(void* zone) const;

    // The controller of this object: the one that wraps it while one exists, else a new one.
    ControllerRef controller();

protected:
    CorvenaObject();
    // Copies the parameters and sub-objects of other (deep) into this new object.
    void copyContentFrom(const CorvenaObject& other);
    // A new empty object of the same model class; copies use it.
    virtual ObjectRef makeEmpty() const;
    // Called after any parameter or sub-object change; subclasses drop derived caches here.
    virtual void contentChanged();

private:
    friend class CorvenaObjectController;
    // Document.cpp's reader: appends parameters and sub-objects of a new object without the
    // lookups of setValueForKey (it refuses duplicate keys itself).
    friend struct DocumentAccess;
    bool isLeaf() const { return !subObjects_ || subObjects_->empty(); }
    bool isEqualToContent(const CorvenaObject& other) const;
    const Parameter* find(std::string_view key) const;
    Parameter* find(std::string_view key);
    std::uint64_t parametersFingerprint() const;

    struct VolumeIndex;
    // The fields isEqualTo reads first sit together, at the start.
    mutable std::uint64_t parametersFingerprint_ = 0;  // of class and parameters; valid when flagged
    mutable bool fingerprintValid_ = false;
    mutable ObjectListRef subObjects_;  // null until first needed: most events have none
    std::vector<Parameter> parameters_;
    mutable std::shared_ptr<const VolumeIndex> volumeIndex_;  // for volumeValuesForTime
    std::weak_ptr<CorvenaObjectController> controller_;
};

// A new array of objects (the same objects, shared, not copies) in the order that
// CorvenaObject::sortByKeyAscending gives a sub-object list: stable, numbers by value (an absent
// key reads 0), texts by their characters, numbers before texts. objects is left as it is.
// Why: a sort of an array by one key, as the platform's sort descriptors do it.
ObjectList sortedArrayByKeyAscending(const ObjectList& objects, std::string_view key, bool ascending);

}  // namespace corvena
