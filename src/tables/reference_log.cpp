/*
 * Writes the header and the message lines of one reference operation to a text file opened for
 * appending. A successful open sets g_log, and the writing and closing steps test that pointer, so
 * an operation can call them without asking whether logging is on. A failed write mutes the log
 * until the close or the next open clears the flag.
 */
#include "tables/reference_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/drawing_session.h"
#include "core/event_services.h"
#include "foundation/messages.h"
#include "platform/file_streams.h"
#include "platform/state_reset.h"

namespace tracery {

int16_t g_reference_log_flag = 0;

namespace {

constexpr int kGroup = 375;
constexpr int kLogNotOpenedId = 9;
constexpr int kHeaderId = 103;
constexpr int kRuleId = 108;
constexpr const char* kLogExtension = ".rlg";

// Names of the operations in the header, by operation code.
int operation_name_id(int operation) {
  switch (operation) {
    case kLogAttach: return 126;
    case kLogVariantAttach: return 127;
    case kLogReload: return 128;
    case kLogDetach: return 129;
    case kLogOverlay: return 130;
    case kLogVariantReload: return 131;
    case kLogBind: return 137;
    // A code without a case of its own is headed as an attach.
    default: return 126;
  }
}

Stream* g_log = nullptr;
// A write that failed stops the writing: the rest of the operation goes on without the log.
bool g_log_failed = false;

void put_line(const char* line) {
  if (!g_log || g_log_failed) return;
  const size_t length = std::strlen(line);
  if (write_records(line, 1, length, g_log) != length || stream_put_char('\n', g_log) < 0) g_log_failed = true;
}

}  // namespace

std::string reference_log_path(const char* drawing) {
  std::string path = drawing && *drawing ? drawing : "unnamed";
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot counts as the start of an extension when it belongs to the last path part and does not
  // begin it: /w/plan.dwg gives /w/plan.rlg, while /w.x/plan and /w/.plan keep their whole name
  // and get the extension added.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
  return path + kLogExtension;
}

void open_reference_log(int operation, const char* text) {
  if (g_log || !(g_reference_log_flag & 1)) return;
  const std::string path = reference_log_path(g_drawing_name);
  g_log_failed = false;
  g_log = stream_open(path.c_str(), "a");
  if (!g_log) {
    print_formatted(lookup_message(kGroup, kLogNotOpenedId), path.c_str());
    print_formatted("\n");
    return;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  // tm_mon counts from 0 and tm_year from 1900, so month 2 of year 124 is written as 03 and 24.
  std::snprintf(date, sizeof date, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  // A header longer than 599 characters is cut to fit.
  char line[600];
  put_line(lookup_message(kGroup, kRuleId));
  std::snprintf(line, sizeof line, lookup_message(kGroup, kHeaderId), g_drawing_name ? g_drawing_name : "", date,
                lookup_message(kGroup, operation_name_id(operation)));
  put_line(line);
  if (text && *text) put_line(text);
  put_line(lookup_message(kGroup, kRuleId));
}

void close_reference_log() {
  if (!g_log) return;
  stream_close(g_log);
  g_log = nullptr;
  g_log_failed = false;
}

int reference_log_is_open() { return g_log != nullptr; }

void write_reference_log_line(const char* line) {
  if (line) put_line(line);
}

void reset_reference_log_state() {
  // Closed here so that the stream does not outlive the reset.
  close_reference_log();
  g_reference_log_flag = 0;
}

TR_REGISTER_STATE_RESET(reset_reference_log_state, kResetRankProgram)

}  // namespace tracery
