/*
 * Formats the audit's findings as lines that are printed and, while a report is open, also
 * gathered in g_report. The formatting functions end in audit_report_line, which counts a line
 * against the page before appending it, because the count is what starts a new page.
 * close_audit_report writes the gathered text in one go and clears it. The caller's headings_shown
 * flag decides when the two heading lines come again.
 */
#include "files/audit_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/event_services.h"
#include "foundation/config_store.h"
#include "foundation/entity_record.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/reports.h"
#include "platform/safe_replace.h"
#include "platform/shell.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

constexpr int kAuditGroup = 34, kReportGroup = 39;
constexpr int kReportFailedId = 3, kPageTitleId = 4, kPageDateId = 5;
constexpr int kSummaryId = 2, kFaultyCountsId = 3, kInterruptedId = 1, kColumnHeadingId = 11;
// The first heading of each heading kind.
constexpr int kHeadingIds[] = {6, 7, 8, 9, 10, 9};

// Lines of a report page, its header included.
constexpr int kReportPageLines = 60;
constexpr int kReportHeaderLines = 6;
constexpr char kReportExtension[] = ".adt";
// Must agree with the %-10s in audit_report_columns and the ten blanks of kLabelFiller, or the
// columns shift.
constexpr int kLabelWidth = 10;
constexpr char kLabelFiller[] = "          ";
constexpr char kColumnDefault[] = "-";

const char* text(int group, int id) { return lookup_message(group, id); }

// The text stays in memory until the audit ends; lines counts what the current page has used,
// header included. While open is false the helpers that count and append return at once.
struct AuditReport {
  bool open = false;
  std::string path;
  std::string text;
  int lines = 0;
  int pages = 0;
};
AuditReport g_report;
int g_break_polls = 0;
constexpr int kPollEvery = 10;

// Swaps the file name's extension: plans/a.b.dwg gives plans/a.b.adt. A dot in a directory name,
// as in v1.2/plan, is left alone. A null or empty name gives unnamed.adt.
std::string report_path_of(const char* drawing) {
  std::string path = drawing && *drawing ? drawing : "unnamed";
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
  return path + kReportExtension;
}

void write_page_header() {
  ++g_report.pages;
  char line[300];
  std::snprintf(line, sizeof line, text(kReportGroup, kPageTitleId), g_report.path.c_str(), g_report.pages);
  g_report.text += line;
  g_report.text += '\n';
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  std::snprintf(line, sizeof line, text(kReportGroup, kPageDateId), date);
  g_report.text += line;
  // The first of these ends the date line; the other four leave blank lines, which with title and
  // date make the six of kReportHeaderLines.
  g_report.text += "\n\n\n\n\n";
  g_report.lines = kReportHeaderLines;
}

void report_file_line(const char* line) {
  if (!g_report.open) return;
  g_report.text += line;
  g_report.text += '\n';
}

// Counts the lines a text (with the headings before it, when they are due) takes on the page; a
// text that would run past the page starts a new one.
void count_report_lines(const char* line, bool with_headings) {
  if (!g_report.open) return;
  // Two headings and the line itself make three. A page at 59 takes one more line; at 60 the next
  // line starts a new page, which then stands at 7.
  int count = with_headings ? 3 : 1;
  for (const char* p = line; *p; ++p)
    if (*p == '\n') ++count;
  if (g_report.lines + count > kReportPageLines) write_page_header();
  g_report.lines += count;
}

int write_report_text(Stream* stream, void* context) {
  const std::string& text = *static_cast<const std::string*>(context);
  if (text.empty()) return 0;
  return write_records(text.data(), 1, text.size(), stream) == text.size() ? 0 : 1;
}

}  // namespace

void set_report_heading(AuditContext& c, int kind) {
  TR_ASSERT(kind >= 0 && kind < static_cast<int>(sizeof kHeadingIds / sizeof kHeadingIds[0]));
  if (kind < 0 || kind >= static_cast<int>(sizeof kHeadingIds / sizeof kHeadingIds[0])) return;
  if (c.heading_kind != kind) c.headings_shown = false;
  c.heading_kind = kind;
}

void audit_report_line(AuditContext& c, const char* line, int show) {
  // This may append a page header, which has to stand before the headings and the line.
  count_report_lines(line, !c.headings_shown);
  if (!c.headings_shown) {
    const char* first = text(kReportGroup, kHeadingIds[c.heading_kind]);
    const char* second = text(kReportGroup, kColumnHeadingId);
    if (show) print_message("%s\n%s\n", first, second);
    report_file_line(first);
    report_file_line(second);
    c.headings_shown = true;
  }
  report_file_line(line);
  if (show) print_message("%s\n", line);
}

void audit_report_columns(AuditContext& c, const char* label, const char* found_value, const char* explanation,
                          const char* replacement) {
  if (!label) label = kColumnDefault;
  // A label of 12 characters such as "fixed height" is printed alone and blanks hold its place in
  // the row; one of exactly 10 stays in the row.
  if (std::strlen(label) > static_cast<size_t>(kLabelWidth)) {
    audit_report_line(c, label, 1);
    label = kLabelFiller;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "%-10s %-20s %-24s %s", label, found_value ? found_value : kColumnDefault,
                explanation ? explanation : kColumnDefault, replacement ? replacement : kColumnDefault);
  audit_report_line(c, line, 1);
}

void audit_progress(AuditContext& c, const char* format, int count) {
  print_formatted(format, count);
  print_message("\n");
  c.headings_shown = false;
}

void audit_interrupted(AuditContext& c) {
  // Marking the headings as shown keeps them from being put before this line.
  c.headings_shown = true;
  audit_report_line(c, text(kReportGroup, kInterruptedId), 1);
}

void audit_summary(AuditContext& c) {
  c.headings_shown = true;
  char line[200];
  std::snprintf(line, sizeof line, text(kReportGroup, kSummaryId), c.found, c.fixed);
  audit_report_line(c, line, 1);
  if (c.sheet_faulty >= 1 && c.model_faulty >= 1) {
    std::snprintf(line, sizeof line, text(kReportGroup, kFaultyCountsId), c.sheet_faulty, c.model_faulty);
    audit_report_line(c, line, 1);
  }
}

int open_audit_report(const char* drawing) {
  g_report = AuditReport{};
  if (!(audit_options() & kAuditReportToFile)) return 1;
  g_report.path = report_path_of(drawing);
  const size_t slash = g_report.path.rfind('/');
  // A path without a slash is probed in the current directory, and a file directly under the root
  // in "/", not in an empty name.
  const std::string directory = slash == std::string::npos ? "." : g_report.path.substr(0, slash == 0 ? 1 : slash);
  Stream* probe = nullptr;
  // Creating a temporary file shows before the checks start whether the directory can be written.
  if (open_temp_file(&probe, directory.c_str(), "audit", "tmp", 0) != 0 || !probe) return 0;
  close_temp_stream(probe);
  g_report.open = true;
  write_page_header();
  return 1;
}

int close_audit_report() {
  if (!g_report.open) return 0;
  ReplaceOutcome outcome;
  const int step = replace_file_safely(g_report.path.c_str(), nullptr, write_report_text, &g_report.text, &outcome);
  int failed = 0;
  if (step != kReplaceDone && step != kReplaceDirectorySync) {
    print_formatted(text(kAuditGroup, kReportFailedId), g_report.path.c_str(),
                    outcome.error ? std::strerror(outcome.error) : text(kAuditGroup, kReportFailedId + 1));
    print_message("\n");
    failed = 1;
  }
  // The text is dropped after a failed write too, so a second close returns 0 and does nothing.
  g_report = AuditReport{};
  return failed;
}

int audit_report_is_open() { return g_report.open ? 1 : 0; }

int audit_poll_break() {
  // Calls 10, 20, 30 and so on ask the platform, so a break may be noticed up to nine calls late.
  if (++g_break_polls % kPollEvery != 0) return 0;
  return poll_cancel() ? 1 : 0;
}

void reset_audit_break_polls() { g_break_polls = 0; }

void reset_audit_report_state() {
  g_report = AuditReport{};
  g_break_polls = 0;
}
TR_REGISTER_STATE_RESET(reset_audit_report_state, kResetRankProgram)

void audit_entity_line(AuditContext& c, const char* what) {
  char handle[17] = "";
  // Each round writes two digits and a zero that the next round overwrites: 8 bytes give 16 digits
  // and the final zero.
  for (int i = 0; i < 8; ++i) std::snprintf(handle + 2 * i, 3, "%02X", g_current_entity.handle[i]);
  // Leading zeros are skipped but the last digit stays, so a handle of all zeros reads 0.
  const char* h = handle;
  while (*h == '0' && h[1]) ++h;
  char line[260];
  std::snprintf(line, sizeof line, "%-10s %-6d %s", h, std::abs(g_current_entity.type), what);
  audit_report_line(c, line, 1);
}

}  // namespace tracery
