// A child for the platform's process tests: copies standard input to standard
// output, writes its arguments to standard error one a line, and exits with
// the status given as its first argument (0 without one). With "exit" as
// its argument it ends at once, reading nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "exit") == 0) return 0;
#ifdef _WIN32
  // Bytes as they are, no line-end translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, stdout);
  std::fflush(stdout);
  for (int i = 1; i < argc; ++i) std::fprintf(stderr, "[%s]\n", argv[i]);
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
