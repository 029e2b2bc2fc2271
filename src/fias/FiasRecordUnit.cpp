/*
 * Reads and writes the text of one FIAS record. Parse splits what follows the two-letter type at
 * each "|", takes the first two characters of a piece as the id and the rest, without control
 * bytes, as its data. Value and Has search the fields in order, Add appends, and ToText joins them
 * back, turning "|" and control bytes in data into blanks so the STX/ETX frame that FrameRecord
 * adds stays intact.
 */
#include "fias/FiasRecordUnit.h"

namespace orv::fias {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::optional<TFiasRecord> TFiasRecord::Parse(std::string_view text, std::vector<std::string>& warnings) {
  if (text.size() < 3 || !IsLetter(text[0]) || !IsLetter(text[1]) || text[2] != '|') return std::nullopt;
  TFiasRecord record(std::string(text.substr(0, 2)));
  std::string_view rest = text.substr(3);
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    std::string_view piece = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    // Empty pieces, from "||" or a trailing "|", are skipped without a warning; only a last piece
    // with no closing "|" is kept with a warning, so "KR|KC1|RN2" still yields RN "2".
    if (piece.empty()) continue;  // "||": nothing there
    if (bar == std::string_view::npos) warnings.push_back("最后一个字段没有结束符 |");
    if (piece.size() < 2) {
      warnings.push_back("字段过短, 已忽略");
      continue;
    }
    std::string data;
    bool control = false;
    for (const char c : piece.substr(2)) {
      if (IsControl(static_cast<unsigned char>(c))) {
        control = true;
        continue;
      }
      data += c;
    }
    const std::string id(piece.substr(0, 2));
    if (control) warnings.push_back("字段 " + id + " 含控制字符, 已去掉");
    // Has only sees fields already kept, so the first of a repeated id wins and each later one is
    // dropped after its control-byte warning.
    if (record.Has(id)) {
      warnings.push_back("字段 " + id + " 重复, 只用第一个");
      continue;
    }
    record.Fields.push_back({id, std::move(data)});
  }
  return record;
}

std::string TFiasRecord::Value(std::string_view id) const {
  for (const TFiasField& f : Fields)
    if (f.Id == id) return f.Data;
  return {};
}

bool TFiasRecord::Has(std::string_view id) const {
  for (const TFiasField& f : Fields)
    if (f.Id == id) return true;
  return false;
}

TFiasRecord& TFiasRecord::Add(std::string_view id, std::string_view data) {
  Fields.push_back({std::string(id), std::string(data)});
  return *this;
}

std::string TFiasRecord::ToText() const {
  std::string text = Type + "|";
  for (const TFiasField& f : Fields) {
    text += f.Id;
    for (const char c : f.Data) text += IsControl(static_cast<unsigned char>(c)) || c == '|' ? ' ' : c;
    text += '|';
  }
  return text;
}

std::string FrameRecord(const TFiasRecord& record) { return "\x02" + record.ToText() + "\x03"; }

}  // namespace orv::fias
