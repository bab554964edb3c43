// hold_file.exe for the Windows end-to-end tests: keeps a file open as an
// editor or a virus scanner does, sharing reading and writing but not
// deletion, so that no other program can delete, rename or replace it.
//
//   hold_file.exe PATH
//
// Prints "held" on standard output once the file is open and holds it until
// standard input ends. A file that cannot be opened gives exit status 1.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD count = 0;
  std::string line = "held\n";
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &count,
            nullptr);
  char buffer[256];
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
         count > 0) {
  }
  CloseHandle(file);
  return 0;
}
