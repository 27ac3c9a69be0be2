/*
 * Implements the FileSystem interface on POSIX calls and std::filesystem, reporting failures as
 * false, nullopt or nullptr instead of exceptions. Whenever a new name appears in a folder (a
 * newly created append file, a replaced file, a made directory), that folder is fsynced so the
 * name survives a crash. realFileSystem hands out one shared static instance.
 */
#include "app/common/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// write may take fewer bytes than offered, so the loop resends the rest; EINTR retries, and any
// other error returns false with part of the data already written.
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

class PosixAppendFile final : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    ~PosixAppendFile() override { close(); }
    bool append(std::string_view data) override { return fd_ >= 0 && writeAllFd(fd_, data); }
    bool sync() override { return fd_ >= 0 && ::fdatasync(fd_) == 0; }
    // Setting fd_ to -1 makes a second close, including the destructor's, a no-op, and makes later
    // append and sync fail.
    void close() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

} // namespace

// "a/b/c" gives "a/b", "/x" gives "/", and a bare "name" gives "", which callers turn into ".".
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::unique_ptr<AppendFile> PosixFileSystem::openAppend(const std::string& path, bool truncate) {
    // Checked before open, so only a file this call creates causes the folder sync; that sync's
    // result is ignored.
    const bool existed = exists(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (truncate)
        flags |= O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return nullptr;
    if (!existed)
        syncFolder(parentFolder(path).empty() ? "." : parentFolder(path));
    return std::make_unique<PosixAppendFile>(fd);
}

// The contents are written and fsynced under path + ".tmp" before the rename, so readers see
// either the old file or the whole new one; on failure the temporary is unlinked and the original
// stays untouched.
bool PosixFileSystem::replaceAtomically(const std::string& path, std::string_view contents) {
    const std::string tmp = path + ".tmp";
    // Keep the permissions of the file being replaced (the secrets file is owner-only).
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    ::fchmod(fd, mode);
    const bool ok = writeAllFd(fd, contents) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    const std::string folder = parentFolder(path);
    // Returns false when the folder sync fails, even though the new contents are already in place.
    return syncFolder(folder.empty() ? "." : folder);
}

std::optional<std::string> PosixFileSystem::readAll(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    const bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err)
        return std::nullopt;
    return out;
}

std::optional<std::string> PosixFileSystem::readPrefix(const std::string& path,
                                                       size_t maxBytes) const {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string out;
    char buf[65536];
    // Each read asks for at most the remaining room, so the result never exceeds maxBytes; a
    // maxBytes of 0 returns "" once the file opens.
    while (out.size() < maxBytes) {
        const size_t n = std::fread(buf, 1, std::min(sizeof buf, maxBytes - out.size()), f);
        if (n == 0)
            break;
        out.append(buf, n);
    }
    const bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err)
        return std::nullopt;
    return out;
}

bool PosixFileSystem::exists(const std::string& path) const {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool PosixFileSystem::isDirectory(const std::string& path) const {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool PosixFileSystem::createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // Success is judged by the folder existing afterwards, so an already existing folder counts;
    // only its immediate parent is synced.
    if (!fs::is_directory(path, ec))
        return false;
    const std::string folder = parentFolder(path);
    syncFolder(folder.empty() ? "." : folder);
    return true;
}

bool PosixFileSystem::removeFile(const std::string& path) {
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::syncFolder(const std::string& path) {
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
    // A listing error ends the loop and returns the names gathered so far, sorted bytewise,
    // folders included.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FileSystem& realFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

} // namespace quorvel
