#include "platform/page_file_service.h"

#include "platform/path_services.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <cstdio>
#include <list>
#include <new>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/reports.h"
#include "platform/state_reset.h"

namespace tracery {

namespace {

// The platform's own questions: they may be asked when memory is short, so they do not
// depend on the message catalogue.
const char* const kQuestions[] = {
    "Out of memory. Free some memory (close other programs), then try again?",
    "The disk that holds the page files is full. Free some space, then try again?",
    "A page file could not be read or written. Try again?",
};

// Reads one answer line; -1 at the end of input, else its first non-blank character.
int read_answer() {
  int first = 0;
  for (;;) {
    int c = std::fgetc(stdin);
    if (c == EOF) return first ? first : -1;
    if (c == '\n') return first;
    if (!first && !std::isspace(c)) first = c;
  }
}

int ask_on_terminal(int, const char* question) {
  if (!isatty(STDIN_FILENO)) return 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::fprintf(stdout, "%s (y/n) ", question);
    std::fflush(stdout);
    int answer = read_answer();
    if (answer < 0) return 0;
    answer = std::tolower(answer);
    if (answer == 'y') return 1;
    if (answer == 'n') return 0;
  }
  return 0;
}

RetryAnswerHook g_retry_answer_hook = ask_on_terminal;

// A closed pageable object waiting for a page-out.
struct Candidate {
  void* header;
  int may_write;
};

// The line of candidates, oldest release first, with an index by header.
std::list<Candidate> g_candidates;
std::unordered_map<const void*, std::list<Candidate>::iterator> g_candidate_index;
std::unordered_map<const void*, std::vector<int64_t>> g_offsets;
PagerPageOut g_page_out = nullptr;

void drop_candidate(const void* header) {
  auto found = g_candidate_index.find(header);
  if (found == g_candidate_index.end()) return;
  g_candidates.erase(found->second);
  g_candidate_index.erase(found);
}

}  // namespace

const char* retry_question_text(int kind) {
  if (kind < kRetryMemory || kind > kRetryFileIo) return "Try again?";
  return kQuestions[kind];
}

namespace {

PagingErrorReport g_paging_error_report = nullptr;

// What failed, for the error report of a failure that is given up.
const char* const kFailures[] = {
    "out of memory",
    "the disk that holds the page files is full",
    "a page file could not be read or written",
};

}  // namespace

int retry_after_failure(int kind) {
  if (kind < kRetryMemory || kind > kRetryFileIo) {
    report_assertion("kind >= 0 && kind <= 2", __FILE__, __LINE__);
    return 0;
  }
  if (g_retry_answer_hook(kind, kQuestions[kind])) return 1;
  if (g_paging_error_report) g_paging_error_report(2, kFailures[kind]);
  return 0;
}

PagingErrorReport set_paging_error_report(PagingErrorReport report) {
  PagingErrorReport previous = g_paging_error_report;
  g_paging_error_report = report;
  return previous;
}

RetryAnswerHook set_retry_answer_hook(RetryAnswerHook hook) {
  RetryAnswerHook previous = g_retry_answer_hook;
  g_retry_answer_hook = hook ? hook : ask_on_terminal;
  return previous;
}

void fatal_error_at_line(const char* file, int line) {
  char text[512];
  std::snprintf(text, sizeof text, "fatal error in the page-file code (%s, line %d)", file ? file : "?", line);
  if (PagingErrorReport report = g_paging_error_report) {
    g_paging_error_report = nullptr;  // a fatal error inside the receiver ends at once below
    report(3, text);
  }
  fatal_error("%s", text);
}

// ---- Page files on disk ---------------------------------------------------------------------

namespace {

// Positioned transfers through the file service (so that tests can fail any of them); a page
// file has one user, so a seek before each transfer is enough.
ssize_t read_at(int handle, void* data, size_t length, int64_t offset) {
  if (file_seek(handle, offset, SEEK_SET) != offset) return -1;
  return file_read(handle, data, length);
}

ssize_t write_at(int handle, const void* data, size_t length, int64_t offset) {
  if (file_seek(handle, offset, SEEK_SET) != offset) return -1;
  return file_write(handle, data, length);
}

}  // namespace

int page_file_create(const char* path, int* name_taken) {
  if (name_taken) *name_taken = 0;
  if (!path || !*path) return -1;
  const int handle = file_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (handle < 0) {
    if (name_taken) *name_taken = errno == EEXIST ? 1 : 0;
    return -1;
  }
  // Other writers are kept out for as long as the file is open.
  if (file_lock(handle, LOCK_EX | LOCK_NB) != 0) {
    file_close(handle);
    file_remove(path);
    return -1;
  }
  return handle;
}

int page_file_write_at(int handle, const void* data, size_t length, int64_t offset, int* disk_full) {
  if (disk_full) *disk_full = 0;
  if (handle < 0 || (!data && length) || offset < 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    const ssize_t done = write_at(handle, p, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (disk_full) *disk_full = done < 0 && errno == ENOSPC ? 1 : 0;
      return 0;
    }
    p += done;
    offset += done;
    length -= static_cast<size_t>(done);
  }
  return 1;
}

int page_file_read_at(int handle, void* data, size_t length, int64_t offset) {
  if (handle < 0 || (!data && length) || offset < 0) return 0;
  auto* p = static_cast<uint8_t*>(data);
  while (length > 0) {
    const ssize_t done = read_at(handle, p, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return 0;
    p += done;
    offset += done;
    length -= static_cast<size_t>(done);
  }
  return 1;
}

int64_t page_file_read_upto(int handle, void* data, size_t length, int64_t offset) {
  if (handle < 0 || (!data && length) || offset < 0) return -1;
  auto* p = static_cast<uint8_t*>(data);
  int64_t total = 0;
  while (length > 0) {
    const ssize_t done = read_at(handle, p, length, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;
    p += done;
    offset += done;
    total += done;
    length -= static_cast<size_t>(done);
  }
  return total;
}

void page_file_remove(int handle, const char* path) {
  if (handle >= 0) file_close(handle);
  if (path && *path) file_remove(path);
}

// ---- The pager ------------------------------------------------------------------------------

PagerPageOut set_pager_page_out(PagerPageOut page_out) {
  PagerPageOut previous = g_page_out;
  g_page_out = page_out;
  return previous;
}

void pager_use(void* header) {
  if (!header) return;
  drop_candidate(header);
}

void pager_forget(void* header) {
  if (!header) return;
  drop_candidate(header);
  g_offsets.erase(header);
}

void pager_release(void* header, int may_write) {
  if (!header) {
    report_assertion("header", __FILE__, __LINE__);
    return;
  }
  drop_candidate(header);
  try {
    g_candidates.push_back({header, may_write ? 1 : 0});
    try {
      g_candidate_index.emplace(header, std::prev(g_candidates.end()));
    } catch (const std::bad_alloc&) {
      g_candidates.pop_back();
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the object simply stays resident.
  }
}

size_t pager_trim(size_t bytes) {
  size_t freed = 0;
  // Each candidate is taken off the line before its page-out runs, so that a page-out that
  // releases or forgets objects never sees a stale position; a candidate that stays resident
  // comes back through the next release.
  while (g_page_out && freed < bytes && !g_candidates.empty()) {
    Candidate next = g_candidates.front();
    g_candidate_index.erase(next.header);
    g_candidates.pop_front();
    freed += g_page_out(next.header, next.may_write);
  }
  return freed;
}

size_t pager_candidate_count() { return g_candidates.size(); }

int pager_is_candidate(const void* header) { return g_candidate_index.count(header) ? 1 : 0; }

int pager_make_room(int page_file, size_t size) {
  if (page_file != 0 && page_file != 1) {
    report_assertion("page_file == 0 || page_file == 1", __FILE__, __LINE__);
    return 0;
  }
  return pager_trim(size ? size : 1) > 0 ? 1 : 0;
}

// ---- Offset lists -----------------------------------------------------------------------

int pager_add_offset(void* header, int64_t offset) {
  if (!header || offset < 0) {
    report_assertion("header && offset >= 0", __FILE__, __LINE__);
    return 0;
  }
  try {
    g_offsets[header].push_back(offset);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int64_t pager_pop_offset(void* header) {
  auto found = g_offsets.find(header);
  if (found == g_offsets.end() || found->second.empty()) return -1;
  const int64_t offset = found->second.back();
  found->second.pop_back();
  if (found->second.empty()) g_offsets.erase(found);
  return offset;
}

size_t pager_offset_count(const void* header) {
  auto found = g_offsets.find(header);
  return found == g_offsets.end() ? 0 : found->second.size();
}

void pager_release_offsets(void* header) { g_offsets.erase(header); }

void reset_page_file_service_state() {
  g_retry_answer_hook = ask_on_terminal;
  g_paging_error_report = nullptr;
  g_candidates.clear();
  g_candidate_index.clear();
  g_offsets.clear();
  g_page_out = nullptr;
}
TR_REGISTER_STATE_RESET(reset_page_file_service_state, kResetRankPlatform)

}  // namespace tracery
