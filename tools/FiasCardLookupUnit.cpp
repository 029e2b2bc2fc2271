/*
 * Tells whether the folder's Option.ini names a shared record store, and otherwise finds a card's
 * issue facts. Find opens the folder's issue record source on each call and hands it to FindIn,
 * which fetches up to kSearched records with no filter and returns the first one that succeeded
 * and carries the card number.
 */
#include "FiasCardLookupUnit.h"

#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace orv::tools {

bool TFiasCardLookup::HasSharedStore() const {
  const TIniFile ini(folder_ + "Option.ini");
  return !TrimCopy(ini.ReadString("SysOption", "RecordStore", "")).empty();
}

std::optional<fias::TCardFacts> TFiasCardLookup::Find(int64_t cardNo) const {
  const std::unique_ptr<TIssueRecordSource> source = OpenIssueRecordSource(folder_);
  return FindIn(*source, cardNo);
}

std::optional<fias::TCardFacts> TFiasCardLookup::FindIn(TIssueRecordSource& source, int64_t cardNo) {
  const std::string wanted = std::to_string(cardNo);
  // One statement for all of them: its time-out bounds the look-up.
  for (const TIssueRecord& r : source.Fetch(TIssueRecordFilter{}, std::nullopt, kSearched)) {
    // Card numbers are compared as trimmed decimal text, so a stored " 1234 " matches cardNo 1234.
    if (!r.Succeeded() || TrimCopy(r.CardNo) != wanted) continue;
    fias::TCardFacts facts;
    facts.RoomKey = r.RoomNo;
    facts.RegisterId = r.RegisterId;
    facts.GuestName = r.GuestName;
    // An unparsable check-out time gives a default TDateTime rather than dropping the card.
    facts.CheckOut = ParseStoredDateTime(r.CheckOutTime).value_or(TDateTime());
    return facts;
  }
  return std::nullopt;
}

}  // namespace orv::tools
