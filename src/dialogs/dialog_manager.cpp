#include "dialogs/dialog_manager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/event_services.h"
#include "foundation/base_services.h"
#include "foundation/config_store.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/units.h"
#include "platform/path_services.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

DialogRecord* g_dialog_stack = nullptr;
int g_dialogs_disabled = 0;
DefinitionSet* g_base_definitions = nullptr;
int16_t g_last_dialog_accepted = 0;
int g_alert_busy = 0;

namespace {

constexpr int kDialogGroup = 131;
constexpr int kStartGroup = 67;
// The cursor shape while a dialog runs.
constexpr int kDialogCursorShape = 10;
// The fixed ending of a field error text that lacks punctuation.
constexpr const char kErrorEnding[] = ".";

ApplicationDialogsEnder g_application_ender = nullptr;
ApplicationDialogsCounter g_application_counter = nullptr;

uint16_t default_length(uint8_t type) {
  switch (type) {
    case kFieldFlag:
    case kFieldFlagReread: return 8;
    case kFieldInteger:
    case kFieldCount: return 6;
    case kFieldReal: return 32;
    default: return 255;
  }
}

size_t working_size(const FieldDescriptor& f) {
  switch (f.type) {
    case kFieldFlag:
    case kFieldFlagReread:
    case kFieldInteger:
    case kFieldCount: return sizeof(int16_t);
    case kFieldReal: return sizeof(double);
    default: return 0;
  }
}

int field_is_typed(const FieldDescriptor& f) { return f.type >= 1 && f.type <= 7; }

// Removes blanks at both ends in place.
void trim_in_place(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
  size_t b = 0;
  while (text[b] && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  if (b) std::memmove(text, text + b, n - b + 1);
}

void format_real_default(double value, char* text, size_t size) { std::snprintf(text, size, "%.10g", value); }

// The text a field shows for a value (type table, or the field's format callback).
void field_text(const FieldDescriptor& f, const void* value, char* text) {
  const size_t size = static_cast<size_t>(f.length) + 1;
  if (f.format) {
    f.format(value, text, &f);
    text[f.length] = '\0';
    return;
  }
  switch (f.type) {
    case kFieldFlag:
    case kFieldFlagReread: {
      int16_t v;
      std::memcpy(&v, value, 2);
      copy_text_bounded(text, v ? kFlagOnText : kFlagOffText, f.length);
      break;
    }
    case kFieldInteger:
    case kFieldCount: {
      int16_t v;
      std::memcpy(&v, value, 2);
      std::snprintf(text, size, "%d", v);
      break;
    }
    case kFieldReal: {
      double v;
      std::memcpy(&v, value, 8);
      format_real_default(v, text, size);
      break;
    }
    default:
      copy_text_bounded(text, static_cast<const char*>(value), f.length);
      break;
  }
}

void copy_value_to_working(FieldDescriptor& f) {
  if (f.type == kFieldText || f.type == kFieldTextBuffer) {
    copy_text_bounded(f.text, static_cast<const char*>(f.value), f.length);
  } else if (size_t n = working_size(f)) {
    std::memcpy(f.working, f.value, n);
  }
}

void commit_working(FieldDescriptor& f) {
  if (f.type == kFieldText || f.type == kFieldTextBuffer) {
    copy_text_bounded(static_cast<char*>(f.value), f.text, f.length);
  } else if (size_t n = working_size(f)) {
    std::memcpy(f.value, f.working, n);
  }
}

void* working_of(FieldDescriptor& f) {
  return (f.type == kFieldText || f.type == kFieldTextBuffer) ? static_cast<void*>(f.text) : f.working;
}

// Shows a field from its program variable (from_working 0) or its working copy.
void show_field(TileDialog* dialog, FieldDescriptor& f, int from_working) {
  if (!field_is_typed(f) || !f.value) return;
  if (!from_working) copy_value_to_working(f);
  const void* source = working_of(f);
  if (f.type == kFieldCount) {
    int16_t v;
    std::memcpy(&v, source, 2);
    if (v < 0) return;
  }
  std::string text(static_cast<size_t>(f.length) + 1, '\0');
  field_text(f, source, text.data());
  if (f.type == kFieldText || f.type == kFieldTextBuffer) text = f.text;
  dialog_set_text(dialog, f.key, text.c_str());
}

// The built-in check of types 1..5: converts the text into the working copy; 0 rejects.
int builtin_check(FieldDescriptor& f, const char* text) {
  switch (f.type) {
    case kFieldFlag:
    case kFieldFlagReread: {
      int16_t v = std::strcmp(text, kFlagOnText) == 0 ? 1 : 0;
      std::memcpy(f.working, &v, 2);
      return 1;
    }
    case kFieldInteger: {
      for (const char* p = text; *p; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') return 0;
      int16_t v = static_cast<int16_t>(std::atoi(text));
      std::memcpy(f.working, &v, 2);
      return 1;
    }
    case kFieldReal: {
      double v = std::atof(text);
      std::memcpy(f.working, &v, 8);
      return 1;
    }
    case kFieldCount: {
      int16_t v = static_cast<int16_t>(std::atoi(text));
      std::memcpy(f.working, &v, 2);
      return 1;
    }
    default:
      return 1;
  }
}

// Converts a text into the field's working copy by its check; 0 when it is refused.
int check_field_text(FieldDescriptor& f, const char* text) {
  if (f.check) return f.check(&f, text);
  int ok = builtin_check(f, text);
  if (ok && (f.type == kFieldText || f.type == kFieldTextBuffer) && text != f.text)
    copy_text_bounded(f.text, text, f.length);
  return ok;
}

void free_field_buffers(FieldDescriptor* table) {
  if (!table) return;
  for (FieldDescriptor* f = table; f->key; ++f) {
    mem_free(f->text);
    mem_free(f->working);
    f->text = nullptr;
    f->working = nullptr;
  }
}

// The default callback of field tables: checks the typed text as the user leaves the tile.
void field_action(TileActionPacket* packet) {
  FieldDescriptor* f = static_cast<FieldDescriptor*>(packet->client_data);
  DialogRecord* record = find_dialog_record(packet->dialog);
  if (!f || !record || record->flags & kDialogPairTable) return;
  f->flags |= kFieldTouched;
  record->flags &= static_cast<uint16_t>(~kDialogErrorKept);
  std::string text = packet->value ? packet->value : "";
  trim_in_place(text.data());
  text.resize(std::strlen(text.c_str()));
  int ok;
  if (f->check) {
    ok = f->check(f, text.c_str());
    if (!ok) f->flags |= kFieldInvalid;
  } else {
    ok = builtin_check(*f, text.c_str());
  }
  if (ok) {
    if (f->text) copy_text_bounded(f->text, text.c_str(), f->length);
    f->flags &= static_cast<uint16_t>(~kFieldInvalid);
    FieldDescriptor* invalid = nullptr;
    for (FieldDescriptor* g = record->field_table; g->key && !invalid; ++g)
      if (g->flags & kFieldInvalid) invalid = g;
    if (invalid) show_field_error(packet->dialog, invalid->key, invalid->type);
    else show_dialog_error(packet->dialog, nullptr);
  } else {
    show_field_error(packet->dialog, f->key, f->type);
  }
}

void accept_action(TileActionPacket* packet) { end_dialog(packet->dialog, kDialogAccepted); }
void cancel_action(TileActionPacket* packet) { end_dialog(packet->dialog, kDialogCancelled); }

// Takes the record off the stack and frees what it holds; the dialog is closed first when it
// was not ended (after the field check when asked).
void remove_record(DialogRecord* record, int check) {
  if (!(record->flags & kDialogEnded)) end_dialog_with_check(record->dialog, check, record->status);
  if (!(record->flags & kDialogEnded)) dialog_close(record->dialog);
  if (!(record->flags & kDialogPairTable)) free_field_buffers(record->field_table);
  g_unit_flags = record->saved_unit_flags;
  DialogRecord** link = &g_dialog_stack;
  while (*link && *link != record) link = &(*link)->next;
  if (*link) *link = record->next;
  // A dialog ended from inside a run is freed by that run when it returns.
  if (!dialog_is_running(record->dialog)) dialog_free(record->dialog);
  mem_free(record);
}

}  // namespace

DialogRecord* find_dialog_record(TileDialog* dialog) {
  for (DialogRecord* r = g_dialog_stack; r; r = r->next)
    if (r->dialog == dialog) return r;
  return nullptr;
}

TileDialog* open_dialog(const char* name, void* table, TileCallback default_callback, uint16_t flags) {
  if (g_dialogs_disabled) {
    if (name && (std::strcmp(name, kQuietDialogName1) == 0 || std::strcmp(name, kQuietDialogName2) == 0))
      return nullptr;
    show_alert_or_print(lookup_message(kDialogGroup, 1));
    return nullptr;
  }
  DialogRecord* record = static_cast<DialogRecord*>(alloc_zeroed(1, sizeof(DialogRecord)));
  record->flags = flags & (kDialogCheckAsTyped | kDialogPairTable);
  if (flags & kDialogPairTable) record->pair_table = static_cast<const TilePair*>(table);
  else record->field_table = static_cast<FieldDescriptor*>(table);
  record->next = g_dialog_stack;
  g_dialog_stack = record;
  // Pending output and the cursor figure belong to the command line; it has neither here.
  record->saved_unit_flags = g_unit_flags;
  g_unit_flags = static_cast<int16_t>(g_unit_flags | 0x1);
  TileCallback callback = default_callback ? default_callback : field_action;
  TileDialog* dialog = dialog_new(name, callback, flags);
  if (!dialog) {
    g_unit_flags = record->saved_unit_flags;
    g_dialog_stack = record->next;
    mem_free(record);
    return nullptr;
  }
  record->dialog = dialog;
  if (!default_callback) dialog_set_callback(dialog, kAcceptTile, accept_action);
  dialog_set_callback(dialog, kCancelTile, cancel_action);
  if (record->pair_table) {
    for (const TilePair* p = record->pair_table; p->key; ++p) {
      if (!p->callback) continue;
      dialog_set_callback(dialog, p->key, p->callback);
      dialog_set_client_data(dialog, p->key, const_cast<char*>(p->key));
    }
  } else if (record->field_table) {
    for (FieldDescriptor* f = record->field_table; f->key; ++f) {
      if (f->length == 0) f->length = default_length(f->type);
      f->flags &= static_cast<uint16_t>(~(kFieldTouched | kFieldInvalid));
      f->text = static_cast<char*>(alloc_zeroed(static_cast<size_t>(f->length) + 1, 1));
      size_t n = working_size(*f);
      f->working = n ? alloc_zeroed(1, n) : nullptr;
      if (f->action) dialog_set_callback(dialog, f->key, f->action);
      dialog_set_client_data(dialog, f->key, f);
      if (f->type != kFieldCount) show_field(dialog, *f, 0);
    }
  }
  return dialog;
}

int run_dialog(TileDialog* dialog) {
  DialogRecord* record = dialog ? find_dialog_record(dialog) : nullptr;
  if (!g_dialog_stack || !record) {
    g_last_dialog_accepted = 0;
    return 0;
  }
  const int saved_shape = g_cursor_shape;
  set_cursor_shape(kDialogCursorShape);
  const int shown = dialog_run_modal(dialog);
  set_cursor_shape(saved_shape);
  if (!shown) {
    record->flags |= kDialogEnded;
    remove_record(record, 0);
    g_last_dialog_accepted = 0;
    return kDialogNotShown;
  }
  if (!find_dialog_record(dialog)) {
    // Every record was ended and removed from outside while the dialog ran.
    dialog_free(dialog);
    g_last_dialog_accepted = 0;
    return kDialogEndedOutside;
  }
  const int status = record->status;
  g_last_dialog_accepted = (status == kDialogAccepted && (record->flags & kDialogAcceptedMark)) ? 1 : 0;
  record->flags |= kDialogEnded;
  remove_record(record, 0);
  return status;
}

int open_and_run_dialog(const char* name, void* table, TileCallback default_callback, uint16_t flags) {
  TileDialog* dialog = open_dialog(name, table, default_callback, flags);
  return dialog ? run_dialog(dialog) : 0;
}

int end_dialog(TileDialog* dialog, int status) { return end_dialog_with_check(dialog, 1, status); }

int end_dialog_with_check(TileDialog* dialog, int check, int status) {
  DialogRecord* record = find_dialog_record(dialog);
  if (!record) return 1;
  if (record->flags & kDialogEnded) return 1;
  FieldDescriptor* table = (record->flags & kDialogPairTable) ? nullptr : record->field_table;
  if (status != 0 && check && table) {
    const int as_typed = record->flags & kDialogCheckAsTyped;
    for (FieldDescriptor* f = table; f->key; ++f) {
      if (!f->value || !field_is_typed(*f)) continue;
      int ok;
      if (as_typed) {
        ok = !(f->flags & kFieldInvalid);
      } else if (f->type == kFieldTextBuffer) {
        ok = check_field_text(*f, f->text);
      } else {
        std::string text(static_cast<size_t>(f->length) + 1, '\0');
        dialog_get_text(dialog, f->key, text.data(), text.size());
        trim_in_place(text.data());
        ok = check_field_text(*f, text.c_str());
        if (ok && f->type != kFieldText) copy_text_bounded(f->text, text.c_str(), f->length);
      }
      if (!ok) {
        record->flags &= static_cast<uint16_t>(~kDialogErrorKept);
        show_field_error(dialog, f->key, f->type);
        dialog_set_mode(dialog, f->key, kTileFocus);
        return 0;
      }
    }
    for (FieldDescriptor* f = table; f->key; ++f) {
      if (!f->value || !field_is_typed(*f)) continue;
      if (as_typed && f->type == kFieldFlagReread) {
        std::string text(static_cast<size_t>(f->length) + 1, '\0');
        dialog_get_text(dialog, f->key, text.data(), text.size());
        trim_in_place(text.data());
        check_field_text(*f, text.c_str());
        commit_working(*f);
      } else if (!as_typed || (f->flags & kFieldTouched)) {
        commit_working(*f);
      }
    }
  }
  record->flags |= kDialogEnded;
  dialog_close(dialog);
  if (status != 0) record->flags |= kDialogAcceptedMark;
  else record->flags &= static_cast<uint16_t>(~kDialogAcceptedMark);
  record->status = status;
  return 1;
}

void end_all_dialogs() {
  while (g_dialog_stack) {
    DialogRecord* record = g_dialog_stack;
    end_dialog_with_check(record->dialog, 0, kDialogEndedOutside);
    record->flags |= kDialogEnded;
    remove_record(record, 0);
  }
  if (g_application_ender) g_application_ender();
}

void set_application_dialogs_ender(ApplicationDialogsEnder ender) { g_application_ender = ender; }
void set_application_dialogs_counter(ApplicationDialogsCounter counter) { g_application_counter = counter; }

void show_dialog_message(TileDialog* dialog, const char* text) {
  DialogRecord* record = dialog ? find_dialog_record(dialog) : g_dialog_stack;
  if (!dialog && record) dialog = record->dialog;
  if (text) {
    dialog_set_text(dialog, kErrorTile, text);
    if (record) record->flags |= kDialogErrorShown | kDialogErrorKept;
    return;
  }
  if (!record || (record->flags & kDialogErrorShown)) dialog_set_text(dialog, kErrorTile, "");
  if (record) record->flags &= static_cast<uint16_t>(~kDialogErrorShown);
}

void fill_popup_from_message(TileDialog* dialog, const char* key, int group, int id) {
  const char* items = lookup_message(group, id);
  dialog_list_begin(dialog, key, 3, 0);
  for (const char* at = items ? items : ""; *at;) {
    const char* tab = std::strchr(at, '\t');
    const std::string item = tab ? std::string(at, tab) : std::string(at);
    dialog_list_add(item.c_str());
    if (!tab) break;
    at = tab + 1;
  }
  dialog_list_end();
}

void show_dialog_error(TileDialog* dialog, const char* text) {
  show_dialog_message(dialog, text);
  if (text) beep_if_enabled();
}

void show_field_error(TileDialog* dialog, const char* key, int type) {
  DialogRecord* record = find_dialog_record(dialog);
  if (record && (record->flags & kDialogErrorKept)) return;
  const char* text = dialog_get_attribute(dialog, key, kErrorTextAttribute);
  if (!text) text = dialog_get_attribute(dialog, key, kHintAttribute);
  if (!text) text = lookup_message(kDialogGroup, type == kFieldInteger ? 3 : type == kFieldReal ? 2 : 4);
  char formatted[512];
  const char* form = lookup_message(kDialogGroup, 5);
  if (format_has_one_conversion(form, 's')) format_text(formatted, sizeof formatted, form, text);
  else copy_text_bounded(formatted, text, sizeof formatted - 1);
  size_t n = std::strlen(formatted);
  if (n > 0 && formatted[n - 1] == '\n') formatted[--n] = '\0';
  if (n > 0 && formatted[n - 1] == ':') formatted[--n] = '\0';
  if (n > 0 && !std::ispunct(static_cast<unsigned char>(formatted[n - 1])) && n + 1 < sizeof formatted)
    std::strcat(formatted, kErrorEnding);
  show_dialog_error(dialog, formatted);
}

void refresh_fields(TileDialog* dialog, const char* key, int from_working) {
  DialogRecord* record = find_dialog_record(dialog);
  if (!record || (record->flags & kDialogPairTable) || !record->field_table) return;
  for (FieldDescriptor* f = record->field_table; f->key; ++f) {
    if (key && std::strcmp(key, f->key) != 0) continue;
    show_field(dialog, *f, from_working);
    f->flags = static_cast<uint16_t>((f->flags | kFieldTouched) & ~kFieldInvalid);
  }
}

FieldDescriptor* find_field(FieldDescriptor* table, const char* key) {
  if (!table || !key) return nullptr;
  for (FieldDescriptor* f = table; f->key; ++f)
    if (std::strcmp(f->key, key) == 0) return f;
  return nullptr;
}

void show_field_by_key(TileDialog* dialog, const char* key, FieldDescriptor* table) {
  if (FieldDescriptor* f = find_field(table, key)) show_field(dialog, *f, 0);
}

void* field_working_value(FieldDescriptor* table, const char* key) {
  FieldDescriptor* f = find_field(table, key);
  return f ? working_of(*f) : nullptr;
}

void set_error_tile_text(TileDialog* dialog, const char* text) {
  dialog_set_text(dialog, kErrorTile, text ? text : "");
  if (text) beep_if_enabled();
}

void draw_image_frame(int x, int y, int width, int height, int colour) {
  dialog_image_line(x, y, x, y + height - 1, colour);
  dialog_image_line(x, y + height - 1, x + width - 1, y + height - 1, colour);
  dialog_image_line(x + width - 1, y + height - 1, x + width - 1, y, colour);
  dialog_image_line(x + width - 1, y, x, y, colour);
}

void fill_tile_with_color(TileDialog* dialog, const char* key, int colour, int frame) {
  if (!dialog && g_dialog_stack) dialog = g_dialog_stack->dialog;
  if (colour >= 256 || colour < -18 || colour == -1) colour = 0;
  int width = 0, height = 0;
  if (!dialog_tile_size(dialog, key, &width, &height)) return;
  dialog_image_begin(dialog, key);
  dialog_image_fill(0, 0, width, height, colour);
  if (frame) draw_image_frame(0, 0, width, height, colour == 7 ? 0 : 7);
  dialog_image_end();
}

int load_base_dialog_definitions() {
  if (!g_base_definitions) g_base_definitions = definition_set_new(257, 0, kBaseDefinitionFile);
  if (!g_base_definitions) return 0;
  definition_set_push(g_base_definitions);
  return 1;
}

int start_dialogs(const char* path) {
  std::string file;
  if (path) {
    file = path;
  } else {
    // Shipped beside the message catalogue: data/messages/ and data/dialogs/.
    std::string data = "data";
    if (const char* catalogue = default_message_catalogue_path()) {
      std::string c = catalogue;
      size_t slash = c.rfind('/');
      size_t parent = slash == std::string::npos || slash == 0 ? std::string::npos : c.rfind('/', slash - 1);
      if (parent != std::string::npos) data = c.substr(0, parent);
    }
    file = data + "/dialogs/" + kBaseDefinitionFile;
  }
  // The further definition files lie beside the base file and join its set.
  const size_t slash = file.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  int loaded = load_base_dialog_definitions() && dialog_load_definitions(file.c_str());
  for (const char* further : kFurtherDefinitionFiles)
    if (loaded) loaded = dialog_load_definitions((directory + further).c_str());
  int counters[3] = {0, 0, 0};
  char problem[256];
  if (!loaded || dialog_check_definitions(g_base_definitions, nullptr, problem, sizeof problem, counters)) {
    disable_dialogs();
    print_message("%s\n", lookup_message(kStartGroup, 2));
    return 0;
  }
  // Dialogs are shown by a script of tile events when one is named; without one (and without a
  // dialog window) the commands take their command-line paths.
  if (const char* script = get_environment_value(kDialogScriptVariable); script && *script) {
    int bad_line = 0;
    if (!dialog_script_from_file(script, &bad_line)) report_formatted("dialog script %s: line %d cannot be used", script, bad_line);
  }
  return 1;
}

void disable_dialogs() {
  if (g_base_definitions) {
    definition_set_free(g_base_definitions);
    g_base_definitions = nullptr;
  }
  if (g_application_ender) g_application_ender();
  dialog_library_shutdown();
  g_dialogs_disabled = 1;
}

int count_open_dialogs() {
  int n = 0;
  for (DialogRecord* r = g_dialog_stack; r; r = r->next) ++n;
  return n + (g_application_counter ? g_application_counter() : 0);
}

// ---- Check and format callbacks ---------------------------------------------------------

int parse_distance_field(FieldDescriptor* field, const char* text) {
  double v = 0;
  if (!parse_real(text, &v)) return 0;
  if (v == 0 && (field->flags & kFieldNoZero)) return 0;
  if (v < 0 && (field->flags & kFieldNoNegative)) return 0;
  std::memcpy(field->working, &v, 8);
  return 1;
}

int parse_angle_field(FieldDescriptor* field, const char* text) {
  double v = 0;
  if (!parse_angle(text, 0, &v, nullptr)) return 0;
  std::memcpy(field->working, &v, 8);
  return 1;
}

int parse_integer_field(FieldDescriptor* field, const char* text) {
  if (std::strchr(text, ' ')) return 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -32768 || v > 32767) return 0;
  if (v == 0 && (field->flags & kFieldNoZero)) return 0;
  if (v < 0 && (field->flags & kFieldNoNegative)) return 0;
  int16_t value = static_cast<int16_t>(v);
  std::memcpy(field->working, &value, 2);
  return 1;
}

void format_real_field(const void* value, char* text, const FieldDescriptor* field) {
  double v;
  std::memcpy(&v, value, 8);
  std::snprintf(text, static_cast<size_t>(field->length) + 1, "%.4f", v);
}

void format_real_field_alternate(const void* value, char* text, const FieldDescriptor* field) {
  double v;
  std::memcpy(&v, value, 8);
  std::snprintf(text, static_cast<size_t>(field->length) + 1, "%.6g", v);
}

void show_warning_alert(const char* text) {
  if (!text) return;
  g_alert_busy = 1;
  alert_box(1, text);
  g_alert_busy = 0;
}

// ---- ValueList --------------------------------------------------------------------------

namespace {

ValueNode* new_node(int32_t value) {
  ValueNode* node = static_cast<ValueNode*>(alloc_zeroed(1, sizeof(ValueNode)));
  node->value = value;
  return node;
}

}  // namespace

ValueNode* ValueList::pushFront(int32_t value) {
  ValueNode* node = new_node(value);
  node->next = first_;
  if (first_) first_->previous = node;
  else last_ = node;
  first_ = node;
  return node;
}

ValueNode* ValueList::pushBack(int32_t value) {
  ValueNode* node = new_node(value);
  node->previous = last_;
  if (last_) last_->next = node;
  else first_ = node;
  last_ = node;
  return node;
}

ValueNode* ValueList::insertAfter(ValueNode* node, int32_t value) {
  if (!first_) return pushFront(value);
  if (!node) node = first_;
  if (node == last_) return pushBack(value);
  ValueNode* fresh = new_node(value);
  fresh->previous = node;
  fresh->next = node->next;
  node->next->previous = fresh;
  node->next = fresh;
  return fresh;
}

ValueNode* ValueList::insertBefore(ValueNode* node, int32_t value) {
  if (!first_) return pushBack(value);
  if (!node) node = last_;
  if (node == first_) return pushFront(value);
  ValueNode* fresh = new_node(value);
  fresh->next = node;
  fresh->previous = node->previous;
  node->previous->next = fresh;
  node->previous = fresh;
  return fresh;
}

ValueNode* ValueList::find(int32_t value) const {
  for (ValueNode* n = first_; n; n = n->next)
    if (n->value == value) return n;
  return nullptr;
}

void ValueList::remove(ValueNode* node) {
  if (!node) return;
  if (node->previous) node->previous->next = node->next;
  else first_ = node->next;
  if (node->next) node->next->previous = node->previous;
  else last_ = node->previous;
  mem_free(node);
}

int32_t ValueList::popFront() {
  if (!first_) return 0;
  int32_t v = first_->value;
  remove(first_);
  return v;
}

int32_t ValueList::popBack() {
  if (!last_) return 0;
  int32_t v = last_->value;
  remove(last_);
  return v;
}

int ValueList::count() const {
  int n = 0;
  for (ValueNode* node = first_; node; node = node->next) ++n;
  return n;
}

void ValueList::clear() {
  while (first_) remove(first_);
}

int32_t value_list_next(ValueNode** cursor) {
  if (!cursor || !*cursor) return 0;
  int32_t v = (*cursor)->value;
  *cursor = (*cursor)->next;
  return v;
}

int32_t value_list_previous(ValueNode** cursor) {
  if (!cursor || !*cursor) return 0;
  int32_t v = (*cursor)->value;
  *cursor = (*cursor)->previous;
  return v;
}

void reset_dialog_manager_state() {
  while (g_dialog_stack) {
    DialogRecord* record = g_dialog_stack;
    g_dialog_stack = record->next;
    if (!(record->flags & kDialogPairTable)) free_field_buffers(record->field_table);
    g_unit_flags = record->saved_unit_flags;
    mem_free(record);
  }
  g_dialogs_disabled = 0;
  g_base_definitions = nullptr;  // the tile library's reset frees the sets
  g_last_dialog_accepted = 0;
  g_alert_busy = 0;
  g_application_ender = nullptr;
  g_application_counter = nullptr;
}
TR_REGISTER_STATE_RESET(reset_dialog_manager_state, kResetRankProgram)

}  // namespace tracery
