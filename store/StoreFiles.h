// File handling of the data store: copies that are either complete or absent, folder copies for
// the run-data archive, and names matched without regard to case. The store has no other door
// to the file system, so these stand on POSIX directly.
#pragma once

#include <string>

namespace quorvel::store {

// A local date and time as the start-up code hands it in (the store reads no clock).
struct TimeStamp {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // "2024-3-7-9.5.41": year-month-day-hour.minute.second, no leading zeros.
    std::string text() const;
};

// The path of the entry of `folder` named `name` ignoring case (the exact name first), or "".
std::string findEntryIgnoringCase(const std::string& folder, const std::string& name);
// The existing entry, or `folder/name` when there is none.
std::string entryPath(const std::string& folder, const std::string& name);

// Copies a file so that `to` holds either its old contents or the complete copy: the copy is
// written under a temporary name, synced and renamed. The copy keeps the source's permissions
// (the database stays owner-only).
bool copyFileDurably(const std::string& from, const std::string& to);
// Copies a folder tree into `to`, which must not exist yet; files and folders are synced.
// Symbolic links are not followed or copied.
bool copyFolderDurably(const std::string& from, const std::string& to);
bool removeTree(const std::string& path);
// Renames and makes both folders' entries durable.
bool renameDurably(const std::string& from, const std::string& to);
bool syncFolderOf(const std::string& path);
bool makeFolder(const std::string& path);
bool isFile(const std::string& path);
bool isFolder(const std::string& path);
// `base`, or `base-2`, `base-3`, ... : the first name not taken in `folder`.
std::string freeName(const std::string& folder, const std::string& base);

} // namespace quorvel::store
