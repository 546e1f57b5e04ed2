/*
 * Decides whether an entity may join a selection by running it through a table of fifteen rows,
 * one per filter bit, each holding a built-in test, a registered replacement and a refusal count.
 * A pass walks the bits of the mask upwards and ends at the first refusal. The built-in tests
 * share the entity cursor: they make the entity current and read its full record from
 * g_current_entity, so a pass can save and restore the cursor around them. The layer test keeps
 * its last answer between passes, and reset_filter_counts discards it along with the counts. The
 * disk-backed lists reach the same table through the installed hooks.
 */
#include "selection/selection_filters.h"

#include <bit>
#include <cmath>
#include <string>

#include "bridge/entity_cursor.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "foundation/base_services.h"
#include "foundation/disk_list.h"
#include "foundation/frames.h"
#include "drawing/header_globals.h"
#include "foundation/messages.h"
#include "foundation/plane_geometry.h"
#include "foundation/vector3.h"
#include "foundation/viewport_record.h"
#include "platform/state_reset.h"

namespace tracery {

int g_filter_walker_on = 1;
int g_filter_layer_cache_on = 0;
int16_t g_uniform_scale_override = 0;

namespace {

constexpr int kGroup = 164;
constexpr int kRefusedAtOnceId = 13, kOneRefusedId = 14, kManyRefusedId = 15;
constexpr int kFirstNameId = 20;  // 164:20 + bit: the name of the row's filter
constexpr uint8_t kLayerLocked = 4;
constexpr uint8_t kBlockExternalOrDependent = 0x14;

using RowTest = int (*)(const EntityCoreRecord* record, ObjectId id, ObjectId owner);

// A replacement hides the row's own test without overwriting it, so registering null later brings
// the built-in test back. A row with neither accepts.
struct FilterRow {
  RowTest test = nullptr;
  SelectionFilter replacement = nullptr;  // a registered test, seen before the row's own
  std::string replacement_name;
  int refusals = 0;
};

FilterRow g_rows[kSelectionFilterSlots];

// The locked state of the layer asked last, kept while g_filter_layer_cache_on (layers do not
// change while a selection step runs); -1 when none is kept.
int g_cached_layer = -1;
// Meaningful only while g_cached_layer names the layer it was read for.
int g_cached_layer_locked = 0;

int sequence_kind(const EntityCoreRecord* record) { return record->flags & kCoreSequenceKindMask; }

// Makes the entity current (when it is not) so that its full record can be read.
void make_current(ObjectId id) {
  // The seek is skipped when the entity is already current, so several tests in one pass cost a
  // single seek.
  if (!g_current_entity.object || g_current_entity_id != id) seek_current_entity(id);
}

// Compares components, not angles: vectors of different length or opposite sign differ, so (0,0,1)
// and (0,0,-1) do not match.
bool same_direction(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9 && std::fabs(a.z - b.z) < 1e-9;
}

int sheet_space_is_current() { return g_tiled_mode == 0 && g_current_viewport == &g_sheet_viewport ? 1 : 0; }

int test_viewport_only(const EntityCoreRecord* record, ObjectId id, ObjectId owner) {
  // The inverted answer also refuses parts of complex entities, because viewport_entity_filter
  // returns 1 for them.
  return viewport_entity_filter(record, id, owner) ? 0 : 1;
}

// With the cache on, entities on layers 5, 5, 7 cause two table reads. A layer whose record cannot
// be read counts as unlocked, and g_layer_record is then not consulted.
int test_layer_unlocked(const EntityCoreRecord* record, ObjectId, ObjectId) {
  if (!g_filter_layer_cache_on || record->layer_index != g_cached_layer) {
    g_cached_layer_locked = get_layer_record(record->layer_index) && (g_layer_record.flags & kLayerLocked) ? 1 : 0;
    g_cached_layer = record->layer_index;
  }
  return g_cached_layer_locked ? 0 : 1;
}

int test_current_space(const EntityCoreRecord*, ObjectId id, ObjectId) {
  // Both sides are reduced to 0 or 1 before they are compared, so a sheet entity passes only in
  // sheet space and a model entity only outside it.
  return (entity_in_sheet_space(id) ? 1 : 0) == sheet_space_is_current() ? 1 : 0;
}

int test_not_sheet_viewport(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  // These cheap checks come first so that the full record is read only for stand-alone entities in
  // sheet space.
  if (sequence_kind(record) != 0 || !entity_in_sheet_space(id)) return 1;
  make_current(id);
  return g_current_entity.type == kCoreViewport && g_current_entity.viewport_id == 1 ? 0 : 1;
}

int test_viewport_on(const EntityCoreRecord* record, ObjectId id, ObjectId owner) {
  if (!test_viewport_only(record, id, owner)) return 0;
  make_current(id);
  TR_ASSERT(g_current_entity.type == kCoreViewport);
  // A viewport counts as on when some view in the list carries its number; one that is absent from
  // the list is refused.
  for (ViewportRecord* view = g_viewport_list; view; view = view->next_viewport)
    if (view->view_number == g_current_entity.viewport_id) return 1;
  return 0;
}

int test_reference_types(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  // Looser than the block tests below: an entity with any non-zero sequence kind passes unread,
  // not just a sub-entity.
  if (sequence_kind(record) != 0) return 1;
  make_current(id);
  const int16_t type = g_current_entity.type;
  return type == kCoreBlockReference || type == kCoreDimension || type == kCoreObjectOnly ? 1 : 0;
}

int test_no_arrays(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  if (sequence_kind(record) == kCoreSequenceSubEntity) return 1;
  make_current(id);
  if (g_current_entity.type != kCoreBlockReference) return 1;
  // A 1 by 1 reference passes and a 3 by 1 is refused; counts of 0 pass as well.
  return g_current_entity.row_count > 1 || g_current_entity.column_count > 1 ? 0 : 1;
}

int test_no_external_blocks(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  if (sequence_kind(record) == kCoreSequenceSubEntity) return 1;
  make_current(id);
  if (g_current_entity.type != kCoreBlockReference) return 1;
  // get_block_record fills g_block_record, so the flags may be read only after it succeeds. A
  // reference whose block cannot be read is accepted.
  if (!get_block_record(g_current_entity.block_index)) return 1;
  return (g_block_record.flags & kBlockExternalOrDependent) ? 0 : 1;
}

int test_uniform_scale(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  if (g_uniform_scale_override) return 1;
  if (sequence_kind(record) == kCoreSequenceSubEntity) return 1;
  make_current(id);
  if (g_current_entity.type != kCoreBlockReference) return 1;
  const double* s = g_current_entity.scale;
  const double ax = std::fabs(s[0]);
  if (ax < kZeroScaleTolerance) return 0;
  // y must match x with its sign, while z must match the magnitude of x. So (-2,-2,2), a half turn
  // about z, passes, but (2,-2,2), a mirror image, is refused, as is (2,2,-2).
  return nearly_equal(s[1], s[0]) && nearly_equal(s[2], ax) ? 1 : 0;
}

// Sets only the built-in tests, so calling it again leaves registered replacements and counts
// alone.
void install_rows() {
  g_rows[0].test = entity_plane_test;
  g_rows[4].test = test_viewport_only;
  g_rows[5].test = test_layer_unlocked;
  g_rows[7].test = test_current_space;
  g_rows[8].test = test_not_sheet_viewport;
  g_rows[10].test = test_no_arrays;
  g_rows[11].test = test_no_external_blocks;
  g_rows[12].test = test_uniform_scale;
  g_rows[13].test = test_reference_types;
  g_rows[14].test = test_viewport_on;
}

// The name of a row for the reports; empty when the row has none.
std::string row_name(int bit) {
  const FilterRow& row = g_rows[bit];
  // A replacement registered without a name yields an empty string, which keeps its refusals out
  // of the reports.
  if (row.replacement) return row.replacement_name;
  if (!row.test || !messages_available()) return "";
  return lookup_message(kGroup, kFirstNameId + bit);
}

// A catalogue text with each %s filled in turn; the text is never used as a format.
std::string fill_text(int id, const std::string& first, const std::string& second) {
  const char* form = messages_available() ? lookup_message(kGroup, id) : "%s %s";
  std::string text;
  int filled = 0;
  for (const char* p = form; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // The first %s takes first and each later one takes second. A form "%s of %s" with "3" and
      // "locked" gives "3 of locked".
      text += filled++ == 0 ? first : second;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

int run_from_list(int mask, int entity_flags, ObjectId id, int) {
  // The entity is read only when a row's own test will look at it.
  for (int bit = 0; bit < kSelectionFilterSlots; ++bit)
    if ((mask & (1 << bit)) && !g_rows[bit].replacement && g_rows[bit].test)
      return run_selection_filters(mask, nullptr, id, ObjectId());
  // Only replacements are left to run here, and they receive just the flags and the id, so a
  // record with nothing but its flags set is enough.
  EntityCoreRecord record;
  record.flags = static_cast<uint8_t>(entity_flags);
  return run_selection_filters(mask, &record, id, ObjectId());
}

void report_and_clear_filter_counts() {
  report_filter_counts();
  reset_filter_counts();
}

}  // namespace

int run_selection_filters(int mask, const EntityCoreRecord* record, ObjectId id, ObjectId owner) {
  // The count and report bits lie above the fifteen slots, so a mask of 0x8000 alone accepts
  // before anything is read.
  if ((mask & ((1 << kSelectionFilterSlots) - 1)) == 0) return 1;
  // Must be taken before the first make_current, or the caller's cursor position is already lost.
  // No return may be added between here and the matching delete.
  SavedCursorState* walker = g_filter_walker_on ? new_entity_walker() : nullptr;
  EntityCoreRecord loaded;
  if (!record) {
    // The cursor's head data carries no layer: it is read from the entity's record.
    load_entity_record(id, &loaded);
    make_current(id);
    // Valid only after make_current, since the layer comes from the current entity.
    loaded.layer_index = g_current_entity.layer;
    record = &loaded;
  }
  int accepted = 1;
  // The filters of the mask in ascending order of their bits, the others skipped at once.
  for (unsigned bits = static_cast<unsigned>(mask) & ((1u << kSelectionFilterSlots) - 1); bits && accepted;
       bits &= bits - 1) {
    // For the default mask 0x1a0 the loop visits bits 5, 7 and 8.
    const int bit = std::countr_zero(bits);
    const FilterRow& row = g_rows[bit];
    if (row.replacement) accepted = row.replacement(record->flags, id);
    else if (row.test) accepted = row.test(record, id, owner);
    if (accepted) continue;
    // The loop ends after a refusal, so one object adds at most one count per pass, to the lowest
    // row that refuses it.
    if (mask & kFilterCount) ++g_rows[bit].refusals;
    if (mask & kFilterReportAtOnce) {
      const std::string name = row_name(bit);
      if (!name.empty()) print_message("%s\n", fill_text(kRefusedAtOnceId, name, "").c_str());
    }
  }
  if (walker) delete_entity_walker(walker);
  return accepted;
}

int run_selection_filters_entry(int mask, const EntityCoreRecord* record, ObjectId id, ObjectId owner) {
  return run_selection_filters(mask, record, id, owner);
}

void reset_filter_counts() {
  for (FilterRow& row : g_rows) row.refusals = 0;
  // Without this the next selection step could reuse a lock state from before a layer was changed.
  g_cached_layer = -1;
}

void report_filter_counts() {
  for (int bit = 0; bit < kSelectionFilterSlots; ++bit) {
    const int n = g_rows[bit].refusals;
    const std::string name = row_name(bit);
    if (n == 0 || name.empty()) continue;
    // The texts take their values in different order: the single form gets the name first, the
    // plural form the number and then the name.
    if (n == 1) print_message("%s\n", fill_text(kOneRefusedId, name, "").c_str());
    else print_message("%s\n", fill_text(kManyRefusedId, std::to_string(n), name).c_str());
  }
}

int selection_filter_refusals(int bit) {
  return bit >= 0 && bit < kSelectionFilterSlots ? g_rows[bit].refusals : 0;
}
int selection_filter_rejects(int bit) { return selection_filter_refusals(bit); }
int selection_filter_replaced(int bit) {
  return bit >= 0 && bit < kSelectionFilterSlots && g_rows[bit].replacement ? 1 : 0;
}

int current_thickness_vector() {
  const EntityRecord& e = g_current_entity;
  // A negative type is judged as the kind of its absolute value.
  const int16_t type = e.type < 0 ? static_cast<int16_t>(-e.type) : e.type;
  switch (type) {
    case kCoreLine:
    case kCorePoint:
    case kCoreOldLine:
      // Without thickness the extrusion has no effect on these kinds, so it is not compared.
      return e.thickness == 0.0 || same_direction(e.extrusion, g_default_extrusion) ? 1 : 0;
    case kCoreBlockBegin:
    case kCoreBlockEnd:
    case kCoreSequenceEnd:
    case kCoreJump:
    case kCoreFace3d:
      return 1;
    case kCorePolyline:
      // These are the flags 8, 16 and 64 of 3D polylines and meshes, whose vertices are world
      // points with no plane of their own.
      if (e.polyline_flags & 0x58) return 1;
      return same_direction(e.extrusion, g_default_extrusion) ? 1 : 0;
    case kCoreObjectOnly: {
      const Vector3& d = e.extrusion;
      if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return 1;
      // Either side of the plane will do here: with a default of (0,0,1), an extrusion of (0,0,-1)
      // passes, whereas a circle with it is refused.
      const Vector3 reversed = {-d.x, -d.y, -d.z};
      return same_direction(d, g_default_extrusion) || same_direction(reversed, g_default_extrusion) ? 1 : 0;
    }
    default:
      return same_direction(e.extrusion, g_default_extrusion) ? 1 : 0;
  }
}

int entity_plane_test(const EntityCoreRecord* record, ObjectId id, ObjectId owner) {
  // A sub-entity is judged by the plane of its complex entity, so callers whose mask includes bit
  // 0 must supply the owner.
  if (sequence_kind(record) == kCoreSequenceSubEntity) {
    TR_ASSERT(!owner.isNull());
    if (owner.isNull()) return 0;
    id = owner;
  }
  make_current(id);
  return current_thickness_vector();
}

int viewport_entity_filter(const EntityCoreRecord* record, ObjectId id, ObjectId) {
  if (sequence_kind(record) != 0) return 1;
  make_current(id);
  return g_current_entity.type == kCoreViewport ? 0 : 1;
}

// The fence search sums this along its edges to order what it crosses; from (0,0) to (3,4) it
// gives 7.
double manhattan_distance(double x1, double y1, double x2, double y2) {
  return std::fabs(x2 - x1) + std::fabs(y2 - y1);
}

void install_selection_filter_hooks() {
  install_rows();
  const SelectionFilterHooks hooks{reset_filter_counts, run_from_list, report_and_clear_filter_counts};
  set_selection_filter_hooks(&hooks);
}

int register_selection_filter(int bit, const char* name, SelectionFilter filter) {
  if (bit < 0 || bit >= kSelectionFilterSlots) return -1;
  install_selection_filter_hooks();
  g_rows[bit].replacement = filter;
  g_rows[bit].replacement_name = name ? name : "";
  // Counts gathered by the previous test must not be reported under the new name.
  g_rows[bit].refusals = 0;
  return 0;
}

void reset_selection_filters_state() {
  // This clears the built-in tests along with the replacements, so install_rows has to follow.
  for (FilterRow& row : g_rows) row = FilterRow{};
  install_rows();
  g_filter_walker_on = 1;
  g_uniform_scale_override = 0;
  g_cached_layer = -1;
  g_cached_layer_locked = 0;
  g_filter_layer_cache_on = 0;
}
TR_REGISTER_STATE_RESET(reset_selection_filters_state, kResetRankProgram)

}  // namespace tracery
