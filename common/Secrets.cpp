#include "common/Secrets.h"

#include "common/IniFile.h"
#include "common/SitePaths.h"

#include <array>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

constexpr const char* kDefaultDatabaseKey = "7391";
constexpr const char* kDefaultServiceUser = "SERVICE";
constexpr const char* kDefaultDemoUser = "DEMO";

std::string secretsPath(const std::string& folder) {
    std::string found = FindEntryIgnoringCase(folder, kSecretsFileName);
    return found.empty() ? joinPath(folder, kSecretsFileName) : found;
}

// The file exists and is owner-only before any secret is written into it; the atomic rewrite
// keeps the mode of the file it replaces.
// A link named like the file is refused, not followed: following it would make its target
// owner-only and put the database key wherever it points.
// A file that already is a regular owner-only file needs no write: a reader with only the right
// to read it (a read-only opener of the site under another user) gets through here too.
void makeOwnerOnly(const std::string& path) {
    if (const int rd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        rd >= 0) {
        struct stat st {};
        const bool ownerOnly =
            ::fstat(rd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0;
        ::close(rd);
        if (ownerOnly)
            return;
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        ::close(fd);
        return;
    }
    if (fd >= 0)
        ::close(fd);
    throw IniWriteError(path + " is not a regular file; the site's secrets are not read from it");
}

// 32 bytes from the kernel's random source as hex. A short read is not accepted: a weak key
// would make the trail's seal worthless.
std::string newAuditKey() {
    std::array<unsigned char, 32> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0)
            throw IniWriteError("the system's random source gave no audit-trail key");
        got += static_cast<size_t>(n);
    }
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0xf];
    }
    return hex;
}

} // namespace

Secrets LoadSecrets(const std::string& folder, FileSystem& fs) {
    const std::string path = secretsPath(folder);
    makeOwnerOnly(path);
    IniFile ini(path, fs);
    Secrets s;
    s.databaseKey = ini.ReadStringOrCreate(kSecretsSection, "DatabaseKey", kDefaultDatabaseKey);
    s.serviceUser = ini.ReadStringOrCreate(kSecretsSection, "ServiceUser", kDefaultServiceUser);
    s.demoUser = ini.ReadStringOrCreate(kSecretsSection, "DemoUser", kDefaultDemoUser);
    s.demoSite = ini.ReadBool(kSecretsSection, "DemoSite", false);
    s.auditKey = ini.ReadString(kSecretsSection, "AuditKey", "");
    if (s.auditKey.empty()) {
        s.auditKey = newAuditKey();
        ini.WriteString(kSecretsSection, "AuditKey", s.auditKey);
    }
    return s;
}

void SaveDemoSite(const std::string& folder, bool demoSite, FileSystem& fs) {
    const std::string path = secretsPath(folder);
    makeOwnerOnly(path);
    IniFile(path, fs).WriteBool(kSecretsSection, "DemoSite", demoSite);
}

bool IsFactoryDatabaseKey(std::string_view key) {
    return key == kDefaultDatabaseKey;
}

void SaveDatabaseKey(const std::string& folder, const std::string& key, FileSystem& fs) {
    const std::string path = secretsPath(folder);
    makeOwnerOnly(path);
    IniFile(path, fs).WriteString(kSecretsSection, "DatabaseKey", key);
}

bool IsValidDatabaseKey(std::string_view key) {
    if (key.size() < 4 || key.size() > 64)
        return false;
    for (char c : key)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

} // namespace quorvel
