#pragma once
// The page-file service of the object database: what the object heap and paging
// ask of the platform when memory or a page file fails, and the fatal report of
// the page-file code.
//
// It also keeps the pager's bookkeeping: which pageable objects are resident and closed (the
// candidates for a page-out, oldest release first) and the page-file offsets that an object's
// image occupies. The page-out itself belongs to the object heap, which installs it here.

#include <cstddef>
#include <cstdint>

namespace tracery {

// The failures the service is asked about.
enum RetryKind { kRetryMemory = 0, kRetryDiskFull = 1, kRetryFileIo = 2 };

// Non-zero when the caller is to try again after a failure of the kind (0 out of memory, 1 disk
// full, 2 page-file input or output). The question goes to the answer hook; the default hook
// asks on the terminal and answers 0 (give up) when standard input is not a terminal.
int retry_after_failure(int kind);

// Answers one retry question: the kind and the question's text; non-zero to try again.
using RetryAnswerHook = int (*)(int kind, const char* question);
// Installs a hook (null restores the terminal question); returns the previous one.
RetryAnswerHook set_retry_answer_hook(RetryAnswerHook hook);
// The question's text for a kind (never null).
const char* retry_question_text(int kind);

// Ends the program with the fatal report of the page-file code, naming the source position.
[[noreturn]] void fatal_error_at_line(const char* file, int line);

// Receives the errors of the memory and paging services: severity 2 for a failure that is not
// tried again (the text names it), 3 for the page-file code's fatal error (the receiver may end
// the program itself; otherwise it ends after the receiver returns). Null: the errors go
// unreported but for the fatal one. Returns the previous receiver.
using PagingErrorReport = int (*)(int severity, const char* text);
PagingErrorReport set_paging_error_report(PagingErrorReport report);

// ---- Page files on disk ---------------------------------------------------------------------
// The file calls of the object heap's page files. Transfers are positional, so a file has no
// position that could go stale between them.

// Creates the file new (an existing name or a link planted there is refused), owner read and
// write only, opened for reading and writing and locked against other writers. The handle, or
// -1; *name_taken is set when the name exists already (the caller then picks another).
int page_file_create(const char* path, int* name_taken);
// Writes length bytes at offset: 1, or 0 on failure with *disk_full set when the disk is full.
int page_file_write_at(int handle, const void* data, size_t length, int64_t offset, int* disk_full);
// Reads length bytes at offset: 1, or 0 when they cannot all be read.
int page_file_read_at(int handle, void* data, size_t length, int64_t offset);
// Reads up to length bytes at offset, fewer where the file ends: the bytes read, or -1.
int64_t page_file_read_upto(int handle, void* data, size_t length, int64_t offset);
// Closes the file and removes it from the disk.
void page_file_remove(int handle, const char* path);

// ---- The pager ------------------------------------------------------------------------------
// Objects are named by an opaque pointer (the object heap passes its objects). One program
// thread: nothing locks.

// Pages one object out: release is the may-write flag the object was handed back with. The
// bytes of memory freed (0 when the object stayed resident).
using PagerPageOut = size_t (*)(void* header, int release);
// Installs the page-out (null: the pager pages nothing out); returns the previous one.
PagerPageOut set_pager_page_out(PagerPageOut page_out);

// The object is in use (open or locked): it is no longer a candidate for a page-out.
void pager_use(void* header);
// The object leaves its id entry: it is no longer a candidate and its offsets are released.
void pager_forget(void* header);
// The object is closed again and may be paged out; with may_write its image may be written.
// A header already handed back moves to the end of the line (most recently released).
void pager_release(void* header, int may_write);
// Pages candidates out, oldest first, until at least bytes are freed or none is left; each
// one tried leaves the line. The bytes freed (greater than 0 when memory was freed).
size_t pager_trim(size_t bytes);
// The number of candidates waiting, and whether a header is one of them.
size_t pager_candidate_count();
int pager_is_candidate(const void* header);

// Asks for room in a page file's heap by paging objects out: non-zero when memory was freed.
int pager_make_room(int page_file, size_t size);

// ---- Offset lists of objects ------------------------------------------------------------

// Adds a page-file offset to the object's list; 0 when out of memory (the offset is not kept).
int pager_add_offset(void* header, int64_t offset);
// Takes the most recently added offset of the object; -1 when it has none.
int64_t pager_pop_offset(void* header);
// The number of offsets the object holds.
size_t pager_offset_count(const void* header);
// Drops every offset of the object.
void pager_release_offsets(void* header);

// Puts the terminal question back, as at start-up, and empties the pager.
void reset_page_file_service_state();

}  // namespace tracery
