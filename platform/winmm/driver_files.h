#pragma once
// Where the multimedia system finds its drivers: the drivers32 values of the machine's
// registry and the module files of the machine's system directory.
#include <windef.h>

#include <optional>
#include <string>

namespace winmm {

// Under HKEY_LOCAL_MACHINE.
inline constexpr const char* kDrivers32Key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\drivers32";

// The data of the drivers32 value of that name (names compare without case), when it
// exists and is a string.
std::optional<std::string> drivers32_value(const std::string& name);

// The path of the file of that name in the system directory, its name compared without
// regard to case (an exact match first); nothing for a name with a directory part, an
// empty name or no such file.
std::optional<std::string> find_system_file(const std::string& file_name);

// Letters compared without regard to case, as file and value names are.
bool same_name(const std::string& a, const std::string& b);

// UTF-16 (a W call's string) to UTF-8.
std::string to_utf8(LPCWSTR text);

}  // namespace winmm
