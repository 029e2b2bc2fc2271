#include "doorlock/HeldRecordsUnit.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <fstream>
#include <utility>

#include "core/LogFileUnit.h"
#include "platform/FileSystem.h"

namespace orv {
namespace {

// One field of a line of the file: tab, line breaks and backslash escaped,
// so that every record is one line whatever its texts hold.
void AppendField(std::string& line, const std::string& value) {
  if (!line.empty()) line += '\t';
  for (const char c : value) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\t': line += "\\t"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
}

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::string TimeText(TDateTime t) { return t.IsZero() ? std::string() : FormatStorageDateTime(t); }

bool ParseTime(const std::string& text, TDateTime& t) {
  if (text.empty()) {
    t = {};
    return true;
  }
  const auto parsed = ParseStoredDateTime(text);
  if (!parsed) return false;
  t = *parsed;
  return true;
}

}  // namespace

std::string THeldRecords::SpillLine(const TRecord& r) {
  std::string line;
  switch (r.Kind) {
    case TRecord::TKind::RoomTime:
    case TRecord::TKind::NewRoom:
      AppendField(line, r.Kind == TRecord::TKind::RoomTime ? "RoomTime" : "NewRoom");
      AppendField(line, r.RoomNo);
      AppendField(line, TimeText(r.Time));
      break;
    case TRecord::TKind::IssueCard:
      AppendField(line, "IssueCard");
      for (const std::string& field :
           {r.RegisterId, r.CardNo, r.RoomNo, std::to_string(r.CardType), TimeText(r.Time), TimeText(r.CheckInTime),
            TimeText(r.CheckOutTime), std::string(r.IsCopy ? "1" : "0"), r.GuestName, TimeText(r.OpratingTime)}) {
        AppendField(line, field);
      }
      break;
  }
  return line + "\n";
}

bool THeldRecords::ParseSpillLine(const std::string& line, TRecord& r) {
  const std::vector<std::string> f = SplitFields(line);
  if ((f[0] == "RoomTime" || f[0] == "NewRoom") && f.size() == 3) {
    r.Kind = f[0] == "RoomTime" ? TRecord::TKind::RoomTime : TRecord::TKind::NewRoom;
    r.RoomNo = f[1];
    return ParseTime(f[2], r.Time);
  }
  if (f[0] != "IssueCard" || f.size() != 11 || (f[8] != "0" && f[8] != "1")) return false;
  r.Kind = TRecord::TKind::IssueCard;
  r.RegisterId = f[1];
  r.CardNo = f[2];
  r.RoomNo = f[3];
  try {
    r.CardType = std::stoi(f[4]);
  } catch (const std::exception&) {
    return false;
  }
  r.IsCopy = f[8] == "1";
  r.GuestName = f[9];
  return ParseTime(f[5], r.Time) && ParseTime(f[6], r.CheckInTime) && ParseTime(f[7], r.CheckOutTime) &&
         ParseTime(f[10], r.OpratingTime);
}

std::string THeldRecords::Describe(const TRecord& r) {
  switch (r.Kind) {
    case TRecord::TKind::RoomTime:
    case TRecord::TKind::NewRoom:
      return "T_Room: RoomNo=" + r.RoomNo + ", LastCheckInTime=" + TimeText(r.Time);
    case TRecord::TKind::IssueCard:
      break;
  }
  return "T_IssueCardRecord: RegisterId=" + r.RegisterId + ", CardNo=" + r.CardNo + ", RoomNo=" + r.RoomNo +
         ", CardType=" + std::to_string(r.CardType) + ", LastCheckInTime=" + TimeText(r.Time) +
         ", CheckInTime=" + TimeText(r.CheckInTime) + ", CheckOutTime=" + TimeText(r.CheckOutTime) +
         ", IsCopy=" + (r.IsCopy ? "1" : "0") + ", GuestName=" + r.GuestName +
         ", OpratingTime=" + TimeText(r.OpratingTime);
}

THeldRecords::THeldRecords(std::string storeName, std::string file)
    : storeName_(std::move(storeName)), file_(std::move(file)) {}

void THeldRecords::SetPlace(std::string storeName, std::string file) {
  storeName_ = std::move(storeName);
  file_ = std::move(file);
}

std::optional<TDateTime> THeldRecords::RoomTime(const std::string& roomKey) const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->Kind != TRecord::TKind::IssueCard && it->RoomNo == roomKey) return it->Time;
  }
  return std::nullopt;
}

void THeldRecords::Hold(std::vector<TRecord> records, const std::string& reason) {
  const bool first = records_.empty();
  std::vector<TRecord> kept;
  for (TRecord& r : records) {
    if (records_.size() >= kMaxHeldRecords) {
      // The card is issued all the same: a guest at the desk needs the key,
      // and the daily log is the hotel's trace of it.
      Log("已保留 " + std::to_string(kMaxHeldRecords) + " 条未写入的发卡记录, 此条无法再保留: " + Describe(r));
      continue;
    }
    records_.push_back(r);
    kept.push_back(std::move(r));
  }
  Counted();
  if (first && !records_.empty()) {
    reason_ = reason;
    Log("发卡记录暂时无法写入 " + storeName_ + " (" + reason + "), 已保留 " + std::to_string(records_.size()) +
        " 条, 记录库可以写入时按顺序写入");
  }
  if (deferring_) {
    unsynced_.insert(unsynced_.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return;
  }
  Append(kept);
}

void THeldRecords::Sync() {
  deferring_ = false;
  Append(std::exchange(unsynced_, {}));
}

void THeldRecords::Append(const std::vector<TRecord>& records) {
  if (file_.empty() || records.empty()) return;
  if (!stale_) {
    std::string bytes;
    for (const TRecord& r : records) bytes += SpillLine(r);
    // A line cut short by a full disk is taken back: it cannot run into the next one.
    if (AppendDurably(file_, bytes)) return;
    stale_ = true;
    Log("发卡记录未能存入 " + file_ + ": " + std::strerror(errno) + "; 暂时只保留在内存中");
    return;
  }
  // Once the disk takes it again, the file is written whole.
  Save();
}

bool THeldRecords::Save() {
  if (file_.empty()) return false;
  if (records_.empty()) {
    unsynced_.clear();
    const bool removed = RemoveFile(file_);
    if (removed) stale_ = false;
    return removed;
  }
  std::string bytes;
  for (const TRecord& r : records_) bytes += SpillLine(r);
  const std::string temporary = file_ + ".tmp";
  TRemoveFileUnlessKept temporaryFile(temporary);  // whatever an attempt that failed left
  if (!WriteDurably(temporary, bytes) || !RenameFile(temporary, file_)) return false;
  temporaryFile.Keep();
  unsynced_.clear();  // in the file now, with all the others
  if (stale_) Log("保留的 " + std::to_string(records_.size()) + " 条发卡记录已存入 " + file_);
  stale_ = false;
  return true;
}

void THeldRecords::Load() {
  if (!records_.empty()) return;
  std::ifstream in(NativePath(file_), std::ios::binary);
  if (!in) return;
  size_t lineNo = 0, taken = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    if (line.empty()) continue;
    TRecord r;
    if (!ParseSpillLine(line, r)) {
      // Kept in the daily log as it stands: nothing of it is lost.
      Log(file_ + " 第 " + std::to_string(lineNo) + " 行无法读取: " + line);
      continue;
    }
    records_.push_back(std::move(r));
    ++taken;
  }
  Counted();
  if (taken == 0) {
    // Empty (an append cut short by a full disk), or every line is in the log now.
    in.close();
    RemoveFile(file_);
    return;
  }
  reason_ = "上次运行时未能写入";
  Log("从 " + file_ + " 取回上次运行未写入的 " + std::to_string(taken) + " 条发卡记录");
}

void THeldRecords::Drop(size_t count) {
  records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(std::min(count, records_.size())));
  Counted();
  if (!Save()) stale_ = true;  // still holds the dropped ones: rewritten whole next time
}

void THeldRecords::Written(size_t taken, size_t written) {
  records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(std::min(taken, records_.size())));
  Counted();
  if (!Save()) {
    // A crash before the next try would write these records a second time.
    Log("未能删除 " + file_ + ": " + std::strerror(errno));
    stale_ = true;
  }
  Log("保留的 " + std::to_string(written) + " 条发卡记录已写入 " + storeName_ + " (未能写入的原因: " + reason_ + ")");
}

void THeldRecords::KeepForNextRun(const std::string& reason) {
  Sync();
  if (records_.empty()) return;
  const std::string count = std::to_string(records_.size());
  if (!stale_ || Save()) {
    Log("仍有 " + count + " 条发卡记录未能写入 " + storeName_ + " (" + reason + "), 已存于 " + file_ +
        ", 下次启动时写入");
  } else {
    // Nowhere else to keep them: the daily log holds every field.
    Log("仍有 " + count + " 条发卡记录未能写入 " + storeName_ + " (" + reason + "), 也未能存入文件, 逐条记录如下:");
    for (const TRecord& r : records_) Log(Describe(r));
  }
}

}  // namespace orv
