#include "platform/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/FileSystem.h"
#include "platform/SystemErrorText.h"
#include "platform/Text.h"

namespace orv {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Section name when the line is a "[name]" header.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = TrimControl(line);
  if (t.size() >= 2 && t.front() == '[') {
    const size_t close = t.find(']');
    if (close != std::string_view::npos) return TrimControl(t.substr(1, close - 1));
  }
  return std::nullopt;
}

// Key and value when the line is "key=value" (not a comment).
bool SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view t = TrimControl(line);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimControl(t.substr(0, eq));
  value = TrimControl(t.substr(eq + 1));
  return !key.empty();
}

std::string ErrorText(const std::string& fileName, int err) {
  return "无法写入 " + fileName + "：" + SystemErrorText(err);
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::ifstream in(NativePath(fileName_), std::ios::binary);
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  if (content.empty()) return;
  eol_ = content.find("\r\n") != std::string::npos || content.find('\n') == std::string::npos ? "\r\n" : "\n";
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) nl = content.size();
    std::string line = content.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = nl + 1;
  }
  // A UTF-8 byte-order mark is not part of the first line, but a rewrite
  // keeps it, as it keeps every other byte it does not change.
  if (!lines_.empty() && lines_[0].rfind(kByteOrderMark, 0) == 0) {
    lines_[0].erase(0, 3);
    byteOrderMark_ = true;
  }
}

std::optional<std::string> TIniFile::FindValue(const std::string& section, const std::string& key) const {
  for (auto& [k, v] : ReadSection(section))
    if (EqualsIgnoreCase(k, key)) return std::move(v);
  return std::nullopt;
}

bool TIniFile::HasKey(const std::string& section, const std::string& key) const {
  return FindValue(section, key).has_value();
}

bool TIniFile::HasSection(const std::string& section) const {
  for (const std::string& line : lines_) {
    if (auto s = SectionOf(line); s && EqualsIgnoreCase(*s, section)) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::pair<std::string, std::string>> keys;
  bool inSection = false;
  for (const std::string& line : lines_) {
    if (auto s = SectionOf(line)) {
      inSection = EqualsIgnoreCase(*s, section);
      continue;
    }
    std::string_view k, v;
    if (inSection && SplitKeyValue(line, k, v)) keys.emplace_back(std::string(k), std::string(v));
  }
  return keys;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = FindValue(section, key);
  return v ? *v : def;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  auto v = FindValue(section, key);
  if (!v) return def;
  return ParseInt32(*v).value_or(def);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  auto v = FindValue(section, key);
  if (!v) return def;
  auto n = ParseInt32(*v);
  return n ? *n != 0 : def;
}

std::vector<std::string> TIniFile::LinesWith(const std::string& section, const std::string& key,
                                             const std::string& value) const {
  std::vector<std::string> lines = lines_;
  bool inSection = false;
  bool sectionFound = false;
  size_t insertAt = lines.size();  // after the last key line of the section
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto s = SectionOf(lines[i])) {
      if (inSection) break;  // end of our section
      inSection = EqualsIgnoreCase(*s, section);
      if (inSection) {
        sectionFound = true;
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (SplitKeyValue(lines[i], k, v) && EqualsIgnoreCase(k, key)) {
      lines[i] = std::string(k) + "=" + value;
      done = true;
    } else if (!TrimControl(lines[i]).empty()) {
      insertAt = i + 1;
    }
  }
  if (!done) {
    if (sectionFound) {
      lines.insert(lines.begin() + static_cast<long>(insertAt), key + "=" + value);
    } else {
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    }
  }
  return lines;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  std::vector<std::string> lines = LinesWith(section, key, value);
  std::swap(lines_, lines);
  try {
    Save();
  } catch (...) {
    std::swap(lines_, lines);
    throw;
  }
  modified_ = false;
}

void TIniFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  lines_ = LinesWith(section, key, value);
  modified_ = true;
}

void TIniFile::UpdateFile() {
  if (!modified_) return;
  Save();
  modified_ = false;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::Save() const {
  std::string content = byteOrderMark_ ? kByteOrderMark : "";
  for (size_t i = 0; i < lines_.size(); ++i) {
    content += lines_[i];
    content += eol_;
  }
  // Write a sibling file and rename it over the old one, so a crash never
  // leaves half a settings file. A file marked read-only stays read-only, even
  // for root: the hotel's IT made it so on purpose. A folder that refuses the
  // sibling file makes the save fail: a rewrite in place that stopped part-way
  // (size limit, full disk, crash) would lose the lines it must keep, and such
  // a folder leaves nowhere to put a copy of them.
  const TFileStamp st = StampFile(fileName_);
  const bool exists = st.Present;
  if (exists && st.ReadOnly) throw TIniError(ErrorText(fileName_, EACCES));
#ifndef _WIN32
  if (exists && ::access(fileName_.c_str(), W_OK) != 0) throw TIniError(ErrorText(fileName_, errno));
#endif
  const std::string temp = fileName_ + ".tmp";
  TFileDescriptor opened = OpenFile(temp, O_WRONLY | O_CREAT | O_TRUNC, exists ? st.Mode : 0644);
  if (!opened.Valid()) throw TIniError(ErrorText(fileName_, errno));
  // Every failure below leaves the old file as it was and no sibling behind;
  // the descriptor, owned after the guard, is closed before the file goes.
  TRemoveFileUnlessKept tempFile(temp);
  TFileDescriptor fd = std::move(opened);
  if (!WriteAll(fd, content)) throw TIniError(ErrorText(fileName_, errno));
  if (!SyncFile(fd)) throw TIniError(ErrorText(fileName_, errno));
  if (!fd.Close()) throw TIniError(ErrorText(fileName_, errno));
  if (!RenameFile(temp, fileName_)) throw TIniError(ErrorText(fileName_, errno));
  tempFile.Keep();
}

}  // namespace orv
