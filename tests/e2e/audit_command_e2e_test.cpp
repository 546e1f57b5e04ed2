// AUDIT in the program: the fix question, the progress and the summary of a clean drawing, which
// leaves the drawing as it was and an empty previous selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/raster_run.h"

namespace tracery {
namespace {

using AuditRun = testing::RasterRun;

TEST_F(AuditRun, ACleanDrawingIsReportedCleanAndKeepsItsEntities) {
  auto r = run("LINE\n1,1\n4,1\n\nCIRCLE\n6,6\n1\nAUDIT\nN\nAUDIT\nY\nERASE\nP\n\nQUIT\nN\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Fix the problems found? <N> "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("<N>:"), std::string::npos) << r.out;  // the default is offered once
  size_t first = r.out.find("Problems found: 0, fixed: 0");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Problems found: 0, fixed: 0", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No entity has a problem."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Entity     Type   Problem"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not available yet"), std::string::npos) << r.out;
  // The previous selection is empty: the erase finds nothing and both entities stay.
  EXPECT_EQ(entities().size(), 2u) << r.out;
}

}  // namespace
}  // namespace tracery
