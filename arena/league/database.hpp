#pragma once

// The league's record is a database, either an SQLite file in the league's
// folder or a PostgreSQL server that runners on many machines share. This is
// the seam between the two: the league writes its SQL once, with parameters
// $1, $2, … for every value (no value is ever spliced into the text), and
// each system runs it. What differs between them (how a transaction that
// writes begins, what "now" is, how a row is claimed by one runner only) is
// asked of the database, never guessed from its text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/error.hpp"

namespace arena {

// A value of a parameter or a column: null, a whole number, a number or text.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// A failure of the database, with the database named (a password masked).
class DatabaseError : public Error {
public:
    explicit DatabaseError(const std::string& message) : Error(ErrorKind::system, message) {}
};

// One row of an answer. Columns are read by position, in the order of the
// query's select list, and converted as asked: a PostgreSQL answer comes as
// text, an SQLite one typed.
class DbRow {
public:
    explicit DbRow(std::vector<DbValue> values) : values_(std::move(values)) {}

    std::size_t size() const { return values_.size(); }
    bool is_null(std::size_t column) const;
    std::int64_t integer(std::size_t column) const;
    int small(std::size_t column) const { return static_cast<int>(integer(column)); }
    double number(std::size_t column) const;
    std::string text(std::size_t column) const;

private:
    std::vector<DbValue> values_;
};

using DbRows = std::vector<DbRow>;

enum class DbSystem { sqlite, postgresql };

class Database {
public:
    virtual ~Database() = default;

    virtual DbSystem system() const = 0;
    // The database as messages name it: a file, or an address with its
    // password masked.
    virtual std::string name() const = 0;

    // Runs one statement with its parameters and returns its rows (those of
    // a RETURNING clause for a change).
    virtual DbRows query(std::string_view sql, const std::vector<DbValue>& params = {}) = 0;
    // Runs statements without parameters, such as a schema.
    virtual void script(std::string_view sql) = 0;

    // A transaction. One that writes takes the database's write lock at once
    // (SQLite's BEGIN IMMEDIATE), so that it never fails half-way for a lock
    // another connection took meanwhile.
    virtual void begin(bool writes) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Milliseconds since 1970 on the database's clock, which every runner of
    // a league shares, so that leases mean the same on every machine.
    virtual std::int64_t now_ms() = 0;
    // What ends a query that claims rows, so that runners at the same time
    // claim different ones and never wait for each other.
    virtual std::string_view claim_clause() const = 0;
    // What ends a query that reads a row this transaction will change, so
    // that other writers wait for it from then on.
    virtual std::string_view lock_clause() const = 0;
};

// Rolls back unless committed, so that an exception leaves nothing written.
class DbTransaction {
public:
    DbTransaction(Database& database, bool writes);
    ~DbTransaction();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;
    void commit();

private:
    Database& database_;
    bool open_ = true;
};

// Whether text names a PostgreSQL database: postgresql://… or postgres://….
bool is_postgresql_url(std::string_view text);

// The address with any password replaced by "***", for messages and logs.
std::string masked_url(std::string_view url);

// The address without its password, for keeping in the league's folder: the
// password comes from the environment (PGPASSWORD) or a password file
// (~/.pgpass) instead, as for every PostgreSQL client.
std::string url_without_password(std::string_view url);

// Opens (creating when missing) an SQLite database in WAL mode.
std::unique_ptr<Database> open_sqlite(const std::string& file);

// Connects to a PostgreSQL database. Throws DatabaseError.
std::unique_ptr<Database> open_postgresql(const std::string& url);

} // namespace arena
