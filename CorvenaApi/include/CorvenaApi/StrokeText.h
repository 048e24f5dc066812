#pragma once
// Text drawn as strokes: the one small font of the host's rulers and of the layers that label
// what they draw (a note roll's C rows), so both read alike. Each character is a few straight
// lines on a grid 4 wide and 6 high, stroked 1 pixel wide in the current context's stroke
// colour, so the text is paths like everything else a layer paints (recorded, culled and
// rendered to PNG, SVG and PDF alike) and needs no font on the machine.

#include <string>

namespace corvena {

// text drawn as strokes of size pixels high (digits, '.', '-', '+', '#', the letters, capitals
// and small capitals, the middle dot '·' and the cent sign '¢'; other characters leave a space),
// its left end at x, its baseline at y; answers its width. 's' keeps the shape the time ruler's
// unit has always had. Nothing is painted without a current context; the width is answered all
// the same.
float strokeText(const std::string& text, float x, float y, float size);
// The width strokeText would draw text.
float strokeTextWidth(const std::string& text, float size);

}  // namespace corvena
