#pragma once
// TIniFile over the private-profile calls: nothing is cached, every read and write goes
// to the file. Section and key names ignore case, as the calls do.
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/component.h"

namespace vcl {

// Decimal, or hexadecimal after "$" or "0x"; anything else gives def.
int StrToIntDef(std::string_view text, int def);

class TIniFile : public TObject {
 public:
  // A bare name is a file in the Windows directory.
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}
  const char* ClassName() const override { return "TIniFile"; }
  const std::string& FileName() const { return file_name_; }

  std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& ident, int def) const;
  // Any integer but 0 reads true.
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  // A refused write raises EIniFileException; what was written before stays.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);  // "1" or "0"

  std::vector<std::string> ReadSections() const;  // in file order
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& ident) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& ident);

 private:
  std::vector<std::string> read_list(const char* section) const;
  std::string file_name_;
};

}  // namespace vcl
