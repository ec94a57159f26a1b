// The league's record in an SQLite file: WAL mode, so that `show` and the page
// read while a runner writes; every write in a transaction that takes the
// write lock when it begins; statements prepared once per connection.

#include <chrono>
#include <map>
#include <sqlite3.h>

#include "league/database.hpp"

namespace arena {

namespace {

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyWaitMs = 30'000;

// One connection to the league's file together with the statements prepared on it. A query passes
// through prepared, bind and row_of, and whatever SQLite refuses ends in fail, which throws a
// DatabaseError that begins with the file's name. The connection is opened with
// SQLITE_OPEN_NOMUTEX, so two threads must not use one object at the same time.
class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(const std::string& file) : file_(file) {
        const int opened = sqlite3_open_v2(
            file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        // SQLite usually gives a handle even when opening fails, and the reason is read from it;
        // without one, only the code can be put into words. The handle is closed here because a
        // constructor that throws never reaches the destructor.
        if (opened != SQLITE_OK) {
            const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError(file + ": cannot open: " + reason);
        }
        sqlite3_busy_timeout(db_, kBusyWaitMs);
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }

    ~SqliteDatabase() override {
        // Statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }

    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    DbSystem system() const override { return DbSystem::sqlite; }
    std::string name() const override { return file_; }

    DbRows query(std::string_view sql, const std::vector<DbValue>& params) override {
        sqlite3_stmt* statement = prepared(sql);
        // A cached statement keeps its bindings through a reset. Clearing them makes a parameter
        // missing from params read as NULL instead of the value from an earlier call.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i) {
            bind(statement, i, params[i]);
        }
        DbRows rows;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE) {
                break;
            }
            if (step != SQLITE_ROW) {
                // Copied before the reset, because SQLite may overwrite its message at the next
                // call.
                const std::string reason = sqlite3_errmsg(db_);
                sqlite3_reset(statement);
                fail(reason);
            }
            rows.emplace_back(row_of(statement));
        }
        sqlite3_reset(statement);
        return rows;
    }

    void script(std::string_view sql) override {
        char* message = nullptr;
        // The copy adds the closing zero that sqlite3_exec needs and a string_view need not have.
        // Several statements may stand in one text; rows they yield are dropped.
        if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string reason = message ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            fail(reason);
        }
    }

    // A plain BEGIN takes no lock until it is used, and turning a read into a write can fail at
    // once if another connection has written meanwhile. IMMEDIATE does its waiting here, before
    // anything is read.
    void begin(bool writes) override { script(writes ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { script("COMMIT"); }
    void rollback() override {
        // After some errors, such as a full disk, SQLite has already rolled back by itself, and a
        // second ROLLBACK would be an error of its own. Autocommit is off only while a transaction
        // is open.
        if (!sqlite3_get_autocommit(db_)) {
            script("ROLLBACK");
        }
    }

    std::int64_t now_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    // One runner writes an SQLite league, and its transactions that write
    // hold the whole database.
    std::string_view claim_clause() const override { return ""; }
    std::string_view lock_clause() const override { return ""; }

private:
    [[noreturn]] void fail(const std::string& reason) const {
        throw DatabaseError(file_ + ": " + reason);
    }

    // The key is the exact text, so a different space makes another statement. The map owns what
    // is returned; callers reset it but never finalize it.
    sqlite3_stmt* prepared(std::string_view sql) {
        const auto found = statements_.find(sql);
        if (found != statements_.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        // Only the first statement of the text is compiled, since the pointer to the rest is not
        // asked for.
        if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            fail(sqlite3_errmsg(db_));
        }
        statements_.emplace(std::string(sql), statement);
        return statement;
    }

    void bind(sqlite3_stmt* statement, std::size_t index, const DbValue& value) {
        // params[0] belongs to $1. SQLite treats $1 as a name and numbers names as they first
        // appear, so in a text where $2 comes before $1, $2 has position 1; hence the lookup by
        // name.
        const std::string name = "$" + std::to_string(index + 1);
        const int at = sqlite3_bind_parameter_index(statement, name.c_str());
        if (at == 0) {
            fail("the statement has no parameter " + name);
        }
        int bound = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            bound = sqlite3_bind_int64(statement, at, *number);
        } else if (const auto* real = std::get_if<double>(&value)) {
            bound = sqlite3_bind_double(statement, at, *real);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement does not depend on
            // how long the value lives.
            bound = sqlite3_bind_text(statement, at, text->data(), static_cast<int>(text->size()),
                                      SQLITE_TRANSIENT);
        } else {
            bound = sqlite3_bind_null(statement, at);
        }
        if (bound != SQLITE_OK) {
            fail(sqlite3_errmsg(db_));
        }
    }

    static std::vector<DbValue> row_of(sqlite3_stmt* statement) {
        const int columns = sqlite3_column_count(statement);
        std::vector<DbValue> values;
        values.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            // SQLite types each value, not the column, so the same column can give different kinds
            // from row to row.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER:
                values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(statement, c));
                break;
            case SQLITE_NULL:
                values.emplace_back(std::monostate{});
                break;
            default: {
                // Text is fetched before its length, because the fetch may convert the value and
                // change its size. Taking the length from SQLite also keeps zero bytes inside the
                // text.
                const auto* text = sqlite3_column_text(statement, c);
                values.emplace_back(
                    std::string(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
            }
            }
        }
        return values;
    }

    std::string file_;
    sqlite3* db_ = nullptr;
    // std::less<> lets a string_view be looked up without building a string first.
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

} // namespace

std::unique_ptr<Database> open_sqlite(const std::string& file) {
    return std::make_unique<SqliteDatabase>(file);
}

} // namespace arena
