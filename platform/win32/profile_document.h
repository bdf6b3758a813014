#pragma once
// One private-profile file in memory: its lines as they stand, so that an edit keeps the
// comments, blank lines and order of everything it does not touch. Section and key names
// compare without regard to case; values keep their text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::profile {

class Document {
 public:
  static Document Parse(std::string_view text);
  std::string Serialize() const;

  std::vector<std::string> SectionNames() const;  // in file order, as written
  std::optional<std::vector<std::string>> KeyNames(std::string_view section) const;
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void DeleteSection(std::string_view section);

 private:
  struct Line {
    enum class Kind { Other, Section, Entry } kind = Kind::Other;
    std::string text;  // the line as read or written
    std::string name;  // section or key name, trimmed
    std::string value;  // entry value, trimmed and unquoted
  };
  // Index of the section's header line, or npos.
  std::size_t FindSection(std::string_view section) const;
  // One past the section's last line.
  std::size_t SectionEnd(std::size_t header) const;
  std::size_t FindKey(std::size_t header, std::string_view key) const;

  std::vector<Line> lines_;
};

bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace win32::profile
