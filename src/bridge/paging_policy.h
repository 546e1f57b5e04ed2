#pragma once
// The policy of object memory and paging: how much of the memory limit the object heap may
// use, how much to ask the pager for and how often, which page-file index to take, the
// minimum kept in memory, and how errors of the memory and paging services are shown.
//
// The heaps, the page files and the pager are the object database's (model/objects/object_heap.h);
// this unit holds the numbers and the decisions. Start-up installs them: the allowance and the
// minimum kept become the object heap's allocator test, the object heap runs this unit's
// page-out pass when the test fails, and the errors of the memory and paging services come to
// paging_error_callback. The pass weighs the object heap's bytes against the id pages of every
// handle table (store/handle_table.h).
#include <cstddef>
#include <cstdint>

namespace tracery {

struct PagingState {
  int callbackRegistered = 0;
  int started = 0;
  int active = 0;
  int pageOutRunning = 0;
  int32_t memoryLimit = 0;  // bytes; 0 none
  int32_t allowance = 0;
  int32_t minimumKept = 0;  // 0 until first read
  int* startupErrorSlot = nullptr;
  char* startupErrorText = nullptr;
  int startupErrorTextSize = 0;
};
extern PagingState g_paging_state;
// The paging lock count: page-outs run only while it is 0 or less.
extern int g_paging_lock_count;

inline constexpr int32_t kNoMemoryLimit = 2147483647;
inline constexpr int32_t kDefaultMinimumKept = 32768;
inline constexpr int kPageOutRequests = 6;
inline constexpr int kPageFileIndices = 4096;

// The memory limit of a setting's text: its integer value when positive, else 0.
int32_t memory_limit_from_setting(const char* text);
// Paging is set up when forced, or when the limit is above 0 and below kNoMemoryLimit.
int paging_wanted(int32_t memory_limit, int forced);
// The minimum kept, read only while it is 0: a missing or negative setting gives 32768, 0 gives
// 1, a positive n gives n. Answers the value kept.
int32_t take_minimum_kept(const char* setting);
// Bytes of one id/extent heap entry of an extents encoding (16, 28, 40); another encoding is
// reported and gives previous.
int id_heap_entry_size(int encoding, int previous);

// The object heap's share of the limit: L / (O + D) * O, truncated (limit 0 or less: none).
int32_t paging_allowance(int64_t object_bytes, int64_t id_bytes, int32_t memory_limit);
// The bytes one page-out step asks for: O - allowance + extra, but never below the minimum kept.
int64_t page_out_request(int64_t object_bytes, int32_t allowance, int32_t minimum_kept, int64_t extra);

// One page-out pass: at most six requests to the pager, recomputing the allowance from the heap
// sizes before each; stops when nothing more is wanted or the pager frees nothing. Does nothing
// while a pass runs, paging is off, or the lock count is positive. The requests made.
struct PagingServices {
  void* context;
  int64_t (*objectBytes)(void* context);
  int64_t (*idBytes)(void* context);
  int64_t (*pageOut)(void* context, int64_t bytes);  // bytes freed
};
int run_page_out_pass(int64_t extra, const PagingServices& services);

// The first index 0..4095 whose page-file name is free (exists answers 1 when a file of the
// name exists), else 4095; the name written with the index over its last four characters.
int choose_page_file_index(char* name, int (*exists)(const char* name));

// Reports an error of the memory and paging services (severity 0..3, 3 fatal). While the page
// files are being opened the severity and text are kept in the start-up slot and buffer
// instead of being shown. Raises the lock count. 0.
int paging_error_callback(int severity, const char* text);
// The severity text (messages 697:1..5) and heading (697:6, 697:7) of an error.
const char* paging_severity_text(int severity);

// The environment settings read at start-up.
inline constexpr const char kMemoryLimitVariable[] = "TRACERY_MEMORY_LIMIT";
inline constexpr const char kForcePagingVariable[] = "TRACERY_FORCE_PAGING";
inline constexpr const char kMinimumKeptVariable[] = "TRACERY_MINIMUM_KEPT";

// Start-up with the settings' texts (each may be null): the first call registers
// paging_error_callback with the paging services; the limit is kept; when paging is wanted the
// minimum kept is read, the object heap's limits become the allowance and the minimum kept, and
// the page-out pass is installed. 1 when paging is set up, else 0 (objects stay in memory).
int start_paging_policy(const char* memory_limit, const char* forced, const char* minimum_kept);
// start_paging_policy with the environment settings above.
int install_paging_policy();
// The pass the object heap runs: run_page_out_pass over the object heap and the pager, then the
// allowance found becomes the heap's limit again.
void page_out_for_allocation(size_t bytes);

void reset_paging_policy_state();

}  // namespace tracery
