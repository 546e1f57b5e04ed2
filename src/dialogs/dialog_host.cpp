/*
 * Serves the dialog requests of applications. A request puts its operation number and arguments at
 * fixed offsets of one shared exchange buffer; serve_operation reads them, calls the dialog
 * library and writes the answer into the same buffer. Open dialogs form a stack with the newest
 * first, and loaded definition files a separate list by id. Tile actions go the other way, through
 * app_dialog_action_callback, as an expression, a callback request or a direct function call. An
 * application may end dialogs while it handles an action, so a node must be looked up again after
 * each such call.
 */
#include "dialogs/dialog_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "appinterface/app_handler_table.h"
#include "appinterface/exchange_buffer.h"
#include "appinterface/request_dispatcher.h"
#include "core/event_services.h"
#include "dialogs/dialog_manager.h"
#include "dialogs/image_menu_dialog.h"
#include "foundation/config_store.h"
#include "foundation/file_search.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kHostGroup = 132;
constexpr size_t kMaxAlertText = 150;
constexpr int kDialogCursorShape = 10;
constexpr int kBufferEnd = kExchangeBufferSize;
constexpr int16_t kRequestExpressionAction = 83;
constexpr int16_t kRequestCallbackAction = 84;

// What the application wants done for one tile. Mode 0 fills the action text and the other modes
// the callback number; a callback of 0 falls back on the dialog's default.
struct TileActionNode {
  TileActionNode* next;
  std::string key;
  int32_t callback;
  std::string action;
};

// One dialog on the stack. Requests find it through dialog, which is cleared when it ends, while
// owned keeps the pointer that free_node must release. The flags hold both the mode and the
// running and ended marks, and status is what start_app_dialog returns.
struct AppDialogNode {
  AppDialogNode* next;  // the next older
  int32_t handle;
  TileDialog* dialog;   // null once ended while running
  TileDialog* owned;    // the library's dialog, freed with the node
  TileActionNode* actions;
  uint16_t flags;
  int16_t status;
  std::string default_action;
  int32_t default_callback;
};

// One loaded file. Flags of 1 or 2 keep it through unload_transient_definition_files; 0 does not.
struct DefinitionFileNode {
  DefinitionFileNode* next;
  DefinitionSet* set;
  int32_t id;
  int32_t flags;
};

// Plain pointers and numbers only: the library may end (and free the sets) at any time, also
// while the process ends.
AppDialogNode* g_app_dialogs = nullptr;  // newest first
DefinitionFileNode* g_definition_files = nullptr;
int32_t g_file_counter = 0;
int32_t g_dialog_counter = 0;
// The tiles of the actions sent to the application: their handles are 1-based positions.
constexpr int kTileHandles = 64;
// The dialog's handle is kept beside the tile so that tile_of_handle can check that the dialog is
// still on the stack.
struct TileHandle {
  int32_t dialog;
  Tile* tile;
} g_tile_handles[kTileHandles];
int g_next_tile_handle = 0;
TileDialog* g_current_app_dialog = nullptr;
// The functions of in-process dialogs, numbered from 1 by their place.
AppDialogFunction g_app_functions[kMaxAppDialogFunctions] = {};

// Numbers start at 1, which leaves 0 free to mean that no function was given.
AppDialogFunction app_dialog_function(int32_t number) {
  return number >= 1 && number <= kMaxAppDialogFunctions ? g_app_functions[number - 1] : nullptr;
}

ExchangeBuffer& buffer() { return g_core_item_array; }
int32_t word(int at) { return buffer_i32(buffer(), at); }
int16_t half(int at) { return buffer_i16(buffer(), at); }
void put_word(int at, int32_t v) { put_buffer_i32(buffer(), at, v); }
// The result shares offset 2 with the operation number, so the operation must be read before the
// first result is set.
void set_result(int32_t v) { put_word(2, v); }

// A text of the buffer from the offset, ended by its zero or by the end (exclusive).
std::string text_at(int at, int end = kBufferEnd) {
  if (at < 0 || at >= kBufferEnd) return std::string();
  if (end > kBufferEnd) end = kBufferEnd;
  const char* p = reinterpret_cast<const char*>(buffer().bytes + at);
  // The length is bounded by the field as well as by the zero: text_at(10, 258) reads at most 248
  // bytes, even if no zero is there.
  return std::string(p, strnlen(p, static_cast<size_t>(end - at)));
}

// Copies at most max characters and the end to the offset.
void put_text(int at, const std::string& text, size_t max) {
  // One byte is held back for the closing zero. The offset must lie inside the buffer, since the
  // difference is turned into an unsigned size.
  const size_t room = static_cast<size_t>(kBufferEnd - at - 1);
  const size_t n = std::min({text.size(), max, room});
  std::memcpy(buffer().bytes + at, text.data(), n);
  buffer().bytes[at + static_cast<int>(n)] = 0;
}

// The current dialog is the newest one not yet ended; an ended dialog whose run has not returned
// is passed over.
void refresh_current() {
  g_current_app_dialog = nullptr;
  for (AppDialogNode* n = g_app_dialogs; n; n = n->next)
    if (n->dialog) {
      g_current_app_dialog = n->dialog;
      break;
    }
}

// The owned pointer is compared too, so that an action from a dialog already ended but still
// running finds its node.
AppDialogNode* node_of_dialog(const TileDialog* dialog) {
  for (AppDialogNode* n = g_app_dialogs; n; n = n->next)
    if (dialog && (n->dialog == dialog || n->owned == dialog)) return n;
  return nullptr;
}

// Compares addresses without reading through the pointer, because the node may have been freed by
// the time this is asked.
int node_exists(const AppDialogNode* node) {
  for (AppDialogNode* n = g_app_dialogs; n; n = n->next)
    if (n == node) return 1;
  return 0;
}

// The node a dialog handle names (0: the current one); null for one not on the stack.
AppDialogNode* node_of_handle(int32_t handle) {
  for (AppDialogNode* n = g_app_dialogs; n; n = n->next) {
    if (!n->dialog) continue;
    if (handle == 0 ? n->dialog == g_current_app_dialog : n->handle == handle) return n;
  }
  return nullptr;
}

// Takes the node off the stack and frees it with its dialog. The caller must not touch the node
// afterwards, and must have copied the status if it needs it.
void free_node(AppDialogNode* node) {
  AppDialogNode** link = &g_app_dialogs;
  while (*link && *link != node) link = &(*link)->next;
  if (*link) *link = node->next;
  while (TileActionNode* a = node->actions) {
    node->actions = a->next;
    delete a;
  }
  // The tiles go with their dialog, so handles to them are cleared rather than left pointing at
  // freed tiles.
  for (TileHandle& h : g_tile_handles)
    if (h.dialog == node->handle) h = TileHandle{0, nullptr};
  dialog_free(node->owned);
  delete node;
  refresh_current();
  // The open mark falls only with the last dialog, as an outer one may still be there.
  if (!g_app_dialogs) g_dialog_open = 0;
}

// Ends a dialog once; the ended flag turns a second call into nothing. A dialog that is not
// running is freed at once, so callers that go on with the node must first ask node_exists.
void end_app_dialog(AppDialogNode* node, int status, int* x, int* y) {
  if (!node || (node->flags & kAppDialogEnded)) return;
  node->flags |= kAppDialogEnded;
  node->status = static_cast<int16_t>(status);
  dialog_close_at(node->owned, x, y);
  if (!(node->flags & kAppDialogRunning)) {
    free_node(node);
    return;
  }
  // A running dialog keeps its node until its run returns; it can no longer be named.
  node->dialog = nullptr;
  refresh_current();
}

int starts_true(const char* text) { return text && text[0] == 't'; }
int starts_expression(const std::string& text) { return !text.empty() && text[0] == '('; }

TileActionNode* find_action(AppDialogNode* node, const std::string& key) {
  for (TileActionNode* a = node->actions; a; a = a->next)
    if (a->key == key) return a;
  return nullptr;
}

// Finds or inserts the key's node, the list kept sorted by key.
TileActionNode* action_node(AppDialogNode* node, const std::string& key) {
  TileActionNode** link = &node->actions;
  while (*link && (*link)->key < key) link = &(*link)->next;
  if (*link && (*link)->key == key) return *link;
  TileActionNode* fresh = new TileActionNode{*link, key, 0, std::string()};
  *link = fresh;
  return fresh;
}

// Gives a tile the same handle again while its entry lasts. New tiles take the entries in turn, so
// the 65th tile takes the first entry again, and handle 1 then names that tile instead of the
// earlier one.
int32_t tile_handle(int32_t dialog, Tile* tile) {
  for (int i = 0; i < kTileHandles; ++i)
    if (g_tile_handles[i].tile == tile && g_tile_handles[i].dialog == dialog) return i + 1;
  const int i = g_next_tile_handle;
  g_next_tile_handle = (g_next_tile_handle + 1) % kTileHandles;
  g_tile_handles[i] = TileHandle{dialog, tile};
  return i + 1;
}

Tile* tile_of_handle(int32_t handle) {
  if (handle < 1 || handle > kTileHandles) return nullptr;
  const TileHandle& h = g_tile_handles[handle - 1];
  // The tile pointer is valid only as long as its dialog, so a handle counts only while that
  // dialog's node is on the stack.
  for (AppDialogNode* n = g_app_dialogs; n; n = n->next)
    if (n->handle == h.dialog && h.tile) return h.tile;
  return nullptr;
}

void send_expression_action(const TileActionPacket* packet, const std::string& action) {
  const char* key = dialog_tile_attribute(packet->tile, kKeyAttribute);
  if (!key) return;
  // The buffer is cleared first so that nothing of the previous request is left between the
  // fields.
  std::memset(buffer().bytes, 0, sizeof buffer().bytes);
  // Operation 11 stored this 32-bit number as a pointer, and the cast brings the same number back.
  put_word(2, static_cast<int32_t>(reinterpret_cast<intptr_t>(packet->client_data)));
  put_word(6, packet->detail1);
  put_word(10, packet->detail2);
  put_word(14, packet->detail3);
  put_text(18, key, 111);
  // 111 characters and the zero fill offsets 146 to 257, ending just before the action text at
  // 258.
  put_text(146, packet->value ? packet->value : "", 111);
  put_text(258, action, 255);
  app_request_dispatch(kRequestExpressionAction);
}

void send_callback_action(const TileActionPacket* packet, AppDialogNode* node, int32_t callback) {
  std::memset(buffer().bytes, 0, sizeof buffer().bytes);
  put_word(2, callback);
  put_word(6, node->handle);
  // The dialog and the tile travel as numbers, not pointers; the application can hand the tile's
  // number back in operation 23.
  put_word(10, tile_handle(node->handle, packet->tile));
  put_word(14, static_cast<int32_t>(reinterpret_cast<intptr_t>(packet->client_data)));
  put_word(18, packet->detail1);
  put_word(22, packet->detail2);
  put_word(26, packet->detail3);
  put_text(30, packet->value ? packet->value : "", 256);
  app_request_dispatch(kRequestCallbackAction);
}

void alert_definition_problem(int errors, const std::string& file) {
  char text[kMaxAlertText + 1];
  std::snprintf(text, sizeof text, lookup_message(kHostGroup, errors ? 1 : 2), file.c_str(), 5, kBaseDefinitionFile);
  show_alert_or_print(text);
}

// Loads a definition file into a set of its own and returns its id, or -1 when the file is not
// found or its definitions are refused.
int32_t load_definition_file(int mode) {
  if (!dialogs_available()) return ++g_file_counter;  // nothing is loaded, but the id is used
  const std::string name = text_at(6);
  char path[kMaxFoundPath + 1] = {};
  Stream* stream = nullptr;
  if (name.empty() || find_file(kFindNoMessage, name.c_str(), ".dlg", "rb", &stream, path, nullptr) != 0) return -1;
  stream_close(stream);
  DefinitionSet* set = definition_set_new(151, 0, path);
  if (!set) return -1;
  // The push and the pop must stay paired even when loading fails, so the result is tested only
  // after the pop.
  definition_set_push(set);
  const int loaded = dialog_load_definitions(path);
  definition_set_pop();
  int counters[3] = {0, 0, 0};
  char problem[256];
  const int errors = dialog_check_definitions(set, nullptr, problem, sizeof problem, counters);
  // The third counter alone does not refuse a file; a failed load or either of the first two does,
  // and the set is then freed.
  if (!loaded || counters[0] || counters[1]) {
    alert_definition_problem(!loaded || errors, name);
    definition_set_free(set);
    return -1;
  }
  const int32_t flags = mode == kAppDialogModeCallbacks ? 1 : mode == kAppDialogModeInProcess ? 2 : 0;
  // The number is raised only here on success, so a refused file uses up no id.
  g_definition_files = new DefinitionFileNode{g_definition_files, set, ++g_file_counter, flags};
  return g_definition_files->id;
}

void unload_definition_file(int32_t id) {
  if (!dialogs_available()) return;
  for (DefinitionFileNode** link = &g_definition_files; *link; link = &(*link)->next) {
    if ((*link)->id != id) continue;
    DefinitionFileNode* node = *link;
    *link = node->next;
    definition_set_free(node->set);
    delete node;
    return;
  }
}

// Creates a dialog from a loaded file and puts it on top of the stack without running it. Returns
// its handle, or 0 when the file id is unknown, the stack is full or the library cannot build the
// dialog.
int32_t new_app_dialog(int mode) {
  const int32_t id = word(6);
  DefinitionFileNode* file = nullptr;
  for (DefinitionFileNode* f = g_definition_files; f; f = f->next)
    if (f->id == id) file = f;
  // The limit also counts dialogs that have ended but whose run has not yet returned.
  if (!dialogs_available() || id < 1 || !file || count_app_dialogs() >= kMaxAppDialogs) return 0;
  const std::string name = text_at(22, 258);
  definition_set_push(file->set);
  TileDialog* dialog = dialog_new_at(name.c_str(), app_dialog_action_callback, 0, word(14), word(18));
  definition_set_pop();
  if (!dialog) return 0;
  const uint16_t flags = mode == kAppDialogModeCallbacks   ? kAppDialogCallbacks
                         : mode == kAppDialogModeInProcess ? kAppDialogInProcess
                                                           : kAppDialogExpressions;
  AppDialogNode* node = new AppDialogNode{g_app_dialogs, ++g_dialog_counter, dialog, dialog, nullptr, flags,
                                          0, std::string(), 0};
  // Expression dialogs keep a default text from offset 258, the other modes a default callback
  // number from offset 10.
  if (mode != kAppDialogModeExpressions) node->default_callback = word(10);
  else node->default_action = text_at(258);
  g_app_dialogs = node;
  // The new dialog becomes current at once, so handle 0 names it in the requests that set it up
  // before it runs.
  g_current_app_dialog = dialog;
  g_dialog_open = 1;
  return node->handle;
}

// Runs the dialog until it ends and returns its status. Requests are served during the run,
// further dialogs may be opened and run inside it, and the node itself may be gone when the run
// returns.
int32_t start_app_dialog(AppDialogNode* node) {
  node->flags |= kAppDialogRunning;
  TileDialog* dialog = node->owned;
  const int saved_shape = g_cursor_shape;
  set_cursor_shape(kDialogCursorShape);
  dialog_run_modal(dialog);
  set_cursor_shape(saved_shape);
  // If the node has vanished during the run, for instance through a library reset, -1 reports the
  // dialog as lost.
  int status = -1;
  if (node_exists(node)) {
    node->flags &= static_cast<uint16_t>(~kAppDialogRunning);
    // The status must be copied before free_node, which also releases the dialog that
    // end_app_dialog left alone during the run.
    status = node->status;
    free_node(node);
  }
  g_last_dialog_accepted = status == 1 ? 1 : 0;
  // The dialogs nested above a lost one end with it, and so does the newest below.
  if (status == -1) terminate_app_dialogs();
  return status;
}

int32_t set_tile_action(AppDialogNode* node, int mode) {
  // The layout depends on the mode: in mode 0 the key begins at 10 and the action at 258,
  // otherwise the callback number sits at 10 and pushes the key to 14.
  const std::string key = mode == 0 ? text_at(10, 258) : text_at(14);
  if (key.empty()) return 0;
  TileActionNode* action = action_node(node, key);
  if (mode == 0) action->action = text_at(258);
  else action->callback = word(10);
  dialog_enable_tile_action(node->dialog, key.c_str());
  return 1;
}

int tile_exists(TileDialog* dialog, const std::string& key) {
  return dialog_get_attribute(dialog, key.c_str(), kKeyAttribute) != nullptr;
}

// Carries out one request in two stages. The first switch holds the operations that need no dialog
// handle, such as loading, drawing and filling a list; the second looks up the dialog named at
// offset 6 and gives up with 0 if there is none.
void serve_operation(int mode) {
  const int op = half(2);
  // Clearing the result first means that the early returns below answer 0, or an empty text where
  // a text is expected.
  set_result(0);
  // With no dialog open, only loading a file, creating a dialog, ending all dialogs and unloading
  // a file make sense.
  if (!g_app_dialogs && op != 1 && op != 2 && op != 25 && op != 26) return;
  switch (op) {
    case 1: set_result(load_definition_file(mode)); return;
    case 2: set_result(new_app_dialog(mode)); return;
    case 5: case 12: case 18: return;
    case 16: dialog_list_end(); return;
    case 20: dialog_image_end(); return;
    case 21:
      dialog_image_line(half(6), half(10), half(14), half(18), half(22));
      return;
    case 22:
      dialog_image_fill(half(6), half(10), half(14), half(18), half(22));
      return;
    case 15:
      dialog_list_add(text_at(6).c_str());
      set_result(1);
      return;
    case 23: {
      Tile* tile = tile_of_handle(word(6));
      if (!tile) return;
      const std::string name = text_at(10);
      const char* value = dialog_tile_attribute(tile, name.c_str());
      // The text takes the place of the number at offset 2; a missing attribute leaves the zeros
      // there, which read as an empty text.
      if (value) put_text(2, value, 256);
      return;
    }
    case 24:
      // A snapshot into the image being drawn, at the rectangle given.
      set_result(draw_snapshot_in_image(text_at(22).c_str(), half(6), half(10), half(14), half(18)));
      return;
    case 25:
      if (g_app_dialogs) terminate_app_dialogs();
      return;
    case 26: unload_definition_file(word(6)); return;
    case 27: {
      const int count = half(6);
      if (count < 0 || count > kMaxImageVectors) return;  // more than the buffer holds: nothing drawn
      for (int i = 0; i < count; ++i) {
        // Each vector takes 20 bytes, four coordinates and a colour at steps of 4, so the third
        // one (i = 2) starts at offset 50.
        const int at = 10 + 20 * i;
        dialog_image_line(half(at), half(at + 4), half(at + 8), half(at + 12), half(at + 16));
      }
      set_result(count);
      return;
    }
    default: break;
  }
  AppDialogNode* node = node_of_handle(word(6));
  if (!node) return;
  TileDialog* dialog = node->dialog;
  switch (op) {
    case 3: set_result(start_app_dialog(node)); return;
    case 4: {
      const int status = word(10);
      int x = 0, y = 0;
      // This may free the node and its dialog, so nothing after it uses either; the position is
      // returned through the two local numbers.
      end_app_dialog(node, status, &x, &y);
      set_result(x);
      put_word(6, y);
      return;
    }
    case 6: {
      const std::string key = text_at(14);
      // An unknown key is answered with 0 before the library is called.
      if (!tile_exists(dialog, key)) return;
      dialog_set_mode(dialog, key.c_str(), half(10));
      set_result(1);
      return;
    }
    case 7: {
      const std::string key = text_at(10, 258);
      if (!tile_exists(dialog, key)) return;
      dialog_set_text(dialog, key.c_str(), text_at(258).c_str());
      set_result(1);
      return;
    }
    case 8: {
      int size = word(10);
      // A request for 300 characters is cut to 257, which with the closing zero exactly fills the
      // local array.
      size = size < 0 ? 0 : size > 257 ? 257 : size;
      const std::string key = text_at(14);
      char text[258] = {};
      const int ok = size > 0 && dialog_get_text(dialog, key.c_str(), text, static_cast<size_t>(size) + 1);
      // The text is written over the handle, the size and the key, which is why these were copied
      // out beforehand.
      put_text(6, ok ? text : "", 257);
      set_result(ok ? 1 : 0);
      return;
    }
    case 9: set_result(1); return;
    case 10: set_result(set_tile_action(node, mode)); return;
    case 11: {
      const std::string key = text_at(14);
      if (!tile_exists(dialog, key)) return;
      dialog_set_client_data(dialog, key.c_str(), reinterpret_cast<void*>(static_cast<intptr_t>(word(10))));
      set_result(1);
      return;
    }
    case 13: {
      const std::string key = text_at(10, 258);
      const char* value = dialog_get_attribute(dialog, key.c_str(), text_at(258).c_str());
      if (value) put_text(2, value, 256);
      return;
    }
    case 14: {
      const std::string key = text_at(18);
      if (!tile_exists(dialog, key)) return;
      dialog_list_begin(dialog, key.c_str(), half(10), half(14));
      set_result(1);
      return;
    }
    case 17: {
      int w = 0, h = 0;
      const int ok = dialog_tile_size(dialog, text_at(10).c_str(), &w, &h);
      // The width goes to offset 2, the height to 6 and the success mark to 10, so a failure can
      // be told from a size of 0.
      set_result(ok ? w : 0);
      put_word(6, ok ? h : 0);
      put_word(10, ok);
      return;
    }
    case 19: dialog_image_begin(dialog, text_at(10).c_str()); return;
    default: return;
  }
}

int serve_expression_request() {
  app_dialog_request(0);
  return 1;
}

int serve_callback_request() {
  app_dialog_request(1);
  return 1;
}

}  // namespace

void app_dialog_request(int mode) { serve_operation(mode); }

// Looks for the function before looking for a free place, so registering it twice gives the same
// number. Returns 0 for null or when all places are taken.
int32_t register_app_dialog_function(AppDialogFunction function) {
  if (!function) return 0;
  for (int i = 0; i < kMaxAppDialogFunctions; ++i)
    if (g_app_functions[i] == function) return i + 1;
  for (int i = 0; i < kMaxAppDialogFunctions; ++i)
    if (!g_app_functions[i]) {
      g_app_functions[i] = function;
      return i + 1;
    }
  return 0;
}

// Handles one tile action from the library. The application is told first, in the way the dialog's
// mode asks; only then do the accept and cancel attributes take effect. An accept tile that
// nothing handled ends the dialog with 1, while a handled one leaves the ending to the
// application. A cancel tile ends the dialog in either case, with 0 unless it also accepts.
void app_dialog_action_callback(TileActionPacket* packet) {
  AppDialogNode* node = node_of_dialog(packet->dialog);
  if (!node || !packet->tile) return;
  const int accept = starts_true(dialog_tile_attribute(packet->tile, kAcceptAttribute));
  const int cancel = starts_true(dialog_tile_attribute(packet->tile, kCancelAttribute));
  const std::string key = tile_key(packet->tile);
  int local = 0;
  if (accept) {
    // Set before the application is called, so that the status is already 1 if the run returns
    // without an explicit end.
    node->status = 1;
    local = 1;
  }
  int handled = 0;
  auto after_action = [&]() {
    // The application may have ended the dialog, so existence is tested before the flags are read;
    // otherwise a freed node would be read.
    if (!node_exists(node) || (node->flags & kAppDialogEnded)) return 0;
    handled = 1;
    return 1;
  };
  if (node->flags & kAppDialogInProcess) {
    // An add-on module's dialog: the function registered under the callback's number is called
    // with the packet itself.
    const TileActionNode* action = find_action(node, key);
    // A tile without a callback of its own uses the dialog's default; if that is 0 too, no
    // function is found and the action counts as unhandled.
    const int32_t callback = action && action->callback ? action->callback : node->default_callback;
    if (AppDialogFunction function = app_dialog_function(callback)) {
      function(packet);
      if (!after_action()) return;
    }
  } else if (node->flags & kAppDialogCallbacks) {
    const TileActionNode* action = find_action(node, key);
    const int32_t callback = action && action->callback ? action->callback : node->default_callback;
    if (callback) {
      send_callback_action(packet, node, callback);
      if (!after_action()) return;
    }
  } else if (node->flags & kAppDialogExpressions) {
    const TileActionNode* action = find_action(node, key);
    const char* own = dialog_tile_attribute(packet->tile, kActionAttribute);
    // The tile's action set by the application comes first, then the action attribute of its
    // definition, then the dialog's default. A text that does not begin with a parenthesis is
    // passed over for the next.
    std::string text;
    if (action && starts_expression(action->action)) text = action->action;
    else if (own && own[0] == '(') text = own;
    else if (starts_expression(node->default_action)) text = node->default_action;
    if (!text.empty()) {
      send_expression_action(packet, text);
      if (!after_action()) return;
    }
  }
  if (!node_exists(node)) return;
  if (cancel && !(node->flags & kAppDialogEnded)) end_app_dialog(node, local, nullptr, nullptr);
  // Existence is asked again because the cancel step just above may have freed the node.
  if (node_exists(node) && accept && !handled) end_app_dialog(node, local, nullptr, nullptr);
}

// Frees the dialogs on top that are not running, then ends the newest running one with -1. With C
// idle above the running B and A, C is freed and B is ended; when B's run returns -1,
// start_app_dialog calls this again and A is ended.
void terminate_app_dialogs() {
  while (g_app_dialogs && g_app_dialogs->dialog && !(g_app_dialogs->flags & kAppDialogRunning))
    end_app_dialog(g_app_dialogs, -1, nullptr, nullptr);
  if (g_app_dialogs && g_app_dialogs->dialog) end_app_dialog(g_app_dialogs, -1, nullptr, nullptr);
}

void unload_transient_definition_files() {
  // The link moves on only past a file that is kept; after a removal it already points at the next
  // one.
  for (DefinitionFileNode** link = &g_definition_files; *link;) {
    DefinitionFileNode* node = *link;
    if (node->flags & 0x3) {
      link = &node->next;
      continue;
    }
    *link = node->next;
    definition_set_free(node->set);
    delete node;
  }
}

void unload_all_definition_files() {
  while (DefinitionFileNode* node = g_definition_files) {
    g_definition_files = node->next;
    definition_set_free(node->set);
    delete node;
  }
}

int count_app_dialogs() {
  int n = 0;
  for (AppDialogNode* node = g_app_dialogs; node; node = node->next) ++n;
  return n;
}

// The counter is not lowered by unloading, so the file with this id may be gone; 0 means no id has
// been given yet.
int32_t last_definition_file_id() { return g_file_counter; }

TileDialog* app_dialog_of_handle(int32_t handle) {
  AppDialogNode* node = node_of_handle(handle);
  return node ? node->dialog : nullptr;
}

void install_dialog_host() {
  // Requests under code 80 are served in mode 0 and those under 81 in mode 1.
  static const AppHandlerEntry kEntries[] = {
      {80, serve_expression_request}, {81, serve_callback_request}, {0, nullptr}};
  app_register_handlers(kEntries);
  set_application_dialogs_ender(terminate_app_dialogs);
  // When the library ends it frees every dialog and set: the host forgets its records.
  set_dialog_library_shutdown_observer(reset_dialog_host_state);
  set_application_dialogs_counter(count_app_dialogs);
}

void reset_dialog_host_state() {
  // The library's own reset frees the dialogs and sets; only the host's records go here.
  while (AppDialogNode* node = g_app_dialogs) {
    g_app_dialogs = node->next;
    while (TileActionNode* a = node->actions) {
      node->actions = a->next;
      delete a;
    }
    delete node;
  }
  while (DefinitionFileNode* node = g_definition_files) {
    g_definition_files = node->next;
    delete node;
  }
  // Ids and handles start from 1 again, so those given out before the reset must no longer be
  // used.
  g_file_counter = 0;
  g_dialog_counter = 0;
  for (TileHandle& h : g_tile_handles) h = TileHandle{0, nullptr};
  g_next_tile_handle = 0;
  g_current_app_dialog = nullptr;
  // The functions are forgotten as well, so a module must register again before its callback
  // numbers work.
  for (AppDialogFunction& f : g_app_functions) f = nullptr;
}
TR_REGISTER_STATE_RESET(reset_dialog_host_state, kResetRankProgram)

}  // namespace tracery
