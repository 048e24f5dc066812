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
// Layout: 16 bytes, a number in place, or one pointer to a shared, reference-counted box (a
// string, a colour, an object, a list, an array); copying a number copies two words.
// Threads: a value may be copied and dropped on any thread (the counts are atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

namespace detail {
// What a value of a shared kind points to: the count of the values that hold it, then the
// content (Boxed<T>). Made and freed by Value only.
struct ValueBox {
    std::atomic<std::uint32_t> refs{1};
};
template <typename T>
struct Boxed : ValueBox {
    explicit Boxed(T v) : value(std::move(v)) {}
    T value;
};
// A value taken apart into its word and its kind, and put together again, for the parameter
// store, which keeps the two in separate arrays (CorvenaApi/detail/CorvenaObjectLayout.h).
struct ValueParts;
}  // namespace detail

class Value {
public:
    enum class Kind : std::uint8_t { None, Double, Float, Integer, Boolean, String, Color, Object, List, Array };

    Value() noexcept : kind_(Kind::None) { bits_.integer = 0; }  // none
    Value(double v) noexcept : kind_(Kind::Double) { bits_.real = v; }
    Value(float v) noexcept : kind_(Kind::Float) {
        bits_.integer = 0;
        bits_.single = v;
    }
    Value(int v) noexcept : Value(static_cast<std::int64_t>(v), Kind::Integer) {}
    Value(long v) noexcept : Value(static_cast<std::int64_t>(v), Kind::Integer) {}
    Value(long long v) noexcept : Value(static_cast<std::int64_t>(v), Kind::Integer) {}
    Value(unsigned v) noexcept : Value(static_cast<std::int64_t>(v), Kind::Integer) {}
    Value(unsigned long v) noexcept : Value(static_cast<std::int64_t>(v), Kind::Integer) {}
    Value(bool v) noexcept : Value(std::int64_t{v}, Kind::Boolean) {}
    Value(std::string v);
    Value(std::string_view v);
    Value(const char* v);
    Value(Color v);
    Value(ObjectRef v);
    Value(ObjectListRef v);
    Value(ValueArray v);
    Value(ValueArrayRef v);

    Value(const Value& other) noexcept : bits_(other.bits_), kind_(other.kind_) {
        if (shared()) bits_.box->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Value(Value&& other) noexcept : bits_(other.bits_), kind_(other.kind_) { other.kind_ = Kind::None; }
    Value& operator=(const Value& other) noexcept {
        if (other.shared()) other.bits_.box->refs.fetch_add(1, std::memory_order_relaxed);
        if (shared()) release();
        bits_ = other.bits_;
        kind_ = other.kind_;
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            if (shared()) release();
            bits_ = other.bits_;
            kind_ = other.kind_;
            other.kind_ = Kind::None;
        }
        return *this;
    }
    ~Value() {
        if (shared()) release();
    }

    Kind kind() const { return kind_; }
    bool isNone() const { return kind() == Kind::None; }
    // Double, Float, Integer or Boolean.
    bool isNumber() const { return kind_ >= Kind::Double && kind_ <= Kind::Boolean; }
    bool isString() const { return kind() == Kind::String; }
    explicit operator bool() const = delete;  // say isNone() or boolValue()

    // Numbers: none and non-numbers read as 0; a string is parsed as a leading decimal number.
    double doubleValue() const { return kind_ == Kind::Double ? bits_.real : otherDoubleValue(); }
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
    friend struct detail::ValueParts;
    Value(std::int64_t v, Kind kind) noexcept : kind_(kind) { bits_.integer = v; }
    bool shared() const { return kind_ >= Kind::String; }
    template <typename T>
    const T& boxed() const {
        return static_cast<const detail::Boxed<T>*>(bits_.box)->value;
    }
    double otherDoubleValue() const;
    void release() noexcept;  // drops this value's count of its box, freeing it at the last

    union Bits {
        double real;
        float single;
        std::int64_t integer;  // integers, booleans (0 or 1)
        detail::ValueBox* box;  // String, Color, Object, List, Array
    } bits_;
    Kind kind_;
};

}  // namespace corvena
