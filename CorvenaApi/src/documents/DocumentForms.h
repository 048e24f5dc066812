#pragma once
// What the document reader and writer share: the names of the extended-JSON forms, the
// one-member objects that carry what plain JSON cannot (see CorvenaApi/Document.h).

#include <string_view>

namespace corvena::document {

inline constexpr std::string_view kClass = "class";                // the model class of an object
inline constexpr std::string_view kNumberDouble = "$numberDouble";  // a non-finite number
inline constexpr std::string_view kColor = "$color";                // a Color, [r, g, b] or [r, g, b, a]
inline constexpr std::string_view kArray = "$array";                // an Array that holds objects only
inline constexpr std::string_view kList = "$list";                  // a List (an empty one)

}  // namespace corvena::document
