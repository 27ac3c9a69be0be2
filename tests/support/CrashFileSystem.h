// An in-memory file system that knows what a power loss would keep. Data appended is "pending"
// until sync(); a new file's name is pending until its folder is synced. After `crashAfter(k)`
// operations every further operation throws PowerLoss, and `survivors()` yields what the disk
// would hold after the crash: the durable part, plus (optionally) a torn prefix of what was
// pending.
#pragma once

#include "common/FileSystem.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace quorvel::test {

struct PowerLoss : std::runtime_error {
    PowerLoss() : std::runtime_error("simulated power loss") {}
};

class CrashFileSystem final : public FileSystem {
public:
    struct Node {
        std::string durable;
        std::string pending; // appended after the last sync
        bool nameDurable = false;
        bool truncatePending = false; // an open with truncate not yet synced
    };

    // Crash when the operation count reaches k (0: never).
    void crashAfter(long k) { crashAt_ = k; }
    long operations() const { return ops_; }
    bool crashed() const { return crashed_; }

    // What a restart finds: durable files only; `keepTornHalf` keeps the first half of each
    // file's pending bytes, as a disk may when power fails in the middle of a write.
    std::map<std::string, std::string> survivors(bool keepTornHalf) const;
    // Starts over from the given contents, all of them durable.
    void reset(const std::map<std::string, std::string>& files);

    std::unique_ptr<AppendFile> openAppend(const std::string& path, bool truncate) override;
    bool replaceAtomically(const std::string& path, std::string_view contents) override;
    std::optional<std::string> readAll(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    bool isDirectory(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    bool removeFile(const std::string& path) override;
    bool syncFolder(const std::string& path) override;
    std::vector<std::string> list(const std::string& folder) const override;

    // Counts one operation and throws once the crash point is reached.
    void tick();
    Node* node(const std::string& path);

private:
    std::map<std::string, Node> files_;
    std::map<std::string, bool> folders_; // path -> durable
    long ops_ = 0;
    long crashAt_ = 0;
    bool crashed_ = false;
};

} // namespace quorvel::test
