#include "appinterface/app_handler_table.h"

#include <vector>

#include "appinterface/app_dictionary_requests.h"
#include "appinterface/app_entity_requests.h"
#include "appinterface/app_object_selection.h"
#include "appinterface/app_pick_requests.h"
#include "appinterface/app_record_channel.h"
#include "appinterface/app_selection_sets.h"
#include "appinterface/app_text_tablet_requests.h"
#include "appinterface/app_translation.h"
#include "appinterface/app_values.h"
#include "appinterface/request_codes.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The handlers of the interface's own requests; other groups add theirs through
// app_register_handlers.
const AppHandlerEntry kBuiltInHandlers[] = {
    {kRequestFreeSet, app_serve_free_set},
    {kRequestSetNth, app_serve_set_nth},
    {kRequestSetLength, app_serve_set_length},
    {kRequestSetAdd, app_serve_set_add},
    {kRequestSetDelete, app_serve_set_delete},
    {kRequestSetMember, app_serve_set_member},
    {kRequestSelectionInfo, app_serve_selection_info},
    {kRequestOptionSetsOut, app_serve_option_sets_out},
    {kRequestOptionSetsIn, app_serve_option_sets_in},
    {kRequestSelectObjects, app_serve_select_objects},
    {kRequestTranslatePoint, app_serve_translate_point},
    {kRequestNextEntity, app_serve_next_entity},
    {kRequestLastEntity, app_serve_last_entity},
    {kRequestEntityData, app_serve_entity_data},
    {kRequestMakeEntity, app_serve_make_entity},
    {kRequestChangeEntity, app_serve_change_entity},
    {kRequestEraseRestore, app_serve_erase_restore},
    {kRequestEntityByHandle, app_serve_entity_by_handle},
    {kRequestExtDataRoom, app_serve_ext_data_room},
    {kRequestExtDataSize, app_serve_ext_data_size},
    {kRequestTransformSet, app_serve_transform_set},
    {kRequestTableSearch, app_serve_table_search},
    {kRequestNextTableRecord, app_serve_next_table_record},
    {kRequestMakeTableRecord, app_serve_make_table_record},
    {kRequestChangeTableRecord, app_serve_change_table_record},
    {kRequestTableRecordObject, app_serve_table_record_object},
    {kRequestSetViewportView, app_serve_set_viewport_view},
    {kRequestListViewports, app_serve_list_viewports},
    {kRequestVectorPlotFile, app_serve_vector_plot_file},
    {kRequestOpenChannel, app_serve_open_channel},
    {kRequestProcessRecord, app_serve_process_record},
    {kRequestCloseChannel, app_serve_close_channel},
    {kRequestDragSelection, app_serve_drag_selection},
    {kRequestTextBox, app_serve_text_box},
    {kRequestTabletTransform, app_serve_tablet_transform},
    {kRequestPickEntity, app_serve_pick_entity},
    {kRequestPickEntityBox, app_serve_pick_entity_box},
    {kRequestPickNestedEntity, app_serve_pick_nested_entity},
    {kRequestRedrawEntity, app_serve_redraw_entity},
    {kRequestUpdateComplexEntity, app_serve_update_complex_entity},
    {kRequestRootDictionary, app_serve_root_dictionary},
    {kRequestDictionarySearch, app_serve_dictionary_search},
    {kRequestDictionaryNext, app_serve_dictionary_next},
    {kRequestDictionaryRename, app_serve_dictionary_rename},
    {kRequestDictionaryRemove, app_serve_dictionary_remove},
    {kRequestDictionaryAdd, app_serve_dictionary_add},
    {0, nullptr},
};

std::vector<AppHandlerEntry> g_registered;
std::vector<AppRequestHandler> g_handler_array;
bool g_array_built = false;

void add_entries(const AppHandlerEntry* entries) {
  for (const AppHandlerEntry* e = entries; e && e->handler; ++e) {
    if (e->code < 0 || e->code > kLargestTableCode) continue;
    if (static_cast<size_t>(e->code) >= g_handler_array.size()) g_handler_array.resize(static_cast<size_t>(e->code) + 1);
    g_handler_array[static_cast<size_t>(e->code)] = e->handler;
  }
}

void build_array() {
  if (g_array_built) return;
  g_handler_array.clear();
  add_entries(kBuiltInHandlers);
  g_registered.push_back({0, nullptr});
  add_entries(g_registered.data());
  g_registered.pop_back();
  g_array_built = true;
}

}  // namespace

int app_has_table_handler(int code) {
  build_array();
  return code >= 0 && static_cast<size_t>(code) < g_handler_array.size() && g_handler_array[static_cast<size_t>(code)];
}

int app_call_table_handler(int code) {
  if (!app_has_table_handler(code)) return -1;
  return g_handler_array[static_cast<size_t>(code)]();
}

void app_register_handlers(const AppHandlerEntry* entries) {
  for (const AppHandlerEntry* e = entries; e && e->handler; ++e) g_registered.push_back(*e);
  g_array_built = false;
}

void app_free_handler_array() {
  g_handler_array.clear();
  g_handler_array.shrink_to_fit();
  g_array_built = false;
}

void reset_app_handler_table_state() {
  g_registered.clear();
  app_free_handler_array();
}
TR_REGISTER_STATE_RESET(reset_app_handler_table_state, kResetRankProgram)

}  // namespace tracery
