#pragma once
// The records that tie an associative hatch to its boundary objects, as items of the program's
// own application group of extended data (bridge/ext_data_items.h). A hatch carries an
// association record: its pattern name, scale (or spacing), angle, the double flag of a
// user-defined pattern and, when it follows its boundary, the groups of boundary handles and
// the seed point its boundary was traced from. Each boundary object carries a link record with
// the handles of the hatches that depend on it.
//
// Records come from files: every count is bounded by the items present, and a record that is
// malformed in any way reads as not linked.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/ext_data_items.h"

namespace tracery {

// The marker texts of the records.
inline constexpr char kHatchRecordMarker[] = "HATCH";           // 5 characters
inline constexpr char kHatchGroupListMarker[] = "LINKGROUPS";   // 10
inline constexpr char kHatchLinkTag[] = "HATCHLINKS";           // 10
inline constexpr char kHatchSeedMarker[] = "HATCHSEEDSPOT";     // 13
inline constexpr int16_t kHatchRecordVersion = 19;

// What classify_hatch_link answers.
inline constexpr int kHatchAssociative = 12;
inline constexpr int kHatchBoundaryLinked = 19;

// A handle as the 8 bytes of an item, most significant first.
using LinkHandle = uint64_t;

struct HatchLinkGroup {
  int kind = 1;  // 1 traced loops, 2 selected objects
  std::vector<LinkHandle> members;
};

struct HatchAssociation {
  std::string pattern;  // upper case, with the style suffix
  double scale = 1.0;   // spacing for a user-defined pattern
  double angle = 0.0;
  int doubled = 0;      // only for a user-defined pattern
  std::vector<HatchLinkGroup> groups;  // empty: not associative
  double seed[3] = {0, 0, 0};          // world coordinates
};

// 1 when the pattern name is that of the user-defined pattern (its letter alone, or before a
// comma).
int is_user_pattern_name(const std::string& name);

// 12 for an association record with at least one link group, 19 for a link record with a
// handle, 0 otherwise (also for any malformed record).
int classify_hatch_link(const std::vector<ExtDataItem>& items);
// The association record: 1 with it read, 0 when it is missing or malformed (a group count or
// member count beyond the items, a missing brace, a wrong version, a name that is no bare
// pattern name, a handle item of the wrong size). A hatch that is not associative reads with
// no groups.
int read_association_record(const std::vector<ExtDataItem>& items, HatchAssociation* out);
// Replaces (or appends) the association record; the groups and the seed only when there are
// groups.
void write_association_record(std::vector<ExtDataItem>* items, const HatchAssociation& record);
// The hatch handles of the link record, each once (none for a malformed one).
std::vector<LinkHandle> link_record_handles(const std::vector<ExtDataItem>& items);
// The link record takes the hatch: the old hatch's handle replaced by it when old_hatch is not
// 0 and present, else appended when missing. A missing record is started. -1 for a zero hatch.
int write_hatch_link(std::vector<ExtDataItem>* items, LinkHandle old_hatch, LinkHandle hatch);
// The handle leaves the link record (every handle for 0); the record itself stays.
void remove_hatch_link(std::vector<ExtDataItem>* items, LinkHandle hatch);
// The hatch's groups and seed leave its association record (it is no longer associative).
void remove_association(std::vector<ExtDataItem>* items);
// Kind 9 adds the value to the recorded angle; kind 8 multiplies the scale or spacing.
void adjust_association_value(std::vector<ExtDataItem>* items, int kind, double value);

}  // namespace tracery
