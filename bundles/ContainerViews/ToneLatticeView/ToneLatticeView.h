#pragma once
// ToneLatticeView: the pitch grid. One horizontal line across the layer at the pitch ("pitchF")
// of each sub-object, lowest "frequency" first, and behind the lines one band per line reaching
// halfway to its neighbours, tinted alternately blue and white. The layer also gives the editor
// its vertical axis: y = (pitch - "minYValue") × "pixelsPerUnitY". A resize rebuilds the grid.

#include "CorvenaApi/LatticeLayer.h"

class ToneLatticeView final : public corvena::LatticeLayer {
public:
    std::string summary() const override { return "The pitch grid: a line at each event's pitch over tinted bands"; }
    ToneLatticeView();
    ~ToneLatticeView() override;

    // Sets "pixelsPerUnitY" to (height - 5) / 115, so the pitches 16 to 129 fill the frame.
    bool initWithFrame(ns::NSRect frame) override;
    // Sorts the content by "frequency" and rebuilds the lines, then the bands.
    void createViewsForCorvenaObjectController(const corvena::ControllerRef& controller) override;
    // The base's resize, then a rebuild at the new size (earlier zooms are dropped).
    void setFrameSize(ns::NSSize size) override;

    // pitch to y and back; numbers holding a 32-bit float.
    corvena::Value convertPitchToY(const corvena::Value& pitch) const;
    corvena::Value convertYToPitch(const corvena::Value& y) const;

    bool allowsPlayback() const override;
    bool allowsNewSubObjectsToRepresentAudioFiles() const override;
    bool canCreateNewEvents() const override;
    std::string parameterOnY() const override;
    std::string keyForLocationOnYAxis() const override;
    corvena::Value parameterValueForY(const corvena::Value& y) const override;
    corvena::Value yForParameterValue(const corvena::Value& value) const override;
    double minimumYValue() const override;
    double maximumYValue() const override;
};
