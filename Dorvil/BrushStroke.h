// Starting a stroke of a libmypaint brush so that the same events always give the same dabs:
// the paint engine and the comparison with libmypaint's own rendering both start theirs here.
#pragma once
#include <mypaint-brush.h>

namespace dorvil {

// Readies the brush for a stroke: its motion states at rest and its per-step setting values
// computed from them. The next mypaint_brush_stroke_to* call places the pen.
void StartBrushStroke(MyPaintBrush* brush);

// One dab as libmypaint asks its surface for it.
struct DabParams {
  float radius, hardness, opaque, alphaEraser, aspect, angle;
};

// The dab libmypaint lays for a pen put down at (x, y) with the pressure and held there: the
// brush's settings through their dynamics at that pressure, at rest, for a brush that lays
// this one dab (so its opacity is not spread over overlapping dabs). False when it lays none
// (a brush whose opacity is zero at that pressure). Leaves the brush reset.
bool ClickDab(MyPaintBrush* brush, float x, float y, float pressure, DabParams* out);

}  // namespace dorvil
