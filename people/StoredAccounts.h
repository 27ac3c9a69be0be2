// The accounts kept in the site's database, looked up by name and password: the one check that
// both the console's log-in and the browser view's make.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::store {
class Database;
}

namespace quorvel::people {

struct MatchedAccount {
    std::int64_t id = 0;
    int accessRights = 0;
};

// The stored account whose name matches `userName` without regard to case (the touch keyboard
// types capitals only) and whose password is `password`. Users may share a name; the first row
// (lowest ID) whose password matches wins. A name without any row costs the same hashing time as
// a wrong password, so the answer's time does not tell which names exist.
std::optional<MatchedAccount> MatchStoredAccount(store::Database& db, const std::string& userName,
                                                 const std::string& password);

} // namespace quorvel::people
