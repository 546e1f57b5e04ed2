#pragma once
// What the dimension editing, style and leader commands share: the selection of the entities
// that use dimension styles, the write-back of a changed dimension with its new block and its
// redraw, the overrides an entity keeps in its extended data, the style of a dimension kind
// (a child style of the current one) and the look-up of a dimension variable by its name. The
// text angle question and the entry of a variable typed at a prompt are the dimensioning
// mode's (dim_commands.h).
#include <string>
#include <vector>

#include "annotation/dimension_styles.h"
#include "commands/dimension/dim_commands.h"
#include "platform/object_id.h"

namespace tracery {

class RuntimeObject;
struct TypedValue;

// Message groups of the dimension commands.
inline constexpr int kDimStyleMessages = 114;
inline constexpr int kDimEditMessages = 112;
inline constexpr int kLeaderMessages = 115;
inline constexpr int kObliqueMessages = 116;
inline constexpr int kMoveTextMessages = 120;
inline constexpr int kDimInputMessages = 121;

// 1 when the current entity uses dimension styles: a dimension, or a leader or framed text of
// the object model.
int entity_uses_dimension_style();
// Selects objects; the entities among them that use dimension styles go to out (their display
// erased with the flag), the others are passed over. 1 when at least one was found.
int select_styled_entities(int erase, std::vector<ObjectId>* out);
// The dimensions of a selection only.
int select_dimensions(int erase, std::vector<ObjectId>* out);

// The current entity written back (its block made again when it is a dimension) and drawn
// anew where it now is; its old picture is erased first unless it already was.
void rewrite_current_dimension(int erased_already);

// The dimension style overrides of an entity, from its extended data.
DimensionOverrideList entity_dimension_overrides(ObjectId id);
// The entity's override group replaced by the list (an empty list leaves an empty group where
// one was). 0, or the status of the failing open or store.
int store_entity_dimension_overrides(ObjectId id, const DimensionOverrideList& overrides);

// The override group of an entity's extended data list rebuilt against the style: the current
// values with the list's overrides applied, compared with the style; the current values are as
// before afterwards. An item chain opened by the program's 1001 item (freed with app_list_free),
// null when the list has no override group and the values agree, or without the program's
// application.
TypedValue* overrides_rebuilt_for_style(int style, const RuntimeObject* list);

// The style of a dimension kind and the family digit of a style name are the dimensioning
// commands' (dim_commands.h).
// The index of the live dimension style of the name (case ignored); -1 when there is none.
int find_dimension_style(const char* name);

// The descriptor index of a variable name (local or untranslated, case ignored); -1 for none.
int dimension_variable_by_name(const char* word);

// Prints a message of the group as a line.
void print_dimension_message(int group, int id);
const char* dimension_message(int group, int id);

}  // namespace tracery
