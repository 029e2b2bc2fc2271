// The FIAS link's look-up of a card read at an encoder: the newest issue
// record of that card number in the shared record store the link's folder's
// Option.ini names ([SysOption] RecordStore), through the records listing's
// read-only source. Only the newest records are searched (kSearched): a card
// read at the desk was issued in the last days, and the look-up must stay
// within the PMS's answer time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "listing/IssueRecordSourceUnit.h"
#include "fias/FiasKeyMappingUnit.h"

namespace orv::tools {

class TFiasCardLookup {
 public:
  static constexpr size_t kSearched = 2000;

  // The folder (with its trailing "/") whose Option.ini is read.
  explicit TFiasCardLookup(std::string folder) : folder_(std::move(folder)) {}

  // Whether the folder's Option.ini names a shared store (a look-up is worth it).
  bool HasSharedStore() const;
  // The facts of the card's newest issue record (a card the encoder made);
  // none when there is none among the newest kSearched. Throws
  // TRecordSourceError when the store cannot be opened or read.
  std::optional<fias::TCardFacts> Find(int64_t cardNo) const;
  // The same in a source already open.
  static std::optional<fias::TCardFacts> FindIn(TIssueRecordSource& source, int64_t cardNo);

 private:
  std::string folder_;
};

}  // namespace orv::tools
