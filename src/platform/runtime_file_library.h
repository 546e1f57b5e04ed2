#pragma once
// The file services of the run-time object library, as the FILE command uses them: hand a file
// to the library, choose a name in the library's dialog, run the library's second file operation
// on a file, run one of its five further operations, and ask whether it holds a name.
//
// Every call answers a library status: a call succeeded when its status, less 5000 when it is
// not negative or plus 5000 when it is, is 100 (5100 and -4900 both mean success). The Linux form
// keeps the files handed to it; an operation that has no meaning on Linux answers
// kRuntimeStatusNotAvailable, never a success.
#include <cstddef>
#include <string>
#include <vector>

namespace tracery {

inline constexpr int kRuntimeStatusOk = 5100;
inline constexpr int kRuntimeStatusNotAvailable = 5001;  // no such operation on this platform
inline constexpr int kRuntimeStatusNotFound = 5002;      // the file cannot be read
inline constexpr int kRuntimeStatusCancelled = 5003;     // the dialog was left
// The choice dialog has no window here: the caller takes the name on its command line.
inline constexpr int kRuntimeStatusTyped = 5004;
int runtime_status_succeeded(int status);

// Operations of the fifth keyword.
enum RuntimeOperation { kRuntimeCheck = 1, kRuntimeCompact, kRuntimeRelease, kRuntimeRefresh, kRuntimeList };

class RuntimeFileLibrary {
 public:
  virtual ~RuntimeFileLibrary() = default;
  // Hands the file to the library (flag 1: keep it loaded).
  virtual int loadFile(const char* path, int flag) = 0;
  // The library's choice dialog: fills name on success.
  virtual int chooseName(const char* title, char* name, size_t size) = 0;
  // The second file operation on a located file.
  virtual int runFile(const char* path) = 0;
  virtual int runOperation(int operation) = 0;
  // Whether the library holds the name: *answer 1 yes, 0 no.
  virtual int queryName(const char* name, int* answer) = 0;
};

// The Linux form: a loaded file must be a readable file and stays listed until released; Check
// drops those that can no longer be read; List names them (listed_files); Compact, Refresh and
// the second file operation have no meaning here.
class LinuxRuntimeFileLibrary : public RuntimeFileLibrary {
 public:
  int loadFile(const char* path, int flag) override;
  int chooseName(const char* title, char* name, size_t size) override;
  int runFile(const char* path) override;
  int runOperation(int operation) override;
  int queryName(const char* name, int* answer) override;
  const std::vector<std::string>& listedFiles() const { return listed_; }

 private:
  std::vector<std::string> loaded_;
  std::vector<std::string> listed_;
};

// The library in use (the Linux form unless another was installed); set_... returns the one it
// replaces, null restores the Linux form.
RuntimeFileLibrary* runtime_file_library();
RuntimeFileLibrary* set_runtime_file_library(RuntimeFileLibrary* library);
void reset_runtime_file_library_state();

}  // namespace tracery
