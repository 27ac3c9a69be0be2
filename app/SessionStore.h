// The database as the session sees it: closed during an ordinary user's run and opened again
// when the run is left.
#pragma once

#include "store/SqlDatabase.h"

namespace quorvel::app {

class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual store::Database& db() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual void reopen() = 0;
};

// A store over one database file and its key.
class FileSessionStore final : public SessionStore {
public:
    FileSessionStore(std::string path, std::string key) : path_(std::move(path)), key_(std::move(key)) {}
    store::Database& db() override {
        if (!db_.isOpen())
            reopen();
        return db_;
    }
    bool isOpen() const override { return db_.isOpen(); }
    void close() override { db_.close(); }
    void reopen() override {
        if (!db_.isOpen())
            db_.open(path_, key_);
    }

private:
    std::string path_, key_;
    store::Database db_;
};

} // namespace quorvel::app
