// The association and link records of associative hatches: round trips, each hatch listed once,
// and damaged records reading as not linked.
#include "commands/create/hatch_link_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tracery {
namespace {

// Two groups of different kind and size, so that a reader which mixes up kinds, counts or handles
// cannot pass the round trip.
HatchAssociation associative() {
  HatchAssociation r;
  r.pattern = "ANSI31,O";
  r.scale = 2.5;
  r.angle = 0.5;
  r.groups = {{1, {0x1A, 0x1B, 0x1C}}, {2, {0x2F}}};
  r.seed[0] = 4;
  r.seed[1] = 5;
  return r;
}

std::vector<ExtDataItem> written(const HatchAssociation& r) {
  std::vector<ExtDataItem> items;
  write_association_record(&items, r);
  return items;
}

TEST(HatchLinkRecords, AnAssociationRecordRoundTripsInTheFixedItemOrder) {
  const std::vector<ExtDataItem> items = written(associative());
  // By position: 7 is the group count, 8 and 9 are the kind and member count of the first group,
  // 10 to 12 its handles, 13 to 15 the same for the second group, 16 the seed marker, 17 the seed
  // point and 18 the closing brace. The damage cases further down index into this layout, so a
  // change of order must be carried over to them.
  const std::vector<int> codes = {1000, 1002, 1070, 1000, 1040, 1040, 1000, 1070, 1070, 1070, 1005, 1005,
                                  1005, 1070, 1070, 1005, 1000, 1011, 1002};
  std::vector<int> got;
  for (const ExtDataItem& i : items) got.push_back(i.code);
  EXPECT_EQ(got, codes);
  HatchAssociation back;
  ASSERT_EQ(read_association_record(items, &back), 1);
  EXPECT_EQ(back.pattern, "ANSI31,O");
  EXPECT_DOUBLE_EQ(back.scale, 2.5);
  EXPECT_DOUBLE_EQ(back.angle, 0.5);
  ASSERT_EQ(back.groups.size(), 2u);
  EXPECT_EQ(back.groups[0].members, (std::vector<LinkHandle>{0x1A, 0x1B, 0x1C}));
  EXPECT_EQ(back.groups[1].kind, 2);
  EXPECT_DOUBLE_EQ(back.seed[1], 5.0);
  EXPECT_EQ(classify_hatch_link(items), kHatchAssociative);
}

TEST(HatchLinkRecords, AUserPatternCarriesItsDoubleFlagAndANonAssociativeHatchNoGroups) {
  HatchAssociation r;
  r.pattern = "U,I";
  r.scale = 0.75;
  r.doubled = 1;
  const std::vector<ExtDataItem> items = written(r);
  ASSERT_EQ(items.size(), 8u) << "marker, brace, version, name, two reals, double flag, brace";
  HatchAssociation back;
  ASSERT_EQ(read_association_record(items, &back), 1);
  EXPECT_EQ(back.doubled, 1);
  EXPECT_TRUE(back.groups.empty());
  // The record itself is valid and reads with 1; only the classification depends on there being
  // groups.
  EXPECT_EQ(classify_hatch_link(items), 0) << "a hatch without groups is not associative";
}

TEST(HatchLinkRecords, DamagedAssociationRecordsReadAsNotLinked) {
  using Damage = std::function<void(std::vector<ExtDataItem>*)>;
  // Each case spoils one item of the 19 item record by its position. The counts 500 and 40 reach
  // past the end of the items, so a reader has to check a count against what is left before it
  // walks the list.
  struct Case {
    const char* what;
    Damage damage;
  } cases[] = {
      {"group count above the items", [](auto* v) { (*v)[7].integer = 500; }},
      {"member count above the items", [](auto* v) { (*v)[9].integer = 40; }},
      {"missing opening brace", [](auto* v) { v->erase(v->begin() + 1); }},
      {"missing closing brace", [](auto* v) { v->pop_back(); }},
      {"version 20", [](auto* v) { (*v)[2].integer = 20; }},
      {"zero groups", [](auto* v) { (*v)[7].integer = 0; }},
      {"a short handle", [](auto* v) { (*v)[10].bytes.resize(3); }},
      {"a path for a pattern name", [](auto* v) { (*v)[3].text = "../../etc/passwd"; }},
      {"no seed marker", [](auto* v) { (*v)[16].text = "SOMETHING"; }},
      {"cut after the group list", [](auto* v) { v->resize(9); }},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps one damage from hiding another.
    std::vector<ExtDataItem> items = written(associative());
    c.damage(&items);
    HatchAssociation back;
    EXPECT_EQ(read_association_record(items, &back), 0) << c.what;
    EXPECT_EQ(classify_hatch_link(items), 0) << c.what;
  }
}

TEST(HatchLinkRecords, ALinkRecordIsStartedOnAPlainObjectAndListsEachHatchOnce) {
  std::vector<ExtDataItem> items;  // a plain line: no extended data of ours
  EXPECT_EQ(classify_hatch_link(items), 0);
  // The second argument is the hatch to replace, 0 for none, and the third is the hatch to list. A
  // new handle of 0 is refused with -1, and no empty record is started.
  EXPECT_EQ(write_hatch_link(&items, 0, 0), -1);
  EXPECT_TRUE(items.empty());
  ASSERT_EQ(write_hatch_link(&items, 0, 0x40), 0);
  ASSERT_EQ(write_hatch_link(&items, 0, 0x41), 0);
  // Listing 0x40 again succeeds but changes nothing, so callers need not look for it first.
  ASSERT_EQ(write_hatch_link(&items, 0, 0x40), 0);
  EXPECT_EQ(link_record_handles(items), (std::vector<LinkHandle>{0x40, 0x41}));
  EXPECT_EQ(classify_hatch_link(items), kHatchBoundaryLinked);
  // Replacing the old hatch by the new one appends nothing.
  ASSERT_EQ(write_hatch_link(&items, 0x40, 0x50), 0);
  // The new handle takes the place of the old one, so 0x50 stands first and the order of the
  // others is kept.
  EXPECT_EQ(link_record_handles(items), (std::vector<LinkHandle>{0x50, 0x41}));
  // Here the new handle is already listed. The old one is dropped and 0x41 still appears once,
  // where a plain overwrite would list it twice.
  ASSERT_EQ(write_hatch_link(&items, 0x50, 0x41), 0);
  EXPECT_EQ(link_record_handles(items), (std::vector<LinkHandle>{0x41}));
  remove_hatch_link(&items, 0x41);
  EXPECT_TRUE(link_record_handles(items).empty());
  EXPECT_EQ(classify_hatch_link(items), 0) << "a record without handles links nothing";
}

TEST(HatchLinkRecords, OtherItemsAroundTheRecordsAreKept) {
  std::vector<ExtDataItem> items(2);
  items[0].code = 1000;
  items[0].text = "before";
  items[1].code = 1070;
  items[1].integer = 7;
  ASSERT_EQ(write_hatch_link(&items, 0, 0x9), 0);
  // Removal with a handle of 0 names no particular hatch, yet 0x9 is gone afterwards, as the
  // handle list below shows.
  remove_hatch_link(&items, 0);
  ASSERT_EQ(write_hatch_link(&items, 0, 0xA), 0);
  // The foreign items keep their positions as well as their values, because the record is placed
  // behind them.
  EXPECT_EQ(items[0].text, "before");
  EXPECT_EQ(items[1].integer, 7);
  EXPECT_EQ(link_record_handles(items), std::vector<LinkHandle>{0xA});
  // A link record with one handle is five items: marker, opening brace, version, handle and
  // closing brace. A leftover of the first record would raise the count.
  EXPECT_EQ(items.size(), 2u + 5u);
}

TEST(HatchLinkRecords, DamagedLinkRecordsReadAsNotLinked) {
  std::vector<ExtDataItem> good;
  ASSERT_EQ(write_hatch_link(&good, 0, 0x40), 0);
  struct Case {
    const char* what;
    std::function<void(std::vector<ExtDataItem>*)> damage;
  } cases[] = {
      {"missing brace", [](auto* v) { v->erase(v->begin() + 1); }},
      {"version 20", [](auto* v) { (*v)[2].integer = 20; }},
      {"no close", [](auto* v) { v->pop_back(); }},
      {"short handle", [](auto* v) { (*v)[3].bytes.pop_back(); }},
  };
  for (const Case& c : cases) {
    std::vector<ExtDataItem> items = good;
    c.damage(&items);
    EXPECT_EQ(classify_hatch_link(items), 0) << c.what;
    // Both readers must agree: a handle list taken from a record that classifies as unlinked would
    // let callers follow damaged links.
    EXPECT_TRUE(link_record_handles(items).empty()) << c.what;
  }
}

TEST(HatchLinkRecords, RotationAddsToTheAngleScaleMultipliesAndUnlinkingDropsTheGroups) {
  std::vector<ExtDataItem> items = written(associative());
  // Selector 9 adds to the angle, 0.5 + 0.25 = 0.75, and selector 8 multiplies the scale, 2.5 * 2
  // = 5. The groups are left as they were.
  adjust_association_value(&items, 9, 0.25);
  adjust_association_value(&items, 8, 2.0);
  HatchAssociation back;
  ASSERT_EQ(read_association_record(items, &back), 1);
  EXPECT_DOUBLE_EQ(back.angle, 0.75);
  EXPECT_DOUBLE_EQ(back.scale, 5.0);
  EXPECT_EQ(back.groups.size(), 2u);
  remove_association(&items);
  ASSERT_EQ(read_association_record(items, &back), 1);
  // The same object held two groups from the previous read, so this also shows that reading clears
  // old groups.
  EXPECT_TRUE(back.groups.empty());
  EXPECT_EQ(back.pattern, "ANSI31,O") << "the pattern stays";
  EXPECT_EQ(classify_hatch_link(items), 0);
}

}  // namespace
}  // namespace tracery
