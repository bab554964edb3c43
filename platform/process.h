// Facts about the running process, and its end.
#pragma once

#include <string>

namespace platform {

// The full path of the running executable as the system recorded it when it
// loaded the program (/proc/self/exe here, GetModuleFileNameW on Windows),
// not cleaned. Throws OsError whose text is the system message alone.
std::string executable_path();

// Ends the process at once with `status`; nothing is flushed or unwound.
[[noreturn]] void exit_process(int status) noexcept;

}  // namespace platform
