#include "output/snapshot_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "core/startup.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/view_transform.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/safe_replace.h"
#include "platform/shell.h"

namespace tracery {

namespace {

constexpr int kWriteCommandNumber = 47;
constexpr int kShowCommandNumber = 48;
constexpr int kWriteGroup = 308;
constexpr int kShowGroup = 353;
// The name an unnamed drawing goes by in file questions.
constexpr int kUnnamedDrawingGroup = 292, kUnnamedDrawingId = 9;

// ---- Writing --------------------------------------------------------------------------------

// The view whose records the writer takes, and its pixel mapping.
struct Capture {
  ViewportRecord* view = nullptr;
  SnapshotWriter* writer = nullptr;
};
Capture s_capture;

double pixel_x_of(const ViewportRecord& v, int x) {
  const double f = v.virtual_x_factor > 0.0 ? v.virtual_x_factor : 1.0;
  return std::floor((x - v.window_left) * f);
}
double pixel_y_of(const ViewportRecord& v, int y) {
  const double f = v.virtual_y_factor > 0.0 ? v.virtual_y_factor : 1.0;
  return view_pixel_height(v) - 1 - std::floor((y - v.window_lower) * f);
}

int clamp_pixel(double v) { return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)); }

void capture_vector(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) {
  if (!s_capture.writer || &view != s_capture.view) return;
  s_capture.writer->colour(colour & 0xff);
  s_capture.writer->line(clamp_pixel(pixel_x_of(view, x1)), clamp_pixel(pixel_y_of(view, y1)),
                         clamp_pixel(pixel_x_of(view, x2)), clamp_pixel(pixel_y_of(view, y2)));
}

void capture_polygon(ViewportRecord& view, const DevicePoint* points, int count, int colour) {
  if (!s_capture.writer || &view != s_capture.view || !points || count <= 0) return;
  std::vector<int> xy;
  xy.reserve(static_cast<std::size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    xy.push_back(clamp_pixel(pixel_x_of(view, points[i].x)));
    xy.push_back(clamp_pixel(pixel_y_of(view, points[i].y)));
  }
  s_capture.writer->colour(colour & 0xff);
  s_capture.writer->polygon(xy.data(), count, 1);
}

int poll_break() { return poll_cancel(); }

// The drawing's name without its extension, or the default name of an unnamed drawing.
std::string default_snapshot_name() {
  if (!g_drawing_name || !*g_drawing_name) return lookup_message(kUnnamedDrawingGroup, kUnnamedDrawingId);
  std::string name = g_drawing_name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.resize(dot);
  return name;
}

// The name with the extension added when its last part has none.
std::string with_extension(const std::string& name, const char* extension) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return name;
  return name + extension;
}

int write_bytes(Stream* stream, void* context) {
  const auto* bytes = static_cast<const std::vector<std::uint8_t>*>(context);
  if (bytes->empty()) return 0;
  return write_records(bytes->data(), 1, bytes->size(), stream) == bytes->size() ? 0 : 1;
}

// Writes the bytes into a new file that then replaces the named one: 0, or 1.
int replace_with_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  ReplaceOutcome outcome;
  std::vector<std::uint8_t> copy = bytes;
  return replace_file_safely(path.c_str(), nullptr, write_bytes, &copy, &outcome) == kReplaceDone ? 0 : 1;
}

void print_formatted_message(int group, int id, const char* a, const char* b = nullptr) {
  const char* format = lookup_message(group, id);
  if (b) print_message(format, a, b);
  else print_message(format, a);
  print_message("\n");
}

int write_snapshot_command() {
  ViewportRecord* view = g_current_viewport;
  if (!view) return kCommandDone;
  const std::string fallback = default_snapshot_name();
  const int asked = ask_file_name(lookup_message(kWriteGroup, 3), fallback.c_str(), kSnapshotExtension, 0,
                                  lookup_message(kWriteGroup, 4));
  if (asked == kInputCancelled) return kCommandDone;
  const std::string path = with_extension(asked == kInputEmpty || !g_input_buffer[0] ? fallback : g_input_buffer,
                                          kSnapshotExtension);
  std::vector<std::uint8_t> bytes;
  if (view_pixel_width(*view) > 0x7FFF || view_pixel_height(*view) > 0x7FFF) {
    print_message("%s\n", lookup_message(kWriteGroup, 8));
    return kCommandDone;
  }
  if (snapshot_of_view(*view, &bytes) != 0) {
    print_message("%s\n", lookup_message(kWriteGroup, 5));
    return kCommandDone;
  }
  if (replace_with_bytes(path, bytes) != 0) {
    print_formatted_message(kWriteGroup, 6, path.c_str());
    return kCommandDone;
  }
  print_formatted_message(kWriteGroup, 7, path.c_str());
  return kCommandDone;
}

// ---- Showing --------------------------------------------------------------------------------

// Draws the decoded lines on the view's pixels, scaled.
struct ScreenSink : SnapshotSink {
  int left = 0, top = 0, width = 0, height = 0;
  std::int64_t sx = 1 << 16, sy = 1 << 16;
  int pen = 7;
  void colour(int c) override { pen = c; }
  void line(int x1, int y1, int x2, int y2) override {
    if (!g_display_driver) return;
    double a = static_cast<double>((static_cast<std::int64_t>(x1) * sx) >> 16);
    double b = static_cast<double>((static_cast<std::int64_t>(y1) * sy) >> 16);
    double c = static_cast<double>((static_cast<std::int64_t>(x2) * sx) >> 16);
    double d = static_cast<double>((static_cast<std::int64_t>(y2) * sy) >> 16);
    if (!clip_line_to_pixels(&a, &b, &c, &d, width, height)) return;
    g_display_driver->vector(left + static_cast<int>(a), top + static_cast<int>(b), left + static_cast<int>(c),
                             top + static_cast<int>(d), pen);
  }
};

// The whole file, when it is no larger than a snapshot may be: 0, 1 not opened, 2 too large or
// not read.
int read_whole_file(Stream* stream, std::vector<std::uint8_t>* out) {
  out->clear();
  std::uint8_t chunk[8192];
  for (;;) {
    const std::size_t n = read_records(chunk, 1, sizeof chunk, stream);
    if (out->size() + n > kSnapshotLargestFile) return 2;
    out->insert(out->end(), chunk, chunk + n);
    if (n < sizeof chunk) break;
  }
  return stream_error(stream) ? 2 : 0;
}

// Opens a snapshot or library along the search path (the extension added when the name has
// none) and reads it: 0 with the bytes and the path found; 1 not found; 2 unreadable.
int load_file(const std::string& name, const char* extension, std::vector<std::uint8_t>* bytes, std::string* found) {
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char path[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  if (find_file(kFindNoMessage, name.c_str(), extension, "rb", &stream, path, lists) != 0 || !stream) return 1;
  const int r = read_whole_file(stream, bytes);
  stream_close(stream);
  *found = path;
  return r;
}

int show_snapshot_command() {
  const int asked = ask_file_name(lookup_message(kShowGroup, 5), default_snapshot_name().c_str(), kSnapshotExtension,
                                  0, lookup_message(kShowGroup, 6));
  if (asked == kInputCancelled) return kCommandDone;
  const std::string name = asked == kInputEmpty || !g_input_buffer[0] ? default_snapshot_name() : g_input_buffer;
  show_snapshot(name.c_str());
  return kCommandDone;
}

int snapshot_handler(int number, const char*) {
  return number == kWriteCommandNumber ? write_snapshot_command() : show_snapshot_command();
}

}  // namespace

int snapshot_of_view(ViewportRecord& view, std::vector<std::uint8_t>* out) {
  SnapshotHeader header;
  header.width = view_pixel_width(view);
  header.height = view_pixel_height(view);
  // The shape of one pixel: the view's window proportions over its pixel proportions.
  header.aspect = view.aspect_ratio > 0.0 ? view.aspect_ratio * header.height / header.width : 1.0;
  SnapshotWriter writer(header);
  const DisplayReplaySink sink = g_display_replay_sink;
  s_capture = Capture{&view, &writer};
  g_display_replay_sink = DisplayReplaySink{capture_vector, capture_polygon};
  DisplayReplayPolls polls;
  polls.poll = poll_break;
  const std::vector<std::int32_t> positions = view_replay_positions(view);
  const bool done = replay_display_entities(view, positions.data(), positions.size(), polls);
  g_display_replay_sink = sink;
  s_capture = Capture{};
  if (!done) return 1;
  if (out) *out = writer.finish();
  return 0;
}

int show_snapshot_bytes(ViewportRecord& view, const std::uint8_t* data, std::size_t size) {
  SnapshotHeader header;
  bool swapped = false;
  const int r = read_snapshot_header(data, size, &header, &swapped);
  if (r != kSnapshotOk) return r;
  ScreenSink sink;
  sink.left = std::min(view.pixel_box[0], view.pixel_box[2]);
  sink.top = std::min(view.pixel_box[1], view.pixel_box[3]);
  sink.width = view_pixel_width(view);
  sink.height = view_pixel_height(view);
  const double aspect = view.aspect_ratio > 0.0 ? view.aspect_ratio * sink.height / sink.width : 1.0;
  snapshot_scale(header, sink.width, sink.height, aspect, &sink.sx, &sink.sy);
  clear_view_pixels(view);
  const int decoded = decode_snapshot(data, size, sink, &header);
  return decoded;
}

int show_snapshot(const char* text) {
  SnapshotName name;
  if (parse_snapshot_name(text, &name) != 0) {
    print_formatted_message(kShowGroup, 8, text ? text : "");
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  std::string found;
  const bool library = !name.entry.empty();
  const int loaded = load_file(name.file, library ? kSnapshotLibraryExtension : kSnapshotExtension, &bytes, &found);
  if (loaded == 1) {
    print_formatted_message(kShowGroup, 7, name.file.c_str());
    return 1;
  }
  if (loaded != 0) {
    print_formatted_message(kShowGroup, 1, found.c_str());
    return 1;
  }
  std::size_t begin = 0, end = bytes.size();
  if (library) {
    switch (find_snapshot_library_entry(bytes.data(), bytes.size(), name.entry.c_str(), &begin, &end)) {
      case kLibraryFound: break;
      case kLibraryNotLibrary: print_formatted_message(kShowGroup, 2, found.c_str()); return 1;
      case kLibraryNoEntry: print_formatted_message(kShowGroup, 3, name.entry.c_str(), found.c_str()); return 1;
      default: print_formatted_message(kShowGroup, 1, found.c_str()); return 1;
    }
  }
  const std::uint8_t* data = bytes.data() + begin;
  const std::size_t size = end - begin;
  SnapshotHeader header;
  if (read_snapshot_header(data, size, &header, nullptr) != kSnapshotOk) {
    print_formatted_message(kShowGroup, 1, found.c_str());
    return 1;
  }
  if (name.extract && library) {
    // The entry becomes a snapshot file of its own in the current directory.
    const std::string target = with_extension(name.entry, kSnapshotExtension);
    if (!snapshot_extract_name_allowed(target) ||
        replace_with_bytes(target, std::vector<std::uint8_t>(data, data + size)) != 0) {
      print_formatted_message(kWriteGroup, 6, target.c_str());
      return 1;
    }
    print_formatted_message(kShowGroup, 9, name.entry.c_str(), target.c_str());
    return 0;
  }
  ViewportRecord* view = g_current_viewport;
  if (!view) return 1;
  if (header.signature_byte != kSnapshotSignatureByte || header.plot_output != 0)
    print_message("%s\n", lookup_message(kShowGroup, 4));
  const int r = show_snapshot_bytes(*view, data, size);
  if (r != kSnapshotOk) {
    print_formatted_message(kShowGroup, 1, found.c_str());
    return 1;
  }
  return 0;
}

void install_snapshot_commands() {
  set_command_handler(kWriteCommandNumber, snapshot_handler);
  set_command_handler(kShowCommandNumber, snapshot_handler);
}

}  // namespace tracery
