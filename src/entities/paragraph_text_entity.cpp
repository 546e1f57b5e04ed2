/*
 * Keeps a block of paragraph text placed in space: lays it out, edits it, draws it, explodes it
 * and files it. The facade at the end forwards to an implementation object and gives a neutral
 * answer when none is bound. Setters call beginModify before they change a field, and a change of
 * width, height or style also lays the text out again. The layout height and width cached by that
 * step feed the box corners, extents and grips. Drawing, exploding and fragment walking share one
 * path: lay out, take a frame, then walk the placed runs with a callback and a pass structure.
 */
#include "entities/paragraph_text_entity.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/table_facade.h"
#include "entities/entity_facade_making.h"
#include "entities/entity_geometry.h"
#include "entities/line_entity.h"
#include "model/objects/entity_draw.h"
#include "entities/text_entity.h"
#include "foundation/base_services.h"
#include "foundation/code_page.h"
#include "foundation/messages.h"
#include "platform/path_services.h"
#include "platform/spawn_command.h"
#include "platform/state_reset.h"
#include "platform/work_dir.h"
#include "foundation/math_library.h"
#include "model/values/core_record_services.h"
#include "model/objects/current_database.h"
#include "model/objects/database_impl.h"
#include "model/objects/object_heap.h"
#include "model/objects/object_module.h"
#include "serialization/serializer.h"
#include "model/objects/table_record.h"
#include "serialization/tagged_serializer.h"
#include "store/check_report.h"
#include "store/interface_strings.h"
#include "store/module_memory.h"
#include "store/typed_values.h"

// A macro rather than a function, so that __FILE__ and __LINE__ expand at the place of use and the
// report names that place.
#define TR_REPORT_STATUS(expr, status) ::tracery::check_call_result(expr, __FILE__, __LINE__, status_text(status))

namespace tracery {

// Opens this class's part of the tagged data: writeTaggedBody files it first, and readTaggedBody
// takes no fields unless it finds it.
const char* const kParagraphTextSubclassMarker = "ParagraphText";

namespace {

constexpr int16_t kGroupMarker = 100;
constexpr int16_t kGroupLastPiece = 1;
// Carries each piece of a long text before the final one, which goes under group 1; the reader
// joins both kinds in the order they come.
constexpr int16_t kGroupPiece = 3;
constexpr int16_t kGroupStyle = 7;
constexpr int16_t kGroupLocation = 10;
constexpr int16_t kGroupDirection = 11;
constexpr int16_t kGroupHeight = 40;
constexpr int16_t kGroupWidth = 41;
// Accepted on reading only: the writer files the direction vector under group 11 and no angle.
constexpr int16_t kGroupRotation = 50;
constexpr int16_t kGroupAttachment = 71;
constexpr int16_t kGroupDrawingDirection = 72;
constexpr int16_t kGroupNormal = 210;
// A tagged record with a group the text does not know.
constexpr Status kStatusUnknownGroup = 50;

// A mirrored text whose angle lies strictly between these reads backwards: its direction is
// turned round and its attachment's columns swapped; any other has its rows swapped.
constexpr double kBackwardsLow = kPi / 2.0;
constexpr double kBackwardsHigh = 3.0 * kPi / 2.0;

bool point_is_valid(const Point3d& p) { return real_is_valid(p.x) && real_is_valid(p.y) && real_is_valid(p.z); }
bool vector_is_valid(const Vector3d& v) { return real_is_valid(v.x) && real_is_valid(v.y) && real_is_valid(v.z); }
// The length may differ from 1 by at most 1e-10, so a vector that normalizing left slightly off
// still passes. Validity is tested first, so an invalid component fails before any length is
// taken.
bool is_unit(const Vector3d& v) { return vector_is_valid(v) && std::fabs(v.length() - 1.0) <= 1e-10; }

// A text that has no database yet is treated as part of the current one; the answer can still be
// null, and the callers check for that.
DatabaseFacade* database_of(const ParagraphTextImpl* text) {
  return text->database() ? text->database() : current_database();
}

// The first record of the text-style table.
ObjectId first_text_style(DatabaseFacade* db) { return db ? core_id_of_table_index(0, kCoreTableTextStyle, db) : ObjectId(); }

}  // namespace

ParagraphTextImpl::ParagraphTextImpl(DbObjectFacade* facade) : EntityImpl(facade) {}

ParagraphTextImpl::ParagraphTextImpl(DbObjectFacade* facade, BuiltForReading)
    : EntityImpl(facade, BuiltForReading{}) {}

// Gathers the placement fields into one value for the layout and walking functions. It is a copy:
// a change made to it reaches the text only when it is written back, as relayout does with the
// width.
ParagraphFrame ParagraphTextImpl::frame() const {
  ParagraphFrame f;
  f.location = location_;
  f.normal = normal_;
  f.direction = direction_;
  f.width = width_;
  f.height = height_;
  f.attachment = attachment_;
  f.drawing_direction = drawing_direction_;
  return f;
}

// Breaks the text into lines again and refreshes the cached layout height and width. It makes no
// undo record itself, so the setters call beginModify before it. The result is the error count of
// relayout_paragraph, which setContents hands on to its caller.
int ParagraphTextImpl::relayout() {
  ParagraphFrame f = frame();
  text_.setColour(colourIndex());
  const int errors = relayout_paragraph(text_, f, &layout_height_, &layout_width_);
  // The layout gets the frame by reference and may change its width; only the width is taken back,
  // the other placement fields stay as they were.
  width_ = f.width;
  return errors;
}

// ---- Accessors ------------------------------------------------------------------------------

Point3d* ParagraphTextImpl::location(Point3d* out) const {
  checkOpen();
  *out = location_;
  return out;
}
Status ParagraphTextImpl::setLocation(const Point3d& point) {
  beginModify(1, 1, kUndoKindImage);
  location_ = point;
  return StatusOk;
}
Vector3d* ParagraphTextImpl::normal(Vector3d* out) const {
  checkOpen();
  *out = normal_;
  return out;
}
Status ParagraphTextImpl::setNormal(const Vector3d& normal) {
  beginModify(1, 1, kUndoKindImage);
  // The normal has to be set before the angle, because setRotationAngle builds its axes from
  // normal_. The old direction need not lie in the new plane, so the text is turned to angle 0
  // there, and a caller that wants another direction must set it after the normal.
  normal_ = normal.normal();
  setRotationAngle(0.0);
  return StatusOk;
}
Vector3d* ParagraphTextImpl::direction(Vector3d* out) const {
  checkOpen();
  *out = direction_;
  return out;
}
Status ParagraphTextImpl::setDirection(const Vector3d& direction) {
  beginModify(1, 1, kUndoKindImage);
  direction_ = direction.normal();
  return StatusOk;
}

// Provisional: the angle is measured in the plane's own frame (the arbitrary-axis rule of the
// normal) until the current coordinate system's frame is handed to the entities.
double ParagraphTextImpl::rotation() const {
  checkOpen();
  // The plane's axes are x, perpendicular to the normal, and y, the normal crossed with x. The
  // angle is that of the direction's components along them: with normal (0,0,1), x (1,0,0) and
  // direction (0,1,0) the components are 0 and 1, and atan2(1, 0) gives pi/2.
  const Vector3d x = normal_.perpendicular(), y = normal_.cross(x);
  const double angle = std::atan2(direction_.dot(y), direction_.dot(x));
  return normalize_angle(angle);
}
// The inverse of rotation(), on the same two axes. It neither records the change nor lays out, so
// that setNormal and readTaggedBody can call it in the middle of their own work; setRotation adds
// both steps.
void ParagraphTextImpl::setRotationAngle(double angle) {
  const Vector3d x = normal_.perpendicular(), y = normal_.cross(x);
  direction_ = (x.times(std::cos(angle)) + y.times(std::sin(angle))).normal();
}
Status ParagraphTextImpl::setRotation(double angle) {
  beginModify(1, 1, kUndoKindImage);
  setRotationAngle(angle);
  relayout();
  return StatusOk;
}
double ParagraphTextImpl::width() const {
  checkOpen();
  return width_;
}
Status ParagraphTextImpl::setWidth(double width) {
  beginModify(1, 1, kUndoKindImage);
  // A negative width is kept as 0, so the field never goes below zero through this setter.
  width_ = width < 0.0 ? 0.0 : width;
  relayout();
  return StatusOk;
}
ObjectId* ParagraphTextImpl::textStyle(ObjectId* out) const {
  checkOpen();
  *out = text_.style();
  return out;
}
Status ParagraphTextImpl::setTextStyle(ObjectId style) {
  beginModify(1, 1, kUndoKindImage);
  text_.setStyle(style);
  relayout();
  return StatusOk;
}
double ParagraphTextImpl::height() const {
  checkOpen();
  return height_;
}
Status ParagraphTextImpl::setHeight(double height) {
  beginModify(1, 1, kUndoKindImage);
  // Zero, a negative height and NaN all fail this test and leave the old height in place, still
  // with StatusOk; written as height <= 0.0 the test would let NaN through.
  if (!(height > 0.0)) return StatusOk;
  height_ = height;
  relayout();
  return StatusOk;
}
int ParagraphTextImpl::attachment() const {
  checkOpen();
  return attachment_;
}
Status ParagraphTextImpl::setAttachment(int attachment) {
  beginModify(1, 1, kUndoKindImage);
  attachment_ = attachment;
  relayout();
  return StatusOk;
}
int ParagraphTextImpl::drawingDirection() const {
  checkOpen();
  return drawing_direction_;
}
Status ParagraphTextImpl::setDrawingDirection(int direction) {
  beginModify(1, 1, kUndoKindImage);
  drawing_direction_ = direction;
  relayout();
  return StatusOk;
}

// Returns a newly allocated copy that the caller releases with free_interface_string, or null when
// the allocation fails, which is also reported. Callers here treat null as an empty text.
char* ParagraphTextImpl::contents() const {
  checkOpen();
  // The kept text holds the line breaks of the last layout; the copy is without them.
  std::string clean = text_.text() ? text_.text() : "";
  // The string is shortened in place, so its size() can stay larger than the text; the copy below
  // goes through c_str(), which ends at the terminator.
  normalize_paragraph_text(clean.data());
  char* out = nullptr;
  if (replace_interface_string(clean.c_str(), &out) != StatusOk) TR_REPORT_STATUS("copy the contents", StatusOutOfMemory);
  return out;
}

namespace {

// The text with its character codes (a backslash, U, plus and four hexadecimal digits; a
// backslash, M, plus, a code-page digit and four digits) turned into the drawing's characters
// where its code page has them. A backslash before any other character protects it, so an
// escaped backslash is no code; a code cut short by the text's end stays as it is.
std::string with_character_codes_converted(const char* text) {
  // A \U+ code is 3 characters and 4 digits, 7 in all; a \M+ code has one digit more, 8 in all.
  // The room of 10 leaves a terminator after the longer one.
  constexpr size_t kUnicodeCode = 7, kTwoByteCode = 8, kCodeRoom = 10;
  const size_t length = std::strlen(text);
  std::string out;
  out.reserve(length);
  size_t i = 0;
  while (i < length) {
    if (text[i] != '\\' || i + 1 >= length) {
      out += text[i++];
      continue;
    }
    const char next = text[i + 1];
    if (next != 'U' && next != 'M') {
      // Both characters are taken at once, so the second cannot start a code: in \\U+0041 the two
      // backslashes go out together and U+0041 follows as plain text.
      out.append(text + i, 2);
      i += 2;
      continue;
    }
    const size_t code = next == 'U' ? kUnicodeCode : kTwoByteCode;
    // The length test comes before the copy, which reads the full length of the code. When the
    // code is too short or has no plus, only the backslash is copied and the loop carries on with
    // the next character.
    if (i + 2 < length && text[i + 2] == '+' && length - i >= code) {
      char piece[kCodeRoom] = {};
      std::memcpy(piece, text + i, code);
      // The conversion happens inside the small buffer, so one code is converted at a time and the
      // rest of the text is not touched. What the buffer holds afterwards is appended, whether or
      // not it was changed.
      convert_text_in_place(g_drawing_code_page, sizeof piece, piece, g_drawing_code_page);
      out += piece;
      i += code;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

// Null clears the text and returns 0 without a new layout. Otherwise character codes are converted
// first, so that the layout measures the characters themselves and not their codes. The answer is
// relayout's error count, or 0 when the text could not be kept.
int ParagraphTextImpl::setContents(const char* text) {
  beginModify(1, 1, kUndoKindImage);
  if (!text) {
    text_.setText(nullptr);
    return 0;
  }
  const std::string converted = with_character_codes_converted(text);
  if (!text_.setText(converted.c_str())) return 0;
  return relayout();
}

// ---- The outside editor ------------------------------------------------------------------

char g_paragraph_text_editor[kParagraphEditorSize] = {};
// Run when the setting is empty, or when it names an application with no editor after '#'.
const char* const kDefaultParagraphEditor = "editor";
void reset_paragraph_text_editor_state() { g_paragraph_text_editor[0] = '\0'; }
TR_REGISTER_STATE_RESET(reset_paragraph_text_editor_state, kResetRankEntities)

namespace {

// The file's name: eight characters made unique, and a suffix that plain editors take for text.
constexpr const char* kEditFileTemplate = "ptXXXXXX";
constexpr const char* kEditFileSuffix = ".txt";

// A write may take fewer bytes than it was given, so the loop goes on from where the last one
// ended. Zero or a negative result ends it as a failure. An empty text writes nothing and
// succeeds.
bool write_all(int handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = file_write(handle, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The contents as the editor's lines: each paragraph break code ends a line; an escaped
// backslash is two characters of the text.
std::string paragraphs_as_lines(const std::string& contents) {
  std::string out;
  for (size_t i = 0; i < contents.size(); ++i) {
    if (contents[i] == '\\' && i + 1 < contents.size()) {
      if (contents[i + 1] == 'P') {
        out += '\n';
        ++i;
        continue;
      }
      // Both backslashes are copied and skipped together; otherwise the second one, followed by a
      // P, would be read as a paragraph break. So a\Pb becomes two lines, while a\\Pb stays one
      // line.
      if (contents[i + 1] == '\\') {
        out += "\\\\";
        ++i;
        continue;
      }
    }
    out += contents[i];
  }
  return out;
}

// What the editor left, as contents: carriage returns go, so do the line feeds at the end; a line
// feed is a paragraph break, but after a blank of a wrapped text the line goes on, and a backslash
// before a line feed joins the lines; Ctrl-Z ends the text; a lead byte keeps its second byte.
std::string lines_as_paragraphs(std::string text, bool wrapped) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text)
    if (c != '\r') kept += c;
  while (!kept.empty() && kept.back() == '\n') kept.pop_back();
  const CharClassEntry* classes = current_char_table();
  std::string out;
  // A line feed grows into the two characters \P and nothing grows more, so twice the input is
  // room enough.
  out.reserve(kept.size() * 2);
  for (size_t i = 0; i < kept.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(kept[i]);
    // This has to come before the other tests: in some double-byte code pages the second byte can
    // equal a backslash, and taken by itself it would be read as one.
    if ((classes[c].char_class & kCharLeadByte) && i + 1 < kept.size() && kept[i + 1] != '\0') {
      out += kept[i];
      out += kept[++i];
      continue;
    }
    if (c == '\n') {
      out += "\\P";
    } else if (c == 26) {
      // The editor's text ends here, and whatever follows the mark is dropped.
      break;
    } else if (c == ' ') {
      out += ' ';
      // The blank is kept and the line feed after it skipped. In a wrapped text "one", a blank, a
      // line feed and "two" become "one two"; in an unwrapped one the line feed is handled in the
      // next turn and gives "one \Ptwo".
      if (wrapped && i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
    } else if (c == '\\' && i + 1 < kept.size() && kept[i + 1] == '\n') {
      ++i;
    } else {
      out += kept[i];
    }
  }
  return out;
}

}  // namespace

// Writes the contents to a temporary file, runs the editor on it, waits, and takes back what the
// file then holds. Returns 1 when the contents were set from the file and 0 when the file could
// not be made, written or read back; in those cases the text is unchanged. Once created, the file
// is removed on every way out.
int ParagraphTextImpl::edit_text_externally() {
  // A leading ':' names an application before '#'; the editor is what follows it.
  std::string setting = g_paragraph_text_editor;
  if (!setting.empty() && setting[0] == ':') {
    const size_t hash = setting.find('#');
    setting = hash == std::string::npos ? std::string() : setting.substr(hash + 1);
  }
  const std::string program = setting.empty() ? std::string(kDefaultParagraphEditor) : setting;
  // Read before the editor runs, since it decides how line feeds after a blank are taken when the
  // text comes back.
  const bool wrapped = wraps() != 0;
  const char* dir = private_work_dir();
  if (!dir) return 0;
  std::string path = std::string(dir) + "/" + kEditFileTemplate + kEditFileSuffix;
  // The unique name is written over the template inside path, so path holds the real name
  // afterwards. The suffix length tells where the replaceable characters end: 4 for ".txt".
  const int handle = file_create_unique(path.data(), static_cast<int>(std::strlen(kEditFileSuffix)));
  if (handle < 0) return 0;
  char* copy = contents();
  const std::string lines = paragraphs_as_lines(copy ? copy : "");
  free_interface_string(&copy);
  const bool written = write_all(handle, lines);
  // The handle is closed whether or not the write succeeded, and before the editor starts. A
  // failed close counts like a failed write, because late write errors may be reported only then.
  if (file_close(handle) != 0 || !written) {
    file_remove(path.c_str());
    return 0;
  }
  // The whole setting goes in as one argument; it is not split at blanks here.
  const char* const argv[] = {program.c_str(), path.c_str(), nullptr};
  // The command's result is not looked at: what decides is whether the file can be opened
  // afterwards.
  run_command_and_wait(argv);
  struct stat status {};
  // The file is opened again by name, so the text is also found when the editor replaced the file
  // instead of writing into it.
  const int in = file_status(path.c_str(), &status, 1) == 0 ? file_open(path.c_str(), O_RDONLY, 0) : -1;
  if (in < 0) {
    file_remove(path.c_str());
    return 0;
  }
  std::string edited(static_cast<size_t>(status.st_size > 0 ? status.st_size : 0), '\0');
  size_t got = 0;
  while (got < edited.size()) {
    const ssize_t n = file_read(in, edited.data() + got, edited.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts the string to the bytes really read, in case the read ended before the size given by the
  // file status; the zero fill beyond them must not become text.
  edited.resize(got);
  file_close(in);
  file_remove(path.c_str());
  setContents(lines_as_paragraphs(edited, wrapped).c_str());
  return 1;
}

namespace {

// The contents as an application gets them: every backslash doubled.
std::string with_backslashes_doubled(const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    out += *c;
    if (*c == '\\') out += '\\';
  }
  return out;
}

// A null b equals nothing, not even an empty string. The casts to unsigned char are needed because
// std::tolower is undefined for negative values, which a signed char above 127 would give.
bool equal_ignoring_case(const std::string& a, const char* b) {
  if (!b || a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

ParagraphEditServices g_paragraph_edit_services;

// Tries up to three editors in turn: an application named between ':' and '#', the built-in editor
// if the rest of the setting is its name, and then the outside program. Returns 1 when new
// contents were set and 0 when the text was left alone.
int ParagraphTextImpl::editText() {
  std::string editor = g_paragraph_text_editor;
  if (!editor.empty() && editor[0] == ':') {
    const size_t hash = editor.find('#');
    // The count is hash - 1 because the name starts after the colon: in ":app#ed" the '#' is at 4,
    // so 3 characters from position 1 give "app", and the editor becomes "ed". Without a '#'
    // everything after the colon is the application.
    const std::string application = editor.substr(1, hash == std::string::npos ? std::string::npos : hash - 1);
    editor = hash == std::string::npos ? std::string() : editor.substr(hash + 1);
    char* current = contents();
    const std::string text = current ? current : "";
    free_interface_string(&current);
    // A text at or above the limit is not offered to the application and goes straight to the
    // editor named after '#'; the same happens when no service is installed.
    if (text.size() < kParagraphApplicationEditLimit && g_paragraph_edit_services.ask_application) {
      std::string reply;
      long integer = 0;
      const int kind = g_paragraph_edit_services.ask_application(application.c_str(), with_backslashes_doubled(text.c_str()).c_str(),
                                                                 &reply, &integer);
      if (kind == kApplicationEditText) {
        // A text open for read is opened for write for the change and given back as it was.
        const bool upgraded = !isWriteEnabled() && upgradeOpen() == StatusOk;
        setContents(reply.c_str());
        if (upgraded) downgradeOpen();
        return 1;
      }
      // An integer 0 or an answer of another kind ends the edit with the text unchanged.
      if (kind == kApplicationEditOther || (kind == kApplicationEditInteger && integer == 0)) return 0;
      // A non-zero integer, or no application to ask: the fallback editor.
    }
  }
  if (equal_ignoring_case(editor, lookup_message(kParagraphEditorMessageGroup, kParagraphBuiltInEditorName))) {
    // The setting asks for the built-in editor, so when there is none the edit ends here and no
    // outside program is started in its place.
    if (!g_paragraph_edit_services.builtin_editor) return 0;
    char* current = contents();
    std::string edited;
    // The copy is lent to the editor for the call and released after it. Only an answer of exactly
    // 1 takes the edited text over.
    const int taken = g_paragraph_edit_services.builtin_editor(current ? current : "", &edited);
    free_interface_string(&current);
    if (taken != 1) return 0;
    setContents(edited.c_str());
    return 1;
  }
  return edit_text_externally();
}

// Cleans the kept text itself in place, where contents() cleans a copy. The line breaks come back
// with the next layout.
void ParagraphTextImpl::normalizeContents() {
  if (text_.text()) normalize_paragraph_text(text_.text());
}

namespace {

// State shared by the calls of one conversion walk. The buffer lives here and not in convert_run,
// because the run state points into it after the callback has returned.
struct ConverterPass {
  int (*convert)(char* buffer, size_t size);
  std::string buffer;
  bool stopped = false;
};

// Room the converter may use beyond a run's own text.
constexpr size_t kConverterRoom = 2000;

int convert_run(const char* run, int length, TextRunState* state, int, void* user) {
  auto* pass = static_cast<ConverterPass*>(user);
  state->replacement = nullptr;
  if (!run || length <= 0) return kRunGoOn;
  pass->buffer.assign(run, static_cast<size_t>(length));
  // The converter works in place and may lengthen the run by up to 2000 characters, less the
  // terminator; the added room is filled with zeros.
  pass->buffer.resize(static_cast<size_t>(length) + kConverterRoom, '\0');
  const int answer = pass->convert(pass->buffer.data(), pass->buffer.size());
  // Forces a terminator at the end, so that the strlen below stays inside the buffer even if the
  // converter filled all of it.
  pass->buffer.back() = '\0';
  if (answer == -1) {
    pass->stopped = true;
    return kRunStop;
  }
  // Only the answer 1 means that the buffer holds a replacement; -1 stops the walk, and anything
  // else keeps the run as it was.
  if (answer != 1) return kRunGoOn;
  pass->buffer.resize(std::strlen(pass->buffer.c_str()));
  // Taken after the resize and valid until the next run is assigned to the buffer, so the walker
  // has to use it before its next call of convert_run.
  state->replacement = pass->buffer.c_str();
  return kRunReplace;
}

}  // namespace

// Passes the text run by run through the installed converter. Returns 0 when it is done or there
// is no text, and 1 when no converter is installed, the room cannot be had, the converter stopped
// or the walk failed.
int ParagraphTextImpl::applyTextConverter() {
  if (!g_text_entity_services.convert) return 1;
  if (!text_.text() || !text_.text()[0]) return 0;
  beginModify(1, 1, kUndoKindImage);
  // The breaks of the last layout go first, so that the converter sees runs divided by the text
  // itself and not by where its lines happened to wrap.
  normalizeContents();
  if (!text_.reserve_text_room(kConverterRoom)) return 1;
  ConverterPass pass{g_text_entity_services.convert, {}, false};
  const int walked = text_.split_text_runs(convert_run, 0, &pass);
  // Laid out even after a stop, because runs before the stop may already have been replaced.
  relayout();
  return pass.stopped || !walked ? 1 : 0;
}

double ParagraphTextImpl::layoutHeight() const {
  checkOpen();
  return layout_height_;
}
double ParagraphTextImpl::layoutWidth() const {
  checkOpen();
  return layout_width_;
}

// Works from the cached sizes of the last layout and does not lay out itself, so the corners are
// as fresh as that layout.
void ParagraphTextImpl::boundaryPoints(Point3d out[4]) const {
  checkOpen();
  text_box_corners(frame(), layout_height_, layout_width_, out);
}

// ---- Entity operations ------------------------------------------------------------------------

Status ParagraphTextImpl::setSubclassDefaults(DatabaseFacade* database) {
  DatabaseImpl* impl = database ? database->databaseImpl() : nullptr;
  if (!impl) return StatusOk;
  // Fills in only what is not set: a style or height given before the text joins the database is
  // kept.
  if (text_.style().isNull()) {
    ObjectId style;
    impl->currentTextStyleId(&style);
    text_.setStyle(style);
  }
  if (!(height_ > 0.0)) height_ = impl->headerVariables()->textHeight();
  return StatusOk;
}

// The box round the four layout corners, not round the drawn strokes, and taken from the cached
// layout sizes.
Status ParagraphTextImpl::geomExtents(EntityExtents* out) const {
  checkOpen();
  *out = empty_extents();
  Point3d corners[4];
  text_box_corners(frame(), layout_height_, layout_width_, corners);
  for (const Point3d& p : corners) extents_add_point(p, out);
  return StatusOk;
}

// Provisional: the change is recorded as a whole image, not as the transform's partial record,
// until the undo recorder takes class records of the entities.
Status ParagraphTextImpl::transformBy(const Matrix3d& matrix) {
  beginModify(1, 1, kUndoKindImage);
  const MatrixAnalysis analysis(matrix);
  const double scale = std::fabs(analysis.scaleFactor());
  TR_ASSERT(scale > 0.0);
  location_.transformBy(matrix);
  normal_.transformBy(matrix);
  // A scaling matrix also scales these two vectors, so both are brought back to length 1; the
  // frame, the rotation and checkObject rely on unit vectors.
  normal_.normalize();
  direction_.transformBy(matrix);
  direction_.normalize();
  if (analysis.mirrors()) {
    DatabaseFacade* db = database_of(this);
    const int mirror_text = g_text_entity_services.mirror_text ? g_text_entity_services.mirror_text(db) : 0;
    if (mirror_text) {
      // Turning the normal over keeps the text really mirrored. Mirrored left to right, direction
      // (1,0,0) becomes (-1,0,0); with the normal now (0,0,-1), normal cross direction is still
      // (0,1,0), so the letters stay upright and run to the left.
      normal_ = -normal_;
    } else {
      const double angle = normalize_angle(rotation());
      const int a = attachment_;
      // The same mirroring with readable text gives an angle of pi for normal (0,0,1), which lies
      // in the range. The direction goes back to (1,0,0), and attachment 1 becomes 3, so the text
      // stays on the mirrored side of its location. The middle column 2, 5, 8 needs no change.
      if (angle > kBackwardsLow && angle < kBackwardsHigh) {
        direction_ = -direction_;
        if (a == 1 || a == 4 || a == 7) attachment_ = a + 2;
        else if (a == 3 || a == 6 || a == 9) attachment_ = a - 2;
      } else {
        // Here the reading direction is kept and top and bottom change places: 1 becomes 7 and 9
        // becomes 3, while the middle row 4 to 6 stays.
        if (a >= 1 && a <= 3) attachment_ = a + 6;
        else if (a >= 7 && a <= 9) attachment_ = a - 6;
      }
    }
  }
  // A scale within 1e-12 of 1 counts as none, so plain moves and turns do not alter the sizes by
  // rounding. Height, width and both layout sizes take the same factor, which keeps the cached
  // layout in step without laying out again.
  if (scale > 0.0 && std::fabs(scale - 1.0) > 1e-12) {
    width_ *= scale;
    height_ *= scale;
    layout_width_ *= scale;
    layout_height_ *= scale;
  }
  return StatusOk;
}

// The order of the points gives the grip indices that moveGripPoints understands: 0 to 3 for the
// corners and 4 for the location. An unwrapped text has its location as the only grip.
Status ParagraphTextImpl::gripPoints(ValueArray<Point3d>* points, ValueArray<int>*, ValueArray<int>*) const {
  checkOpen();
  if (!wraps()) {
    points->append(location_);
    return StatusOk;
  }
  Point3d corners[4];
  text_box_corners(frame(), layout_height_, layout_width_, corners);
  for (const Point3d& p : corners) points->append(p);
  // With the other attachments, 1, 3, 7 and 9, the location lies at a corner that is already in
  // the list, so a fifth grip would be a duplicate.
  if (attachment_ == 2 || attachment_ == 4 || attachment_ == 5 || attachment_ == 6 || attachment_ == 8)
    points->append(location_);
  return StatusOk;
}

// The lower bound of a width set by moving a corner grip.
constexpr double kGripWidthLowerBound = 1e-10;

// Moves or widens the text according to the grips chosen. Depending on the set of corners, the
// whole text moves, one edge moves and changes the width, or nothing happens; no grips at all
// leaves the text as it is.
Status ParagraphTextImpl::moveGripPoints(const void* indices, const Vector3d& offset) {
  beginModify(1, 1, kUndoKindImage);
  const auto* chosen = static_cast<const ValueArray<int>*>(indices);
  if (!chosen || chosen->isEmpty()) return StatusOk;
  if (!wraps()) {
    location_.moveBy(offset);
    return StatusOk;
  }
  unsigned mask = 0;
  // Collects the indices as bits 0 to 4, so duplicates and order do not matter; at most the first
  // five entries are read, and an index outside 0 to 4 is ignored.
  for (int i = 0; i < chosen->length() && i < 5; ++i) {
    const int index = chosen->at(i);
    if (index >= 0 && index < 5) mask |= 1u << index;
  }
  // The location grip overrides the corners: an empty mask falls into the branch below that moves
  // the whole text.
  if (mask & 16u) mask = 0;
  // The width is measured along the direction, but in drawing direction 3 along the up axis of the
  // text's plane. Only the offset's part on this axis, b, can change the width.
  const Vector3d axis = drawing_direction_ == 3 ? normal_.cross(direction_).normal() : direction_;
  const double b = axis.dot(offset);
  const int a = attachment_;
  double new_width = width_;
  // A corner's edge moves: the location moves with the whole offset when it is that corner, along
  // the text when it stands on the moving edge, not at all otherwise.
  auto edge = [&](int corner_mask, int corner_attachment, int other_mask, int other_attachment, double width) {
    if ((mask == static_cast<unsigned>(corner_mask) && a == corner_attachment) ||
        (mask == static_cast<unsigned>(other_mask) && a == other_attachment))
      location_.moveBy(offset);
    else if (a == corner_attachment || a == other_attachment)
      location_.moveBy(axis.times(b));
    new_width = width;
  };
  const unsigned low = mask & 15u;
  if (drawing_direction_ == 3) {
    switch (low) {
      case 0: case 3: case 5: case 6: case 7: case 15:
        location_.moveBy(offset);
        return StatusOk;
      case 1: case 2: edge(1, 1, 2, 3, width_ + b); break;
      case 4: case 8: edge(4, 7, 8, 9, width_ - b); break;
      default: return StatusOk;
    }
  } else {
    switch (low) {
      // Corners 0 and 2 are on the left edge, so pulling right narrows the text. With width 10,
      // direction (1,0,0) and offset (2,1,0), b is 2 and the new width 8. Pulling corner 0,
      // attachment 1 moves the location by (2,1,0), attachment 7 by (2,0,0), and attachment 5 not
      // at all.
      case 1: case 4: edge(1, 1, 4, 7, width_ - b); break;
      case 2: case 8: edge(2, 3, 8, 9, width_ + b); break;
      case 9: case 10: case 11: case 12: case 13: case 14: return StatusOk;
      default:
        location_.moveBy(offset);
        return StatusOk;
    }
  }
  // A width pulled down to the bound or past it is not taken: the old width and layout stay.
  if (new_width > kGripWidthLowerBound) {
    width_ = new_width;
    relayout();
  }
  return StatusOk;
}

Status ParagraphTextImpl::snapPoints(int mode, const Point3d&, const Point3d&, const Matrix3d&,
                                     ValueArray<Point3d>* out) const {
  checkOpen();
  // A paragraph text ends where it stands: the nearest end is its location.
  if (mode != kSnapNearestEnd) return StatusInvalidInput;
  out->append(location_);
  return StatusOk;
}

// ---- Drawing and explode --------------------------------------------------------------------

namespace {

DrawTextFormat format_of(const TextRunState& state, int vertical) {
  DrawTextFormat f;
  f.font_name = state.font_name;
  f.big_font_name = state.big_font_name;
  f.height = state.height;
  // The tracking is folded into the width factor, since the drawing format has no field of its own
  // for it.
  f.width_factor = state.width_factor * state.tracking;
  f.oblique = state.oblique;
  f.vertical = vertical;
  return f;
}

// The walker hands its callback a single untyped pointer, so this bundles what the callback needs.
// Both pointers refer to objects of drawGeometry that last only for the walk.
struct DrawPass {
  const DrawContext* context;
  const ParagraphFrame* frame;
};

int draw_placed_run(const PlacedRun& run, void* user) {
  const DrawPass& pass = *static_cast<const DrawPass*>(user);
  if (!run.text || run.length <= 0) return 1;
  const DrawContext& context = *pass.context;
  const ParagraphFrame& frame = *pass.frame;
  // Vertical writing applies only to runs with part 0; the upper and lower parts of a stack are
  // drawn horizontally even in a vertical text.
  const int vertical = frame.drawing_direction == 3 && run.part == 0 ? 1 : 0;
  // Set before the text and the bar, so that both are drawn in the run's colour.
  if (context.colour) context.colour(run.state->colour);
  // The first character's left bearing is taken back, so that its strokes start at the place.
  const double bearing = run_left_bearing(run.text, run.length, *run.state, vertical);
  const Point3d at = run.position - frame.direction.times(bearing);
  if (context.text)
    context.text(at.toPoint3(), frame.normal.toVector3(), frame.direction.toVector3(), run.text, run.length,
                 format_of(*run.state, vertical));
  if (run.has_bar && context.line)
    context.line(run.bar_start.toPoint3(), run.bar_end.toPoint3(), Vector3{0.0, 0.0, 0.0});
  return 1;
}

void draw_frame(const DrawContext& context, const Point3d corners[4]) {
  if (!context.line) return;
  // The corners are numbered row by row, so the outline has to visit 3 before 2; in plain order
  // the side from 1 to 2 would be a diagonal.
  const Point3d* order[5] = {&corners[0], &corners[1], &corners[3], &corners[2], &corners[0]};
  for (int i = 0; i < 4; ++i) context.line(order[i]->toPoint3(), order[i + 1]->toPoint3(), Vector3{0.0, 0.0, 0.0});
}

// State of one explode walk. The rotation and style are the same for each piece, while height,
// colour and slant come from the run.
struct ExplodePass {
  ValueArray<void*>* list;
  const ParagraphFrame* frame;
  double rotation;
  ObjectId style;
  bool failed;
};

bool append_line(ExplodePass& pass, const Point3d& start, const Point3d& end, int16_t colour) {
  auto* line = static_cast<LineFacade*>(create_line_facade());
  if (!line) return false;
  line->setStartPoint(start);
  line->setEndPoint(end);
  line->setNormal(pass.frame->normal);
  line->setColourIndex(colour);
  // The list holds the line once the append succeeds; until then it belongs to this function,
  // which must delete it on failure.
  if (pass.list->append(line) < 0) {
    line->deleteObject(1);
    return false;
  }
  return true;
}

int explode_placed_run(const PlacedRun& run, void* user) {
  ExplodePass& pass = *static_cast<ExplodePass*>(user);
  if (!run.text || run.length <= 0) return 1;
  const TextRunState& state = *run.state;
  const std::string contents(run.text, static_cast<size_t>(run.length));
  auto* text = static_cast<TextFacade*>(create_text_facade());
  // The comma expression records the failure and returns 0, which tells the walker to stop.
  if (!text) return pass.failed = true, 0;
  TextImpl* impl = text->textImpl();
  impl->setNormal(pass.frame->normal);
  impl->setRotation(pass.rotation);
  impl->setHeight(state.height);
  impl->setWidthFactor(state.width_factor);
  impl->setOblique(state.oblique);
  impl->setColourIndex(state.colour);
  impl->setTextStyle(pass.style);
  impl->setPosition(run.position);
  // The text is deleted here only while the list does not hold it. Once appended it stays in the
  // list, even if one of its lines fails below.
  if (impl->setTextString(contents.c_str()) != StatusOk || pass.list->append(text) < 0) {
    text->deleteObject(1);
    return pass.failed = true, 0;
  }
  const Vector3d y = pass.frame->normal.cross(pass.frame->direction).normal();
  const Vector3d along = pass.frame->direction.times(run.width);
  if (state.flags & kRunUnderline) {
    // The line is placed by a fraction of the run's height, the U of the layout constants, below
    // the run's position and is as long as the run is wide. The overline does the same upwards
    // with O.
    const Point3d from = run.position - y.times(state.height * kParagraphLayout.U);
    if (!append_line(pass, from, from + along, state.colour)) return pass.failed = true, 0;
  }
  if (state.flags & kRunOverline) {
    const Point3d from = run.position + y.times(state.height * kParagraphLayout.O);
    if (!append_line(pass, from, from + along, state.colour)) return pass.failed = true, 0;
  }
  if (run.has_bar && !append_line(pass, run.bar_start, run.bar_end, state.colour)) return pass.failed = true, 0;
  return 1;
}

struct FragmentPass {
  ParagraphFragmentCallback callback;
  void* argument;
  const ParagraphFrame* frame;
};

// Describes each run to the caller's callback and turns its answer into the walker's: zero stops
// the walk, anything else goes on.
int fragment_of_placed_run(const PlacedRun& run, void* user) {
  const FragmentPass& pass = *static_cast<const FragmentPass*>(user);
  // A run without text is passed on as a null fragment, so the callback must accept null; a run
  // that has text but no length is skipped.
  if (!run.text) return pass.callback(nullptr, pass.argument) != 0;
  if (run.length <= 0) return 1;
  const TextRunState& state = *run.state;
  const ParagraphFrame& frame = *pass.frame;
  const std::string text(run.text, static_cast<size_t>(run.length));
  ParagraphFragment f;
  f.position = run.position;
  f.normal = frame.normal;
  f.direction = frame.direction;
  // Points into a string local to this call, so a callback that wants to keep the text has to copy
  // it.
  f.text = text.c_str();
  f.font_name = state.font_name;
  f.big_font_name = state.big_font_name;
  f.extents[0] = run.width;
  f.extents[1] = run.height;
  f.height = state.height;
  f.width_factor = state.width_factor;
  f.oblique = state.oblique;
  f.tracking = state.tracking;
  f.colour = state.colour;
  f.flags = run.part == 1 ? kFragmentUpper : run.part == 2 ? kFragmentLower : 0;
  const Vector3d y = frame.normal.cross(frame.direction).normal();
  const Vector3d along = frame.direction.times(run.width);
  // A bar is reported through the underline fields and takes precedence over a real underline,
  // because there is only one pair of points for both.
  if (run.has_bar) {
    f.flags |= kFragmentUnderline;
    f.underline[0] = run.bar_start;
    f.underline[1] = run.bar_end;
  } else if (state.flags & kRunUnderline) {
    f.flags |= kFragmentUnderline;
    f.underline[0] = run.position - y.times(state.height * kParagraphLayout.U);
    f.underline[1] = f.underline[0] + along;
  }
  if (state.flags & kRunOverline) {
    f.flags |= kFragmentOverline;
    f.overline[0] = run.position + y.times(state.height * kParagraphLayout.O);
    f.overline[1] = f.overline[0] + along;
  }
  return pass.callback(&f, pass.argument) != 0;
}

}  // namespace

int ParagraphTextImpl::walkFragments(ParagraphFragmentCallback callback, void* argument) {
  checkOpen();
  if (!callback) return 0;
  relayout();
  ParagraphFrame f = frame();
  FragmentPass pass{callback, argument, &f};
  return walk_placed_runs(text_, f, fragment_of_placed_run, &pass);
}

int ParagraphTextImpl::drawGeometry(const DrawContext& context) const {
  // The layout is a cache of what is drawn: drawing lays the text out afresh.
  auto* self = const_cast<ParagraphTextImpl*>(this);
  // In frame-only mode a wrapped text is shown as its box, from the cached sizes and without the
  // cost of a layout. An unwrapped text is drawn in full even then.
  if (wraps() && context.frame_only && context.frame_only()) {
    Point3d corners[4];
    text_box_corners(frame(), layout_height_, layout_width_, corners);
    draw_frame(context, corners);
    return 1;
  }
  self->relayout();
  // Taken after the layout, which may have changed the width; a frame taken earlier would place
  // the runs by the old one. The other walks keep the same order.
  ParagraphFrame f = frame();
  DrawPass pass{&context, &f};
  walk_placed_runs(self->text_, f, draw_placed_run, &pass);
  return 1;
}

Status ParagraphTextImpl::explode(void* list) const {
  checkOpen();
  auto* self = const_cast<ParagraphTextImpl*>(this);
  self->relayout();
  ParagraphFrame f = frame();
  // The rotation is worked out once here, in the same plane axes that setRotationAngle uses, and
  // given to every text made from a run.
  ExplodePass pass{static_cast<ValueArray<void*>*>(list), &f, rotation(), text_.style(), false};
  if (!pass.list) return StatusInvalidInput;
  walk_placed_runs(self->text_, f, explode_placed_run, &pass);
  return StatusOk;
}

// Tests each field and, in fix mode, puts a usable default in place of a bad one. Without a report
// or fix mode nothing is changed. The base class's result stands unless a fault is met here.
Status ParagraphTextImpl::checkObject(const CheckReport* report) {
  const int fix = report && report->fixMode();
  if (fix) beginModify(1, 1, kUndoKindImage);
  else checkOpen();
  Status result = EntityImpl::checkObject(report);
  // The repair is passed as a function so that it runs only in fix mode; the result then says
  // whether a fault was fixed or just found.
  auto fault = [&](auto repair) {
    if (fix) {
      repair();
      result = StatusCheckFaultFixed;
    } else {
      result = StatusCheckFaultFound;
    }
  };
  if (!point_is_valid(location_)) fault([&] { location_ = Point3d(); });
  if (!is_unit(normal_)) fault([&] { normal_ = Vector3d(0.0, 0.0, 1.0); });
  if (!is_unit(direction_)) fault([&] { direction_ = Vector3d(1.0, 0.0, 0.0); });
  if (!real_is_valid(width_) || width_ < 0.0) fault([&] { width_ = 0.0; });
  DbObjectFacade* style = nullptr;
  // Opened only to prove that the style reference leads to an object. A record that did open must
  // be closed again, or it would stay open after the check.
  if (open_object(&style, text_.style(), 0, 0) != StatusOk || !style) {
    fault([&] { text_.setStyle(first_text_style(database_of(this))); });
  } else {
    style->close();
  }
  if (!real_is_valid(height_) || !(height_ > 0.0)) {
    fault([&] {
      DatabaseImpl* db = database_of(this) ? database_of(this)->databaseImpl() : nullptr;
      height_ = db ? db->headerVariables()->textHeight() : 1.0;
    });
  }
  if (attachment_ < 1 || attachment_ > 9) fault([&] { attachment_ = 1; });
  if (drawing_direction_ < 1 || drawing_direction_ > 4) fault([&] { drawing_direction_ = 1; });
  // These sizes are derived, so they are repaired by a new layout and not by defaults. The test
  // comes last so that this layout works with the fields already repaired above.
  if (!real_is_valid(layout_height_) || layout_height_ < 0.0 || !real_is_valid(layout_width_) || layout_width_ < 0.0) {
    if (!fix) return StatusCheckFaultFound;
    relayout();
    return StatusCheckFaultFixed;
  }
  return result;
}

// ---- Filing ---------------------------------------------------------------------------------

Status ParagraphTextImpl::writeBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::writeBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  const ObjectId style = text_.style();
  // An id-mapping pass is concerned only with references, so the style is all that is filed, and
  // the reader takes only the style in that case.
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->writeWeakRef(&style);
    return filer->status();
  }
  const double location[3] = {location_.x, location_.y, location_.z};
  const double normal[3] = {normal_.x, normal_.y, normal_.z};
  const double direction[3] = {direction_.x, direction_.y, direction_.z};
  filer->writePoint3d(location);
  filer->writeVector3d(normal);
  filer->writeVector3d(direction);
  filer->writeReal(width_);
  filer->writeWeakRef(&style);
  filer->writeReal(height_);
  filer->writeInt32(attachment_);
  filer->writeInt32(drawing_direction_);
  filer->writeReal(layout_height_);
  filer->writeReal(layout_width_);
  // The text is filed without the layout's line breaks, from a copy, so that filing does not
  // disturb the kept text.
  std::string clean = text_.text() ? text_.text() : "";
  normalize_paragraph_text(clean.data());
  filer->writeString(clean.c_str());
  return filer->status();
}

Status ParagraphTextImpl::readBinaryBody(Serializer* filer) {
  const Status base = EntityImpl::readBinaryBody(filer);
  if (base != StatusOk) return filer->status();
  ObjectId style;
  if (filer->kind() == kSerializerKindIdMapping) {
    filer->readWeakRef(&style);
    text_.setStyle(style);
    return filer->status();
  }
  // Every field is read before any is kept: a cut image leaves the text as it was.
  double location[3] = {}, normal[3] = {0.0, 0.0, 1.0}, direction[3] = {1.0, 0.0, 0.0};
  double width = 0.0, height = 0.0, layout_height = 0.0, layout_width = 0.0;
  int32_t attachment = 1, drawing_direction = 1;
  char* contents = nullptr;
  filer->readPoint3d(location);
  filer->readVector3d(normal);
  filer->readVector3d(direction);
  filer->readReal(&width);
  filer->readWeakRef(&style);
  filer->readReal(&height);
  filer->readInt32(&attachment);
  filer->readInt32(&drawing_direction);
  filer->readReal(&layout_height);
  filer->readReal(&layout_width);
  filer->readString(&contents);
  // The string may already have been allocated when a later check finds the failure, so it is
  // released on this way out too.
  if (filer->status() != StatusOk) {
    module_free(contents);
    return filer->status();
  }
  location_ = Point3d::fromXyz(location);
  normal_ = Vector3d::fromXyz(normal);
  direction_ = Vector3d::fromXyz(direction);
  width_ = width < 0.0 ? 0.0 : width;
  text_.setStyle(style);
  height_ = height;
  attachment_ = attachment;
  drawing_direction_ = drawing_direction;
  // The layout sizes come from the file and no layout is run here, so box and extents are
  // available at once.
  layout_height_ = layout_height;
  layout_width_ = layout_width;
  const bool kept = text_.setText(contents ? contents : "");
  module_free(contents);
  return kept ? StatusOk : StatusOutOfMemory;
}

// Files the text as group and value pairs. The values that equal a default are left out unless the
// filer asks for every value.
Status ParagraphTextImpl::writeTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::writeTaggedBody(filer);
  if (base != StatusOk) return base;
  const bool every = filer->fileEveryValue() != 0;
  filer->writeText(kGroupMarker, kParagraphTextSubclassMarker);
  const double location[3] = {location_.x, location_.y, location_.z};
  filer->writePoint3d(kGroupLocation, location, -1);
  filer->writeReal(kGroupHeight, height_, -1);
  filer->writeReal(kGroupWidth, width_, -1);
  filer->writeInt16(kGroupAttachment, static_cast<int16_t>(attachment_));
  filer->writeInt16(kGroupDrawingDirection, static_cast<int16_t>(drawing_direction_));
  std::string clean = text_.text() ? text_.text() : "";
  normalize_paragraph_text(clean.data());
  // The pieces below are cut by size(), so the string must first be cut to its real end; otherwise
  // characters left behind the terminator would be counted.
  clean.resize(std::strlen(clean.c_str()));
  size_t at = 0;
  // The test is "more than", so a text of exactly one piece goes out under group 1 alone. Two and
  // a half pieces give two of group 3 and then one of group 1; an empty text still files an empty
  // group 1.
  while (clean.size() - at > kParagraphTextPiece) {
    filer->writeText(kGroupPiece, clean.substr(at, kParagraphTextPiece).c_str());
    at += kParagraphTextPiece;
  }
  filer->writeText(kGroupLastPiece, clean.c_str() + at);
  const ObjectId style = text_.style();
  if (!style.isNull()) {
    DbObjectFacade* record = nullptr;
    const Status opened = open_object(&record, style, 0, 0);
    if (opened != StatusOk || !record) return opened != StatusOk ? opened : StatusNullObject;
    Status result = StatusOk;
    // The first record of the style table, index 0, is left out, because the reader starts from
    // that style when no name comes.
    if (every || core_table_index_of_id(style, kCoreTableTextStyle) != 0) {
      char* name = nullptr;
      TableRecordImpl* impl = table_record_impl_of(record);
      result = impl ? impl->getName(&name) : StatusNullObject;
      if (result == StatusOk) filer->writeText(kGroupStyle, name ? name : "");
      if (name) module_free(name);
    }
    // The record is closed before the result is looked at, so that a failed name does not leave it
    // open.
    record->close();
    if (result != StatusOk) return result;
  }
  if (every || !(normal_.x == 0.0 && normal_.y == 0.0 && normal_.z == 1.0)) {
    const double normal[3] = {normal_.x, normal_.y, normal_.z};
    filer->writeVector3d(kGroupNormal, normal, -1);
  }
  // This has to follow the normal, because reading a normal turns the direction back to angle 0;
  // in the other order the direction would be lost.
  if (every || !(direction_.x == 1.0 && direction_.y == 0.0 && direction_.z == 0.0)) {
    const double direction[3] = {direction_.x, direction_.y, direction_.z};
    filer->writeVector3d(kGroupDirection, direction, -1);
  }
  return filer->status();
}

// Takes pairs in whatever order they come until its part of the record ends. Bad numbers are
// replaced by defaults instead of failing the read. The style and text are gathered in locals and
// set after the loop, so that the layout runs once with everything known.
Status ParagraphTextImpl::readTaggedBody(TaggedSerializer* filer) {
  const Status base = EntityImpl::readTaggedBody(filer);
  if (base != StatusOk) return base;
  if (!take_subclass_marker(filer, kParagraphTextSubclassMarker)) return filer->status();
  DatabaseFacade* db = database_of(this);
  DatabaseImpl* db_impl = db ? db->databaseImpl() : nullptr;
  const double current_height = db_impl ? db_impl->headerVariables()->textHeight() : 1.0;
  ObjectId current_style;
  if (db_impl) db_impl->currentTextStyleId(&current_style);
  beginModify(1, 1, kUndoKindImage);
  std::string contents;  // every piece joined, however long
  ObjectId style = first_text_style(db);
  bool unknown = false;
  TypedValue pair{};
  while (filer->readPair(&pair) == StatusOk) {
    // Such a pair starts the next record or the next class's part, so it is given back for the
    // next reader.
    if (pair.code == 0 || pair.code == -9999 || pair.code == kGroupMarker) {
      filer->pushBack();
      break;
    }
    switch (pair.code) {
      case kGroupLastPiece:
      case kGroupPiece: contents += pair.value.text ? pair.value.text : ""; break;
      case kGroupStyle: {
        // A style name that is empty or not found leads to the drawing's current style, whereas a
        // record with no style group at all keeps the table's first style.
        ObjectId found = current_style;
        DbObjectFacade* opened = nullptr;
        if (pair.value.text && *pair.value.text && db && db->textStyleTable(&opened, 0) == StatusOk && opened) {
          if (auto* table = dynamic_cast<TableFacade*>(opened)) {
            ObjectId id;
            if (table->getIdByName(pair.value.text, &id, 0) == StatusOk && !id.isNull()) found = id;
          }
          opened->close();
        }
        style = found;
        break;
      }
      case kGroupLocation: {
        const Point3d p = Point3d::fromXyz(pair.value.point);
        location_ = point_is_valid(p) ? p : Point3d();
        break;
      }
      case kGroupDirection: {
        const Vector3d d = Vector3d::fromXyz(pair.value.point);
        direction_ = (vector_is_valid(d) ? d : Vector3d(1.0, 0.0, 0.0)).normal();
        break;
      }
      case kGroupHeight:
        height_ = real_is_valid(pair.value.real) && pair.value.real > 0.0 ? pair.value.real : current_height;
        break;
      case kGroupWidth:
        width_ = real_is_valid(pair.value.real) && pair.value.real >= 0.0 ? pair.value.real : 0.0;
        break;
      // The angle is measured from the plane of the normal read so far, so a normal that comes
      // later resets it.
      case kGroupRotation: setRotationAngle(pair.value.real); break;
      case kGroupAttachment: attachment_ = pair.value.int16; break;
      case kGroupDrawingDirection: drawing_direction_ = pair.value.int16; break;
      case kGroupNormal: {
        const Vector3d n = Vector3d::fromXyz(pair.value.point);
        normal_ = (vector_is_valid(n) ? n : Vector3d(0.0, 0.0, 1.0)).normal();
        setRotationAngle(0.0);
        break;
      }
      // An unknown group does not end the reading: the rest is still taken and kept, and the
      // special status is returned only at the very end.
      default: unknown = true; break;
    }
  }
  // The loop also ends when a pair cannot be read, so this tells a real failure from the normal
  // end of the data.
  if (filer->status() != StatusOk) return filer->status();
  text_.setStyle(style);
  if (!text_.setText(contents.empty() ? nullptr : contents.c_str())) return StatusOutOfMemory;
  relayout();
  return unknown ? kStatusUnknownGroup : StatusOk;
}

// ---- The facade ---------------------------------------------------------------------------

ParagraphTextFacade::ParagraphTextFacade() : EntityFacade(0) {
  // The implementation is built in place in memory from the object heap. When there is no memory
  // the facade stays without one, which is why the methods below test for it.
  void* memory = object_alloc(sizeof(ParagraphTextImpl));
  if (memory) bind_impl(this, new (memory) ParagraphTextImpl(this));
}

RuntimeClass* ParagraphTextFacade::isA() const { return g_paragraph_text_class_desc; }

ParagraphTextImpl* ParagraphTextFacade::paragraphTextImpl() const {
  return static_cast<ParagraphTextImpl*>(heldImpl());
}

// Without an implementation the caller's point comes back unchanged; textStyle, normal and
// direction do the same with their arguments.
Point3d* ParagraphTextFacade::location(Point3d* out) const {
  return paragraphTextImpl() ? paragraphTextImpl()->location(out) : out;
}
Status ParagraphTextFacade::setLocation(const Point3d& point) {
  return paragraphTextImpl() ? paragraphTextImpl()->setLocation(point) : StatusNullObject;
}
Vector3d* ParagraphTextFacade::normal(Vector3d* out) const {
  return paragraphTextImpl() ? paragraphTextImpl()->normal(out) : out;
}
Status ParagraphTextFacade::setNormal(const Vector3d& normal) {
  return paragraphTextImpl() ? paragraphTextImpl()->setNormal(normal) : StatusNullObject;
}
Vector3d* ParagraphTextFacade::direction(Vector3d* out) const {
  return paragraphTextImpl() ? paragraphTextImpl()->direction(out) : out;
}
Status ParagraphTextFacade::setDirection(const Vector3d& direction) {
  return paragraphTextImpl() ? paragraphTextImpl()->setDirection(direction) : StatusNullObject;
}
double ParagraphTextFacade::rotation() const { return paragraphTextImpl() ? paragraphTextImpl()->rotation() : 0.0; }
Status ParagraphTextFacade::setRotation(double angle) {
  return paragraphTextImpl() ? paragraphTextImpl()->setRotation(angle) : StatusNullObject;
}
double ParagraphTextFacade::width() const { return paragraphTextImpl() ? paragraphTextImpl()->width() : 0.0; }
Status ParagraphTextFacade::setWidth(double width) {
  return paragraphTextImpl() ? paragraphTextImpl()->setWidth(width) : StatusNullObject;
}
// This code is the attachment, and layoutCodeB is the drawing direction; 0 is outside the valid
// range of both and means that there is no implementation.
int ParagraphTextFacade::layoutCodeA() const { return paragraphTextImpl() ? paragraphTextImpl()->attachment() : 0; }
Status ParagraphTextFacade::setLayoutCodeA(int code) {
  return paragraphTextImpl() ? paragraphTextImpl()->setAttachment(code) : StatusNullObject;
}
int ParagraphTextFacade::layoutCodeB() const { return paragraphTextImpl() ? paragraphTextImpl()->drawingDirection() : 0; }
Status ParagraphTextFacade::setLayoutCodeB(int code) {
  return paragraphTextImpl() ? paragraphTextImpl()->setDrawingDirection(code) : StatusNullObject;
}
ObjectId* ParagraphTextFacade::textStyle(ObjectId* out) const {
  return paragraphTextImpl() ? paragraphTextImpl()->textStyle(out) : out;
}
Status ParagraphTextFacade::setTextStyle(ObjectId style) {
  return paragraphTextImpl() ? paragraphTextImpl()->setTextStyle(style) : StatusNullObject;
}
double ParagraphTextFacade::textHeight() const { return paragraphTextImpl() ? paragraphTextImpl()->height() : 0.0; }
Status ParagraphTextFacade::setTextHeight(double height) {
  return paragraphTextImpl() ? paragraphTextImpl()->setHeight(height) : StatusNullObject;
}
char* ParagraphTextFacade::contents() const {
  ParagraphTextImpl* impl = paragraphTextImpl();
  if (!impl) return nullptr;
  impl->normalizeContents();
  return impl->contents();
}
int ParagraphTextFacade::setContents(const char* text) {
  return paragraphTextImpl() ? paragraphTextImpl()->setContents(text) : 0;
}
int ParagraphTextFacade::editText() { return paragraphTextImpl() ? paragraphTextImpl()->editText() : 0; }
// Without an implementation the answer is 1, which here means that the conversion was not done.
int ParagraphTextFacade::applyTextConverter() {
  return paragraphTextImpl() ? paragraphTextImpl()->applyTextConverter() : 1;
}
Status ParagraphTextFacade::boxCorners(Point3dArray* out) const {
  ParagraphTextImpl* impl = paragraphTextImpl();
  if (!impl) return StatusNullObject;
  Point3d corners[4];
  impl->boundaryPoints(corners);
  for (const Point3d& p : corners) out->append(p);
  return StatusOk;
}
int ParagraphTextFacade::layoutFragments(ParagraphFragmentCallback callback, void* context) {
  ParagraphTextImpl* impl = paragraphTextImpl();
  if (!impl) return 0;
  // An empty text has no fragments and counts as walked: the answer is 1 and the callback is not
  // called.
  if (!impl->formattedText().text() || !impl->formattedText().text()[0]) return 1;
  return impl->walkFragments(callback, context);
}
double ParagraphTextFacade::layoutWidth() const { return paragraphTextImpl() ? paragraphTextImpl()->layoutWidth() : 0.0; }
double ParagraphTextFacade::layoutHeight() const { return paragraphTextImpl() ? paragraphTextImpl()->layoutHeight() : 0.0; }

RuntimeObject* create_paragraph_text_facade() {
  return create_entity_facade<ParagraphTextFacade, ParagraphTextImpl>();
}

}  // namespace tracery
