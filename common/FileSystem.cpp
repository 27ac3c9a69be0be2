/*
 * Implements the FileSystem interface over POSIX calls, keeping files owner-only and refusing
 * names that are links or special files. Reads go through openRegularFile, and appends go through
 * PosixAppendFile. Whole-file replacement writes a uniquely named temporary beside the target,
 * syncs it, renames it over the target and syncs the folder, so the target holds either the old or
 * the new contents. Names created here are followed by a folder sync so the entry itself reaches
 * the disk. realFileSystem hands out one shared PosixFileSystem.
 */
#include "common/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// write may take only part of the data, so the loop goes on from the rest. EINTR retries; any
// other error returns false, possibly with part of the data written.
bool writeAllFd(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Owns its descriptor. After close fd_ is −1, so later append and sync return false. sync uses
// fdatasync, flushing the data and the file's size.
class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { close(); }
    bool append(std::string_view data) override { return fd_ >= 0 && writeAllFd(fd_, data); }
    bool sync() override { return fd_ >= 0 && ::fdatasync(fd_) == 0; }
    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Opens a file for reading without following a symbolic link and without waiting on a FIFO or a
// device; anything but a regular file is refused, so a planted link or pipe can neither redirect
// the console nor hang its start-up.
int openRegularForReading(const std::string& path) {
    return openRegularFile(path);
}

// Twelve hex digits from the kernel's random source: a temporary name another user of a shared
// folder cannot prepare for.
std::string unpredictableSuffix() {
    // getrandom can return fewer bytes than asked, so it is called until all 6 are filled; if it
    // fails, std::random_device fills all 6 instead. Each byte gives two hex digits, high nibble
    // first, for 12 characters.
    unsigned char bytes[6] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        std::random_device rd;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(rd());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

// Returns the part after the last slash; "a/b/" gives an empty name, which ReplacementFile::create
// refuses.
std::string baseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int openRegularFile(const std::string& path) {
    // O_NONBLOCK keeps open from waiting for a FIFO's writer, and O_NOFOLLOW fails when the last
    // component is a link. fstat then refuses anything not regular, with errno set to EINVAL.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

namespace {

// Reads in 64 KiB chunks until end of file or maxBytes. A read error returns nothing even if some
// data was read, while reaching maxBytes returns just that prefix.
std::optional<std::string> readRegular(const std::string& path, size_t maxBytes) {
    const int fd = openRegularForReading(path);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buf[65536];
    bool err = false;
    while (out.size() < maxBytes) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes - out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = true;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (err)
        return std::nullopt;
    return out;
}

// Something other than a regular file stands at `path` (a link, a FIFO, a folder, a device).
bool occupiedByNonRegular(const std::string& path) {
    // lstat looks at the name itself, so a link counts as non-regular whatever it points to; a
    // missing name gives false.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

} // namespace

// Examples: "a" gives "", "/a" gives "/", and "x/y/z" gives "x/y". Callers map "" to "."
// themselves.
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty folder yields the name alone, and a trailing slash is not doubled.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::unique_ptr<AppendFile> PosixFileSystem::openAppend(const std::string& path, bool truncate) {
    // Existence is read before opening, so a file created here gets its folder synced below.
    const bool existed = exists(path);
    // Refused before opening, since O_TRUNC would already have emptied a device or a link's
    // target.
    if (occupiedByNonRegular(path))
        return nullptr;
    // O_NOFOLLOW and the fstat check after opening also refuse a link or special file that appears
    // after the check above.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (truncate)
        flags |= O_TRUNC;
    // Run records hold notes about patients: owner-only, like the database.
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // An existing file loses its group and other bits: 0644 becomes 0600.
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    if (!existed)
        syncFolder(parentFolder(path).empty() ? "." : parentFolder(path));
    return std::make_unique<PosixAppendFile>(fd);
}

ReplacementFile::ReplacementFile(std::string path, std::string temp, int fd)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}

// The temporary sits in the target's folder as ".name.<12 hex>.tmp", so the rename in commit stays
// within one filesystem. O_EXCL with O_NOFOLLOW fails with EEXIST on any existing name, link or
// not, and another suffix is drawn, up to 16 times; any other error ends the attempts. fchmod sets
// kPrivateFileMode exactly, whatever the umask removed.
std::unique_ptr<ReplacementFile> ReplacementFile::create(const std::string& path,
                                                         std::string* error) {
    const std::string folder = parentFolder(path);
    const std::string name = baseName(path);
    if (name.empty() || name == "." || name == "..") {
        if (error)
            *error = "not a file name: " + path;
        return nullptr;
    }
    int lastErrno = 0;
    // A name already taken (even by a link or a FIFO) is never opened: another one is drawn.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temp =
            joinPath(folder, "." + name + "." + unpredictableSuffix() + ".tmp");
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                   kPrivateFileMode);
        if (fd >= 0) {
            ::fchmod(fd, kPrivateFileMode);
            return std::unique_ptr<ReplacementFile>(new ReplacementFile(path, temp, fd));
        }
        lastErrno = errno;
        if (errno != EEXIST)
            break;
    }
    if (error)
        *error =
            std::string("cannot create a file beside ") + path + ": " + std::strerror(lastErrno);
    return nullptr;
}

// An uncommitted temporary is removed, whether writing failed or the object was just dropped.
ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temp_.c_str());
}

// One failed write marks the file failed, so every later write and commit returns false.
bool ReplacementFile::write(std::string_view data) {
    if (fd_ < 0 || failed_)
        return false;
    if (!writeAllFd(fd_, data))
        failed_ = true;
    return !failed_;
}

// fsync before the rename keeps a power loss from leaving the target name on an empty or partial
// file. The descriptor is closed even when fsync fails, so a failed commit cannot be retried and
// the destructor removes the temporary. Once renamed, committed_ stops that removal, and the
// result is that of the folder sync.
bool ReplacementFile::commit() {
    if (fd_ < 0 || failed_ || committed_)
        return false;
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || ::rename(temp_.c_str(), path_.c_str()) != 0)
        return false;
    committed_ = true;
    const std::string folder = parentFolder(path_);
    return realFileSystem().syncFolder(folder.empty() ? "." : folder);
}

bool writeFileReplacing(const std::string& path, std::string_view contents) {
    auto file = ReplacementFile::create(path);
    return file && file->write(contents) && file->commit();
}

// mkdtemp replaces XXXXXX with a unique name and creates the folder; an empty string means it
// failed.
std::string makePrivateFolder(const std::string& parent) {
    std::string pattern = joinPath(parent.empty() ? "." : parent, ".quorvel-XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return "";
    ::chmod(pattern.c_str(), 0700);
    return pattern;
}

bool PosixFileSystem::replaceAtomically(const std::string& path, std::string_view contents) {
    // A link or a pipe in place of the file is not replaced behind the operator's back. The new
    // file is owner-only, whatever the mode of the one it replaces.
    if (occupiedByNonRegular(path))
        return false;
    return writeFileReplacing(path, contents);
}

std::optional<std::string> PosixFileSystem::readAll(const std::string& path) const {
    // max_size is the largest a string can hold, so in practice the whole file is read.
    return readRegular(path, std::string().max_size());
}

std::optional<std::string> PosixFileSystem::readPrefix(const std::string& path,
                                                       size_t maxBytes) const {
    return readRegular(path, maxBytes);
}

// fs::exists follows links, and any error reads as absent.
bool PosixFileSystem::exists(const std::string& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Uses lstat, so a link to a regular file does not count as one.
bool PosixFileSystem::isRegularFile(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::isDirectory(const std::string& path) const {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Walks up from the path collecting each missing level, then creates them outermost first.
// Example: with only "a" present, "a/b/c" collects "a/b/c" and "a/b" and creates "a/b" then
// "a/b/c". chmod applies mode exactly despite the umask. mkdir failures are not checked; the
// result is whether the path is a folder at the end, so a folder another process made meanwhile
// counts.
bool makeFolders(const std::string& path, unsigned mode) {
    std::error_code ec;
    std::vector<std::string> missing;
    for (fs::path p = fs::path(path); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p.string());
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), mode) == 0)
            ::chmod(it->c_str(), mode);
    return fs::is_directory(path, ec);
}

// Only the parent of the deepest folder is synced, and that sync's result does not change the
// return value.
bool PosixFileSystem::createDirectories(const std::string& path) {
    if (!makeFolders(path))
        return false;
    const std::string folder = parentFolder(path);
    syncFolder(folder.empty() ? "." : folder);
    return true;
}

bool PosixFileSystem::removeFile(const std::string& path) {
    // A name already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::syncFolder(const std::string& path) {
    // A folder's entries reach the disk only when the folder itself is fsynced; an empty path
    // means the current folder.
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::vector<std::string> PosixFileSystem::list(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    // An error stops the listing and keeps the names read so far; the names come back sorted.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FileSystem& realFileSystem() {
    // One function-local instance, built on first use; C++ makes that construction thread-safe.
    static PosixFileSystem fs;
    return fs;
}

} // namespace quorvel
