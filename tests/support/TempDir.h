// A fresh folder for one test, removed afterwards.
#pragma once

#include <string>

namespace quorvel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    // Copying is deleted because a copy's destructor would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Joins with "/" and no checks, e.g. "data" gives path_ + "/data".
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

} // namespace quorvel::test
