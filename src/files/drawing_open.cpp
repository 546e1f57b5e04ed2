#include "files/drawing_open.h"

#include "api/facade.h"
#include "core/drawing_file_check.h"
#include "core/event_services.h"
#include "foundation/base_services.h"
#include "drawing/header_section.h"
#include "foundation/messages.h"
#include "model/objects/database_impl.h"
#include "platform/runtime_objects.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kNamesGroup = 44;
constexpr int kDamagedId = 115;
constexpr int kRecordFormatUnreadableId = 116;
// Version indexes below this one are converted by the old-version converter.
constexpr int kFirstConvertedVersionIndex = 3;

RecordFormatLoader g_record_format_loader = nullptr;
OldVersionConverter g_old_version_converter = nullptr;

// The version index of the file's version text, -1 when it cannot be read.
int version_index_of(const char* path) {
  Stream* stream = stream_open(path, "rb");
  if (!stream) return -1;
  char text[kDrawingProbeSize] = {};
  const size_t got = read_records(text, 1, kDrawingProbeSize - 1, stream);
  stream_close(stream);
  return got == kDrawingProbeSize - 1 ? file_version_index(text) : -1;
}

void print_line_with(int id, const char* value) {
  const char* format = lookup_message(kNamesGroup, id);
  if (format_has_one_conversion(format, 's')) print_formatted(format, value ? value : "");
  else print_message("%s", format);
  print_message("\n");
}

// Whether the file holds a whole drawing of the current versions as far as its start tells (the
// database's open would take anything else for an older format).
bool current_drawing_is_whole(const char* path) {
  Stream* stream = stream_open(path, "rb");
  if (!stream) return false;
  const int valid = drawing_file_is_valid(stream);
  stream_close(stream);
  return valid != 0;
}

DatabaseFacade* open_object_map_drawing(const char* path, int recover) {
  if (!recover && !current_drawing_is_whole(path)) return nullptr;
  auto* database = new_runtime_object<DatabaseFacade>(0);
  if (!database) return nullptr;
  DatabaseImpl* impl = database->databaseImpl();
  // A repaired drawing comes loaded whole: nothing of it is left to read from the damaged file.
  const Status status = impl ? impl->openFile(path, recover ? 1 : 0, "rb") : StatusFileNotAvailable;
  if (status != StatusOk) {
    delete_runtime_object(database);
    return nullptr;
  }
  return database;
}

}  // namespace

OldVersionConverter set_old_version_converter(OldVersionConverter converter) {
  OldVersionConverter previous = g_old_version_converter;
  g_old_version_converter = converter;
  return previous;
}

RecordFormatLoader set_record_format_loader(RecordFormatLoader loader) {
  RecordFormatLoader previous = g_record_format_loader;
  g_record_format_loader = loader;
  return previous;
}

int open_database_file(DatabaseFacade** out, const char* path, int recover) {
  if (!out) return -1;
  *out = nullptr;
  const int kind = open_drawing_file_checked(path, 0);
  // The oldest versions are converted first; the converted drawing is then opened.
  if (kind == kDrawingRecordFormat && g_old_version_converter) {
    const int version = version_index_of(path);
    if (version >= 0 && version < kFirstConvertedVersionIndex) {
      char converted[4096] = "";
      if (g_old_version_converter(path, version, converted, sizeof converted) <= 0 || !converted[0]) return -1;
      DatabaseFacade* database = open_object_map_drawing(converted, recover);
      if (!database) {
        print_line_with(kDamagedId, converted);
        return -1;
      }
      *out = database;
      return 0;
    }
  }
  if (kind == kDrawingRecordFormat) {
    if (!g_record_format_loader) {
      print_line_with(kRecordFormatUnreadableId, path);
      return -1;
    }
    DatabaseFacade* database = nullptr;
    if (g_record_format_loader(path, recover, &database) != 0 || !database) return -1;
    *out = database;
    return 0;
  }
  if (kind != kDrawingObjectMap) return -1;
  DatabaseFacade* database = open_object_map_drawing(path, recover);
  if (!database) {
    // Its start is a drawing's, so the rest is damaged or missing.
    print_line_with(kDamagedId, path);
    return -1;
  }
  *out = database;
  return 0;
}

void reset_drawing_open_state() {
  g_record_format_loader = nullptr;
  g_old_version_converter = nullptr;
}
TR_REGISTER_STATE_RESET(reset_drawing_open_state, kResetRankProgram)

}  // namespace tracery
