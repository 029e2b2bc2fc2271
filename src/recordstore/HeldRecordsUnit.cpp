#include "recordstore/HeldRecordsUnit.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fcntl.h>
#include <utility>

#include "core/LogFileUnit.h"
#include "platform/FileSystem.h"

namespace orv {

std::string THeldRecords::Escaped(std::string_view bytes, size_t maxBytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  const size_t end = std::min(bytes.size(), maxBytes);
  for (size_t i = 0; i < end;) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    size_t length = 0;
    if (c >= 0x20 && c < 0x7f) {
      length = 1;
    } else if (c >= 0xc2 && c <= 0xf4) {
      const size_t want = c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
      size_t n = 1;
      while (n < want && i + n < end && (static_cast<unsigned char>(bytes[i + n]) & 0xc0) == 0x80) ++n;
      const auto second = i + 1 < end ? static_cast<unsigned char>(bytes[i + 1]) : 0;
      const bool overlong = (c == 0xe0 && second < 0xa0) || (c == 0xf0 && second < 0x90);
      const bool beyond = (c == 0xed && second >= 0xa0) || (c == 0xf4 && second >= 0x90);  // surrogates, > U+10FFFF
      if (n == want && !overlong && !beyond) length = want;
    }
    if (length == 0 || c == '\\') {
      text += c == '\\' ? std::string("\\\\") : std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      ++i;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  if (bytes.size() > end) text += "...";
  return text;
}

std::string THeldRecords::Counted(const std::deque<TRecord>& records, size_t first, size_t count) {
  size_t cards = 0, rooms = 0;
  for (size_t i = first; i < std::min(first + count, records.size()); ++i) {
    ++(records[i].Kind == TRecord::TKind::IssueCard ? cards : rooms);
  }
  return std::to_string(cards) + " 张卡的发卡记录" + (rooms ? " (另有 " + std::to_string(rooms) + " 条房间入住时间)" : "");
}

THeldRecords::THeldRecords(std::string storeName, std::string file)
    : storeName_(std::move(storeName)), file_(std::move(file)) {}

void THeldRecords::SetPlace(std::string storeName, std::string file) {
  storeName_ = std::move(storeName);
  file_ = std::move(file);
}

void THeldRecords::Recount() {
  count_.store(static_cast<size_t>(std::count_if(records_.begin(), records_.end(), [](const TRecord& r) {
    return r.Kind == TRecord::TKind::IssueCard;
  })));
  any_.store(!records_.empty());
}

std::optional<TDateTime> THeldRecords::RoomTime(const std::string& roomKey) const {
  if (const auto it = beyondBound_.find(roomKey); it != beyondBound_.end()) return it->second;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->Kind != TRecord::TKind::IssueCard && it->RoomNo == roomKey) return it->Time;
  }
  return std::nullopt;
}

bool THeldRecords::Keep(TRecord&& r, std::deque<TRecord>& into, const std::string& from) {
  if (into.size() < kMaxHeldRecords) {
    // A room time kept is newer than one remembered beyond the bound.
    if (r.Kind != TRecord::TKind::IssueCard) beyondBound_.erase(r.RoomNo);
    into.push_back(std::move(r));
    return true;
  }
  // The card is issued all the same: a guest at the desk needs the key,
  // and the daily log is the hotel's trace of it.
  Log("待写入的记录已达 " + std::to_string(kMaxHeldRecords) + " 条上限, " + from + "此条无法再保留: " + Describe(r));
  if (r.Kind != TRecord::TKind::IssueCard) beyondBound_[r.RoomNo] = r.Time;
  return false;
}

void THeldRecords::Hold(std::vector<TRecord> records, const std::string& reason) {
  const bool first = records_.empty();
  std::vector<TRecord> kept;
  for (TRecord& r : records) {
    TRecord copy = r;
    if (Keep(std::move(copy), records_, "")) kept.push_back(std::move(r));
  }
  Recount();
  if (first && !records_.empty()) {
    reason_ = reason;
    Log("发卡记录暂时无法写入 " + storeName_ + " (" + reason + "), 已保留 " + Counted(records_, 0, records_.size()) +
        ", 记录库可以写入时按顺序写入");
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
    // A line cut short by a full disk is taken back: it cannot run into the
    // next one. Never through a link planted under the file's name.
    if (AppendDurably(file_, bytes, true)) return;
    stale_ = true;
    Log("发卡记录未能存入 " + file_ + ": " + (errno == ELOOP || errno == EINVAL ? "不是普通文件 (符号链接、目录或设备), 拒绝使用" : std::strerror(errno)) +
        "; 暂时只保留在内存中");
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
  // A link or anything else planted under the name is not replaced either:
  // it is left for someone to look at, and the records stay in memory.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(NativePath(file_), ec);
  if (!ec && status.type() != std::filesystem::file_type::regular && status.type() != std::filesystem::file_type::not_found) {
    errno = ELOOP;
    return false;
  }
  std::string bytes;
  for (const TRecord& r : records_) bytes += SpillLine(r);
  const std::string temporary = file_ + ".tmp";
  // Whatever stands under the temporary name (an attempt that failed, or a
  // link planted there) is removed, never written through.
  RemoveFile(temporary);
  TRemoveFileUnlessKept temporaryFile(temporary);
  if (!WriteDurably(temporary, bytes, true) || !RenameFile(temporary, file_)) return false;
  temporaryFile.Keep();
  unsynced_.clear();  // in the file now, with all the others
  if (stale_) Log("保留的 " + Counted(records_, 0, records_.size()) + "已存入 " + file_);
  stale_ = false;
  return true;
}

bool THeldRecords::ReadFile(const std::string& file, std::deque<TRecord>& into, bool& clean) {
  clean = true;
  TFileDescriptor fd = OpenRegularFile(file, O_RDONLY);
  if (!fd.Valid()) {
    if (errno == ENOENT) return false;
    clean = false;
    Log(file + " 无法打开" +
        (errno == ELOOP || errno == EINVAL ? std::string(": 不是普通文件 (符号链接、目录或设备), 拒绝读取")
                                           : ": " + std::string(std::strerror(errno))));
    return false;
  }
  size_t lineNo = 0, unread = 0;
  std::string line;
  size_t lineBytes = 0;  // the whole line's length, also beyond what is kept of it
  auto take = [&](bool ended) {
    ++lineNo;
    const std::string where = file + " 第 " + std::to_string(lineNo) + " 行";
    if (lineBytes > kMaxLineBytes) {
      clean = false;
      if (++unread <= kMaxLoggedLines) Log(where + "过长 (" + std::to_string(lineBytes) + " 字节), 无法读取: " + Escaped(line));
    } else if (!ended) {
      // The last line, cut short by a power failure: it may even read as a
      // record with a field cut (a time without its seconds), so it is never
      // taken. Its append was not finished, so its card was never answered.
      clean = false;
      Log(where + "不完整 (文件末尾被截断), 未取回: " + Escaped(line, kMaxLineBytes));
    } else if (!line.empty()) {
      std::optional<TRecord> r = ParseHeldRecordLine(line);
      if (!r) {
        clean = false;
        // Kept in the daily log, escaped: nothing of it is lost, nothing of it
        // reaches the log as raw bytes.
        if (++unread <= kMaxLoggedLines) Log(where + "无法读取: " + Escaped(line, kMaxLineBytes));
      } else if (!Keep(std::move(*r), into, file + " 中")) {
        clean = false;
      }
    }
    line.clear();
    lineBytes = 0;
  };
  char buffer[64 * 1024];
  for (;;) {
    const long n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) {
      clean = false;
      Log(file + " 读取失败: " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    for (long i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        take(true);
        continue;
      }
      ++lineBytes;
      if (line.size() <= kMaxLineBytes) line += buffer[i];
    }
  }
  if (lineBytes > 0) take(false);
  fd.Close();  // Windows renames no file that is still open
  if (unread > kMaxLoggedLines) {
    // Too much to log line by line: the file itself is kept for someone to
    // look at, under a name of its own, before this store's file is rewritten.
    const std::string aside = file + ".unread";
    const bool kept = RemoveFile(aside) && RenameFile(file, aside);
    Log(file + " 中另有 " + std::to_string(unread - kMaxLoggedLines) + " 行无法读取, 未逐行记入日志; " +
        (kept ? "原文件已移到 " + aside : "原文件未能移开: " + std::string(std::strerror(errno))));
  }
  return true;
}

void THeldRecords::Load() {
  if (!records_.empty()) return;
  bool clean = true;
  if (!ReadFile(file_, records_, clean)) {
    // A file that is refused is left alone: its records stay where they are.
    return;
  }
  Recount();
  if (records_.empty()) {
    // Empty (an append cut short by a full disk), or every line is in the log now.
    RemoveFile(file_);
    return;
  }
  reason_ = "上次运行时未能写入";
  Log("从 " + file_ + " 取回上次运行未写入的 " + Counted(records_, 0, records_.size()));
  // What was not taken must not stay before what is appended next.
  if (!clean && !Save()) stale_ = true;
}

void THeldRecords::TakeOver(const std::string& otherStoreName, const std::string& otherFile) {
  std::deque<TRecord> theirs;
  bool clean = true;
  if (!ReadFile(otherFile, theirs, clean)) return;
  if (theirs.empty()) {
    RemoveFile(otherFile);
    return;
  }
  // The other store's records are older than any of this store's.
  const std::string what = Counted(theirs, 0, theirs.size());
  std::deque<TRecord> mine = std::exchange(records_, std::move(theirs));
  for (TRecord& r : mine) Keep(std::move(r), records_, "");
  if (file_.empty() || !Save()) {
    // Taken back: they stay in the other store's file, and the log says where.
    records_ = std::move(mine);
    Recount();
    Log(otherFile + " 中有 " + otherStoreName + " 未写入的 " + what + ", 未能转入 " + file_ + ": " +
        std::strerror(errno) + "; 该文件保持原样");
    return;
  }
  Recount();
  RemoveFile(otherFile);
  if (reason_.empty()) reason_ = "上次运行时未能写入 " + otherStoreName;
  Log("从 " + otherFile + " 取回 " + otherStoreName + " 未写入的 " + what + ", 将写入 " + storeName_);
}

void THeldRecords::Drop(size_t count) {
  records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(std::min(count, records_.size())));
  Recount();
  if (!Save()) stale_ = true;  // still holds the dropped ones: rewritten whole next time
}

void THeldRecords::Written(size_t taken, size_t refusedCards) {
  taken = std::min(taken, records_.size());
  size_t cards = 0;
  for (size_t i = 0; i < taken; ++i) cards += records_[i].Kind == TRecord::TKind::IssueCard ? 1 : 0;
  const std::string rooms = taken - cards ? " (另有 " + std::to_string(taken - cards) + " 条房间入住时间)" : "";
  records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (records_.empty() && !beyondBound_.empty()) {
    // The room times remembered beyond the bound are written after the others.
    for (const auto& [room, time] : beyondBound_) {
      TRecord r;
      r.Kind = TRecord::TKind::RoomTime;
      r.RoomNo = room;
      r.Time = time;
      records_.push_back(std::move(r));
    }
    beyondBound_.clear();
  }
  Recount();
  if (!Save()) {
    // A crash before the next try would write these records a second time.
    Log("未能删除 " + file_ + ": " + std::strerror(errno));
    stale_ = true;
  }
  cards -= std::min(cards, refusedCards);
  Log("保留的 " + std::to_string(cards) + " 张卡的发卡记录已写入 " + storeName_ + rooms +
      (refusedCards ? ", 另有 " + std::to_string(refusedCards) + " 张卡的记录被记录库拒绝 (已逐条记入日志)" : "") +
      " (未能写入的原因: " + reason_ + ")");
}

void THeldRecords::KeepForNextRun(const std::string& reason) {
  Sync();
  if (records_.empty()) return;
  const std::string what = Counted(records_, 0, records_.size());
  if (!stale_ || Save()) {
    Log("仍有 " + what + "未能写入 " + storeName_ + " (" + reason + "), 已存于 " + file_ + ", 下次启动时写入");
  } else {
    // Nowhere else to keep them: the daily log holds every field.
    Log("仍有 " + what + "未能写入 " + storeName_ + " (" + reason + "), 也未能存入文件, 逐条记录如下:");
    for (const TRecord& r : records_) Log(Describe(r));
  }
}

}  // namespace orv
