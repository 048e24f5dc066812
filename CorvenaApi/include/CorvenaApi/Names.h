#pragma once
// The names of the host contract: parameter keys, view keys, type names and input purposes that
// the host and several plug-ins share. Use these constants, never the text itself, so that a
// misspelt name fails to compile instead of reading an absent value (which reads 0). A key that
// only one plug-in uses stays in that plug-in.
//
// Every name is a std::string_view on a literal, valid for the life of the program; the host's
// operations take std::string_view (std::string(name) where a string must be owned).

#include <string_view>

namespace corvena {

// Parameter keys of an event (CorvenaObject::valueForKey). A number an event lacks reads 0.
namespace keys {
inline constexpr std::string_view subObjects = "subObjects";                  // the ordered sub-objects
inline constexpr std::string_view start = "start";                            // seconds
inline constexpr std::string_view duration = "duration";                      // seconds
inline constexpr std::string_view volume = "volume";                          // decibels, 0 the unchanged level
inline constexpr std::string_view frequency = "frequency";                    // hertz
inline constexpr std::string_view frequencyB = "frequencyB";                  // hertz: a glissando's second frequency
inline constexpr std::string_view pitchF = "pitchF";                          // the pitch on the scale of fToMD
inline constexpr std::string_view glissandoDirection = "glissandoDirection";  // 1 rising, 0 falling; absent: no glissando
inline constexpr std::string_view name = "name";                              // text

// Keys of the model classes (ModelClasses.h).
inline constexpr std::string_view envelope = "envelope";                  // Envelope: the amplitudes, one per window
inline constexpr std::string_view windowDuration = "windowDuration";      // Envelope: seconds between two values
inline constexpr std::string_view samplesPerWindow = "samplesPerWindow";  // Envelope: when analysed from audio
inline constexpr std::string_view filePath = "filePath";                  // DataFile, a media file: the path

// The keys a document gives a meaning of its own: "class" names an object's model class and
// "subObjects" holds its sub-objects, so a parameter stored under either is lost when written.
inline constexpr std::string_view modelClass = "class";
constexpr bool isReservedKey(std::string_view key) { return key == subObjects || key == modelClass; }
}  // namespace keys

// The keys the ContainerView base keeps for every layer.
namespace viewkeys {
inline constexpr std::string_view pixelsPerUnitX = "pixelsPerUnitX";  // pixels per second
inline constexpr std::string_view pixelsPerUnitY = "pixelsPerUnitY";  // pixels per y unit
inline constexpr std::string_view minYValue = "minYValue";            // the y parameter at y = 0
inline constexpr std::string_view visible = "visible";                // boolean
}  // namespace viewkeys

// Type names: the model classes (newModelObject) and the types of input descriptors.
namespace types {
inline constexpr std::string_view corvenaObject = "CorvenaObject";  // an event, the default
inline constexpr std::string_view envelope = "Envelope";            // an amplitude envelope
inline constexpr std::string_view dataFile = "DataFile";            // a file the user chose
inline constexpr std::string_view empty = "empty";                  // an input that takes nothing (a descriptor only)
}  // namespace types

// Input purposes the host itself knows.
namespace purposes {
inline constexpr std::string_view source = "source";  // the one input of a function that declares none
inline constexpr std::string_view empty = "empty";    // the purpose of a descriptor of type "empty"
}  // namespace purposes

// Keys of a content controller's own store (CorvenaObjectController::valueForKey).
namespace controllerkeys {
inline constexpr std::string_view color = "color";  // a layer's colour, as the colour panel's changeColor: left it
}  // namespace controllerkeys

// The edges a child view's centre is measured from (ChildView::positionGuides).
namespace guides {
inline constexpr std::string_view left = "LEFT";
inline constexpr std::string_view right = "RIGHT";
inline constexpr std::string_view bottom = "BOTTOM";
inline constexpr std::string_view top = "TOP";
}  // namespace guides

// Late-bound operations that one plug-in sends another through the host (Plugin::performSelector).
namespace selectors {
inline constexpr std::string_view createPaths = "createPaths";  // a child view to its container: rebuild the line
}  // namespace selectors

}  // namespace corvena
