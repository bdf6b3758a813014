/*
 * Reads and writes settings as text through the private-profile calls. Integers and booleans go
 * through ReadString and WriteString, with StrToIntDef turning text into numbers. Section and key
 * names come from read_list. Both readers enlarge their buffer and ask again until the result
 * fits.
 */
#include "platform/vcl/inifiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/vcl/exceptions.h"
#include "platform/win32/private_profile.h"

namespace vcl {

int StrToIntDef(std::string_view s, int def) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // A sign or prefix without digits, such as "-" or "$", gives def.
  if (s.empty()) return def;
  std::uint64_t value = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      return def;
    }
    // The limit is checked after each digit, so the 64-bit value cannot wrap however long the text
    // is.
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Decimal must fit a signed 32-bit number; hexadecimal may use all 32 bits.
    if (value > (base == 16 ? 0xFFFFFFFFull : 0x80000000ull)) return def;
  }
  // The loop lets 2147483648 pass because "-2147483648" is valid; without the minus sign it is one
  // too large.
  if (base == 10 && !negative && value > 0x7FFFFFFFull) return def;
  const auto bits = static_cast<std::uint32_t>(value);
  // Negating as unsigned avoids signed overflow for the lowest int. Hexadecimal uses all the bits,
  // so "$FFFFFFFF" gives -1.
  return static_cast<int>(negative ? 0u - bits : bits);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const {
  std::vector<char> buffer(2048);
  for (;;) {
    const win32::DWORD n = win32::GetPrivateProfileStringA(section.c_str(), ident.c_str(), def.c_str(), buffer.data(),
                                                           static_cast<win32::DWORD>(buffer.size()), file_name_.c_str());
    // A cut-off value returns the buffer size less one, 2047 of 2048. A value of exactly that
    // length looks the same, so it is read again with the larger buffer.
    if (n + 1 < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 4);
  }
}

int TIniFile::ReadInteger(const std::string& section, const std::string& ident, int def) const {
  const std::string text = ReadString(section, ident, "");
  // The empty default makes a missing key look like an empty value, and both give def.
  return text.empty() ? def : StrToIntDef(text, def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  // Text that is not a number, such as "yes", gives def rather than false.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  if (win32::WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), file_name_.c_str()) == 0) {
    throw EIniFileException("Schreiben in " + file_name_ + " nicht möglich");
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

std::vector<std::string> TIniFile::read_list(const char* section) const {
  std::vector<char> buffer(16384);
  for (;;) {
    // Without a key name the call lists the keys of the section; without a section too, it lists
    // the sections.
    const win32::DWORD n = win32::GetPrivateProfileStringA(section, nullptr, nullptr, buffer.data(),
                                                           static_cast<win32::DWORD>(buffer.size()), file_name_.c_str());
    // A cut-off list returns the buffer size less two, because two zeros end it.
    if (n + 2 >= buffer.size()) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < n;) {
      std::string name(buffer.data() + i);
      // Steps over the name and its closing zero: for the names "a" and "bc", n is 5 and i goes 0,
      // 2, 5.
      i += name.size() + 1;
      names.push_back(std::move(name));
    }
    return names;
  }
}

std::vector<std::string> TIniFile::ReadSections() const { return read_list(nullptr); }

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  return read_list(section.c_str());
}

bool TIniFile::SectionExists(const std::string& section) const {
  const auto sections = ReadSections();
  return std::any_of(sections.begin(), sections.end(), [&](const std::string& s) {
    // Comparing the lengths first keeps std::equal from reading past the end of section.
    return s.size() == section.size() &&
           std::equal(s.begin(), s.end(), section.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  });
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  // Two different defaults tell a missing key from one that holds either of them.
  return ReadString(section, ident, "\x01") != "\x01" || ReadString(section, ident, "\x02") != "\x02";
}

void TIniFile::EraseSection(const std::string& section) {
  // A null key name removes the whole section with its keys.
  if (win32::WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, file_name_.c_str()) == 0) {
    throw EIniFileException("Schreiben in " + file_name_ + " nicht möglich");
  }
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  win32::WritePrivateProfileStringA(section.c_str(), ident.c_str(), nullptr, file_name_.c_str());
}

}  // namespace vcl
