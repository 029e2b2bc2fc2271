// The INI layer behind Option.ini: an arbitrary file is read, one key is
// written and the file read again. The written value reads back (without the
// blanks around it), an integer written reads back as itself, and every other
// line of the file stays as it was: the write replaced one line, or inserted
// the key into its section, or appended the section with the key at the end.
//
// Input: the section, the key and the value on the first three lines, the
// file's content after them. Names and values the program never writes (empty
// names, line breaks and other control characters, "=" in a key, "]" in a
// section) are left out: the callers only write fixed names and one-line texts.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace {

bool HasControl(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  if (section.empty() || key.empty() || HasControl(section) || HasControl(key) || HasControl(value)) return false;
  if (orv::TrimControl(section) != section || orv::TrimControl(key) != key) return false;
  if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) return false;
  return key.front() != ';' && key.front() != '#' && key.front() != '[';
}

// The file's lines as any reader sees them: split at LF, carriage returns at
// a line's end dropped (line-end bytes, not content: a stray one at the end
// of an LF file's last line need not survive), a byte-order mark at the
// start ignored.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    if (nl == std::string::npos) nl = content.size();
    std::string line = content.substr(start, nl - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// True when after is before with exactly one line replaced, or one line inserted.
bool OneLineChanged(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  if (after.size() == before.size()) {
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
    return differing <= 1;
  }
  if (after.size() != before.size() + 1) return false;
  size_t i = 0;
  while (i < before.size() && before[i] == after[i]) ++i;
  for (; i < before.size(); ++i) {
    if (before[i] != after[i + 1]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string parts[3];
  size_t pos = 0;
  for (std::string& part : parts) {
    const size_t nl = input.find('\n', pos);
    if (nl == std::string::npos) return 0;
    part = input.substr(pos, nl - pos);
    pos = nl + 1;
  }
  const std::string &section = parts[0], &key = parts[1], &value = parts[2];
  if (!Writable(section, key, value)) return 0;
  const std::string content = input.substr(pos);

  const std::string path = fuzz::SharedFolder() + "Fuzz.ini";
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << content; }
  const std::vector<std::string> before = Lines(content);
  {
    TIniFile ini(path);
    try {
      ini.WriteString(section, key, value);
    } catch (const TIniError&) {
      fuzz::Require(false, "the scratch file could not be written", input);
    }
  }
  const std::vector<std::string> after = Lines(ReadAll(path));
  fuzz::Require(TIniFile(path).ReadString(section, key, "\x01") == TrimControl(value),
                "the written value does not read back", input);
  const bool appended = after.size() == before.size() + 2 &&
                        std::equal(before.begin(), before.end(), after.begin()) &&
                        after[before.size()] == "[" + section + "]" && after[before.size() + 1] == key + "=" + value;
  fuzz::Require(appended || OneLineChanged(before, after), "lines other than the key's changed", input);

  // An integer goes through the same path and reads back as itself.
  const int32_t number = static_cast<int32_t>(size * 2654435761u);
  {
    TIniFile ini(path);
    ini.WriteInteger(section, key, number);
  }
  fuzz::Require(TIniFile(path).ReadInteger(section, key, number == 0 ? 1 : 0) == number,
                "the written integer does not read back", input);
  return 0;
}
