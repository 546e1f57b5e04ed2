#include "foundation/path_name.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "platform/state_reset.h"

namespace tracery {

namespace {

char* copy_to_heap(const char* text, size_t length) {
  char* copy = static_cast<char*>(mem_alloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* copy_to_heap(const std::string& text) { return copy_to_heap(text.data(), text.size()); }

bool ascii_equal_ignoring_case(const char* a, size_t a_length, const char* b, size_t b_length) {
  if (a_length != b_length) return false;
  for (size_t i = 0; i < a_length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---- PathName ---------------------------------------------------------------------------

PathName::PathName()
    : kind_(kPathEmpty),
      rules_(nullptr),
      separator_(path_separator()),
      has_directory_(0) {}

int PathName::set(const char* text, int flag) {
  if (!text) return kResolveRefused;
  return resolve(text, nullptr, flag, 0);
}

int PathName::resolve(const char* text, const PathName* base, int a, int b) {
  if (base && base->kind() == kPathEmpty) return kResolveNoBase;
  ResolvedPath resolved;
  int status = resolve_path_text(text, base ? base->text().c_str() : nullptr, a, b, &resolved);
  if (status != kResolveOk) return status;
  path_ = std::move(resolved.text);
  kind_ = resolved.kind;
  has_directory_ = resolved.has_directory;
  rules_ = resolved.rules;
  return kResolveOk;
}

int PathName::commitEdit(std::string candidate) {
  if (!rules_ || !rules_->acceptPath(candidate.c_str(), kind_ == kPathDirectory ? 1 : 0))
    return kPathEditRefused;
  path_ = std::move(candidate);
  kind_ = kPathFile;
  return kPathEditOk;
}

int PathName::appendText(const char* text) {
  if (!editable()) return kPathEditWrongKind;
  return commitEdit(path_ + (text ? text : ""));
}

int PathName::ensureSeparator() {
  if (!editable()) return kPathEditWrongKind;
  if (!path_.empty() && path_.back() == separator_) return kPathEditOk;
  return commitEdit(path_ + separator_);
}

int PathName::appendComponent(const char* text) {
  if (!editable()) return kPathEditWrongKind;
  std::string candidate = path_;
  if (candidate.empty() || candidate.back() != separator_) candidate += separator_;
  if (text) candidate += text;
  return commitEdit(std::move(candidate));
}

int PathName::replaceExtension(const std::string& extension) {
  if (!editable()) return kPathEditWrongKind;
  if (!rules_ || !rules_->acceptExtension(extension.c_str(), kind_ == kPathDirectory ? 1 : 0))
    return kPathEditRefused;
  std::string candidate = path_;
  size_t name_start = static_cast<size_t>(path_file_name_part(candidate.c_str()) - candidate.c_str());
  const char* point = path_extension_point(candidate.c_str() + name_start);
  if (point) candidate.resize(static_cast<size_t>(point - candidate.c_str()));
  if (!extension.empty()) {
    if (extension[0] != '.') candidate += '.';
    candidate += extension;
  }
  return commitEdit(std::move(candidate));
}

int PathName::replaceExtensionText(const char* extension) {
  return replaceExtension(std::string(extension ? extension : ""));
}

int PathName::stripName() {
  if (!editable()) return kPathEditWrongKind;
  return commitEdit(path_.substr(0, path_directory_length(path_.c_str())));
}

const char* PathName::namePart() const {
  if (kind_ == kPathEmpty) return "";
  return path_file_name_part(path_.c_str());
}

std::string PathName::baseName() const {
  if (kind_ != kPathFile && kind_ != kPathPattern) return std::string();
  const char* name = namePart();
  const char* point = path_extension_point(name);
  return point ? std::string(name, static_cast<size_t>(point - name)) : std::string(name);
}

const char* PathName::extension() const {
  if (kind_ != kPathFile && kind_ != kPathPattern) return nullptr;
  const char* point = path_extension_point(namePart());
  return point ? point + 1 : nullptr;
}

int PathName::extensionInList(const char* list) const {
  const char* ext = extension();
  if (!list || !*list) return ext ? 0 : 1;
  if (!ext) return 0;
  size_t ext_length = std::strlen(ext);
  const char* entry = list;
  for (;;) {
    const char* end = std::strchr(entry, ';');
    size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
    if (ascii_equal_ignoring_case(entry, length, ext, ext_length)) return 1;
    if (!end) return 0;
    entry = end + 1;
  }
}

int PathName::open(Stream** stream, const char* mode) const {
  if (!stream) return 0;
  *stream = nullptr;
  if (kind_ < 1 || kind_ > 5) return 0;
  *stream = stream_open(path_.c_str(), mode);
  return *stream ? 1 : 0;
}

int PathName::openHandle(int* handle, const char* mode) const {
  if (!handle) return 0;
  *handle = -1;
  if (kind_ < 1 || kind_ > 5) return 0;
  *handle = path_open_handle(path_.c_str(), mode);
  return *handle >= 0 ? 1 : 0;
}

void PathName::changeNameCase(bool upper) {
  if (kind_ == kPathEmpty) return;
  size_t start = path_directory_length(path_.c_str());
  if (start < path_.size() && path_[start] == separator_) ++start;
  for (size_t i = start; i < path_.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path_[i]);
    // A two-byte character of the current code page is left as it is.
    if (c >= 0x80 && i + 1 < path_.size() && char_byte_class(c)) {
      ++i;
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') path_[i] = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') path_[i] = static_cast<char>(c - 'A' + 'a');
  }
}

void PathName::upcaseName() { changeNameCase(true); }
void PathName::lowcaseName() { changeNameCase(false); }

int PathName::samePath(const PathName* other) const {
  if (other == this) return 1;
  if (!other || rules_ != other->rules_ || !rules_) return 0;
  if (path_.empty() || other->path_.empty()) return 0;
  return rules_->samePath(path_.c_str(), other->path_.c_str());
}

void PathName::stripQuotes(std::string& text) {
  if (text.size() > 1 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
}

// ---- Wrappers ---------------------------------------------------------------------------

PathName* path_create() {
  void* memory = mem_alloc(sizeof(PathName));
  return memory ? new (memory) PathName() : nullptr;
}

void path_destroy(PathName* path) {
  TR_ASSERT(path);
  if (!path) return;
  path->~PathName();
  mem_free(path);
}

PathName* path_duplicate(const PathName* path) {
  TR_ASSERT(path);
  if (!path) return nullptr;
  void* memory = mem_alloc(sizeof(PathName));
  return memory ? new (memory) PathName(*path) : nullptr;
}

int path_is_set(const PathName* path) {
  TR_ASSERT(path);
  return path && path->kind() >= 1 && path->kind() <= 4 ? 1 : 0;
}

char* path_base_name_copy(const PathName* path) {
  TR_ASSERT(path);
  if (!path) return nullptr;
  std::string base = path->baseName();
  return base.empty() ? nullptr : copy_to_heap(base);
}

char* path_extension_copy(const PathName* path) {
  TR_ASSERT(path);
  if (!path) return nullptr;
  const char* ext = path->extension();
  return ext ? copy_to_heap(ext, std::strlen(ext)) : nullptr;
}

char* path_name_copy(const PathName* path) {
  TR_ASSERT(path);
  if (!path) return nullptr;
  const char* name = path->namePart();
  return *name ? copy_to_heap(name, std::strlen(name)) : nullptr;
}

PathName* path_directory(const PathName* path) {
  TR_ASSERT(path);
  if (!path || path->kind() == kPathEmpty) return nullptr;
  PathName* directory = path_duplicate(path);
  if (!directory) return nullptr;
  std::string text = path->text().substr(0, path_directory_length(path->text().c_str()));
  if (directory->set(text.c_str(), 0) != kResolveOk) {
    path_destroy(directory);
    return nullptr;
  }
  return directory;
}

int path_set(PathName* path, const char* text, int flag) {
  TR_ASSERT(path);
  return path ? path->set(text, flag) : 4;
}

int path_resolve(PathName* path, const char* text, const PathName* base, int a, int b) {
  TR_ASSERT(path);
  return path ? path->resolve(text, base, a, b) : 4;
}

int path_resolve_in(PathName* path, const char* text, const char* directory, int a, int b) {
  TR_ASSERT(path);
  if (!path) return 4;
  PathName base;
  int status = base.resolve(directory, nullptr, a, b);
  if (status != kResolveOk) return status;
  return path->resolve(text, &base, a, b);
}

int path_strip_name(PathName* path) {
  TR_ASSERT(path);
  return path ? path->stripName() : kPathEditWrongKind;
}

int path_append_text(PathName* path, const char* text) {
  TR_ASSERT(path);
  return path ? path->appendText(text) : kPathEditWrongKind;
}

int path_ensure_separator(PathName* path) {
  TR_ASSERT(path);
  return path ? path->ensureSeparator() : kPathEditWrongKind;
}

int path_append_component(PathName* path, const char* text) {
  TR_ASSERT(path);
  return path ? path->appendComponent(text) : kPathEditWrongKind;
}

int path_replace_extension(PathName* path, const char* extension) {
  TR_ASSERT(path);
  return path ? path->replaceExtensionText(extension) : kPathEditWrongKind;
}

void path_upcase_name(PathName* path) {
  TR_ASSERT(path);
  if (path) path->upcaseName();
}

void path_lowcase_name(PathName* path) {
  TR_ASSERT(path);
  if (path) path->lowcaseName();
}

char* path_short_text(const PathName* path, size_t n) {
  TR_ASSERT(path);
  if (!path) return nullptr;
  return copy_to_heap(path_display_form(path->text().c_str(), n));
}

const char* path_text(const PathName* path) {
  TR_ASSERT(path);
  return path ? path->text().c_str() : nullptr;
}

char* path_text_copy(const PathName* path) {
  TR_ASSERT(path);
  if (!path || path->text().empty()) return nullptr;
  return copy_to_heap(path->text());
}

int path_kind(const PathName* path) {
  TR_ASSERT(path);
  return path ? path->kind() : 0;
}

int path_same(const PathName* path, const PathName* other) {
  TR_ASSERT(path);
  return path ? path->samePath(other) : 0;
}

int path_attributes(const PathName* path) {
  TR_ASSERT(path);
  if (!path || path->kind() == kPathEmpty) return 0;
  return path_file_attributes(path->text().c_str());
}

int path_open(const PathName* path, Stream** stream, const char* mode) {
  TR_ASSERT(path);
  if (!path) {
    if (stream) *stream = nullptr;
    return 0;
  }
  return path->open(stream, mode);
}

int path_open_handle(const PathName* path, int* handle, const char* mode) {
  TR_ASSERT(path);
  if (!path) {
    if (handle) *handle = -1;
    return 0;
  }
  return path->openHandle(handle, mode);
}

int path_rename_file(PathName* path, const char* new_name) {
  TR_ASSERT(path);
  if (!path || path->kind() == kPathEmpty || !new_name) return 0;
  ResolvedPath target;
  if (resolve_path_text(new_name, nullptr, 0, 0, &target) != kResolveOk) return 0;
  return path_rename(path->text().c_str(), target.text.c_str());
}

int path_remove_file(const PathName* path) {
  TR_ASSERT(path);
  if (!path || path->kind() == kPathEmpty) return 0;
  return path_delete_file(path->text().c_str());
}

int path_extension_in_list(const PathName* path, const char* list) {
  TR_ASSERT(path);
  return path ? path->extensionInList(list) : 0;
}

int path_combine(const char* text, const char* base, char** full_path) {
  if (full_path) *full_path = nullptr;
  PathName directory;
  int status = directory.set(base, 0);
  if (status != kResolveOk) return status;
  PathName combined;
  status = combined.resolve(text, &directory, 0, 0);
  if (status != kResolveOk) return status;
  if (full_path) {
    *full_path = copy_to_heap(combined.text());
    if (!*full_path) return kResolveRefused;
  }
  return kResolveOk;
}

int split_file_name_bounded(const char* path, char* directory, size_t directory_size,
                            char* base_name, size_t base_size, char* extension,
                            size_t extension_size) {
  PathName name;
  bool ok = path && name.set(path, 0) == kResolveOk && *name.namePart();
  std::string dir, base, ext;
  if (ok) {
    const char* part = name.namePart();
    const char* point = path_extension_point(part);
    base = point ? std::string(part, static_cast<size_t>(point - part)) : std::string(part);
    if (point) ext = point;
    if (name.hasDirectory()) dir = name.text().substr(0, static_cast<size_t>(part - name.text().c_str()));
    ok = (!directory || dir.size() < directory_size) && (!base_name || base.size() < base_size) &&
         (!extension || ext.size() < extension_size);
  }
  if (!ok) dir.clear(), base.clear(), ext.clear();
  // The outputs may overlap the input, which has been read completely by now.
  if (directory && directory_size) copy_text_bounded(directory, dir.c_str(), directory_size - 1);
  if (base_name && base_size) copy_text_bounded(base_name, base.c_str(), base_size - 1);
  if (extension && extension_size) copy_text_bounded(extension, ext.c_str(), extension_size - 1);
  return ok ? 1 : 0;
}

int split_file_name(const char* path, char* directory, char* base_name, char* extension) {
  return split_file_name_bounded(path, directory, kSplitDirectorySize, base_name, kSplitNameSize,
                                 extension, kSplitNameSize);
}

void shorten_path_text(char* text, size_t n) {
  if (!text || std::strlen(text) < n) return;
  std::string shown = path_display_form(text, n);
  // The display form is never longer than the text, so it fits the text's own buffer.
  copy_text_bounded(text, shown.c_str(), std::strlen(text));
}

// ---- File-name records --------------------------------------------------------

namespace {

void to_forward_slashes(std::string& text) {
  for (char& c : text)
    if (c == '\\') c = '/';
}

bool has_drive(const std::string& text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

template <size_t N>
bool store_field(char (&field)[N], const std::string& value) {
  if (value.size() >= N) return false;
  copy_text_bounded(field, value.c_str(), N - 1);
  return true;
}

template <size_t N>
void store_cut(char (&field)[N], const std::string& value) {
  copy_text_bounded(field, value.c_str(), N - 1);
}

// The directory text with a trailing separator for joining, or as it is for the root forms
// that join without one.
std::string directory_for_join(const char* directory) {
  std::string dir(directory);
  if (dir.empty() || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':')) return dir;
  return dir + "/";
}

}  // namespace

int is_root_directory_text(const char* directory) {
  if (!directory) return 1;
  std::string dir(directory);
  if (dir.empty() || dir == "/") return 1;
  return has_drive(dir) && (dir.size() == 2 || (dir.size() == 3 && dir[2] == '/')) ? 1 : 0;
}

void remove_trailing_separator(char* directory) {
  if (!directory || is_root_directory_text(directory)) return;
  size_t n = std::strlen(directory);
  if (n && (directory[n - 1] == '/' || directory[n - 1] == '\\')) directory[n - 1] = '\0';
}

int file_spec_split(FileSpec* spec, const char* text) {
  if (!spec) return 0;
  std::memset(spec, 0, sizeof *spec);
  if (!text) return 0;
  std::string full(text);
  to_forward_slashes(full);
  if (!store_field(spec->full, full)) {
    std::memset(spec, 0, sizeof *spec);
    return 0;
  }
  std::string rest = full;
  if (has_drive(rest)) {
    spec->drive[0] = rest[0];
    rest.erase(0, 2);
  }
  size_t slash = rest.rfind('/');
  std::string dir, name = rest;
  if (slash != std::string::npos) {
    dir = slash == 0 ? std::string("/") : rest.substr(0, slash);
    name = rest.substr(slash + 1);
  }
  if (!store_field(spec->directory, dir)) {
    std::memset(spec, 0, sizeof *spec);
    return 0;
  }
  const char* point = path_extension_point(name.c_str());
  std::string base = point ? name.substr(0, static_cast<size_t>(point - name.c_str())) : name;
  // Cut to the fields: a base name of 254 and an extension of 4 characters.
  store_cut(spec->base_name, base);
  if (point) store_cut(spec->extension, std::string(point + 1));
  return 1;
}

int file_spec_build(FileSpec* spec) {
  if (!spec) return 0;
  std::string full;
  if (spec->drive[0]) {
    full += spec->drive[0];
    full += ':';
  }
  full += directory_for_join(spec->directory);
  full += spec->base_name;
  if (spec->base_name[0] && spec->extension[0]) {
    full += '.';
    full += spec->extension;
  }
  if (!store_field(spec->full, full)) {
    spec->full[0] = '\0';
    return 0;
  }
  return 1;
}

int dir_name_spec_split(DirNameSpec* spec, const char* text) {
  if (!spec) return 0;
  std::memset(spec, 0, sizeof *spec);
  if (!text) return 0;
  std::string full(text);
  to_forward_slashes(full);
  size_t cut = full.rfind('/');
  std::string dir, name;
  if (cut != std::string::npos) {
    dir = cut == 0 || (cut == 2 && has_drive(full)) ? full.substr(0, cut + 1) : full.substr(0, cut);
    name = full.substr(cut + 1);
  } else if (has_drive(full)) {
    dir = full.substr(0, 2);
    name = full.substr(2);
  } else {
    name = full;
  }
  if (!store_field(spec->full, full) || !store_field(spec->directory, dir) ||
      !store_field(spec->name, name)) {
    std::memset(spec, 0, sizeof *spec);
    return 0;
  }
  return 1;
}

int dir_name_spec_build(DirNameSpec* spec) {
  if (!spec) return 0;
  std::string full = directory_for_join(spec->directory) + spec->name;
  if (!store_field(spec->full, full)) {
    spec->full[0] = '\0';
    return 0;
  }
  return 1;
}

namespace {

int default_unique_random() {
  static std::minstd_rand engine(std::random_device{}());
  return static_cast<int>(engine() % 10000u);
}

UniqueNameRandom g_unique_random = default_unique_random;

}  // namespace

UniqueNameRandom set_unique_name_random(UniqueNameRandom source) {
  UniqueNameRandom previous = g_unique_random;
  g_unique_random = source ? source : default_unique_random;
  return previous;
}

void reset_path_name_state() { g_unique_random = default_unique_random; }
TR_REGISTER_STATE_RESET(reset_path_name_state, kResetRankFoundation)

int make_unique_name(const FileSpec* from, int short_form, FileSpec* to) {
  if (!from || !to) return 0;
  FileSpec spec = *from;
  if (!spec.base_name[0]) copy_text_bounded(spec.base_name, kUniqueDefaultName, sizeof spec.base_name - 1);
  if (!file_spec_build(&spec)) {
    *to = spec;
    return 0;
  }
  if (!path_exists(spec.full)) {
    *to = spec;
    return 1;
  }
  const size_t cut = short_form ? 4 : 251;
  std::string base(spec.base_name);
  if (base.size() > cut) base.resize(cut);
  const std::string cut_base = base;
  for (int attempt = 0; attempt < 200; ++attempt) {
    int number = g_unique_random() % 10000;
    if (number < 0) number = -number;
    std::string digits = std::to_string(number);
    // Each attempt appends to the previous one while the name fits its field.
    if (base.size() + digits.size() >= sizeof spec.base_name) base = cut_base;
    base += digits;
    copy_text_bounded(spec.base_name, base.c_str(), sizeof spec.base_name - 1);
    if (file_spec_build(&spec) && !path_exists(spec.full)) {
      *to = spec;
      return 1;
    }
  }
  *to = spec;
  return 0;
}

void path_text_to_slashes_lower(char* text) {
  if (!text) return;
  for (char* c = text; *c; ++c) {
    if (*c == '\\') *c = '/';
    else if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
}

void path_text_to_backslashes(char* text) {
  if (!text) return;
  for (char* c = text; *c; ++c)
    if (*c == '/') *c = '\\';
}

}  // namespace tracery
