/*
 * Keeps every loaded font in memory and remembers which two are selected: a main font and a second
 * font that is consulted before it. A request enters through load_font_by_name or open_font_file,
 * is matched against the fonts already loaded, and otherwise goes through the search path, format
 * detection, a kind check and a parser before it gains a table entry. Selections are indices into
 * that table, and the glyph queries read through them, so a font has to be opened before they can
 * find anything. The state is global to the program, is built on first use and is cleared by
 * reset_font_services_state.
 */
#include "annotation/font_services.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annotation/glyph_interpreter.h"
#include "annotation/outline_font.h"
#include "annotation/shape_font.h"
#include "foundation/base_services.h"
#include "foundation/messages.h"
#include "foundation/file_name_completion.h"
#include "foundation/path_name.h"
#include "platform/path_services.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kFontGroup = 305;

// These three vectors run in parallel: index i names the same font in each. Whatever adds to one
// must add to the others, or the selected indices below would pair a font with another font's
// data.
std::vector<FontFileEntry>* g_font_table = nullptr;
std::vector<VectorFont>* g_font_data = nullptr;
std::vector<std::unique_ptr<ShapeFont>>* g_object_fonts = nullptr;  // per entry; null unless an object font
// The value -1 means that nothing is selected. The two selections are independent, so a main font
// and a second font can be current together.
int g_current_font = -1;
int g_current_second = -1;
std::string* g_font_search_path = nullptr;

std::vector<FontFileEntry>& font_table() {
  if (!g_font_table) g_font_table = new std::vector<FontFileEntry>;
  return *g_font_table;
}
std::vector<VectorFont>& font_data() {
  if (!g_font_data) g_font_data = new std::vector<VectorFont>;
  return *g_font_data;
}
std::vector<std::unique_ptr<ShapeFont>>& object_fonts() {
  if (!g_object_fonts) g_object_fonts = new std::vector<std::unique_ptr<ShapeFont>>;
  return *g_object_fonts;
}

// Without an available message system the report is dropped silently, so callers still have to
// signal failure by their return value.
void font_message(int id, const char* name) {
  if (!messages_available()) return;
  print_message(lookup_message(kFontGroup, id), name ? name : "");
}

// The current directory, the shipped support files ($TRACERY_DATA_DIR/support when set) and
// those of the source tree.
std::string default_font_search_path() {
  std::string path = ".";
  // A variable that is set but empty counts as unset. With TRACERY_DATA_DIR=/opt/t the path
  // becomes ".;/opt/t/support;" followed by the source tree's data/support.
  if (const char* data = std::getenv("TRACERY_DATA_DIR"); data && *data)
    path += std::string(";") + data + "/support";
  return path + ";" + TRACERY_SOURCE_DIR + "/data/support";
}

// The default is computed once and kept, so a later change of the environment variable has no
// effect until the path is set again or the state is reset.
const std::string& font_search_path() {
  if (!g_font_search_path) g_font_search_path = new std::string(default_font_search_path());
  return *g_font_search_path;
}

// Folds the letters A to Z alone, independent of the locale; bytes of accented or multi-byte
// characters pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  // At least one text has ended here, so this is true only when both have: "abc" against "abcd"
  // compares the terminator with 'd' and fails.
  return *a == *b;
}

// The name as written, in lower case and in upper case (duplicates left out).
std::vector<std::string> case_variants(const std::string& name) {
  std::string lo = name, up = name;
  for (char& c : lo) c = lower(c);
  for (char& c : up) c = upper(c);
  // "Roman" gives Roman, roman, ROMAN; "roman" gives roman, ROMAN; "123" gives just itself. The
  // spelling as written comes first, so an exact match wins.
  std::vector<std::string> out{name};
  if (lo != name) out.push_back(lo);
  if (up != name && up != lo) out.push_back(up);
  return out;
}

// The candidate file names for a font name, in search order.
std::vector<std::string> font_file_candidates(const char* name) {
  std::vector<std::string> candidates;
  char ext[kSplitNameSize];
  // A name that already has an extension, or that cannot be split, is tried exactly as given, with
  // no extension added.
  if (!split_file_name(name, nullptr, nullptr, ext) || *ext) {
    candidates.push_back(name);
    return candidates;
  }
  std::string base(name);
  candidates.push_back(base + "." + kFontExtensions[0]);
  candidates.push_back(base + "." + kFontExtensions[1]);
  const char* file_part = path_file_name_part(name);
  size_t base_length = file_part ? std::strlen(file_part) : base.size();
  // The length is that of the file part, so directories do not count towards the 8. For "roman"
  // this adds "roman___.vfn", tried after "roman.fnt" and "roman.vfn".
  if (base_length < 8) candidates.push_back(base + std::string(8 - base_length, kFontNamePad) + "." + kFontExtensions[1]);
  candidates.push_back(base + "." + kFontExtensions[2]);
  candidates.push_back(base + "." + kFontExtensions[3]);
  candidates.push_back(base + "." + kFontExtensions[4]);
  return candidates;
}

// The first ordinary file for the name along the search path, or an empty text. The file part
// of each candidate is tried as written, in lower and in upper case.
std::string search_font_file(const char* name) {
  std::vector<std::string> directories;
  // A name containing '/' is taken as a path of its own: the single empty directory makes the loop
  // below try it without the search path.
  if (std::strchr(name, '/')) {
    directories.push_back("");
  } else {
    const std::string& list = font_search_path();
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(';', i);
      if (j == std::string::npos) j = list.size();
      // Empty pieces are skipped, so ".;;/a" yields "." and "/a". At the last piece j is the
      // list's size, which moves i past the end and stops the loop.
      if (j > i) directories.push_back(list.substr(i, j - i));
      i = j + 1;
    }
  }
  // Candidates form the outer loop, so the order of extensions outranks the order of directories:
  // x.fnt in the last directory is chosen over x.vfn in the first.
  for (const std::string& candidate : font_file_candidates(name)) {
    // Case variants apply to the file part alone; a directory part has to be spelled as it is on
    // disk.
    size_t dir_length = path_directory_length(candidate.c_str());
    std::string lead = candidate.substr(0, dir_length), file = candidate.substr(dir_length);
    for (const std::string& dir : directories) {
      for (const std::string& variant : case_variants(file)) {
        std::string text = dir.empty() ? lead + variant : dir + "/" + lead + variant;
        ResolvedPath resolved;
        if (resolve_path_text(text.c_str(), nullptr, 0, 0, &resolved) == kResolveOk &&
            path_is_ordinary_file(resolved.text.c_str()))
          return resolved.text;
      }
    }
  }
  return std::string();
}

// Replaces one selection and leaves the other as it was, so opening a second font does not disturb
// the main font.
void make_current(int index) {
  if (font_data()[static_cast<size_t>(index)].kind & kFontKindSecond) g_current_second = index;
  else g_current_font = index;
}

// Reads and recognises a found file; the index of its new table entry, or -1 (reported).
int load_font_file(const char* name, const std::string& path, int wanted_kinds) {
  std::vector<std::uint8_t> bytes;
  if (read_font_file(path.c_str(), bytes) != kFontReadOk || bytes.size() < kFontProbeSize) {
    font_message(kFontUnreadable, path.c_str());
    return -1;
  }
  int tag = -1;
  FontFormat format = detect_font_format(bytes.data(), bytes.size(), &tag);
  VectorFont font;
  std::unique_ptr<ShapeFont> object;
  // Stays in force for a format that no branch below handles, so such a file is reported as not
  // being a font.
  int status = kFontNotAFont;
  if (format == kFontFormatObject) {
    object = std::make_unique<ShapeFont>();
    if (!object->load(bytes.data(), bytes.size())) {
      font_message(kFontMalformed, path.c_str());
      return -1;
    }
    font.kind = kFontKindObject | (object->isTextFont() ? 0 : kFontKindShape);
    // The object flag is masked out so that an object font is judged as the plain text or shape
    // font it acts as. A refusal returns before anything is added to the table, and
    // check_font_kind has already reported it.
    if (check_font_kind(wanted_kinds, font.kind & ~kFontKindObject, path.c_str()) != 1) return -1;
    if (object->isTextFont()) {
      // A zero height is replaced by 8, which keeps the division below defined, and is written
      // back so that the object and the table's data agree. With above 0 and below 2 the ratio is
      // 2 / 8 = 0.25.
      int above = object->above() ? object->above() : 8;
      object->setAbove(above);
      font.above = above;
      font.below = object->below() / static_cast<double>(above);
      // The first mode bit takes precedence: modes of 3 set kFontKindModeFlag2 and not
      // kFontKindModeFlag4.
      if (object->modes() & 1) font.kind |= kFontKindModeFlag2;
      else if (object->modes() & 2) font.kind |= kFontKindModeFlag4;
    }
    status = kFontReadOk;
  } else if (format == kFontFormatOrdinary) {
    status = parse_ordinary_font(bytes.data(), bytes.size(), tag, font);
  } else if (format == kFontFormatOutlineSegmented || format == kFontFormatOutlineText) {
    // An outline font is converted in memory into an ordinary font, a text font.
    OutlineFontResult converted;
    if (!convert_outline_font(bytes.data(), bytes.size(), path.c_str(), converted)) {
      font_message(kFontMalformed, path.c_str());
      return -1;
    }
    status = parse_ordinary_font(converted.image.data(), converted.image.size(), 2, font);
    if (status == kFontReadOk) {
      // Overwrites the kind the parser gave the converted image. The check is handed the plain
      // text kind, so the outline flag plays no part in it.
      font.kind = kFontKindText | kFontKindOutline;
      if (check_font_kind(wanted_kinds, kFontKindText, path.c_str()) != 1) return -1;
    }
  } else if (format == kFontFormatSecond) {
    // The detected format already settles the kind, so an unwanted second font is refused before
    // the work of parsing it. An ordinary font's kind comes from its parser, which is why its
    // check waits until after the status test.
    if (check_font_kind(wanted_kinds, kFontKindSecond, path.c_str()) != 1) return -1;
    status = parse_second_font(bytes.data(), bytes.size(), font);
  }
  // The read status doubles as the message number within the font group, so the two sets of values
  // have to stay matched.
  if (status != kFontReadOk) {
    font_message(status, path.c_str());
    return -1;
  }
  if (format == kFontFormatOrdinary && check_font_kind(wanted_kinds, font.kind, path.c_str()) != 1) return -1;
  FontFileEntry entry;
  entry.kind = font.kind;
  copy_text_bounded(entry.name, name, sizeof entry.name - 1);
  copy_text_bounded(entry.path, path.c_str(), sizeof entry.path - 1);
  font_table().push_back(entry);
  // Growing this vector can move its elements, so a VectorFont pointer obtained earlier must not
  // be kept across a load. ShapeFont objects are held by unique_ptr and stay where they are.
  font_data().push_back(std::move(font));
  // The table has already grown by one, so this brings the vector up to the new font's index
  // before its slot is added. For the third font: resize to 2, then push at index 2. The slot is
  // null unless the font is an object font.
  object_fonts().resize(font_table().size() - 1);
  object_fonts().push_back(std::move(object));
  return static_cast<int>(font_table().size()) - 1;
}

}  // namespace

int is_second_font_file(const char* name) {
  if (!name || !name[0]) return 0;
  std::string file = name;
  const size_t dir_length = path_directory_length(name);
  // The dot is looked for after the directory part, so "a.b/roman" still receives the first
  // extension.
  if (file.find('.', dir_length) == std::string::npos) file = file + "." + kFontExtensions[0];
  const std::string path = search_font_file(file.c_str());
  if (path.empty()) return 0;
  std::vector<std::uint8_t> bytes;
  if (read_font_file(path.c_str(), bytes) != kFontReadOk || bytes.size() < kSecondFontSignatureSize) return 0;
  return std::memcmp(bytes.data(), kSecondFontSignature, kSecondFontSignatureSize) == 0 ? 1 : 0;
}

int check_font_kind(int wanted, int kind, const char* file_name) {
  const int all = kWantTextFont | kWantShapeFile | kWantSecondFont;
  wanted &= all;
  // Asking for no kind or for all three accepts any font. Because kWantNoAlternate was masked off
  // above, a request of just 8 becomes 0 and passes too.
  if (wanted == 0 || wanted == all) return 1;
  // A text font is recognised by the absence of these three flags, not by a flag of its own.
  if (!(kind & (kFontKindShape | kFontKindSecond | kFontKindPlatformOther))) {
    if (wanted & kWantTextFont) return 1;
    font_message(17, file_name);
    font_message((wanted & kWantSecondFont) ? 18 : 19, file_name);
    return 0;
  }
  // Shape is tested before second, so a kind carrying both flags is judged as a shape file.
  if (kind & kFontKindShape) {
    if (wanted & kWantShapeFile) return 1;
    font_message(13, file_name);
    return 0;
  }
  if (kind & kFontKindSecond) {
    if (wanted & kWantSecondFont) return 1;
    font_message(14, file_name);
    font_message((wanted & kWantTextFont) ? 15 : 16, file_name);
    return 0;  // this platform draws 8-bit text alike in every font: never 2
  }
  font_message(20, file_name);
  return 0;
}

// Matches either the name a font was asked by or the file part of its path, and the earliest
// loaded match wins. Entries are appended and not removed singly, so an index stays valid until
// the reset.
int find_font_file_entry(const char* name, FontFileEntry* entry) {
  if (!name) return -1;
  std::vector<FontFileEntry>& table = font_table();
  for (size_t i = 0; i < table.size(); ++i) {
    const char* found = path_file_name_part(table[i].path);
    if (same_name_ignoring_case(table[i].name, name) || (found && same_name_ignoring_case(found, name))) {
      if (entry) *entry = table[i];
      return static_cast<int>(i);
    }
  }
  return -1;
}

int open_font_file(const char* name, int wanted_kinds) {
  // The name must fit the entry's name field together with its terminator; a longer one fails
  // without a message.
  if (!name || !*name || std::strlen(name) >= kFontNameSize) return 0;
  int index = find_font_file_entry(name, nullptr);
  if (index >= 0) {
    // A loaded font of the wrong kind ends the request here; the disk is not searched for another
    // file of the same name.
    if (check_font_kind(wanted_kinds, font_table()[static_cast<size_t>(index)].kind & ~kFontKindObject, name) != 1)
      return 0;
    make_current(index);
    return 1;
  }
  std::string path = search_font_file(name);
  // The path has to fit the entry's buffer of 4096, so 4095 characters is the longest accepted. A
  // file that is not found gives 0 without a message.
  if (path.empty() || path.size() >= sizeof FontFileEntry{}.path) return 0;
  index = load_font_file(name, path, wanted_kinds);
  if (index < 0) return 0;
  make_current(index);
  return 1;
}

void strip_font_extensions(char* name) {
  if (!name) return;
  size_t n = std::strlen(name);
  for (const char* ext : kFontExtensions) {
    size_t e = std::strlen(ext);
    // The base must keep at least one character: ".fnt" has n = 4 and e = 3, and 4 > 4 fails, so
    // it is left alone. At most one ending is removed, so "a.fnt.vfn" becomes "a.fnt".
    if (n > e + 1 && name[n - e - 1] == '.' && same_name_ignoring_case(name + n - e, ext)) {
      name[n - e - 1] = 0;
      return;
    }
  }
}

int load_font_by_name(char* name, size_t size, int wanted_kinds, int ask) {
  (void)ask;  // no file dialog yet
  if (!name || size == 0) return 0;
  if (!*name) {
    // An empty name is a request to deselect; with both kinds wanted, both fonts are dropped.
    if (wanted_kinds & kWantSecondFont) drop_second_font();
    if (wanted_kinds & kWantTextFont) drop_main_font();
    return 0;
  }
  if (std::strlen(name) >= kFontNameSize) return 0;
  bool renamed = normalise_font_name(name) != 0;
  char stripped[kFontNameSize];
  copy_text_bounded(stripped, name, sizeof stripped - 1);
  strip_font_extensions(stripped);
  std::vector<FontFileEntry>& table = font_table();
  // Redirects the request to a font already loaded, writing its file name into the caller's
  // buffer. If "roman" was loaded from roman.fnt, asking for "roman" again turns the buffer into
  // "roman.fnt" and the result into -1.
  for (const FontFileEntry& entry : table) {
    char asked[kFontNameSize];
    copy_text_bounded(asked, entry.name, sizeof asked - 1);
    strip_font_extensions(asked);
    const char* found = path_file_name_part(entry.path);
    // When the request already equals the file name there is nothing to rewrite; open_font_file
    // will find the entry by itself.
    if (!found || same_name_ignoring_case(found, name)) continue;
    if (same_name_ignoring_case(entry.name, name) || same_name_ignoring_case(asked, name) ||
        same_name_ignoring_case(stripped, entry.name)) {
      if (std::strlen(found) >= size) return 0;
      std::memcpy(name, found, std::strlen(found) + 1);
      renamed = true;
      break;
    }
  }
  int wanted = wanted_kinds & ~kWantNoAlternate;
  if (open_font_file(name, wanted) == 1) return renamed ? -1 : 1;
  // The substitute's name is not copied into the buffer; the sign of the result still tells
  // whether the buffer was changed.
  if (const char* substitute = map_font_name(name); substitute && open_font_file(substitute, wanted) == 1)
    return renamed ? -1 : 1;
  return 0;
}

// An index of -1 gives null, so callers can pass a selection unchecked. The pointer holds until
// the next font is loaded or the state is reset.
const VectorFont* loaded_font(int index) {
  if (index < 0 || !g_font_data || static_cast<size_t>(index) >= g_font_data->size()) return nullptr;
  return &(*g_font_data)[static_cast<size_t>(index)];
}
const VectorFont* current_main_font() { return loaded_font(g_current_font); }
const VectorFont* current_second_font() { return loaded_font(g_current_second); }
int second_font_active() { return g_current_second >= 0 ? 1 : 0; }
ShapeFont* current_object_font() {
  if (g_current_font < 0 || !g_object_fonts || static_cast<size_t>(g_current_font) >= g_object_fonts->size())
    return nullptr;
  return (*g_object_fonts)[static_cast<size_t>(g_current_font)].get();
}
int current_font_is_object() { return current_object_font() ? 1 : 0; }
// Dropping clears the selection alone. The font stays in the table, and opening it again needs no
// file access.
void drop_second_font() { g_current_second = -1; }
void drop_main_font() { g_current_font = -1; }

const std::uint8_t* seek_glyph_definition(int glyph, size_t* length) {
  // The first pass looks for the glyph asked for, the second for '?'. Each pass tries the second
  // font before the main one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const VectorFont* second = current_second_font()) {
      if (const std::uint8_t* def = find_glyph_definition(*second, glyph, length)) {
        // The divisor follows the font that supplied the definition, since the two current fonts
        // may differ in height. It is left unchanged when nothing is found.
        g_text_output.font_divisor = second->above;
        return def;
      }
    }
    // An object font's VectorFont carries its kind and measures but no definitions, so it is left
    // out here.
    const VectorFont* main = current_object_font() ? nullptr : current_main_font();
    if (main) {
      if (const std::uint8_t* def = find_glyph_definition(*main, glyph, length)) {
        g_text_output.font_divisor = main->above;
        return def;
      }
    }
    // An object font finds its own stand-in glyph.
    if (glyph == '?' || current_object_font() || (main && (main->kind & kFontKindShape)) ||
        (!main && !current_second_font()))
      break;
    glyph = '?';
  }
  return nullptr;
}

int font_has_glyph(int glyph) {
  size_t length = 0;
  const VectorFont* fonts[2] = {current_second_font(), current_main_font()};
  for (const VectorFont* font : fonts)
    if (font && find_glyph_definition(*font, glyph, &length)) return 1;
  if (ShapeFont* object = current_object_font()) return object->hasGlyph(glyph);
  return 0;
}

int is_lead_byte(int code) {
  const VectorFont* second = current_second_font();
  if (!second) return 0;
  // Both ends of a range are included. Without a second font no code counts as a lead byte.
  for (const auto& range : second->lead_ranges)
    if (code >= range.first && code <= range.second) return 1;
  return 0;
}

// The main font decides alone: a second font by itself does not count. An object font answers for
// itself, while another font must have a definition numbered 0.
int current_font_available() {
  size_t length = 0;
  if (ShapeFont* object = current_object_font()) return object->isTextFont();
  const VectorFont* main = current_main_font();
  return main && find_glyph_definition(*main, 0, &length) ? 1 : 0;
}

int normalise_font_name(char* name) {
  if (!name) return 0;
  std::string before(name);
  size_t begin = 0, end = before.size();
  while (begin < end && (before[begin] == ' ' || before[begin] == '\t')) ++begin;
  // Line ends are trimmed at the end but not at the beginning. A name made up of blanks becomes
  // empty and counts as changed.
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

// Fonts already loaded remain available under the new path. An empty text is not the default: it
// yields no directories, so a name without '/' is then found nowhere on disk.
void set_font_search_path(const char* directories) {
  delete g_font_search_path;
  g_font_search_path = new std::string(directories ? directories : default_font_search_path());
}

namespace {

// -1 when no font of that name is loaded, else 1 for a shape file and 0 for a text font.
int loaded_font_kind(const char* name) {
  // A second font also gives 0, since the shape flag is the only one looked at.
  FontFileEntry entry;
  if (find_font_file_entry(name, &entry) < 0) return -1;
  return (entry.kind & kFontKindShape) ? 1 : 0;
}

int open_font_of_kind(const char* name, int shape_file) {
  return open_font_file(name, shape_file ? kWantShapeFile : kWantTextFont);
}

}  // namespace

void install_font_lookup_hooks() {
  // The hooks are filled by position, so their order here has to follow the members of
  // FontLookupHooks.
  const FontLookupHooks hooks{normalise_font_name, loaded_font_kind, open_font_of_kind, current_font_available};
  set_font_lookup_hooks(&hooks);
}

// Frees the fonts, so pointers handed out earlier become invalid. The selections must be cleared
// along with the vectors, or an old index would pick an unrelated font once new ones were loaded.
// Null pointers let the accessors start afresh.
void reset_font_services_state() {
  delete g_font_table;
  g_font_table = nullptr;
  delete g_font_data;
  g_font_data = nullptr;
  delete g_object_fonts;
  g_object_fonts = nullptr;
  g_current_second = -1;
  delete g_font_search_path;
  g_font_search_path = nullptr;
  g_current_font = -1;
}
TR_REGISTER_STATE_RESET(reset_font_services_state, kResetRankProgram)

}  // namespace tracery
