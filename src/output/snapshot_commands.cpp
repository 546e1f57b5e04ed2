/*
 * Turns the picture on the screen into snapshot bytes and draws snapshot bytes back, on the screen
 * or in a dialog's image tile. To write, it points the global replay sink at a capture writer,
 * replays each view's display records through it, and touches the disk once the whole picture is
 * in memory. To show, it parses the name, loads the file, narrows it to a library entry if one is
 * named, checks the header and only then clears the views and decodes. The tile path shares the
 * loading and decoding but keeps the last library in a static cache until it is closed or the
 * state is reset.
 */
#include "output/snapshot_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/answer_lines.h"
#include "core/command_table.h"
#include "core/drawing_session.h"
#include "core/startup.h"
#include "core/viewport_undo.h"
#include "display/display_driver.h"
#include "display/display_files.h"
#include "display/entity_screen.h"
#include "display/regeneration.h"
#include "display/view_transform.h"
#include "display/viewport_layout.h"
#include "drawing/header_globals.h"
#include "foundation/base_services.h"
#include "foundation/file_search.h"
#include "foundation/input_services.h"
#include "foundation/messages.h"
#include "platform/dialog_tiles.h"
#include "platform/file_streams.h"
#include "platform/safe_replace.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kWriteCommandNumber = 47;
constexpr int kShowCommandNumber = 48;
// The text of both commands comes from these two message groups. Showing borrows one message from
// the write group, for an extracted entry that cannot be written.
constexpr int kWriteGroup = 308;
constexpr int kShowGroup = 353;
// The name an unnamed drawing goes by in file questions.
constexpr int kUnnamedDrawingGroup = 292, kUnnamedDrawingId = 9;

// ---- Writing --------------------------------------------------------------------------------

// The writer the views' records go to while they are replayed.
SnapshotWriter* s_capture = nullptr;

// Rounds down rather than towards zero, so a point just left of the window stays outside the view.
// With a factor of 0.5 and the window's left at 100, x 107 gives 3, while x 99 gives -0.5 and so
// -1; a plain cast would have put it in column 0. A factor that is not positive counts as 1.
double pixel_x_of(const ViewportRecord& v, int x) {
  const double f = v.virtual_x_factor > 0.0 ? v.virtual_x_factor : 1.0;
  return std::floor((x - v.window_left) * f);
}
// Record y grows upwards and pixel rows grow downwards, so the row is counted back from the view's
// last one: in a view 200 pixels high, the window's lower edge lands in row 199.
double pixel_y_of(const ViewportRecord& v, int y) {
  const double f = v.virtual_y_factor > 0.0 ? v.virtual_y_factor : 1.0;
  return view_pixel_height(v) - 1 - std::floor((y - v.window_lower) * f);
}
// The box may hold its two corners in either order, so the smaller value is taken as the left and,
// below, as the top.
int view_left(const ViewportRecord& v) { return std::min(v.pixel_box[0], v.pixel_box[2]); }
int view_top(const ViewportRecord& v) { return std::min(v.pixel_box[1], v.pixel_box[3]); }

// Converting a double beyond the range of int is undefined, so the value is bounded first; the
// bound also leaves room to add the view's offset without overflow. It matters most for polygon
// vertices, which are not clipped before they get here.
int clamp_pixel(double v) { return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)); }

// A vector of a view's records, held in the view's pixels and placed where the view lies on the
// screen.
void capture_vector(ViewportRecord& view, int x1, int y1, int x2, int y2, int colour) {
  // Without a writer set by snapshot_of_views there is nowhere to put the vector.
  if (!s_capture) return;
  double a = pixel_x_of(view, x1), b = pixel_y_of(view, y1), c = pixel_x_of(view, x2), d = pixel_y_of(view, y2);
  // Clipped in the view's own pixels, before the offset is added; otherwise a vector that leaves
  // its view would run on into the neighbouring one.
  if (!clip_line_to_pixels(&a, &b, &c, &d, view_pixel_width(view), view_pixel_height(view))) return;
  const int left = view_left(view), top = view_top(view);
  // The low byte alone is the colour. When it is 0 the writer drops the line that follows.
  s_capture->colour(colour & 0xff);
  s_capture->line(left + clamp_pixel(a), top + clamp_pixel(b), left + clamp_pixel(c), top + clamp_pixel(d));
}

// Vertices are placed on the screen without clipping. The writer handles those outside the
// snapshot: it then stores the polygon as separately clipped edges.
void capture_polygon(ViewportRecord& view, const DevicePoint* points, int count, int colour) {
  if (!s_capture || !points || count <= 0) return;
  std::vector<int> xy;
  xy.reserve(static_cast<std::size_t>(count) * 2);
  for (int i = 0; i < count; ++i) {
    xy.push_back(view_left(view) + clamp_pixel(pixel_x_of(view, points[i].x)));
    xy.push_back(view_top(view) + clamp_pixel(pixel_y_of(view, points[i].y)));
  }
  s_capture->colour(colour & 0xff);
  s_capture->polygon(xy.data(), count, 1);
}

// The screen the views share: the box from the origin to their farthest pixel.
void screen_size_of(ViewportRecord* views, int* width, int* height) {
  *width = *height = 0;
  // Left plus width is one past a view's last pixel, which makes the maximum a size and not a
  // coordinate: views 400 wide at 0 and at 401 give a width of 801. An empty list gives 0 by 0.
  for (ViewportRecord* v = views; v; v = v->next_viewport) {
    *width = std::max(*width, view_left(*v) + view_pixel_width(*v));
    *height = std::max(*height, view_top(*v) + view_pixel_height(*v));
  }
}

int poll_break() { return poll_cancel(); }

// In sheet mode the sheet's viewports are framed on the screen: each border (the view's pixels
// widened by one) goes into the snapshot, its edges that the screen cuts left out, as on the
// screen.
void capture_viewport_borders(ViewportRecord* views, SnapshotWriter& writer, int width, int height) {
  // With tiled panes nothing is added here. Otherwise the sheet view itself is passed over below,
  // and the remaining viewports are framed.
  if (g_tiled_mode) return;
  for (ViewportRecord* v = views; v; v = v->next_viewport) {
    if (v == &g_sheet_viewport) continue;
    // These are the pixels just outside the view: one at left 10 and 50 wide covers columns 10 to
    // 59, and its border lies in columns 9 and 60.
    const int left = view_left(*v) - 1, top = view_top(*v) - 1;
    const int right = view_left(*v) + view_pixel_width(*v), bottom = view_top(*v) + view_pixel_height(*v);
    const int l = std::max(left, 0), t = std::max(top, 0);
    const int r = std::min(right, width - 1), b = std::min(bottom, height - 1);
    // After the limits are applied, a box wholly off the screen has its sides crossed and is
    // skipped.
    if (l > r || t > b) continue;
    writer.colour(kViewportBorderColour);
    // An edge is written only if the limits did not move it. A view at left 0 has its border at
    // -1, which becomes 0, so the left edge is left out and the top and bottom start at column 0.
    // Each edge starts in the corner where the one before it ends, which lets the writer join
    // short ones.
    if (b == bottom) writer.line(l, b, r, b);
    if (r == right) writer.line(r, b, r, t);
    if (t == top) writer.line(r, t, l, t);
    if (l == left) writer.line(l, t, l, b);
  }
}

// The drawing's name without its extension, or the default name of an unnamed drawing.
std::string default_snapshot_name() {
  if (!g_drawing_name || !*g_drawing_name) return lookup_message(kUnnamedDrawingGroup, kUnnamedDrawingId);
  std::string name = g_drawing_name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot in a directory's name, or directly after the slash, does not start an extension:
  // "plans.v2/house" and "plans/.house" stay whole, while "plans/house.old" becomes "plans/house".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) name.resize(dot);
  return name;
}

// The name with the extension added when its last part has none.
std::string with_extension(const std::string& name, const char* extension) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // Uses the same test as default_snapshot_name, so "plans.v2/house" still gets the extension and
  // "house.old" keeps its own.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return name;
  return name + extension;
}

// The callback replace_file_safely runs on the new file, with the byte vector as its context. It
// returns 0 for success; an empty vector succeeds without a write, and a short write counts as
// failure.
int write_bytes(Stream* stream, void* context) {
  const auto* bytes = static_cast<const std::vector<std::uint8_t>*>(context);
  if (bytes->empty()) return 0;
  return write_records(bytes->data(), 1, bytes->size(), stream) == bytes->size() ? 0 : 1;
}

// Writes the bytes into a new file that then replaces the named one: 0, or 1.
int replace_with_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  ReplaceOutcome outcome;
  // The context parameter is a pointer to non-const, hence a copy to point at instead of the
  // caller's vector.
  std::vector<std::uint8_t> copy = bytes;
  return replace_file_safely(path.c_str(), nullptr, write_bytes, &copy, &outcome) == kReplaceDone ? 0 : 1;
}

void print_formatted_message(int group, int id, const char* a, const char* b = nullptr) {
  const char* format = lookup_message(group, id);
  // The looked-up text serves as the format, so its placeholders must match the arguments passed:
  // one string, or two when b is given.
  if (b) print_message(format, a, b);
  else print_message(format, a);
  print_message("\n");
}

int write_snapshot_command() {
  if (!g_viewport_list) return kCommandDone;
  const std::string fallback = default_snapshot_name();
  const int asked = ask_file_name(lookup_message(kWriteGroup, 3), fallback.c_str(), kSnapshotExtension, 0,
                                  lookup_message(kWriteGroup, 4));
  if (asked == kInputCancelled) return kCommandDone;
  // An empty reply takes the fallback name. Either way the extension is added afterwards, because
  // the fallback had its own removed.
  const std::string path = with_extension(asked == kInputEmpty || !g_input_buffer[0] ? fallback : g_input_buffer,
                                          kSnapshotExtension);
  std::vector<std::uint8_t> bytes;
  int width = 0, height = 0;
  screen_size_of(g_viewport_list, &width, &height);
  // The writer would silently limit the size to 0x7FFF, so a larger screen is refused here. 32767
  // still passes: it is stored as 32766, the highest value the reader accepts.
  if (width > 0x7FFF || height > 0x7FFF) {
    print_message("%s\n", lookup_message(kWriteGroup, 8));
    return kCommandDone;
  }
  // Fails when the user breaks off the replay. No file has been touched by then.
  if (snapshot_of_views(g_viewport_list, &bytes) != 0) {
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
  // Lines are clipped to this width and height before left and top are added, so the limits are
  // relative to the rectangle. For the screen, left and top keep their zeros.
  int left = 0, top = 0, width = 0, height = 0;
  // Scales are fixed point with 16 fraction bits, 65536 being 1.0: coordinate 100 at scale 32768
  // becomes 100 * 32768 >> 16 = 50. The 64-bit type keeps the product from overflowing.
  std::int64_t sx = 1 << 16, sy = 1 << 16;
  // Used until the first colour record of the stream arrives.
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
    // Tested before the chunk is added, so the vector never grows past the limit.
    if (out->size() + n > kSnapshotLargestFile) return 2;
    out->insert(out->end(), chunk, chunk + n);
    // A short read means either the end of the file or an error, and the stream's error state
    // below tells which. A file of exactly 8192 bytes takes a second read, which returns 0.
    if (n < sizeof chunk) break;
  }
  return stream_error(stream) ? 2 : 0;
}

// Opens a snapshot or library along the search path (the extension added when the name has
// none) and reads it: 0 with the bytes and the path found; 1 not found; 2 unreadable.
int load_file(const std::string& name, const char* extension, std::vector<std::uint8_t>* bytes, std::string* found) {
  // One slot more than the search path has, for the null that ends the list.
  const char* lists[kSearchPathSlots + 1];
  int n = 0;
  for (; n < kSearchPathSlots && g_search_path[n]; ++n) lists[n] = *g_search_path[n];
  lists[n] = nullptr;
  char path[kMaxFoundPath + 1] = "";
  Stream* stream = nullptr;
  // The search also opens the file it finds. When it fails, found is left alone, so callers must
  // report the name that was asked for.
  if (find_file(kFindNoMessage, name.c_str(), extension, "rb", &stream, path, lists) != 0 || !stream) return 1;
  const int r = read_whole_file(stream, bytes);
  // Closed whether or not the read succeeded. The path is handed back even for an unreadable file,
  // because the caller's message names it.
  stream_close(stream);
  *found = path;
  return r;
}

// Draws the decoded lines into the image being drawn (a dialog's image tile), scaled into its
// rectangle.
struct ImageSink : SnapshotSink {
  // Scales and clips as ScreenSink does, but here left and top are the tile's corner and the lines
  // go to the dialog's image.
  int left = 0, top = 0, width = 0, height = 0;
  std::int64_t sx = 1 << 16, sy = 1 << 16;
  int pen = 7;
  void colour(int c) override { pen = c; }
  void line(int x1, int y1, int x2, int y2) override {
    double a = static_cast<double>((static_cast<std::int64_t>(x1) * sx) >> 16);
    double b = static_cast<double>((static_cast<std::int64_t>(y1) * sy) >> 16);
    double c = static_cast<double>((static_cast<std::int64_t>(x2) * sx) >> 16);
    double d = static_cast<double>((static_cast<std::int64_t>(y2) * sy) >> 16);
    if (!clip_line_to_pixels(&a, &b, &c, &d, width, height)) return;
    dialog_image_line(left + static_cast<int>(a), top + static_cast<int>(b), left + static_cast<int>(c),
                      top + static_cast<int>(d), pen);
  }
};

// The library the image tiles read their entries from, kept until closed.
struct OpenLibrary {
  // The name as asked for, by which the cache is matched. It is set after a successful load, so a
  // failed one never looks like a hit.
  std::string name;
  std::string found;
  std::vector<std::uint8_t> bytes;
};
// Holds one library at a time: several tiles from the same library read the file once, and a tile
// from another library replaces it.
OpenLibrary s_image_library;

int show_snapshot_command() {
  const int asked = ask_file_name(lookup_message(kShowGroup, 5), default_snapshot_name().c_str(), kSnapshotExtension,
                                  0, lookup_message(kShowGroup, 6));
  if (asked == kInputCancelled) return kCommandDone;
  const std::string name = asked == kInputEmpty || !g_input_buffer[0] ? default_snapshot_name() : g_input_buffer;
  // The name goes on without an extension added, since load_file picks the one for a snapshot or a
  // library. Messages are printed there, so the result is not needed here.
  show_snapshot(name.c_str());
  return kCommandDone;
}

// Serves both command numbers; any number but the write command's shows a snapshot.
int snapshot_handler(int number, const char*) {
  return number == kWriteCommandNumber ? write_snapshot_command() : show_snapshot_command();
}

}  // namespace

int snapshot_of_views(ViewportRecord* views, std::vector<std::uint8_t>* out) {
  SnapshotHeader header;
  screen_size_of(views, &header.width, &header.height);
  // No views still gives a valid header, of one pixel.
  if (header.width <= 0 || header.height <= 0) header.width = header.height = 1;
  // The shape of one pixel: a view's window proportions over its pixel proportions.
  if (views && views->aspect_ratio > 0.0)
    header.aspect = views->aspect_ratio * view_pixel_height(*views) / view_pixel_width(*views);
  SnapshotWriter writer(header);
  // The replay sink is global, so the previous one is kept and put back after the loop even if the
  // user breaks off. The capture pointer refers to a local writer and must be cleared before this
  // function returns.
  const DisplayReplaySink sink = g_display_replay_sink;
  s_capture = &writer;
  g_display_replay_sink = DisplayReplaySink{capture_vector, capture_polygon};
  bool done = true;
  // Stops at the first view whose replay is broken off; the result is then 1 and out keeps what it
  // held.
  for (ViewportRecord* v = views; v && done; v = v->next_viewport) {
    DisplayReplayPolls polls;
    polls.poll = poll_break;
    const std::vector<std::int32_t> positions = view_replay_positions(*v);
    done = replay_display_entities(*v, positions.data(), positions.size(), polls);
  }
  g_display_replay_sink = sink;
  s_capture = nullptr;
  if (!done) return 1;
  // Added after the views' contents, so that the borders are drawn over them, and before finish,
  // after which the writer accepts no more lines.
  capture_viewport_borders(views, writer, header.width, header.height);
  if (out) *out = writer.finish();
  return 0;
}

int show_snapshot_bytes(ViewportRecord* views, const std::uint8_t* data, std::size_t size) {
  SnapshotHeader header;
  bool swapped = false;
  // Read before the views are cleared, so that a bad header leaves the picture on the screen as it
  // was.
  const int r = read_snapshot_header(data, size, &header, &swapped);
  if (r != kSnapshotOk) return r;
  ScreenSink sink;
  screen_size_of(views, &sink.width, &sink.height);
  // The same measure the header carries, taken from the first view: a ratio of 1.6 on 800 by 500
  // pixels gives 1.6 * 500 / 800 = 1.0, a square pixel.
  const double aspect = views && views->aspect_ratio > 0.0 && sink.width > 0
                            ? views->aspect_ratio * view_pixel_height(*views) / view_pixel_width(*views)
                            : 1.0;
  snapshot_scale(header, sink.width, sink.height, aspect, &sink.sx, &sink.sy);
  for (ViewportRecord* v = views; v; v = v->next_viewport) clear_view_pixels(*v);
  const int decoded = decode_snapshot(data, size, sink, &header);
  // Clearing the views took the tiled panes' frames away with them.
  draw_tiled_borders();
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
  // An entry name is what marks a library, and it decides which extension the search adds.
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
  // The whole file, unless a library entry narrows the range.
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
  // Checked before extraction and before the undo record, so an unreadable snapshot leaves neither
  // a file nor an undo step.
  if (read_snapshot_header(data, size, &header, nullptr) != kSnapshotOk) {
    print_formatted_message(kShowGroup, 1, found.c_str());
    return 1;
  }
  // The parser has put the entry name in capitals, so "*parts(bolt)" makes a file called BOLT plus
  // the extension. A star without an entry does not extract; the file is shown.
  if (name.extract && library) {
    // The entry becomes a snapshot file of its own in the current directory.
    const std::string target = with_extension(name.entry, kSnapshotExtension);
    // A target with a slash or two dots in a row is refused before anything is written, with the
    // same message as a failed write.
    if (!snapshot_extract_name_allowed(target) ||
        replace_with_bytes(target, std::vector<std::uint8_t>(data, data + size)) != 0) {
      print_formatted_message(kWriteGroup, 6, target.c_str());
      return 1;
    }
    print_formatted_message(kShowGroup, 9, name.entry.c_str(), target.c_str());
    return 0;
  }
  // Views are needed for showing alone; extraction above works without them.
  if (!g_viewport_list) return 1;
  // The views as they were come back with an undo of the command.
  record_undo_views(0);
  // A notice, not a refusal: an older layout, another signature byte or a plot output other than 0
  // is still drawn.
  if (header.signature_byte != kSnapshotSignatureByte || header.format != kSnapshotFormat || header.plot_output != 0)
    print_message("%s\n", lookup_message(kShowGroup, 4));
  const int r = show_snapshot_bytes(g_viewport_list, data, size);
  // A snapshot that was cut off also ends here, after the lines it holds have been drawn.
  if (r != kSnapshotOk) {
    print_formatted_message(kShowGroup, 1, found.c_str());
    return 1;
  }
  return 0;
}

int show_snapshot_in_image(const char* text, int x, int y, int width, int height, int) {
  SnapshotName name;
  // A name that asks for extraction is turned down, since a tile only draws. Failures here give 0
  // without a message.
  if (width <= 0 || height <= 0 || parse_snapshot_name(text, &name) != 0 || name.extract) return 0;
  std::vector<std::uint8_t> own;
  const std::vector<std::uint8_t>* bytes = &own;
  std::size_t begin = 0, end = 0;
  std::string found;
  if (name.entry.empty()) {
    if (load_file(name.file, kSnapshotExtension, &own, &found) != 0) return 0;
    end = own.size();
  } else {
    // Compared by the name as written, not by the path found. An empty cache loads even if the
    // names agree.
    if (s_image_library.name != name.file || s_image_library.bytes.empty()) {
      s_image_library = OpenLibrary{};
      if (load_file(name.file, kSnapshotLibraryExtension, &s_image_library.bytes, &s_image_library.found) != 0) {
        // A failed load may leave part of the file behind; clearing it makes the next tile try
        // again.
        s_image_library = OpenLibrary{};
        return 0;
      }
      s_image_library.name = name.file;
    }
    // Points into the cache instead of copying the library, which holds as long as nothing below
    // reloads it.
    bytes = &s_image_library.bytes;
    if (find_snapshot_library_entry(bytes->data(), bytes->size(), name.entry.c_str(), &begin, &end) != kLibraryFound)
      return 0;
  }
  const std::uint8_t* data = bytes->data() + begin;
  const std::size_t size = end - begin;
  SnapshotHeader header;
  if (read_snapshot_header(data, size, &header, nullptr) != kSnapshotOk) return 0;
  // The image's pixels are square.
  ImageSink sink;
  sink.left = x;
  sink.top = y;
  sink.width = width;
  sink.height = height;
  snapshot_scale(header, width, height, 1.0, &sink.sx, &sink.sy);
  const int decoded = decode_snapshot(data, size, sink, &header);
  // A snapshot cut off counts as drawn, since its lines are already in the image.
  return decoded == kSnapshotOk || decoded == kSnapshotCutOff ? 1 : 0;
}

// Frees the bytes as well. The next tile that names a library reads its file anew, and so sees any
// change made to it.
void close_snapshot_library() { s_image_library = OpenLibrary{}; }

void reset_snapshot_commands_state() { close_snapshot_library(); }
TR_REGISTER_STATE_RESET(reset_snapshot_commands_state, kResetRankProgram)

void install_snapshot_commands() {
  set_command_handler(kWriteCommandNumber, snapshot_handler);
  set_command_handler(kShowCommandNumber, snapshot_handler);
}

}  // namespace tracery
