#pragma once
// CorvenaObject: an event. A store of named parameters, kept in insertion order, with an
// ordered list of sub-objects under the key "subObjects".
//
// Ownership: objects are shared (ObjectRef); the host owns every object a plug-in is handed or
// given. An object reaches its controller through controller() without owning it (the
// controller owns its content).
// Threads: an object, and its controller, is used from one thread at a time. The one lock is
// the process-wide key table's, taken briefly when a key's text is new to the process.
// Layout: an event is one allocation: a small header (the fingerprint, a pointer to what only
// containers have, its controller), then its interned keys side by side and its values' words
// and kinds beside them (CorvenaApi/detail/CorvenaObjectLayout.h holds that layout).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/Names.h"
#include "CorvenaApi/Value.h"
#include "CorvenaApi/detail/CorvenaObjectLayout.h"

namespace corvena {

class CorvenaObject : public std::enable_shared_from_this<CorvenaObject> {
public:
    // One parameter as parameters() shows it: first is the key (the text lives as long as the
    // process), second a copy of the value (a number's two words, or one more count of a shared
    // text, colour, object, list or array).
    using Parameter = detail::Parameter;

    // The parameters in insertion order, read-only; valid until the object changes. Iterating
    // gives Parameter pairs by value (for (const auto& [key, value] : o->parameters())); size()
    // and empty() count them.
    // Why: the parameters live inside the object under shared keys, so an event is one
    // allocation and a walk over many events touches little memory.
    using Parameters = detail::ParameterRange;

    // A new, empty object of the class "CorvenaObject". Plug-ins get objects from the host
    // (MainController::newObjectOfClassNamedInPool, Function::outputObjectOfType), not from here.
    static ObjectRef make();
    virtual ~CorvenaObject();
    CorvenaObject(const CorvenaObject&) = delete;
    CorvenaObject& operator=(const CorvenaObject&) = delete;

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
    // The parameters in insertion order, without "subObjects"; a view valid until the object
    // changes (see Parameters).
    Parameters parameters() const;
    // Number read of a key: absent reads 0.
    double doubleForKey(std::string_view key) const;

    // -- Sub-objects ------------------------------------------------------------------------
    // The live list; never null (made on first use). Appending goes through the controller.
    const ObjectListRef& subObjects() const;
    int subObjectsCount() const { return rare_ && rare_->subObjects ? static_cast<int>(rare_->subObjects->size()) : 0; }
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

    // The media file the event refers to: the object under "mediaFile" (a record whose
    // "filePath" names an audio file), or null when the event has none. Shared, not a copy.
    ObjectRef mediaFile() const;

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
        // The common answer, inline: two events whose cached fingerprints of class and
        // parameters differ cannot be equal, whatever their sub-objects (0: not computed).
        const std::uint64_t mine = parametersFingerprint_, theirs = other.parametersFingerprint_;
        if (mine != theirs && mine != 0 && theirs != 0) return false;
        return isEqualToContent(other);
    }
    bool isEqualTo(const ObjectRef& other) const { return other && isEqualTo(*other); }
    // The cached 64-bit fingerprint of the content (equal content, equal fingerprint).
    std::uint64_t contentFingerprint() const;

    // Asks the processor to fetch the object's header and inline parameters into its cache,
    // without waiting for them; answers nothing and changes nothing. Why: a walk over a list
    // whose order is not the events' order in memory (a list shuffled or sorted after reading)
    // waits on memory at every event; asking a few events ahead lets those waits overlap.
    void prefetch() const {
        const char* p = reinterpret_cast<const char*>(this);
        for (std::size_t line = 0; line < sizeof(CorvenaObject); line += 64) __builtin_prefetch(p + line);
    }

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
    // The document reader (src/documents/): appends parameters and sub-objects of a new object without the
    // lookups of setValueForKey (it refuses duplicate keys itself).
    friend struct DocumentAccess;
    bool isLeaf() const { return !rare_ || !rare_->subObjects || rare_->subObjects->empty(); }
    bool isEqualToContent(const CorvenaObject& other) const;
    // The position of key among the parameters, or npos (ParameterStore::npos).
    std::size_t indexOf(std::string_view key) const;
    std::uint64_t parametersFingerprint() const;

    struct VolumeIndex;
    // What few events have (a container's sub-objects and its index), behind one pointer that
    // stays null until one of them is needed, so that an event is its header and its parameters.
    struct Rare {
        ObjectListRef subObjects;                        // null until first needed
        std::shared_ptr<const VolumeIndex> volumeIndex;  // for volumeValuesForTime
    };
    Rare& rare() const;  // made on first use
    // What isEqualTo reads of the other object: one aligned word, so a pairwise scan touches
    // one cache line of each element. Of class and parameters; 0 while not computed (a
    // computed 0 is stored as 1).
    mutable std::uint64_t parametersFingerprint_ = 0;
    mutable std::unique_ptr<Rare> rare_;
    // The controller wrapping the object while one exists: it clears this when it goes (so a
    // controller no longer wanted is freed at once, not kept by a weak reference).
    CorvenaObjectController* controller_ = nullptr;
    // The parameter store, constructed in place (CorvenaObject.cpp); only the library's sources
    // see inside it (store(), defined in src/model/ParameterStore.h).
    detail::ParameterStore& store();
    const detail::ParameterStore& store() const;
    alignas(void*) unsigned char parameterStorage_[detail::kParameterStoreSize];
};

// A new array of objects (the same objects, shared, not copies) in the order that
// CorvenaObject::sortByKeyAscending gives a sub-object list: stable, numbers by value (an absent
// key reads 0), texts by their characters, numbers before texts. objects is left as it is.
// Why: a sort of an array by one key, as the platform's sort descriptors do it.
ObjectList sortedArrayByKeyAscending(const ObjectList& objects, std::string_view key, bool ascending);

}  // namespace corvena
