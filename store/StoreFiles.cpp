/*
 * Gives the store its file operations on plain POSIX calls: copying a file or a folder tree so the
 * copy reaches the disk, removing and renaming with the containing folder synced, and finding an
 * entry by name regardless of case. The durable operations follow one order: write and fsync the
 * data, then fsync the folder holding the new entry through syncFolderOf. Folder copies recurse
 * through copyFolderDurably, which writes each regular file into a new file that must not exist
 * yet.
 */
#include "store/StoreFiles.h"

#include "common/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quorvel::store {

namespace fs = std::filesystem;

namespace {

// "a/b.db" gives "a"; a bare "b.db" has an empty parent and gives ".", so a sync still opens a
// folder.
std::string parentOf(const std::string& path) {
    const std::string p = fs::path(path).parent_path().string();
    return p.empty() ? "." : p;
}

// False when the open or the fsync fails; the close's result is not looked at.
bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Copies the bytes of regular file `from` into the open file `out`.
bool copyInto(const std::string& from, int out) {
    const int in = openRegularFile(from);
    if (in < 0)
        return false;
    bool ok = true;
    // Reads in 64 KiB blocks until read returns 0; a read or write interrupted by a signal (EINTR)
    // is tried again rather than counted as failure.
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so each block is written from `done` on until all
        // `n` bytes are out; a write error breaks this loop and the check below ends the outer
        // one.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    return ok;
}

// Copies `from` into a new owner-only file `to` (which must not exist yet) and syncs it.
bool copyBytes(const std::string& from, const std::string& to) {
    // O_EXCL makes the open fail when `to` exists, so nothing is written over. The mode given to
    // open is reduced by the umask, which is why fchmod sets it again.
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (out < 0)
        return false;
    ::fchmod(out, kPrivateFileMode);
    bool ok = copyInto(from, out);
    ok = ok && ::fsync(out) == 0;
    // The close is evaluated before `ok`, so the file is closed even after a failed copy, and a
    // failing close also makes the result false.
    ok = (::close(out) == 0) && ok;
    return ok;
}

} // namespace

// No padding: 2024-12-31 23:59:00 gives "2024-12-31-23.59.0".
std::string TimeStamp::text() const {
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + "-" +
           std::to_string(hour) + "." + std::to_string(minute) + "." + std::to_string(second);
}

std::string findEntryIgnoringCase(const std::string& folder, const std::string& name) {
    const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
    std::error_code ec;
    // An empty `folder` means the current one. An error from exists counts as not found and falls
    // through to the scan.
    if (fs::exists(dir / name, ec))
        return (dir / name).string();
    // The first strcasecmp match in directory order wins, and that order is unspecified, so two
    // entries differing only in case may give either; an error reading the folder ends the scan
    // with an empty result.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (::strcasecmp(entry.c_str(), name.c_str()) == 0)
            return it->path().string();
    }
    return "";
}

std::string entryPath(const std::string& folder, const std::string& name) {
    std::string found = findEntryIgnoringCase(folder, name);
    // The fallback joins `folder` as given, so an empty `folder` yields the bare name.
    return found.empty() ? (fs::path(folder) / name).string() : found;
}

bool isFile(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts as a file; a missing path is
    // false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool syncFolderOf(const std::string& path) {
    return syncPath(parentOf(path), O_RDONLY | O_DIRECTORY);
}

bool makeFolder(const std::string& path) {
    // Backups and corrupt copies hold the whole database: the folders made for them are not
    // left to the umask.
    if (!makeFolders(path, 0750))
        return false;
    // The result is true once the folders exist, whether or not this sync of the parent succeeds.
    syncFolderOf(path);
    return true;
}

bool copyFileDurably(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Copies of the database and the configuration are owner-only whatever the source's mode.
    auto file = ReplacementFile::create(to);
    // commit runs only after copyInto has written every byte.
    return file && copyInto(from, file->fd()) && file->commit();
}

bool copyFolderDurably(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // mkdir fails when `to` exists, so a copy never merges into an older folder; the chmod after
    // it restores bits the umask took.
    if (::mkdir(to.c_str(), kFolderMode) != 0)
        return false;
    ::chmod(to.c_str(), kFolderMode);
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string src = it->path().string();
        const std::string dst = (fs::path(to) / name).string();
        struct stat est {};
        // lstat does not follow links: a symbolic link is neither folder nor regular file and is
        // skipped, like every other entry type.
        if (::lstat(src.c_str(), &est) != 0)
            return false;
        if (S_ISDIR(est.st_mode)) {
            if (!copyFolderDurably(src, dst))
                return false;
        } else if (S_ISREG(est.st_mode)) {
            if (!copyBytes(src, dst))
                return false;
        }
    }
    // An iterator error ends the loop without a throw, so it is checked here. On any failure the
    // entries copied so far stay in `to`.
    if (ec)
        return false;
    // Files were synced by copyBytes and subfolders by their own calls; last `to` itself is
    // synced, then its parent so the entry `to` is durable.
    return syncPath(to, O_RDONLY | O_DIRECTORY) && syncFolderOf(to);
}

bool removeTree(const std::string& path) {
    std::error_code ec;
    // remove_all reports a missing path as no error, so removing what is not there succeeds.
    fs::remove_all(path, ec);
    if (ec)
        return false;
    syncFolderOf(path);
    return true;
}

bool renameDurably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // Only the target folder's sync decides the result.
    syncFolderOf(from);
    return syncFolderOf(to);
}

std::string freeName(const std::string& folder, const std::string& base) {
    std::error_code ec;
    std::string name = base;
    // Suffixes start at 2: with "Backup" and "Backup-2" taken, "Backup-3" is returned. An error
    // from exists counts as taken.
    for (int n = 2; fs::exists(fs::path(folder) / name, ec); ++n)
        name = base + "-" + std::to_string(n);
    return (fs::path(folder) / name).string();
}

} // namespace quorvel::store
