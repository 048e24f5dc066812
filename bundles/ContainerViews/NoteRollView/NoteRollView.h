#pragma once
// NoteRollView: a note roll. Each note of the content (a sub-object with "start", a "duration"
// above 0 and a pitch: its "pitchF", else the pitch of its "frequency") is a bar at its pitch
// over its duration; a glissando (a note with "frequencyB") is a slanted bar from its pitch to
// the pitch of "frequencyB". y is the pitch in MIDI numbers, fractional pitches where they are
// (60.37, 37 cents above C4, at 60.37): y = (pitch − "minYValue") × "pixelsPerUnitY", and
// x = "start" × "pixelsPerUnitX", both times the zoom. Behind the notes one row per semitone,
// centred on it and shaded like a keyboard (the black keys' rows darker), each C row labelled
// (C4 is 60) at every kLabelEvery pixels along it. A note's shade is its "volume" (decibels, an
// absent one 0: the darkest); a selected note is orange with a dark outline. A note without a
// duration above 0 or without a pitch is left out, and the build says how many in one line of
// the log.
//
// No child view per note: the notes are one array sorted by start (about 40 bytes a note, and 4
// for the place of each sub-object), with a tree over blocks of them that bounds each block's
// latest end and its pitches, so a point or an area finds its notes in O(log n) plus those it
// meets; a bind is one pass and one sort. The geometry is computed from the array at each draw,
// so a zoom or a new scale costs no rebuild. The content's order is never changed: a note is
// named by its place among the content's sub-objects, as the host names them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "platform/graphics/Color.h"

class NoteRollView final : public corvena::ContainerView {
public:
    std::string summary() const override {
        return "A note roll: each note a bar at its pitch over its duration, glissandi slanted, over keyboard rows";
    }
    NoteRollView();
    ~NoteRollView() override;

    // The base, then no notes until bound.
    bool initWithFrame(ns::NSRect frame) override;
    // The base (binds the layer; no children), then the notes built from the content.
    void prepareToDisplayObjectWithController(const corvena::ControllerRef& controller) override;
    // Rebuilds the notes from the content controller's content (the argument is not used), the
    // selection kept for the places still there. Right after preparing, with nothing between,
    // what preparing built is kept (the host asks for both at every bind).
    void createViewsForCorvenaObjectController(const corvena::ControllerRef& controller) override;
    // The base (the zoom); a redraw. Nothing is rebuilt.
    void scaleByXAndY(float sx, float sy) override;

    // The rows, then the notes that meet rect in the order of their starts (so a later start is
    // on top), the selected ones orange with an outline, each cut to the layer's area as zoomed
    // (a bar past its edges would paint over what lies beside the layer). Nothing while
    // "visible" is false.
    void drawRect(ns::NSRect rect) override;
    // A press on a note selects it alone; a double click where there is no note adds one there
    // (its start the time at x, its pitch the semitone nearest y, kDefaultDuration long), appended
    // to the content (which gets update) and selected; a single press on no note clears the
    // selection. The base is not called (there are no children).
    void mouseDown(const ns::NSEvent& event) override;
    // Removes the selected notes from the content (which gets update) and rebuilds.
    void deleteBackward(void* sender) override;
    // Appends a copy of each selected note (the main controller's copy service), in the order of
    // their places, and selects the copies (the originals not). Nothing without a selection.
    void duplicateSelection() override;

    // The note drawn at point (layer coordinates, zoom included), grown by kGrabMargin pixels on
    // every side; the one drawn last where several are. O(log n) plus the notes near point.
    std::optional<std::size_t> subObjectIndexAtPoint(ns::NSPoint point) const override;
    // The rectangle the note at index is drawn in, before it is cut to the layer's area (a
    // glissando's: around its slanted bar); its right edge is where the note ends. None for a
    // place that is no note drawn. O(1).
    std::optional<ns::NSRect> frameOfSubObjectAtIndex(std::size_t index) const override;
    std::vector<std::size_t> selectedSubObjectIndices() const override;
    void setSelectedSubObjectIndices(const std::vector<std::size_t>& indices) override;

    // The places of the notes that meet rect (layer coordinates, zoom included), in drawing order.
    std::vector<std::size_t> subObjectIndicesInRect(ns::NSRect rect) const;

    // Pitch on y: "pitchF", read from "pitchF" (or "frequency"); the range 0 to 127.
    std::string parameterOnY() const override;
    std::string keyForLocationOnYAxis() const override;
    double minimumYValue() const override;
    double maximumYValue() const override;
    bool allowsPlayback() const override;

    // The pitch a note event is drawn at (MIDI numbers): its "pitchF" when it holds a finite
    // number, else fToMD of its "frequency"; NaN when neither gives one.
    static double pitchOf(const corvena::CorvenaObject& event);
    // Where a note ends in pitch: fToMD of "frequencyB" for a glissando, else pitchOf.
    static double endPitchOf(const corvena::CorvenaObject& event);

    // How many notes the last build drew and left out.
    std::size_t noteCount() const { return notes_.size(); }
    std::size_t skippedCount() const { return skipped_; }
    // The bytes the notes' index holds (for the benchmark's figure of bytes per note).
    std::size_t indexBytes() const;

    // The duration of a note added by a double click, in seconds.
    static constexpr double kDefaultDuration = 0.5;
    // Pixels around a bar that still take a press.
    static constexpr float kGrabMargin = 2.0f;
    // The distance between two labels along a C row, in pixels (at the zoom drawn).
    static constexpr float kLabelEvery = 600.0f;

    // The colours (device RGB): the rows, the notes' palest and darkest shades, the selection.
    static ns::NSColor whiteRowColor();
    static ns::NSColor blackRowColor();
    static ns::NSColor quietNoteColor();
    static ns::NSColor loudNoteColor();
    static ns::NSColor selectedNoteColor();
    // The shade of a note of volume decibels: quietNoteColor at -60 dB and below, loudNoteColor
    // at 0 dB and above (an absent volume reads 0), in 16 steps between.
    static ns::NSColor colorForVolume(double decibels);

private:
    struct Note {
        double start, end;      // seconds
        double pitchA, pitchB;  // at start and at end; equal but for a glissando
        std::uint32_t index;    // the place among the content's sub-objects
        std::uint8_t shade;     // 0 (quiet) to 15 (loud)
        bool selected;
    };
    // The bounds of a block of notes, or of a node of the tree over the blocks.
    struct Box {
        double latestEnd;
        double lowest, highest;  // pitches
    };
    // The scales as drawn: pixels per second and per semitone (zoom included), the pitch at y 0.
    struct Scales {
        double x, y, minY;
        bool usable() const;
    };

    void rebuild();
    Scales scales() const;
    // The bar's half height in pixels.
    static double halfHeight(const Scales& s);
    // Calls visit(note) for each note whose time [start, end] meets [t0, t1] and whose pitches
    // meet [p0, p1], in the order of the array.
    template <typename Visit>
    void forNotesIn(double t0, double t1, double p0, double p1, Visit&& visit) const;
    template <typename Visit>
    void descend(std::size_t node, std::size_t first, std::size_t count, std::size_t lastNote, double t0, double p0, double p1,
                 Visit& visit) const;
    // The notes met by rect grown by margin pixels, as forNotesIn visits them.
    template <typename Visit>
    void forNotesMeeting(ns::NSRect rect, float margin, Visit&& visit) const;
    ns::NSRect barBounds(const Note& note, const Scales& s) const;
    void drawRows(ns::NSRect rect, const Scales& s) const;
    void selectOnly(std::optional<std::uint32_t> index);

    std::vector<Note> notes_;                // sorted by start, then by place
    std::vector<std::uint32_t> positionOf_;  // per sub-object: its note's place in notes_, or kNone
    std::vector<Box> tree_;                  // node 1 the root; leaves from leaves_ on
    std::size_t leaves_ = 0;
    std::vector<std::uint32_t> selected_;    // places, ascending
    std::size_t skipped_ = 0;
    bool freshFromPrepare_ = false;
};
