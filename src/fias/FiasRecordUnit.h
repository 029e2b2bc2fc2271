// One record of the FIAS protocol a PMS speaks to its key system: two
// letters naming it, then fields, each a two-character id, its data and a
// "|" ("KR|KC1|KTN|RN2781|"). Data is bytes in the PMS's code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::fias {

struct TFiasField {
  std::string Id;    // two characters
  std::string Data;  // as the PMS sent it, in its code page
};

class TFiasRecord {
 public:
  TFiasRecord() = default;
  explicit TFiasRecord(std::string type) : Type(std::move(type)) {}

  // Reads a record's text (without its framing). No value when it does not
  // begin with two letters and "|". Faults that leave the record usable (a
  // piece too short to be a field, a control byte, a field given twice) are
  // described in warnings, one sentence each, and the record is read
  // without them: the first of a field given twice counts.
  static std::optional<TFiasRecord> Parse(std::string_view text, std::vector<std::string>& warnings);

  // The data of a field; empty when absent (an empty field reads the same).
  std::string Value(std::string_view id) const;
  bool Has(std::string_view id) const;
  // Adds a field at the end; fields with empty data are added as well.
  TFiasRecord& Add(std::string_view id, std::string_view data);

  // The record's text: type, "|", then each field and "|". Bytes the
  // protocol does not allow in data (0x00-0x1F, 0x7F) and "|" become blanks,
  // so no value can end a field or a record early.
  std::string ToText() const;

  std::string Type;
  std::vector<TFiasField> Fields;
};

// STX + record + ETX: a record as it travels.
std::string FrameRecord(const TFiasRecord& record);

}  // namespace orv::fias
