// A test program for external commands: writes each of its arguments after the first, one a
// line, into the file its first argument names, so that a test sees exactly how it was started.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 3;
  for (int i = 2; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  return std::fclose(out) == 0 ? 0 : 4;
}
