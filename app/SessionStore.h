// The database as the session sees it: closed during an ordinary user's run and opened again
// when the run is left.
#pragma once

#include "store/AuditTrail.h"
#include "store/DataModules.h"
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
    FileSessionStore(std::string path, std::string key)
        : path_(std::move(path)), key_(std::move(key)) {}
    store::Database& db() override {
        if (!db_.isOpen())
            reopen();
        return db_;
    }
    bool isOpen() const override { return db_.isOpen(); }
    void close() override { db_.close(); }
    void reopen() override {
        if (!db_.isOpen()) {
            db_.open(path_, key_);
            store::WriteKeptAuditRows(db_);
        }
    }

private:
    std::string path_, key_;
    store::Database db_;
};

// The console's data module as the session's store: closing drops the connection, reopening
// connects again with the key in force.
class DataModulesSessionStore final : public SessionStore {
public:
    explicit DataModulesSessionStore(store::TDataModules& dm) : dm_(dm) {}
    store::Database& db() override {
        reopen();
        return dm_.db();
    }
    bool isOpen() const override { return dm_.IsConnected(); }
    void close() override { dm_.CloseDatabase(); }
    void reopen() override {
        if (!dm_.IsConnected()) {
            dm_.OpenTables();
            // What happened while the run had it closed goes in first.
            store::WriteKeptAuditRows(dm_.db());
        }
    }

private:
    store::TDataModules& dm_;
};

} // namespace quorvel::app
