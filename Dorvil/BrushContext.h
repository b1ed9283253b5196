// The program-wide record the brushes and the paint engine share: the brush prepared by the
// last activation and the values the engine needs beside libmypaint's own settings.
#pragma once
#include <cstdint>
#include <mutex>

typedef struct MyPaintBrush MyPaintBrush;
struct OBrush;

struct BrushContext {
  // The prepared libmypaint brush; the context holds one reference. Replaced (the old one
  // unreferenced) by each activation, cleared by the owner's Deactivate.
  MyPaintBrush* brush;
  OBrush* owner;       // the component that prepared it (not referenced)
  uint32_t serial;     // bumped by each preparation, so the engine sees a new brush
  float radius;        // base radius in pixels ("RADIUS" through MapValue)
  float opacity;       // 0..1 ("OPACITY"): the stroke's strength, the glass merge's opacity
  int32_t rasterMode;  // 0..7, the glass merge's blend mode ("RASTER")
  int32_t operateMode; // "OPERATEMODE" bits
  int32_t eraser;      // nonzero: the brush lowers alpha / coverage straight in the layer
  float dabRadius;     // pixels: the dab the brush lays for a click at full pressure (the base
                       // radius through the preset's radius dynamics); what the cursor shows
  uint32_t requests;   // bumped by each activation as it is asked for: a preparation that ends
                       // after a later one was asked for (of any brush) stays out
  // Held by whoever reads or writes the fields above, or takes or drops a reference to the
  // brush: a brush is prepared on the worker while the UI thread releases another one or
  // opens a stroke, and libmypaint's reference count is not atomic.
  std::mutex lock;
};

// Zero at start; defined by the program, handed by address to OBrush::Activate and the engine.
extern BrushContext g_BrushContext;
