/*
 * Implements the crash-simulating file system. Each call that changes the file system, and each
 * append and sync on an open file, passes through tick(), which counts it and throws PowerLoss at
 * the chosen count and on every call after that. Files are Nodes keyed by path whose durable part
 * changes only on sync or on an atomic replace; folders sit in a separate map. survivors() builds
 * from the Nodes what a restart would see, and reset() seeds the next run from such a map.
 */
#include "support/CrashFileSystem.h"

#include <algorithm>

namespace quorvel::test {

namespace {

// The handle keeps only the path and looks its Node up on each call, so once the file has been
// removed, append and sync return false.
class CrashAppendFile final : public AppendFile {
public:
    CrashAppendFile(CrashFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    bool append(std::string_view data) override {
        // The tick comes first, so a crash at this operation loses the data before it reaches
        // pending.
        fs_.tick();
        auto* n = fs_.node(path_);
        if (!n || closed_)
            return false;
        n->pending.append(data);
        return true;
    }
    bool sync() override {
        fs_.tick();
        auto* n = fs_.node(path_);
        if (!n || closed_)
            return false;
        // A truncating open reaches the durable bytes only here: the old durable content is
        // dropped, then the pending bytes are added.
        if (n->truncatePending) {
            n->durable.clear();
            n->truncatePending = false;
        }
        n->durable += n->pending;
        n->pending.clear();
        return true;
    }
    // close neither ticks nor syncs, so any unsynced bytes stay pending.
    void close() override { closed_ = true; }

private:
    CrashFileSystem& fs_;
    std::string path_;
    bool closed_ = false;
};

} // namespace

void CrashFileSystem::tick() {
    if (crashed_)
        throw PowerLoss();
    ++ops_;
    // With crashAfter(3) the first two operations pass and the third throws; a crashAt_ of 0 never
    // crashes.
    if (crashAt_ > 0 && ops_ >= crashAt_) {
        crashed_ = true;
        throw PowerLoss();
    }
}

CrashFileSystem::Node* CrashFileSystem::node(const std::string& path) {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
}

std::map<std::string, std::string> CrashFileSystem::survivors(bool keepTornHalf) const {
    std::map<std::string, std::string> out;
    for (const auto& [path, n] : files_) {
        // A file whose name was never made durable, by syncFolder or replaceAtomically, is lost
        // entirely, whatever its contents.
        if (!n.nameDurable)
            continue;
        std::string content = n.truncatePending ? std::string() : n.durable;
        if (keepTornHalf && !n.pending.empty())
            content += n.pending.substr(0, n.pending.size() / 2);
        out[path] = content;
    }
    return out;
}

void CrashFileSystem::reset(const std::map<std::string, std::string>& files) {
    // folders_ is not cleared here, so folders known before the reset stay known.
    files_.clear();
    for (const auto& [path, content] : files) {
        Node n;
        n.durable = content;
        n.nameDurable = true;
        files_[path] = n;
        folders_[parentFolder(path)] = true;
    }
    ops_ = 0;
    crashAt_ = 0;
    crashed_ = false;
}

std::unique_ptr<AppendFile> CrashFileSystem::openAppend(const std::string& path, bool truncate) {
    tick();
    auto it = files_.find(path);
    if (it == files_.end()) {
        // A new Node starts with nameDurable false, so the file vanishes in a crash until its
        // folder is synced.
        files_[path] = Node{};
    } else if (truncate) {
        it->second.pending.clear();
        // An existing file's pending bytes are dropped at once, but its durable bytes survive
        // until the first sync.
        it->second.truncatePending = true;
    }
    return std::make_unique<CrashAppendFile>(*this, path);
}

bool CrashFileSystem::replaceAtomically(const std::string& path, std::string_view contents) {
    tick();
    // The whole Node is replaced, so pending data and any pending truncate of the old file are
    // discarded, and a crash after this call keeps the new contents.
    Node n;
    n.durable = std::string(contents);
    n.nameDurable = true;
    files_[path] = n;
    return true;
}

std::optional<std::string> CrashFileSystem::readAll(const std::string& path) const {
    auto it = files_.find(path);
    if (it == files_.end())
        return std::nullopt;
    const Node& n = it->second;
    // Reads see what the running program would: pending bytes included, and durable bytes hidden
    // while a truncate is pending.
    return (n.truncatePending ? std::string() : n.durable) + n.pending;
}

bool CrashFileSystem::exists(const std::string& path) const {
    return files_.count(path) > 0 || folders_.count(path) > 0;
}

bool CrashFileSystem::isDirectory(const std::string& path) const {
    return folders_.count(path) > 0;
}

bool CrashFileSystem::createDirectories(const std::string& path) {
    tick();
    folders_[path] = true;
    return true;
}

bool CrashFileSystem::removeFile(const std::string& path) {
    tick();
    files_.erase(path);
    return true;
}

bool CrashFileSystem::syncFolder(const std::string& path) {
    tick();
    // The folder "." also claims paths that have no parent folder.
    for (auto& [p, n] : files_)
        if (parentFolder(p) == path || (path == "." && parentFolder(p).empty()))
            n.nameDurable = true;
    return true;
}

std::vector<std::string> CrashFileSystem::list(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& [p, n] : files_)
        if (parentFolder(p) == folder)
            names.push_back(p.substr(folder.size() + 1));
    for (const auto& [p, d] : folders_)
        if (parentFolder(p) == folder && p != folder)
            names.push_back(p.substr(folder.size() + 1));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace quorvel::test
