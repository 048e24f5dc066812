#pragma once
// The grammar a document adds to JSON, written once for the reader and the writer: the names of
// the members that mean more than a parameter ("class", the extended-JSON forms: one-member
// objects that carry what plain JSON cannot, see CorvenaApi/Document.h), how a form's value is
// decoded, the words of a malformed one, and the rule that a key stands once in an object.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvena::document {

inline constexpr std::string_view kClass = "class";                // the model class of an object
inline constexpr std::string_view kNumberDouble = "$numberDouble";  // a non-finite number
inline constexpr std::string_view kColor = "$color";                // a Color, [r, g, b] or [r, g, b, a]
inline constexpr std::string_view kArray = "$array";                // an Array that holds objects only
inline constexpr std::string_view kList = "$list";                  // a List (an empty one)

enum class Form { None, NumberDouble, Color, Array, List };

// The form a member's key names, or None for a plain key. A one-member object whose key names a
// form is that form; with more members, or as a sub-object, the key is a parameter like any.
inline Form formNamed(std::string_view key) {
    if (key.size() < 5 || key[0] != '$') return Form::None;  // the common case in one compare
    if (key == kNumberDouble) return Form::NumberDouble;
    if (key == kColor) return Form::Color;
    if (key == kArray) return Form::Array;
    if (key == kList) return Form::List;
    return Form::None;
}
inline bool isFormKey(std::string_view key) { return formNamed(key) != Form::None; }

// -- "$numberDouble": a string ------------------------------------------------------------------

// The number text names: "NaN", "Infinity", "-Infinity", or a number in decimal (not from_chars'
// "nan" or "inf"); nothing for any other text.
std::optional<double> numberDoubleFromText(std::string_view text);
// What the writer puts in the string of a non-finite d.
std::string_view numberDoubleText(double d);

// -- "$color": an array of 3 or 4 numbers (alpha 1 when left out) ------------------------------

inline constexpr std::size_t kColorMinParts = 3, kColorMaxParts = 4;
inline constexpr float kColorDefaultAlpha = 1.0f;
// Whether a component fits a float: one beyond its range would become infinite, which no
// colour holds (and a written document could not say).
bool colorComponentFits(double d);

// -- The words of a malformed document ----------------------------------------------------------

inline constexpr std::string_view kNotAnObject = "a document must be a JSON object";
inline constexpr std::string_view kClassNotAString = "\"class\" must be a string";
inline constexpr std::string_view kSubObjectsNotAnArray = "\"subObjects\" must be an array of objects";
inline constexpr std::string_view kBadNumberDouble =
    "\"$numberDouble\" must be \"NaN\", \"Infinity\", \"-Infinity\" or a number in a string";
inline constexpr std::string_view kBadColor = "\"$color\" must be an array of 3 or 4 numbers";
inline constexpr std::string_view kColorComponentBeyondAFloat =
    "a \"$color\" component must be a number within a float's range";
std::string unknownClass(std::string_view className);
std::string duplicateKey(std::string_view key);
// "\"$array\" must be an array", for the two forms of arrays.
std::string formNotAnArray(Form form);
// What must be an object and is not ("a sub-object", "an element of \"$list\""), and what it is
// ("an array", "a number", "a string", "a boolean", "null").
std::string notAnObject(std::string_view what, std::string_view is);
inline constexpr std::string_view kSubObject = "a sub-object";
inline constexpr std::string_view kListElement = "an element of \"$list\"";

// -- A key stands once in an object -------------------------------------------------------------

// The keys of the objects being read, innermost last, so that one reader needs one of these
// however deep the document: each object opens a frame, offers its keys and closes it again.
// The keys' text must outlive the frame. A short object compares its keys pairwise (by length
// first), a long one keeps a set.
class KeyFrames {
public:
    // Opens the frame of a new object; answers its mark for close.
    std::size_t open() {
        const std::size_t mark = keys_.size();
        return mark;
    }
    // Whether key is new in the frame that starts at mark; it is then part of the frame.
    bool offer(std::size_t mark, std::string_view key) {
        const std::size_t count = keys_.size() - mark;
        if (count < kShort) {
            const std::string_view* k = keys_.data() + mark;
            for (std::size_t i = 0; i < count; ++i)
                if (k[i].size() == key.size() && k[i] == key) return false;
            keys_.push_back(key);
            return true;
        }
        return offerLong(mark, key);
    }
    void close(std::size_t mark);

private:
    static constexpr std::size_t kShort = 16;
    bool offerLong(std::size_t mark, std::string_view key);
    std::vector<std::string_view> keys_;  // the short frames' keys, and each long frame's first
    // The sets of the long frames open, by their mark.
    std::vector<std::pair<std::size_t, std::unique_ptr<std::unordered_set<std::string_view>>>> sets_;
};

}  // namespace corvena::document
