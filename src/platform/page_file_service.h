#pragma once
// The page-file service of the object database: what the object heap and paging
// ask of the platform when memory or a page file fails, and the fatal report of
// the page-file code.
//
// The pager operations (pager_use, pager_forget, pager_trim, pager_release, pager_make_room),
// the segment moves and the offset lists of objects belong here too but rest on the object heap;
// they come with the heap-and-paging work.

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

// Puts the terminal question back, as at start-up.
void reset_page_file_service_state();

}  // namespace tracery
