#include "display/axis_indicator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/display_driver.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Stroke tables: each byte a point of a 16 x 16 grid (high four bits x, low four bits y); a
// stroke runs from its first point through the following ones up to 0xF0; 0xFF ends the table.
// The icon's axes meet at grid point (0, 0), which sits on the placement point.
constexpr std::uint8_t kEndStroke = 0xF0;
constexpr std::uint8_t kEndTable = 0xFF;

// Two arrows along X and Y with the letters X and Y at their tips.
const std::uint8_t kModelIcon[] = {0x00, 0xC0, kEndStroke, 0xA1, 0xC0, kEndStroke, 0x00, 0x0C, kEndStroke,
                                   0x1A, 0x0C, kEndStroke, 0xD1, 0xE3, kEndStroke, 0xD3, 0xE1, kEndStroke,
                                   0x1D, 0x2C, 0x3D, kEndStroke, 0x2C, 0x2B, kEndStroke, kEndTable};
// A right triangle of the sheet's corner with the letters.
const std::uint8_t kSheetIcon[] = {0x00, 0xC0, 0x0C, 0x00, kEndStroke, 0xD1, 0xE3, kEndStroke, 0xD3, 0xE1,
                                   kEndStroke, 0x1D, 0x2C, 0x3D, kEndStroke, 0x2C, 0x2B, kEndStroke, kEndTable};
// A cross over the origin.
const std::uint8_t kOriginMark[] = {0x11, 0x33, kEndStroke, 0x13, 0x31, kEndStroke, kEndTable};
// A small square in the corner of the axes: the plane is seen from above.
const std::uint8_t kFromAboveMark[] = {0x03, 0x33, 0x30, kEndStroke, kEndTable};
// A box in perspective.
const std::uint8_t kPerspectiveIcon[] = {0x00, 0xA0, 0xAA, 0x0A, 0x00, kEndStroke, 0x00, 0x44, 0x8C, kEndStroke,
                                         0xA0, 0xC4, kEndStroke, kEndTable};
// A broken pencil: the plane is seen edge-on.
const std::uint8_t kEdgeOnIcon[] = {0x00, 0xC0, 0xCC, 0x0C, 0x00, kEndStroke, 0x2A, 0xA2, kEndStroke, kEndTable};
// A W along the Y axis, used when the message file has no world mark.
const char kDefaultWorldMark[] = "%3ESe";

int g_last_figures = 0;

struct Placement {
  int flat;          // offsets in display coordinates, not in the coordinate system's plane
  double base_x;     // display point of grid point (0, 0)
  double base_y;
  double base_z;
  double step;       // one grid step in drawing units
};

struct Drawer {
  AxisIndicatorView& view;
  const AxisIndicatorOutput& out;
  AxisIndicatorSettings& settings;
  Point3 origin_display{0, 0, 0};
  int full = 0;

  void devicePoint(const Placement& p, int gx, int gy, int* px, int* py) {
    double x = 0, y = 0;
    if (p.flat) {
      x = p.base_x + gx * p.step;
      y = p.base_y + gy * p.step;
    } else {
      Point3 user{gx * p.step, gy * p.step, 0.0};
      Point3 display{0, 0, 0};
      if (view.user_to_display) view.user_to_display(view.context, user, &display);
      x = p.base_x + (display.x - origin_display.x);
      y = p.base_y + (display.y - origin_display.y);
    }
    int ix = 0, iy = 0;
    if (view.display_to_pixel) view.display_to_pixel(view.context, x, y, &ix, &iy);
    ix = std::max(ix, 0);
    iy = std::max(iy, 0);
    TR_ASSERT(ix < view.pixel_size[0] && iy < view.pixel_size[1]);
    *px = ix;
    *py = iy;
  }

  // Draws one stroke given as point bytes, saving its points.
  void stroke(const Placement& p, const std::uint8_t* points, size_t count) {
    if (count == 0 || full) return;
    if (settings.saved.size() + 2 * count + 2 > static_cast<size_t>(kIndicatorScratchWords)) {
      TR_ASSERT(!"axis indicator points beyond the scratch area");
      full = 1;
      return;
    }
    int last_x = 0, last_y = 0;
    for (size_t i = 0; i < count; ++i) {
      int x = 0, y = 0;
      devicePoint(p, points[i] >> 4, points[i] & 0xF, &x, &y);
      if (i > 0 && out.vector) out.vector(out.context, last_x, last_y, x, y, kIndicatorColour);
      settings.saved.push_back(x);
      settings.saved.push_back(y);
      last_x = x;
      last_y = y;
    }
    settings.saved.push_back(-1);
  }

  void table(const Placement& p, const std::uint8_t* t) {
    size_t start = 0, i = 0;
    for (; t[i] != kEndTable; ++i) {
      if (t[i] == kEndStroke) {
        stroke(p, t + start, i - start);
        start = i + 1;
      }
    }
    stroke(p, t + start, i - start);
  }
};

}  // namespace

int last_indicator_figures() { return g_last_figures; }

const char* indicator_world_mark() {
  if (!message_char(404, 1)) return nullptr;
  const char* mark = lookup_message(404, 1);
  // Point bytes only: the stroke and table ends cannot stand in the text.
  for (const char* p = mark; *p; ++p)
    if (static_cast<unsigned char>(*p) >= 0xF0) return nullptr;
  return mark;
}

namespace {

void driver_vector(void*, int x1, int y1, int x2, int y2, int colour) {
  if (g_display_driver) g_display_driver->vector(x1, y1, x2, y2, colour);
}

}  // namespace

AxisIndicatorOutput axis_indicator_output_to_display() {
  AxisIndicatorOutput out;
  out.vector = driver_vector;
  out.world_mark = indicator_world_mark();
  return out;
}

void erase_axis_indicator(AxisIndicatorView& view, const AxisIndicatorOutput& out) {
  if (!view.settings) return;
  AxisIndicatorSettings& s = *view.settings;
  if (!(s.state & kIndicatorDrawn)) return;
  size_t i = 0, stroke_start = 0;
  const std::vector<std::int32_t>& w = s.saved;
  while (i < w.size() && w[i] != -2) {
    TR_ASSERT(i < static_cast<size_t>(kIndicatorScratchWords));
    if (w[i] == -1) {
      for (size_t k = stroke_start; k + 3 < i; k += 2)
        if (out.vector) out.vector(out.context, w[k], w[k + 1], w[k + 2], w[k + 3], kIndicatorColour);
      stroke_start = ++i;
      continue;
    }
    if (i + 1 >= w.size()) break;  // a lone word: damaged list
    i += 2;
  }
  s.saved.clear();
  s.state &= static_cast<std::int16_t>(~kIndicatorDrawn);
}

static void update_axis_indicator(AxisIndicatorView& view, const AxisIndicatorOutput& out) {
  AxisIndicatorSettings& s = *view.settings;
  erase_axis_indicator(view, out);
  if (view.driver_hook_value && out.driver_hook) out.driver_hook(out.context, 0);
  g_last_figures = 0;
  if (!(s.mode & kIndicatorOn)) return;
  TR_ASSERT(!(s.state & kIndicatorDrawn));
  if (view.sheet_mode) {
    if (view.sheet_view_at_head && !view.is_sheet_view) return;
    if (!view.sheet_view_at_head && view.is_sheet_view) return;
  }
  const double* w = view.virtual_window;
  double size = std::min(w[1] - w[0], w[3] - w[2]) * kIndicatorSizeFraction;
  Placement corner{1, w[0] + size * kIndicatorMarginFactor, w[2] + size * kIndicatorMarginFactor, 0.0,
                   size * kIndicatorScale};
  Drawer d{view, out, s};
  s.saved.clear();
  double nz = view.plane_normal_display.z;
  if (view.perspective) {
    d.table(corner, kPerspectiveIcon);
    g_last_figures = kFigurePerspective;
  } else if (std::fabs(nz) < kIndicatorEdgeOnLimit) {
    d.table(corner, kEdgeOnIcon);
    g_last_figures = kFigureEdgeOn;
  } else {
    if (view.user_to_display) view.user_to_display(view.context, Point3{0, 0, 0}, &d.origin_display);
    Placement placed = corner;
    placed.flat = 0;
    int at_origin = 0;
    if (s.mode & kIndicatorAtOrigin) {
      // The icon's four extreme corners at the origin must lie strictly inside the window.
      at_origin = 1;
      const int grid[4][2] = {{0, 0}, {12, 0}, {12, 12}, {0, 12}};
      for (const auto& g : grid) {
        Point3 user{g[0] * corner.step, g[1] * corner.step, 0.0}, display{0, 0, 0};
        if (view.user_to_display) view.user_to_display(view.context, user, &display);
        if (!(display.x > w[0] && display.x < w[1] && display.y > w[2] && display.y < w[3])) at_origin = 0;
      }
    }
    if (at_origin) {
      placed.base_x = d.origin_display.x;
      placed.base_y = d.origin_display.y;
      d.table(placed, kOriginMark);
      g_last_figures |= kFigureOrigin | kFigureAtOrigin;
    }
    int sheet = view.sheet_mode && view.is_sheet_view && view.sheet_view_at_head;
    d.table(placed, sheet ? kSheetIcon : kModelIcon);
    g_last_figures |= sheet ? kFigureSheet : kFigureModel;
    if (view.coordsys_is_world) {
      const char* mark = out.world_mark ? out.world_mark : kDefaultWorldMark;
      size_t n = std::strlen(mark);
      TR_ASSERT(n <= static_cast<size_t>(kWorldMarkMaxBytes));
      n = std::min(n, static_cast<size_t>(kWorldMarkMaxBytes));
      d.stroke(placed, reinterpret_cast<const std::uint8_t*>(mark), n);
      g_last_figures |= kFigureWorld;
    }
    if (nz > 0) {
      d.table(placed, kFromAboveMark);
      g_last_figures |= kFigureFromAbove;
    }
  }
  s.saved.push_back(-2);
  s.state |= kIndicatorDrawn;
}

void viewport_indicator(char action, AxisIndicatorView& view, const AxisIndicatorOutput& out) {
  if (!view.settings) return;
  AxisIndicatorSettings& s = *view.settings;
  switch (action) {
    case 'C':
      s.state &= static_cast<std::int16_t>(~kIndicatorDrawn);
      s.saved.clear();
      break;
    case 'I':
      s.state = 0;
      s.saved.clear();
      break;
    case 'E':
    case 'T':
      erase_axis_indicator(view, out);
      break;
    case 'U':
      update_axis_indicator(view, out);
      break;
    default:
      TR_ASSERT(!"unknown axis indicator action");
      break;
  }
}

void reset_axis_indicator_state() { g_last_figures = 0; }
TR_REGISTER_STATE_RESET(reset_axis_indicator_state, kResetRankProgram)

}  // namespace tracery
