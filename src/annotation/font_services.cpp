#include "annotation/font_services.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base_services.h"
#include "foundation/file_name_completion.h"
#include "foundation/path_name.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// Extensions tried for a font name given without one, in this order.
constexpr const char* kFontExtensions[] = {"fnt", "pfb"};

std::vector<FontFileEntry>* g_font_table = nullptr;
int g_current_font = -1;
std::string* g_font_search_path = nullptr;

std::vector<FontFileEntry>& font_table() {
  if (!g_font_table) g_font_table = new std::vector<FontFileEntry>;
  return *g_font_table;
}

// The current directory, the shipped support files ($TRACERY_DATA_DIR/support when set) and
// those of the source tree.
std::string default_font_search_path() {
  std::string path = ".";
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data)
    path += std::string(";") + data + "/support";
  return path + ";" + TRACERY_SOURCE_DIR + "/data/support";
}

const std::string& font_search_path() {
  if (!g_font_search_path) g_font_search_path = new std::string(default_font_search_path());
  return *g_font_search_path;
}

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

bool kind_wanted(int kind, int wanted) {
  if (wanted == 0 || (wanted & (kWantTextFont | kWantShapeFile)) == (kWantTextFont | kWantShapeFile))
    return true;
  return kind == kFontKindShape ? (wanted & kWantShapeFile) != 0 : (wanted & kWantTextFont) != 0;
}

// A readable, non-empty ordinary file.
bool usable_font_file(const std::string& path) {
  if (!path_is_ordinary_file(path.c_str())) return false;
  Stream* stream = stream_open(path.c_str(), "rb");
  if (!stream) return false;
  bool has_data = stream_get_char(stream) != -1;
  stream_close(stream);
  return has_data;
}

// The first usable file for the name along the search path, or an empty text.
std::string search_font_file(const char* name) {
  std::vector<std::string> candidates{name};
  char ext[kSplitNameSize];
  if (split_file_name(name, nullptr, nullptr, ext) && !*ext)
    for (const char* e : kFontExtensions) candidates.push_back(std::string(name) + "." + e);

  std::vector<std::string> directories;
  if (std::strchr(name, '/')) {
    directories.push_back("");
  } else {
    const std::string& list = font_search_path();
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(';', i);
      if (j == std::string::npos) j = list.size();
      if (j > i) directories.push_back(list.substr(i, j - i));
      i = j + 1;
    }
  }
  for (const std::string& dir : directories) {
    for (const std::string& candidate : candidates) {
      ResolvedPath resolved;
      int status = dir.empty()
                       ? resolve_path_text(candidate.c_str(), nullptr, 0, 0, &resolved)
                       : resolve_path_text((dir + "/" + candidate).c_str(), nullptr, 0, 0, &resolved);
      if (status == kResolveOk && usable_font_file(resolved.text)) return resolved.text;
    }
  }
  return std::string();
}

}  // namespace

int find_font_file_entry(const char* name, FontFileEntry* entry) {
  if (!name) return -1;
  std::vector<FontFileEntry>& table = font_table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (same_name_ignoring_case(table[i].name, name)) {
      if (entry) *entry = table[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

int open_font_file(const char* name, int wanted_kinds) {
  if (!name || !*name || std::strlen(name) >= kFontNameSize) return 0;
  int index = find_font_file_entry(name, nullptr);
  if (index >= 0) {
    if (!kind_wanted(font_table()[static_cast<size_t>(index)].kind, wanted_kinds)) return 0;
    g_current_font = index;
    return 1;
  }
  std::string path = search_font_file(name);
  if (path.empty() || path.size() >= sizeof FontFileEntry{}.path) return 0;
  FontFileEntry entry;
  bool shape = (wanted_kinds & kWantShapeFile) && !(wanted_kinds & kWantTextFont);
  entry.kind = shape ? kFontKindShape : kFontKindText;
  copy_text_bounded(entry.name, name, sizeof entry.name - 1);
  copy_text_bounded(entry.path, path.c_str(), sizeof entry.path - 1);
  font_table().push_back(entry);
  g_current_font = static_cast<int>(font_table().size()) - 1;
  return 1;
}

int current_font_available() { return g_current_font >= 0 ? 1 : 0; }

int normalise_font_name(char* name) {
  if (!name) return 0;
  std::string before(name);
  size_t begin = 0, end = before.size();
  while (begin < end && (before[begin] == ' ' || before[begin] == '\t')) ++begin;
  while (end > begin && (before[end - 1] == ' ' || before[end - 1] == '\t' || before[end - 1] == '\r' ||
                         before[end - 1] == '\n'))
    --end;
  std::string after = before.substr(begin, end - begin);
  for (char& c : after)
    if (c == '\\') c = '/';
  if (after == before) return 0;
  // Never longer than before, so it fits the caller's buffer.
  std::memcpy(name, after.c_str(), after.size() + 1);
  return 1;
}

void set_font_search_path(const char* directories) {
  delete g_font_search_path;
  g_font_search_path = new std::string(directories ? directories : default_font_search_path());
}

namespace {

// -1 when no font of that name is loaded, else 1 for a shape file and 0 for a text font.
int loaded_font_kind(const char* name) {
  FontFileEntry entry;
  if (find_font_file_entry(name, &entry) < 0) return -1;
  return entry.kind == kFontKindShape ? 1 : 0;
}

int open_font_of_kind(const char* name, int shape_file) {
  return open_font_file(name, shape_file ? kWantShapeFile : kWantTextFont);
}

}  // namespace

void install_font_lookup_hooks() {
  const FontLookupHooks hooks{normalise_font_name, loaded_font_kind, open_font_of_kind, current_font_available};
  set_font_lookup_hooks(&hooks);
}

void reset_font_services_state() {
  delete g_font_table;
  g_font_table = nullptr;
  delete g_font_search_path;
  g_font_search_path = nullptr;
  g_current_font = -1;
}
TR_REGISTER_STATE_RESET(reset_font_services_state, kResetRankProgram)

}  // namespace tracery
