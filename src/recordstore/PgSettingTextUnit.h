// What of a [SysOption] RecordStore setting may be shown: in the daily log,
// on standard error, in a tool's message. The setting may hold the store's
// password in any of the forms libpq reads (in the URI's user part, as a
// parameter, percent-encoded, in the keyword form), and libpq repeats parts
// of it in its errors; so nothing libpq says about the setting is passed on
// unread, and only the parts that locate the store are shown.
#pragma once

#include <string>
#include <vector>

namespace orv {

// The setting as "host=db port=5432 user=orv dbname=desks" (the parts it
// names; a URI and the keyword form alike), or, when libpq cannot read it,
// "（无法解读的 RecordStore 设置）" - never the text itself.
std::string PgSettingText(const std::string& setting);

// The values of the setting that are not shown (the password, and every
// other option besides host, hostaddr, port, user and dbname); empty when
// the setting cannot be read.
std::vector<std::string> PgHiddenValues(const std::string& setting);

// libpq's message, unless it holds one of the hidden values: then a note
// that it is not shown. For a setting that cannot be read, always the note:
// libpq's complaint then repeats the setting.
std::string PgShownMessage(const std::string& message, const std::vector<std::string>& hidden);

// True when libpq can read the setting.
bool PgSettingReadable(const std::string& setting);

}  // namespace orv
