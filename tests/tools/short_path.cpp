// short_path.exe for the Windows end-to-end tests: prints the short (8.3)
// form of a path, as GetShortPathNameW gives it, in UTF-8.
//
//   short_path.exe PATH
//
// Exit status 1 when the system has no short form for it.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring shortened(32768, L'\0');
  DWORD length = GetShortPathNameW(argv[1], shortened.data(), 32768);
  if (length == 0 || length >= 32768) return 1;
  shortened.resize(length);
  int size = WideCharToMultiByte(CP_UTF8, 0, shortened.data(), static_cast<int>(length), nullptr, 0,
                                 nullptr, nullptr);
  std::string line(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, shortened.data(), static_cast<int>(length), line.data(), size,
                      nullptr, nullptr);
  line += '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
  return 0;
}
