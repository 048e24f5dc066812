#pragma once
// Value: what valueForKey answers. A value keeps its kind, so a number stored as a 32-bit float
// reads back with a float's precision and a document writes it back as it was read.
//
// Kinds: none (an absent value), double, 32-bit float, integer (64-bit), boolean, string,
// colour, object (one CorvenaObject), list (the live sub-object list of an object) and array
// (a fixed sequence of values, such as an envelope's amplitudes).
//
// Reading a number from a value that holds none, or no number, gives 0 (strings are parsed as a
// leading decimal number, as the platform's number-from-text does). Values are cheap to copy:
// strings, arrays and lists are shared, not copied.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvena {

class CorvenaObject;
class CorvenaObjectController;
class Value;

using ObjectRef = std::shared_ptr<CorvenaObject>;
using ControllerRef = std::shared_ptr<CorvenaObjectController>;
using ObjectList = std::vector<ObjectRef>;
// The live sub-object list of an object: every holder sees the same vector, so a list fetched
// before a sort is in the new order after it.
using ObjectListRef = std::shared_ptr<ObjectList>;
using ValueArray = std::vector<Value>;
using ValueArrayRef = std::shared_ptr<const ValueArray>;

// A device RGB colour, components from 0 to 1.
struct Color {
    float red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

class Value {
public:
    enum class Kind : std::uint8_t { None, Double, Float, Integer, Boolean, String, Color, Object, List, Array };

    Value() = default;                         // none
    Value(double v) : data_(v) {}
    Value(float v) : data_(v) {}
    Value(int v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : data_(static_cast<std::int64_t>(v)) {}
    Value(unsigned long v) : data_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : data_(v) {}
    Value(std::string v) : data_(std::make_shared<const std::string>(std::move(v))) {}
    Value(std::string_view v) : data_(std::make_shared<const std::string>(v)) {}
    Value(const char* v) : data_(std::make_shared<const std::string>(v ? v : "")) {}
    Value(Color v) : data_(v) {}
    Value(ObjectRef v) : data_(std::move(v)) {}
    Value(ObjectListRef v) : data_(std::move(v)) {}
    Value(ValueArray v) : data_(std::make_shared<const ValueArray>(std::move(v))) {}
    Value(ValueArrayRef v) : data_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNone() const { return kind() == Kind::None; }
    // Double, Float, Integer or Boolean.
    bool isNumber() const;
    bool isString() const { return kind() == Kind::String; }
    explicit operator bool() const = delete;  // say isNone() or boolValue()

    // Numbers: none and non-numbers read as 0; a string is parsed as a leading decimal number.
    double doubleValue() const;
    float floatValue() const;                  // the double narrowed to float (exact for Float)
    int intValue() const;                      // truncated toward zero, clamped to 32 bits
    std::int64_t integerValue() const;         // truncated toward zero, clamped to 64 bits
    bool boolValue() const;                    // a number other than 0; a string "YES"/"true"/non-zero

    // A text for any value: strings as they are, numbers in their shortest form; none is "".
    std::string stringValue() const;
    // The string held, or an empty one for any other kind (no conversion, no copy).
    const std::string& string() const;

    Color colorValue() const;                  // black when no colour is held
    ObjectRef objectValue() const;             // null when no object is held
    ObjectListRef listValue() const;           // null when no list is held
    ValueArrayRef arrayValue() const;          // null when no array is held

    // Identity of kind and content (a Float 0.5 and a Double 0.5 differ; see equalContent for
    // the equality of isEqualTo). Lists and objects compare by identity.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, double, float, std::int64_t, bool, std::shared_ptr<const std::string>,
                 Color, ObjectRef, ObjectListRef, ValueArrayRef>
        data_;
};

// The value of an absent key, shared; handy where a reference is answered.
const Value& noneValue();

}  // namespace corvena
