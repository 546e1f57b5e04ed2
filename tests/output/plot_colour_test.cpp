/*
 * Runs a table of layer and colour pairs through plot_colour_of against four layer colours placed
 * in g_layer_colours.
 */
#include <gtest/gtest.h>

#include "bridge/table_records.h"
#include "output/plot_engine.h"
#include "support/tracery_test.h"

namespace tracery {
namespace {

class PlotColour : public testing::TraceryTest {};

TEST_F(PlotColour, ByLayerPlotsWithTheLayersColour) {
  // Layer 0 white, 1 red, 2 turned off (its colour negated), 3 frozen.
  g_layer_colours = {7, 1, -3, kLayerColourFrozen};
  // Colour 256 takes the layer's: layer 2 holds -3 and gives 3, while frozen 3, absent 9 and -1
  // give 7.
  const struct {
    int layer, colour, expected;
  } kCases[] = {
      {1, 256, 1},    {2, 256, 3},   {0, 256, 7},  {3, 256, 7},  {9, 256, 7},  {-1, 256, 7},
      {1, 42, 42},    {1, 0, 7},     {1, 255, 255}, {1, 300, 7},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(plot_colour_of(c.layer, c.colour), c.expected) << "layer " << c.layer << " colour " << c.colour;
}

}  // namespace
}  // namespace tracery
