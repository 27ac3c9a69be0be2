// The one door through which the console writes files that must survive a power loss.
// Run records, the configuration file and restore information all go through it, so a test
// double can tell what is durable from what is only pending and show what a crash would leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A file kept open for appending (the run text files stay open for a whole run).
class AppendFile {
public:
    virtual ~AppendFile() = default;
    virtual bool append(std::string_view data) = 0;
    // Makes everything appended so far durable (flush + fdatasync).
    virtual bool sync() = 0;
    virtual void close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens for appending; `truncate` empties the file first. A new file makes its folder
    // durable too, so the file's name survives a power loss as well as its contents.
    virtual std::unique_ptr<AppendFile> openAppend(const std::string& path, bool truncate) = 0;
    // Writes a whole file so that a reader sees either the old or the new contents, never a
    // mixture: temporary file, sync, rename, sync of the folder.
    virtual bool replaceAtomically(const std::string& path, std::string_view contents) = 0;
    virtual std::optional<std::string> readAll(const std::string& path) const = 0;
    // At most `maxBytes` from the start of a file, so that a reader of small files (the
    // configuration file) is not made to swallow a huge one.
    virtual std::optional<std::string> readPrefix(const std::string& path, size_t maxBytes) const {
        auto all = readAll(path);
        if (all && all->size() > maxBytes)
            all->resize(maxBytes);
        return all;
    }
    virtual bool exists(const std::string& path) const = 0;
    // A plain file, not a link, FIFO or device; the real file system reads, appends to and
    // replaces nothing else.
    virtual bool isRegularFile(const std::string& path) const { return exists(path); }
    virtual bool isDirectory(const std::string& path) const = 0;
    // Folders that are made get kFolderMode (owner all, group read), not the umask's choice.
    virtual bool createDirectories(const std::string& path) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool syncFolder(const std::string& path) = 0;
    // Names (not paths) of the entries of a folder, sorted.
    virtual std::vector<std::string> list(const std::string& folder) const = 0;
};

// The real file system of the machine.
inline constexpr unsigned kFolderMode = 0750;

class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<AppendFile> openAppend(const std::string& path, bool truncate) override;
    bool replaceAtomically(const std::string& path, std::string_view contents) override;
    std::optional<std::string> readAll(const std::string& path) const override;
    std::optional<std::string> readPrefix(const std::string& path, size_t maxBytes) const override;
    bool exists(const std::string& path) const override;
    bool isRegularFile(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    bool removeFile(const std::string& path) override;
    bool syncFolder(const std::string& path) override;
    std::vector<std::string> list(const std::string& folder) const override;
};

// Patient data (run files, exports, archives, PDFs, ".error" files, backups) is owner-only,
// whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;

// The one way a file that replaces another is begun. The temporary file lies beside `path`
// under a name no one can guess, is created exclusively (a link, FIFO or file planted there
// makes the creation fail instead of being followed, truncated or waited on) and is owner-only
// whatever the umask. Until commit() succeeds, the temporary file is removed when this object
// goes away; `path` itself is untouched.
class ReplacementFile {
public:
    // Nothing when no temporary file could be made (missing folder, no rights); `error` says why.
    static std::unique_ptr<ReplacementFile> create(const std::string& path,
                                                   std::string* error = nullptr);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return temp_; }
    bool write(std::string_view data);
    // Syncs the contents, renames the temporary file over `path` and syncs the folder. A link
    // standing at `path` is replaced, never followed.
    bool commit();

private:
    ReplacementFile(std::string path, std::string temp, int fd);
    std::string path_;
    std::string temp_;
    int fd_;
    bool failed_ = false;
    bool committed_ = false;
};

// `contents` written to `path` through a ReplacementFile.
bool writeFileReplacing(const std::string& path, std::string_view contents);

// A new folder inside `parent` that only this user can enter (0700), under a name no one can
// guess, for a writer that insists on opening its output by name (the PDF printer). "" when it
// could not be made. The caller removes it.
std::string makePrivateFolder(const std::string& parent);

// Opens `path` for reading without following a link and without waiting on a FIFO or a device;
// -1 unless it is a regular file.
int openRegularFile(const std::string& path);

// The process-wide real file system, for code that is not handed another one.
FileSystem& realFileSystem();

// Makes `path` and every missing folder above it, each with `mode` set explicitly whatever the
// process umask (the folders hold patients' records and copies of the database). Makes nothing
// durable; true when `path` is a folder afterwards.
bool makeFolders(const std::string& path, unsigned mode = kFolderMode);

// The folder part of a path ("" for a bare name) and a path joined from a folder and a name.
std::string parentFolder(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace quorvel
