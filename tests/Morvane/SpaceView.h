// A view for the display tests: zoom 1, no turn, over a space of w x h that fills the
// client, so that client pixel (x, y) shows space pixel (x, y).
#pragma once
#include <cstdint>

#include "odata/OShowDevice.h"

inline ViewTransform SpaceView(int w, int h, uint32_t background = 0xFFFFFF) {
  ViewTransform v{};
  v.spaceWidth = uint32_t(w);
  v.spaceHeight = uint32_t(h);
  v.background = background;
  v.clientWidth = w;
  v.clientHeight = h;
  v.centreX = float(w / 2);
  v.centreY = float(h / 2);
  v.angle = 0;
  v.scale = 1;
  return v;
}
