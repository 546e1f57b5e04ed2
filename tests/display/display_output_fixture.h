#pragma once
// A small screen set-up for the vector, curve and face output: views whose display matrix and
// windows the test chooses, linetype patterns served from the test, and the device output of
// every view recorded.
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "display/device_output.h"
#include "display/entity_display_state.h"
#include "display/vector_output.h"
#include "foundation/entity_record.h"
#include "foundation/viewport_record.h"
#include "output/polygon_accumulator.h"
#include "support/tracery_test.h"

namespace tracery::testing {

struct DeviceCall {
  ViewportRecord* view;
  std::int32_t what;
  std::array<std::int32_t, 4> values;
};

class DisplayOutputTest : public TraceryTest {
 protected:
  static inline DisplayOutputTest* self_ = nullptr;
  std::vector<DeviceCall> device_;
  std::map<int, LinetypePattern> patterns_;
  int pattern_reads_ = 0;
  ViewportRecord views_[4]{};

  void SetUp() override {
    TraceryTest::SetUp();
    self_ = this;
    install_polygon_accumulator();
    // Faces are filled from their vertex lists, as the program's raster driver asks.
    g_polygon_fill_code = 2;
    for (ViewportRecord& v : views_) setWindow(v, 0.0, 100.0, 0.0, 100.0, 10.0);
    useViews(1);
    g_device_vector_hook = [](std::int32_t what, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
      self_->device_.push_back({g_current_viewport, what, {a, b, c, d}});
    };
    g_entity_display_services.read_linetype_pattern = [](int index, LinetypePattern& out) {
      ++self_->pattern_reads_;
      auto found = self_->patterns_.find(index);
      if (found == self_->patterns_.end()) return 0;
      out = found->second;
      return 1;
    };
  }
  void TearDown() override {
    self_ = nullptr;
    TraceryTest::TearDown();
  }

  // A view window (display units) with the same clip window, and integer units per unit.
  static void setWindow(ViewportRecord& v, double left, double right, double lower, double upper, double scale) {
    v.view_left = v.screen_window[0] = left;
    v.view_right = v.screen_window[1] = right;
    v.view_lower = v.screen_window[2] = lower;
    v.view_upper = v.screen_window[3] = upper;
    v.integer_scale_x = v.integer_scale_y = scale;
    v.curve_resolution[0] = 1.0;
    v.curve_resolution[1] = 1.0;
  }
  // The first n views form the work list (and the viewport list).
  void useViews(int n) {
    for (int i = 0; i < 4; ++i) {
      views_[i].next_work = i + 1 < n ? &views_[i + 1] : nullptr;
      views_[i].next_viewport = i + 1 < n ? &views_[i + 1] : nullptr;
    }
    g_viewport_work_list = g_viewport_list = g_current_viewport = &views_[0];
  }
  void addPattern(int index, std::vector<double> lengths, char alignment = 'A') {
    LinetypePattern p;
    p.alignment = static_cast<std::uint8_t>(alignment);
    p.count = static_cast<std::int8_t>(lengths.size());
    p.length = 0.0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      p.lengths[i] = lengths[i];
      p.length += std::fabs(lengths[i]);
    }
    patterns_[index] = p;
  }
  // Device vectors of a view, as display coordinates along x (the tests draw level lines).
  std::vector<std::array<double, 4>> vectors(const ViewportRecord* view = nullptr) const {
    std::vector<std::array<double, 4>> out;
    for (const DeviceCall& c : device_) {
      if (c.what != kDeviceVector || (view && c.view != view)) continue;
      const double s = c.view->integer_scale_x;
      out.push_back({c.values[0] / s + c.view->view_left, c.values[1] / s + c.view->view_lower,
                     c.values[2] / s + c.view->view_left, c.values[3] / s + c.view->view_lower});
    }
    return out;
  }
  int count(std::int32_t what) const {
    int n = 0;
    for (const DeviceCall& c : device_) n += c.what == what;
    return n;
  }
};

}  // namespace tracery::testing
