/*
 * Turns INI text into a list of lines and edits that list, so comments, blank lines and order
 * survive a rewrite. A line holds its raw text, which Serialize writes, and for headers and
 * entries also a parsed name and value, which lookups use; an edit has to set both. A section is
 * no object of its own, just a header's index and the lines up to the next header. Such indexes
 * are found anew in each call, as an insertion or erasure shifts them.
 */
#include "platform/win32/profile_document.h"

#include <cctype>

namespace win32::profile {

namespace {

// Doubles as the "no such line" index and, having the value of string_view's npos, as "to the end"
// in substr.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Returns a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A value written between matching quotes reads without them.
std::string_view unquote(std::string_view s) {
  // The length test keeps a lone quote from matching itself. One pair is removed, so blanks inside
  // the quotes survive.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for negative values, which bytes above 127
    // have where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Document Document::Parse(std::string_view text) {
  Document doc;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    // Without a newline eol is npos and the rest of the text is taken. Text that ends in a newline
    // yields no extra empty line.
    std::string_view raw = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    // Serialize adds "\r\n" itself, so a carriage return kept here would be doubled.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line;
    line.text = std::string(raw);
    const std::string_view t = trim(raw);
    if (!t.empty() && t.front() == '[') {
      const std::size_t close = t.find(']');
      line.kind = Line::Kind::Section;
      // "[ Main ] x" gives the name Main. Without a closing bracket, the rest of the line is the
      // name.
      line.name = std::string(trim(t.substr(1, close == std::string_view::npos ? npos : close - 1)));
    } else if (!t.empty() && t.front() != ';') {
      // The first '=' splits the line: "a = b=c" has the name a and the value b=c. A line without
      // one is an entry with an empty value.
      const std::size_t eq = t.find('=');
      line.kind = Line::Kind::Entry;
      line.name = std::string(trim(t.substr(0, eq)));
      if (eq != std::string_view::npos) line.value = std::string(unquote(trim(t.substr(eq + 1))));
    }
    doc.lines_.push_back(std::move(line));
  }
  return doc;
}

std::string Document::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    // Bare newlines become "\r\n" at the first rewrite, and the last line gains an ending if it
    // had none.
    out += "\r\n";
  }
  return out;
}

std::size_t Document::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The first of several sections with the same name wins, though SectionNames lists them all.
    if (lines_[i].kind == Line::Kind::Section && EqualNoCase(lines_[i].name, section)) return i;
  }
  return npos;
}

// The result is one past the section's last line: with headers at 2 and 6, the section at 2 ends
// at 6. For the last section it is the number of lines.
std::size_t Document::SectionEnd(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
  return i;
}

std::size_t Document::FindKey(std::size_t header, std::string_view key) const {
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Line::Kind::Entry && EqualNoCase(lines_[i].name, key)) return i;
  }
  return npos;
}

std::vector<std::string> Document::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::Section) names.push_back(line.name);
  }
  return names;
}

std::optional<std::vector<std::string>> Document::KeyNames(std::string_view section) const {
  const std::size_t header = FindSection(section);
  // Keeps a missing section apart from one that has no entries, which gives an empty list.
  if (header == npos) return std::nullopt;
  std::vector<std::string> names;
  const std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Line::Kind::Entry) names.push_back(lines_[i].name);
  }
  return names;
}

std::optional<std::string> Document::Value(std::string_view section, std::string_view key) const {
  const std::size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  const std::size_t at = FindKey(header, key);
  if (at == npos) return std::nullopt;
  return lines_[at].value;
}

void Document::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  Line entry;
  entry.kind = Line::Kind::Entry;
  entry.name = std::string(key);
  entry.value = std::string(value);
  // The value goes into the text as given; no quotes are added around it.
  entry.text = entry.name + "=" + entry.value;

  std::size_t header = FindSection(section);
  if (header == npos) {
    // A new section follows the last one, separated by a blank line as Windows writes it.
    if (!lines_.empty() && !trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line head;
    head.kind = Line::Kind::Section;
    head.name = std::string(section);
    head.text = "[" + head.name + "]";
    lines_.push_back(std::move(head));
    lines_.push_back(std::move(entry));
    return;
  }
  if (const std::size_t at = FindKey(header, key); at != npos) {
    entry.name = lines_[at].name;  // keep the spelling already in the file
    // The text built earlier has the caller's spelling of the key, so it is made again.
    entry.text = entry.name + "=" + entry.value;
    lines_[at] = std::move(entry);
    return;
  }
  // New keys go after the section's last entry, before any blank lines that end it.
  std::size_t insert = SectionEnd(header);
  while (insert > header + 1 && lines_[insert - 1].kind == Line::Kind::Other &&
         trim(lines_[insert - 1].text).empty()) {
    --insert;
  }
  // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, the key goes in at
  // 2. A comment line stops the walk back, so the key lands after it.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), std::move(entry));
}

void Document::DeleteKey(std::string_view section, std::string_view key) {
  const std::size_t header = FindSection(section);
  if (header == npos) return;
  // Removes the first match, the same line that Value reads.
  if (const std::size_t at = FindKey(header, key); at != npos) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

void Document::DeleteSection(std::string_view section) {
  const std::size_t header = FindSection(section);
  if (header == npos) return;
  // The end is exclusive, so the next header stays, while comments and blank lines before it go
  // with this section.
  const std::size_t end = SectionEnd(header);
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace win32::profile
