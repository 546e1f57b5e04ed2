/*
 * Gives leaders and framed texts their looks from a dimension style, and writes a style and
 * overrides back to them from the current settings. A style is read by loading it, with the
 * entity's overrides, into the global dimension settings; the hook functions that do so copy those
 * globals first and put them back before they return. The exported functions work on an annotation
 * by its id, opening it, changing its stored overrides or style and then having its looks
 * evaluated. restore_style_from_annotation differs in leaving the loaded values in force. The
 * object model's classes reach the local functions through the two hook tables filled at the end.
 */
#include "commands/dimension/leader_style.h"

#include <cmath>

#include "annotation/dimension_setting_slots.h"
#include "annotation/dimension_styles.h"
#include "annotation/dimension_work.h"
#include "annotation/styled_text_settings.h"
#include "api/facade.h"
#include "bridge/ext_data_items.h"
#include "bridge/table_buffers.h"
#include "bridge/table_records.h"
#include "commands/dimension/dim_edit_support.h"
#include "drawing/header_globals.h"
#include "entities/leader_entity.h"
#include "entities/styled_text_entity.h"
#include "model/objects/current_database.h"
#include "model/objects/object_module.h"
#include "model/objects/persistent_object.h"
#include "model/values/core_record_services.h"
#include "store/class_descriptors.h"

namespace tracery {

namespace {

// The leader's arrowhead kind of an arrow-block name: the filled arrow for the default, the
// built-in blocks by their look, none for the empty arrow; a block of the user's draws filled.
int leader_arrow_kind(const char* name) {
  switch (builtin_arrow_kind(name)) {
    case 9: return 1;   // closed
    case 8: return 2;   // open
    case 3: return 3;   // disc
    case 6: return 4;   // ring
    case 7: return 5;   // target
    case 11: return kLeaderArrowNone;
    case 13: return 7;  // slash
    default: return 0;
  }
}

// Fills out with the looks of the style, or of the current style for a null id. Returns 0 with out
// and the global settings untouched when no style index is found, otherwise 1. The entity may be
// null; the override store then stays empty and the style's plain values count.
int evaluate_style(ObjectId style, const DbObjectFacade* entity, LeaderStyleValues* out) {
  const int index = style.isNull() ? g_current_dimension_style : core_table_index_of_id(style, kCoreTableDimensionStyle);
  if (index < 0) return 0;
  // Settings and record are both copied before the load and both put back at the end. A return
  // added in between would leave this entity's style in force for later commands.
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  ExtDataStore store;
  const PersistentObject* impl = entity ? persistent_impl_of(entity) : nullptr;
  // The entity is open: its list is read where it is.
  if (impl) load_ext_data_list(impl->extendedData(), &store);
  load_dimension_style_with_overrides(index, &store);
  // A reference to the global, not a copy, so out has to be filled before the kept settings are
  // put back.
  const DimensionSettings& s = g_dimension_settings;
  // An overall scale of 0 counts as 1; multiplying by it would reduce the gap and the arrow to
  // nothing.
  const double scale = s.reals[dim_slot::kOverallScale] != 0.0 ? s.reals[dim_slot::kOverallScale] : 1.0;
  // The size of the text gap is a distance and its sign switches the frame. A gap of -0.09 at
  // scale 2 gives gap 0.18 with framed 1; a gap of 0.09 gives the same distance with framed 0.
  out->gap = std::fabs(s.reals[dim_slot::kTextGap] * scale);
  out->arrow_size = std::fabs(s.reals[dim_slot::kArrowSize] * scale);
  out->framed = s.reals[dim_slot::kTextGap] < 0.0 ? 1 : 0;
  out->placed_above = s.flags[dim_slot::kTextVerticalMode] ? 1 : 0;
  out->line_colour = s.colours[dim_slot::kDimensionLineColour];
  // The arrow name is asked for without passing any settings, so this has to happen while the
  // entity's style is still loaded.
  out->arrow_kind = leader_arrow_kind(arrow_setting_name(1));
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
  return 1;
}

// The style made current for the moment with the entity's overrides, reported, then the
// settings and the current style as they were.
void report_style(ObjectId style, const DbObjectFacade* entity) {
  // When the id has no index the load is skipped, but the report still runs, on the settings as
  // they stand.
  const int index = style.isNull() ? g_current_dimension_style : core_table_index_of_id(style, kCoreTableDimensionStyle);
  const int16_t kept_index = g_current_dimension_style;
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  if (index >= 0) {
    ExtDataStore store;
    const PersistentObject* impl = entity ? persistent_impl_of(entity) : nullptr;
    if (impl) load_ext_data_list(impl->extendedData(), &store);
    // The report is not told which style it is for, so the current index is moved to that style
    // for the call and goes back together with the settings.
    g_current_dimension_style = static_cast<int16_t>(index);
    load_dimension_style_with_overrides(index, &store);
  }
  report_dimension_style(0);
  g_current_dimension_style = kept_index;
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
}

// The id is looked up in the current database, so without one the answer is a null id, the same as
// for no current style.
ObjectId current_style() {
  if (g_current_dimension_style < 0 || !g_current_database) return ObjectId();
  return core_id_of_table_index(g_current_dimension_style, kCoreTableDimensionStyle, g_current_database);
}

// A null id stands for an annotation that follows the current style. The result can be negative in
// both cases, and the callers test for that before they load anything.
int style_index_of(ObjectId style) {
  return style.isNull() ? g_current_dimension_style : core_table_index_of_id(style, kCoreTableDimensionStyle);
}

// The settings of the framed text's style with its own overrides, taken as a framed text takes
// the current ones; the current settings are as before afterwards.
int framed_text_own_settings(ObjectId style, const DbObjectFacade* entity, StyledTextSettings* out) {
  const int index = style_index_of(style);
  if (index < 0) return 0;
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  ExtDataStore store;
  const PersistentObject* impl = entity ? persistent_impl_of(entity) : nullptr;
  if (impl) load_ext_data_list(impl->extendedData(), &store);
  load_dimension_style_with_overrides(index, &store);
  // Taken while the style is loaded; the result is held until the globals are back, so a failure
  // here restores them too.
  const int taken = current_styled_text_settings(style, out);
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
  return taken;
}

// The framed text's overrides with its text gap and height scaled.
TypedValue* framed_text_scaled_overrides(ObjectId style, const DbObjectFacade* entity, double factor) {
  // Scales the loaded values and then collects the settings as overrides against the style, so the
  // entity's other overrides stay in the list. With factor 2.5 a gap of 0.1 becomes 0.25 and a
  // height of 0.2 becomes 0.5.
  const int index = style_index_of(style);
  if (index < 0) return nullptr;
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  const int16_t kept_index = g_current_dimension_style;
  ExtDataStore store;
  const PersistentObject* impl = entity ? persistent_impl_of(entity) : nullptr;
  if (impl) load_ext_data_list(impl->extendedData(), &store);
  load_dimension_style_with_overrides(index, &store);
  g_dimension_settings.reals[dim_slot::kTextGap] *= factor;
  g_dimension_settings.reals[dim_slot::kTextHeight] *= factor;
  g_current_dimension_style = static_cast<int16_t>(index);
  const DimensionOverrideList overrides = collect_dimension_overrides(index);
  // Null means either that nothing differs from the style or, from the return above, that the
  // style was not found. A list that is built passes to the caller; nothing here frees it.
  TypedValue* items = overrides.empty() ? nullptr : dimension_override_items(overrides);
  g_current_dimension_style = kept_index;
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
  return items;
}

// Null for an object of another class, which is how the functions below tell the two kinds apart.
LeaderImpl* leader_of(DbObjectFacade* object) {
  auto* facade = dynamic_cast<LeaderFacade*>(object);
  return facade ? facade->leaderImpl() : nullptr;
}

StyledTextImpl* framed_text_of(DbObjectFacade* object) {
  auto* facade = dynamic_cast<StyledTextFacade*>(object);
  return facade ? facade->styledTextImpl() : nullptr;
}

// The style record of the annotation; null when it has none or is neither kind.
ObjectId annotation_style(DbObjectFacade* object) {
  if (LeaderImpl* leader = leader_of(object)) return leader->dimensionStyle();
  if (StyledTextImpl* text = framed_text_of(object)) return text->dimensionStyle();
  return ObjectId();
}

// The style index of the annotation (the current one when it has none); -1 when it cannot be
// opened or is neither kind.
int annotation_style_index(ObjectId annotation) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, annotation, 0, 0) != StatusOk) return -1;
  // Kind and style are both read before the close. The kind is kept separately because a null
  // style is a valid answer for an annotation and must not be taken for an object of another
  // class.
  const bool styled = leader_of(object) || framed_text_of(object);
  const ObjectId style = annotation_style(object);
  object->close();
  return styled ? style_index_of(style) : -1;
}

// The looks of the open annotation taken again from its style and overrides.
void evaluate_annotation(DbObjectFacade* object) {
  // The callers open the object with mode 1, since this changes it, where the reading functions
  // pass 0. An object of another class passes through unchanged.
  if (LeaderImpl* leader = leader_of(object)) leader->evaluateDimensionStyle();
  else if (StyledTextImpl* text = framed_text_of(object)) text->updateFromStyle();
}

}  // namespace

int styled_annotation_kind(ObjectId id) {
  DbObjectFacade* object = nullptr;
  // A null id is answered before any open, and a failed open leaves nothing to close.
  if (id.isNull() || open_object(&object, id, 0, 0) != StatusOk) return kStyledNone;
  const int kind = leader_of(object) ? kStyledLeader : (framed_text_of(object) ? kStyledFramedText : kStyledNone);
  object->close();
  return kind;
}

int set_annotation_style_from_current(ObjectId annotation) {
  // The kind is tested before anything is stored, so an object of another class does not receive
  // overrides.
  if (g_current_dimension_style < 0 || styled_annotation_kind(annotation) == kStyledNone) return StatusInvalidInput;
  const Status stored =
      store_entity_dimension_overrides(annotation, collect_dimension_overrides(g_current_dimension_style));
  if (stored != StatusOk) return stored;
  DbObjectFacade* object = nullptr;
  const Status opened = open_object(&object, annotation, 1, 0);
  if (opened != StatusOk) return opened;
  // The style goes in after the overrides were stored and before the evaluation, which needs both
  // in place to give the new looks.
  if (LeaderImpl* leader = leader_of(object)) leader->setDimensionStyle(current_style());
  else if (StyledTextImpl* text = framed_text_of(object)) text->setDimensionStyle(current_style());
  evaluate_annotation(object);
  return object->close();
}

void reevaluate_annotation(ObjectId annotation) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, annotation, 1, 0) != StatusOk) return;
  evaluate_annotation(object);
  object->close();
}

// The edits are laid over the annotation's style and existing overrides, and the result is
// collected against the style. An annotation with its own arrow size that gets an edit of the text
// gap therefore ends with both as overrides.
int update_annotation_style(ObjectId annotation, const DimensionOverrideList& edits, int apply_all) {
  const int style = annotation_style_index(annotation);
  if (style < 0) return StatusInvalidInput;
  const DimensionSettings kept = g_dimension_settings;
  const CoreDimStyleRecord kept_record = g_dim_settings;
  ExtDataStore store;
  load_object_ext_data(annotation, &store);
  load_dimension_style_with_overrides(style, &store);
  apply_dimension_overrides(edits);
  // With apply_all 0 the empty list replaces the annotation's overrides, so the edits drop out as
  // well and the plain style remains.
  const DimensionOverrideList overrides = apply_all == 0 ? DimensionOverrideList{} : collect_dimension_overrides(style);
  g_dimension_settings = kept;
  g_dim_settings = kept_record;
  const Status stored = store_entity_dimension_overrides(annotation, overrides);
  if (stored != StatusOk) return stored;
  reevaluate_annotation(annotation);
  return StatusOk;
}

// The failing returns come before the first load, so a 0 leaves the current settings as they were.
// A null style is a failure here and does not fall back to the current style.
int restore_style_from_annotation(ObjectId annotation) {
  DbObjectFacade* object = nullptr;
  if (open_object(&object, annotation, 0, 0) != StatusOk) return 0;
  const ObjectId style_id = annotation_style(object);
  object->close();
  if (style_id.isNull()) return 0;
  const int style = core_table_index_of_id(style_id, kCoreTableDimensionStyle);
  if (style < 0) return 0;
  ExtDataStore store;
  load_object_ext_data(annotation, &store);
  load_dimension_style_with_overrides(style, &store);
  // The loaded values are set aside while the parent's record is fetched and then put back. The
  // current style is thus the parent, while the settings in force are those of the annotation.
  const DimensionSettings values = g_dimension_settings;
  const int parent = parent_dimension_style(style);
  g_current_dimension_style = static_cast<int16_t>(parent);
  get_dim_style_record(parent);
  g_dimension_settings = values;
  return 1;
}

void install_leader_style_hooks() {
  // The current style and the report serve both tables, since neither depends on the kind of
  // annotation; the other entries belong to one kind.
  g_leader_style_hooks.evaluate = evaluate_style;
  g_leader_style_hooks.current_style = current_style;
  g_styled_text_hooks.current_style = current_style;
  g_leader_style_hooks.report_style = report_style;
  g_styled_text_hooks.report_style = report_style;
  g_styled_text_hooks.own_settings = framed_text_own_settings;
  g_styled_text_hooks.scaled_overrides = framed_text_scaled_overrides;
}

}  // namespace tracery
