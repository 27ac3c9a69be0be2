// The site's secrets: the database key (which also keys the stored-password cipher) and the
// words of the two built-in accounts. They live in "Secrets.ini" beside the configuration file,
// readable by the owner only, and are never printed, logged or shown.
#pragma once

#include "common/FileSystem.h"

#include <string>
#include <string_view>

namespace quorvel {

inline constexpr const char* kSecretsFileName = "Secrets.ini";
inline constexpr const char* kSecretsSection = "Secrets";

struct Secrets {
    std::string databaseKey; // four digits unless a technician chose another
    std::string serviceUser; // user name of the service account
    std::string demoUser;    // user name and password of the demo account
    // The site was made as a demo site (`init --demo`): only then is the demo account accepted,
    // whatever board the configuration file names later. Missing means no.
    bool demoSite = false;
    // The key that seals the rows of the audit trail: 64 hex digits, made from the system's
    // random source when the site is made, or on the first start of an older site.
    std::string auditKey;
};

// Reads the secrets of the installation in `folder`. A missing file is created owner-only with
// the default values, a missing audit-trail key is made at random, a missing key is added with its
// default, and a file readable by others is made owner-only. Throws IniWriteError when the file
// cannot be written.
Secrets LoadSecrets(const std::string& folder, FileSystem& fs = realFileSystem());

// Replaces the database key in the secrets file (one atomic write).
void SaveDatabaseKey(const std::string& folder, const std::string& key,
                     FileSystem& fs = realFileSystem());

// Records whether the site is a demo site (written when the site is made).
void SaveDemoSite(const std::string& folder, bool demoSite, FileSystem& fs = realFileSystem());

// The factory values of the database key and the service account's user name: an installation
// that still has them is told to change them.
bool IsFactoryDatabaseKey(std::string_view key);

// A key a technician may choose: 4 to 64 printable ASCII characters without blanks.
bool IsValidDatabaseKey(std::string_view key);

} // namespace quorvel
