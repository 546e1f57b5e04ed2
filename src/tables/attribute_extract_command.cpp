#include "tables/attribute_extract_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "api/facade.h"
#include "bridge/entity_cursor.h"
#include "bridge/table_records.h"
#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/event_services.h"
#include "core/typed_input.h"
#include "entities/attribute_entity.h"
#include "entities/block_reference.h"
#include "files/output_target.h"
#include "foundation/base_services.h"
#include "foundation/entity_record.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/safe_replace.h"
#include "drawing/table_kinds.h"
#include "foundation/text_utils.h"
#include "model/objects/block_record.h"
#include "model/objects/impl_dispatcher.h"
#include "model/objects/object_module.h"
#include "foundation/geometry_values.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"
#include "store/class_descriptors.h"
#include "store/module_memory.h"
#include "tables/extract_record.h"

namespace tracery {

char g_extract_template_name[60] = "";

namespace {

// Messages of group 30.
constexpr int kMsgForm = 1, kMsgFormKeywords = 2, kMsgTemplate = 5, kMsgNotANumber = 10, kMsgOverflow = 11,
              kMsgRecords = 12, kMsgNoAttribute = 16, kMsgBadLine = 17, kMsgDuplicate = 18, kMsgTemplateError = 19,
              kMsgOutput = 22, kMsgSameAsTemplate = 24, kMsgEntityListLater = 25, kMsgTemplateUnreadable = 26,
              kMsgNotWritten = 8;
// A template larger than this is no template.
constexpr int64_t kTemplateBytesMax = 1 << 20;

const char* message(int id) { return lookup_message(kAttributeExtractMessageGroup, id); }

void say(int id, const char* a = "", int n = 0, const char* b = "") {
  char text[512];
  const char* format = message(id);
  if (id == kMsgNotANumber) std::snprintf(text, sizeof text, format, a, n);
  else if (id == kMsgOverflow || id == kMsgRecords) std::snprintf(text, sizeof text, format, n);
  else if (id == kMsgTemplateError) std::snprintf(text, sizeof text, format, a, n, b);
  else std::snprintf(text, sizeof text, format, a);
  print_message("%s\n", text);
}

// The name with the extension when it has none.
std::string with_extension(const std::string& name, const char* extension) {
  const size_t slash = name.rfind('/'), dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + extension;
}

// The template's bytes: 1, or 0 when it cannot be read (or is too large to be one).
int read_template_bytes(const std::string& path, std::string* out) {
  const int handle = file_open(path.c_str(), O_RDONLY, 0);
  if (handle < 0) return 0;
  char buffer[4096];
  int ok = 1;
  for (;;) {
    const ssize_t n = file_read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = 0;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
    if (static_cast<int64_t>(out->size()) > kTemplateBytesMax) {
      ok = 0;
      break;
    }
  }
  file_close(handle);
  return ok;
}

// 1 when both paths name one file on disk.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (file_status(a.c_str(), &sa, 1) != 0 || file_status(b.c_str(), &sb, 1) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string handle_text(const uint8_t handle[8]) {
  char text[17];
  int at = 0;
  bool leading = true;
  for (int i = 0; i < 8; ++i) {
    if (leading && handle[i] == 0 && i < 7) continue;
    leading = false;
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), at == 0 ? "%X" : "%02X", handle[i]);
  }
  return std::string(text, static_cast<size_t>(at));
}

std::string layer_name(int index) {
  CoreRecordHead head;
  return get_table_record_name(current_table_id(kTableKindLayer), index, &head) ? head.name : "";
}

struct Walk {
  ExtractRecord record;
  std::string out;
  int records = 0;
};

// The references of the entity list of a block record (or a space), in order.
std::vector<ObjectId> references_of(ObjectId record_id, std::vector<ObjectId>* constants) {
  std::vector<ObjectId> found;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, record_id, 0, 0) != StatusOk) return found;
  BlockRecordImpl* record = block_record_impl_of(object);
  if (record && record->entityList()->inDatabase()) {
    ObjectIterator iterator;
    iterator.start(record->entityList(), 0);
    for (ObjectId id = iterator.current(); !id.isNull(); id = iterator.step(0, 1)) {
      DbObjectFacade* part = nullptr;
      if (open_object(&part, id, 0, 0) != StatusOk) continue;
      if (is_kind_of(part, g_block_reference_class_desc)) found.push_back(id);
      else if (constants && is_kind_of(part, g_attribute_definition_class_desc)) constants->push_back(id);
      part->close();
    }
  }
  object->close();
  return found;
}

// One reference at its nesting level, placed by the transform of the blocks around it; then the
// references of its block one level down. A reference that cannot be read is passed over.
void walk_reference(Walk& w, ObjectId id, int level, const Matrix3d& outer) {
  // A block that places itself, however deep, is not followed past this depth.
  if (level > 64) return;
  DbObjectFacade* object = nullptr;
  if (open_object(&object, id, 0, 0) != StatusOk) return;
  BlockReferenceImpl* reference = static_cast<BlockReferenceFacade*>(object)->blockReferenceImpl();
  ObjectId block;
  reference->blockId(&block);
  Matrix3d own;
  reference->blockTransform(&own);
  Scale3d scale;
  reference->scaleFactors(&scale);
  Vector3d normal;
  reference->normal(&normal);
  const double rotation = reference->rotation();
  const std::vector<ObjectId> attributes = reference->attributeIds();
  object->close();
  double base[3] = {0.0, 0.0, 0.0};
  std::string name;
  if (open_object(&object, block, 0, 0) == StatusOk) {
    if (BlockRecordImpl* record = block_record_impl_of(object)) {
      record->origin(base);
      char* text = nullptr;
      if (record->getName(&text) == StatusOk && text) {
        name = text;
        module_free(text);
      }
    }
    object->close();
  }
  Point3d at(0.0, 0.0, 0.0);
  at.transformBy(own);
  at.transformBy(outer);
  // Provisional: the handle and layer of a nested reference wait for the walk's reading of
  // block entities; they are taken from the current space's reference where it is one.
  std::string handle, layer;
  if (level == 1) {
    seek_current_entity(id);
    handle = handle_text(g_current_entity.handle);
    layer = layer_name(g_current_entity.layer);
    close_current_entity();
  }
  ExtractRecord& r = w.record;
  r.begin();
  const int number = w.records + 1;
  r.putPredefined(0, name, 0.0);
  r.putPredefined(1, handle, 0.0);
  r.putPredefined(2, layer, 0.0);
  const double numbers[12] = {double(level), double(number), at.x, at.y, at.z, scale.sx, scale.sy, scale.sz,
                              rotation * 180.0 / 3.14159265358979323846, normal.x, normal.y, normal.z};
  for (int i = 0; i < 12; ++i) r.putPredefined(3 + i, std::string(), numbers[i]);
  const auto put = [&](const char* tag, const char* value) {
    if (r.putAttribute(tag ? tag : "", value ? value : "") == 2) say(kMsgNotANumber, tag ? tag : "", number);
  };
  // Read through their objects: the entities of a block are not the current space's.
  const auto put_of = [&](ObjectId entity, bool constant_only) {
    DbObjectFacade* part = nullptr;
    if (open_object(&part, entity, 0, 0) != StatusOk) return;
    if (is_kind_of(part, g_attribute_class_desc) || is_kind_of(part, g_attribute_definition_class_desc)) {
      const AttributeImpl* a = static_cast<AttributeFacade*>(part)->attributeImpl();
      if (a && (!constant_only || a->isConstant() == 1)) put(a->keptTag(), a->keptText());
    }
    part->close();
  };
  for (const ObjectId& a : attributes) put_of(a, false);
  std::vector<ObjectId> definitions;
  const std::vector<ObjectId> nested = references_of(block, &definitions);
  // A constant definition gives its value to every reference of its block, once.
  for (const ObjectId& d : definitions) put_of(d, true);
  if (r.attributeSeen()) {
    ++w.records;
    if (r.overflow()) say(kMsgOverflow, "", number);
    w.out += r.text();
    w.out += '\n';
  }
  Matrix3d from_base;
  from_base.setToTranslation(Vector3d(-base[0], -base[1], -base[2]));
  const Matrix3d inner = outer * own * from_base;
  for (const ObjectId& n : nested) walk_reference(w, n, level + 1, inner);
}

int write_text(Stream* stream, void* context) {
  const std::string* text = static_cast<const std::string*>(context);
  if (text->empty()) return 0;
  return write_records(text->data(), 1, text->size(), stream) == text->size() ? 0 : -1;
}

// Asks a file name: the answer (the default for an empty one), or empty on a cancel.
std::string ask_name(const char* prompt, const char* default_name, bool* cancelled) {
  char shown[512];
  std::snprintf(shown, sizeof shown, prompt, default_name);
  show_prompt(shown);
  *cancelled = read_answer_result(kAnswerText) == kInputCancelled;
  if (*cancelled) return std::string();
  return g_input_buffer[0] ? std::string(g_input_buffer) : std::string(default_name);
}

int attribute_extract_handler(int, const char*) { return attribute_extract_command(); }

}  // namespace

std::string extract_records(const ExtractTemplate& layout, int form, int* records) {
  Walk w{ExtractRecord(layout, form), std::string(), 0};
  const ObjectId space = g_current_entity.sheet_space ? g_sheet_space_block_id : g_model_space_block_id;
  for (const ObjectId& id : references_of(space, nullptr)) walk_reference(w, id, 1, Matrix3d());
  *records = w.records;
  return w.out;
}

int attribute_extract_command() {
  show_prompt(message(kMsgForm));
  InputRequest r{};
  r.flags = kInputKeywords | kInputEmptyAllowed;
  r.keywords = message(kMsgFormKeywords);
  const int key = get_keyword(&r);
  int form = kExtractDelimited;
  if (key == 2) form = kExtractFixedWidth;
  else if (key == 3) {
    // Provisional: the entity list waits for the interchange writer's entity records; it is told
    // and nothing is written.
    print_message("%s\n", message(kMsgEntityListLater));
    return kCommandDone;
  } else if (key != 1 && key != kInputEmpty) {
    return kCommandDone;
  }
  std::string template_path, bytes;
  for (;;) {
    bool cancelled = false;
    const std::string typed = ask_name(message(kMsgTemplate), g_extract_template_name, &cancelled);
    if (cancelled || typed.empty()) return kCommandDone;
    template_path = with_extension(typed, kExtractTemplateExtension);
    bytes.clear();
    if (read_template_bytes(template_path, &bytes)) {
      if (typed != g_extract_template_name) copy_text_bounded(g_extract_template_name, typed.c_str(), sizeof g_extract_template_name - 1);
      break;
    }
    say(kMsgTemplateUnreadable, template_path.c_str());
  }
  ExtractTemplate layout;
  ExtractTemplateError error;
  if (read_extract_template(bytes, form, &layout, &error) == 0) {
    if (error.reason == kTemplateNoAttribute) say(kMsgNoAttribute);
    else say(kMsgTemplateError, message(error.reason == kTemplateDuplicate ? kMsgDuplicate : kMsgBadLine), error.line, error.text.c_str());
    return kCommandDone;
  }
  std::string output;
  for (;;) {
    bool cancelled = false;
    const std::string typed = ask_name(message(kMsgOutput), "", &cancelled);
    if (cancelled) return kCommandDone;
    if (typed.empty()) continue;
    output = with_extension(typed, kExtractOutputExtension);
    if (same_file(output, template_path)) {
      say(kMsgSameAsTemplate);
      continue;
    }
    if (refuse_output_target(output.c_str()) == kOutputTargetRefused) continue;
    break;
  }
  int records = 0;
  std::string text = extract_records(layout, form, &records);
  ReplaceOutcome outcome;
  if (replace_file_safely(output.c_str(), nullptr, write_text, &text, &outcome) != kReplaceDone) {
    say(kMsgNotWritten);
    g_input_pending = 1;
    return kCommandDone;
  }
  say(kMsgRecords, "", records);
  return kCommandDone;
}

void install_attribute_extract_command() { set_command_handler(kAttributeExtractCommandNumber, attribute_extract_handler); }

void reset_attribute_extract_command_state() { g_extract_template_name[0] = '\0'; }
TR_REGISTER_STATE_RESET(reset_attribute_extract_command_state, kResetRankProgram)

}  // namespace tracery
