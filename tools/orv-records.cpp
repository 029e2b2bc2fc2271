// orv-records: the card issue records of a program folder, newest first, as
// text or CSV, for a server without a display and for the hotel's auditors.
// Reads the store read-only: it can run while the interface serves.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "listing/IssueRecordListingUnit.h"
#include "listing/IssueRecordSourceUnit.h"
#include "platform/DataFolder.h"

namespace {

// Exit status for every command-line problem; only --help returns 0 after printing the same text.
constexpr int kUsageError = 64;

// Writes the problem (when there is one) with the tool's prefix, then the usage text, both to
// standard error, and returns kUsageError so each caller can write return Usage(...).
int Usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "orv-records: %s\n", problem.c_str());
  std::fprintf(stderr,
               "用法: orv-records [--room KEY] [--guest TEXT] [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--csv] "
               "[PROGRAM-FOLDER]\n"
               "列出发卡记录（最新的在前）。--room 房间号（楼号+楼层+房号，如 000101），--guest 客人姓名中的文字，\n"
               "--from/--to 发卡日期范围（含当天），--csv 输出 CSV（UTF-8 带 BOM，CRLF）。\n"
               "PROGRAM-FOLDER 默认是本工具的数据文件夹（安装包：/var/lib/orvdoorlock；否则是本工具所在的文件夹）；只读取，不修改记录库。\n");
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  orv::TIssueRecordFilter filter;
  bool csv = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and moves i past it, so the loop never reads
    // a value as an option; returns false when the option is the last argument.
    const auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--csv") {
      csv = true;
    } else if (arg == "--room") {
      if (!value(filter.Room)) return Usage("--room 后面缺少房间号");
      // An empty key would list every room: never what was meant.
      if (filter.Room.empty()) return Usage("--room 的房间号不能为空");
    } else if (arg == "--guest") {
      if (!value(filter.Guest)) return Usage("--guest 后面缺少客人姓名");
    } else if (arg == "--from" || arg == "--to") {
      std::string text;
      if (!value(text)) return Usage(arg + " 后面缺少日期");
      // Only the normalized date from ParseFilterDate goes into From or To; text it rejects ends
      // the run with exit 64.
      const std::optional<std::string> date = orv::ParseFilterDate(text);
      if (!date) return Usage("“" + text + "”不是有效的日期，请按 YYYY-MM-DD 填写");
      (arg == "--from" ? filter.From : filter.To) = date;
    } else if (arg == "--help" || arg == "-h") {
      // Help shares the error path's text on standard error, but exits 0.
      Usage("");
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("未知选项 " + arg);
    } else if (folder.empty()) {
      // The first argument not starting with '-' is the folder; a second one is refused. A lone
      // "-" counts as an unknown option.
      folder = arg;
    } else {
      return Usage("只能指定一个程序文件夹");
    }
  }
  // Without a folder argument DataFolder() supplies one; the slash is then appended when missing,
  // so an empty result becomes "/".
  if (folder.empty()) folder = orv::DataFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';

  // Any exception from opening the store or writing the listing ends here with exit 1.
  try {
    const std::unique_ptr<orv::TIssueRecordSource> source = orv::OpenIssueRecordSource(folder);
    if (csv) {
      orv::WriteIssueRecordsCsv(*source, filter, std::cout);
    } else {
      orv::WriteIssueRecordsText(*source, filter, std::cout);
    }
    // Flushing first makes a failed write of still-buffered output show up in the stream state
    // tested next.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "orv-records: 无法写出记录：%s\n", std::strerror(errno));
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orv-records: %s\n", e.what());
    return 1;
  }
  return 0;
}
