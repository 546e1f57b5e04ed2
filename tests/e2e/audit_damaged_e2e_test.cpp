// AUDIT in the program on a drawing written with seeded faults: a vertex of a 3D polyline
// without its kind bit and another on a layer that is not its polyline's. AUDIT N lists them
// and changes nothing; AUDIT Y repairs them, the repaired drawing is saved, and an audit of the
// reopened drawing finds nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bridge/entity_append.h"
#include "bridge/entity_cursor.h"
#include "bridge/entity_writeback.h"
#include "bridge/table_hooks.h"
#include "bridge/table_records.h"
#include "files/drawing_save.h"
#include "support/drawing_fixture.h"
#include "support/raster_run.h"
#include "support/run_program.h"

namespace tracery {
namespace {

using testing::run_program;

class AuditDamagedRun : public testing::DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    install_table_hooks();
    append(line_record(3));
    const int16_t other = static_cast<int16_t>(layer_index_by_name("OTHER", 1));
    EntityRecord head;
    head.type = kCorePolyline;
    head.follow_flag = 1;
    head.polyline_flags = 0x08;
    append(head);
    for (int i = 0; i < 3; ++i) {
      EntityRecord v;
      v.type = kCoreVertex;
      v.point2 = {double(i), 5.0, double(i)};
      v.vertex_flags = i == 1 ? 0 : 0x20;
      if (i == 2) v.layer = other;
      append(v);
    }
    EntityRecord end;
    end.type = kCoreSequenceEnd;
    append(end);
    drawing_ = tempPath("damaged.trd");
    ASSERT_EQ(save_current_drawing_to(drawing_.c_str(), 0), StatusOk);
  }
  void TearDown() override {
    reset_table_hooks_state();
    DrawingTest::TearDown();
  }
  static EntityRecord line_record(int16_t colour) {
    EntityRecord e;
    e.type = kCoreLine;
    e.point1 = {1, 1, 0};
    e.point2 = {4, 1, 0};
    e.colour = colour;
    return e;
  }
  static void append(const EntityRecord& e) {
    close_current_entity();
    g_current_entity = e;
    ASSERT_EQ(append_current_entity(), 0);
    close_current_entity();
  }
  testing::ProgramResult run(const std::string& drawing, const std::string& script) {
    return run_program({TRACERY_PROGRAM, "--raster", drawing}, script,
                       {"TRACERY_CONFIG_DIR=" + tempDir(),
                        "TRACERY_SCREEN_SIZE=" + std::to_string(testing::kRasterWidth) + "x" +
                            std::to_string(testing::kRasterHeight),
                        "TRACERY_SCREEN_PNG=" + tempPath("screen.png")});
  }
  // The (found, fixed) pair of each audit summary line, in order.
  static std::vector<std::pair<int, int>> summaries(const std::string& out) {
    std::vector<std::pair<int, int>> pairs;
    const std::string head = "Problems found: ";
    for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
      int found = -1, fixed = -1;
      if (std::sscanf(out.c_str() + at + head.size(), "%d, fixed: %d", &found, &fixed) == 2) pairs.emplace_back(found, fixed);
    }
    return pairs;
  }
  // The count of the first summary.
  static int found(const std::string& out) {
    const std::vector<std::pair<int, int>> pairs = summaries(out);
    return pairs.empty() ? -1 : pairs.front().first;
  }
  static size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }
  std::string drawing_;
};

TEST_F(AuditDamagedRun, TheFaultsAreListedRepairedSavedAndGoneAfterReopening) {
  const std::string repaired = tempPath("repaired");
  auto r = run(drawing_, "AUDIT\nN\nAUDIT\nY\nSAVEAS\n" + repaired + "\nQUIT\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // The two seeded entity faults; the object pass after the entity passes also lists what the
  // file's objects refer to that it does not hold. Everything found is fixed by AUDIT Y.
  EXPECT_EQ(summaries(r.out), (std::vector<std::pair<int, int>>{{found(r.out), 0}, {found(r.out), found(r.out)}}))
      << r.out;
  EXPECT_GE(found(r.out), 2) << r.out;
  // Both seeded faults are links of vertices to their polyline.
  EXPECT_EQ(count_of(r.out, "Entity link problems found: 2"), 2u) << r.out;
  EXPECT_EQ(count_of(r.out, "No entity has a problem.\n"), 2u) << r.out;
  EXPECT_NE(r.out.find("has no 3D or mesh kind bit; set to 32"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not the one of its polyline: Layer"), std::string::npos) << r.out;

  auto again = run(repaired + ".trd", "AUDIT\nN\nQUIT\n");
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Problems found: 0, fixed: 0"), std::string::npos) << again.out;
  // The original drawing is left as it was: the repair went to the new file only.
  auto original = run(drawing_, "AUDIT\nN\nQUIT\n");
  EXPECT_EQ(summaries(original.out), (std::vector<std::pair<int, int>>{{found(r.out), 0}})) << original.out;
}

}  // namespace
}  // namespace tracery
