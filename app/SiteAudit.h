// The site's audit trail on the console's database: made and attached when the site opens, with
// the key from the site's secrets and the marker beside the database.
#pragma once

#include "common/Clock.h"
#include "common/Secrets.h"
#include "store/AuditTrail.h"

#include <memory>
#include <string>

namespace quorvel {

// The local time (records' form) and UTC of now.
store::AuditStamp AuditStampOf(const Clock& clock);

// The marker file of the site in `folder`.
std::string AuditMarkerPath(const std::string& folder);

// Opens the trail on `db` and attaches it. A trail that cannot be opened is still attached: every
// later write then fails, so a configuration change is refused while treatments go on; the
// problem is logged. Returns the problem ("" when the trail is sound).
std::string AttachSiteAuditTrail(const std::string& folder, store::Database& db,
                                 const Secrets& secrets, const std::string& station,
                                 const Clock& clock);

} // namespace quorvel
