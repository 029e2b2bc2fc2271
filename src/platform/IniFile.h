// The INI layer behind Option.ini (and the simulators' state files).
//
// Section and key names match without regard to case; blanks around a value
// are not part of it. Every Write goes to disk at once (SetString waits for
// UpdateFile): it replaces the key's value in place, or appends the key at the
// end of its section (the section at the end of the file), and leaves every
// other line as it was.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Error.h"

namespace orv {

class TIniError : public TError {
 public:
  using TError::TError;
};

class TIniFile {
 public:
  // Reads the file if it exists. A missing or unreadable file reads as empty;
  // nothing is created until a write.
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  bool HasKey(const std::string& section, const std::string& key) const;
  bool HasSection(const std::string& section) const;
  // Every key of a section with its value, in the file's order (a section
  // given twice: both parts), for sections that are lists rather than fixed keys.
  std::vector<std::pair<std::string, std::string>> ReadSection(const std::string& section) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // Decimal with optional sign, or "0x"/"$" hexadecimal; default for anything else.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // An integer: non-zero is true. Absent or not a number: def.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // Each write rewrites the file, through a sibling file renamed over it.
  // Throws TIniError naming the file when it cannot be written (read-only
  // file, a folder that refuses the sibling file, a full disk); the file is
  // then unchanged.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Changes a value in memory only. UpdateFile then writes every change made
  // so in one rewrite: a reader, or a crash, sees all of them or none.
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  // Throws TIniError naming the file when it cannot be written; the file is
  // then unchanged. Writes nothing when nothing was set since the last write.
  void UpdateFile();

 private:
  // The file's lines with key set to value.
  std::vector<std::string> LinesWith(const std::string& section, const std::string& key,
                                     const std::string& value) const;
  void Save() const;
  std::optional<std::string> FindValue(const std::string& section, const std::string& key) const;

  std::string fileName_;
  std::vector<std::string> lines_;  // without their line ends
  std::string eol_ = "\r\n";  // the file's own line end is kept
  bool byteOrderMark_ = false;  // the file began with a UTF-8 byte-order mark
  bool modified_ = false;       // SetString changed lines_ since the file was last written
};

}  // namespace orv
