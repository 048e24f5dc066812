#pragma once
// The one crossing between the model's colour (Color, Value.h: what key stores and documents
// hold) and the drawing stand-in's (ns::NSColor, what a view sets before painting). Every
// conversion between the two goes through here.
//
// Colours as text, on the command line and in documents: "R,G,B,A" with each component a number
// from 0 to 1 ("0.4,0.45,0.6,1"; alpha may be left out and is then 1), or "#RRGGBBAA" in
// hexadecimal ("#6673A0FF"; "#RRGGBB" is opaque).

#include <optional>
#include <string>
#include <string_view>

#include "CorvenaApi/Value.h"
#include "platform/graphics/Color.h"

namespace corvena {

// The same components; NSColor clamps them to 0..1 (NaN to 0).
ns::NSColor nsColorFromColor(const Color& color);
Color colorFromNSColor(const ns::NSColor& color);

// The colour of text in one of the two forms above, or nothing (a component out of 0..1, not a
// number, a wrong count of components or of hex digits).
std::optional<Color> colorFromText(std::string_view text);
// The colour value holds: a colour, or a text colorFromText reads; nothing for anything else
// (none included).
std::optional<Color> colorFromValue(const Value& value);
// The drawing colour of value, as colorFromValue reads it; nothing when it holds no colour.
std::optional<ns::NSColor> nsColorFromValue(const Value& value);

// "#RRGGBBAA" of color, each component rounded to the nearest of 256 steps.
std::string textOfColor(const Color& color);

}  // namespace corvena
