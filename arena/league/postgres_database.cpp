// The league's record on a PostgreSQL server, for runners on many machines:
// every value travels as a parameter of its own type, claims skip the rows
// other runners hold, and the server's clock is every runner's clock.

#include <libpq-fe.h>

#include "league/database.hpp"
#include "util/format_text.hpp"

namespace arena {

namespace {

// Type ids of the server's built-in types.
constexpr Oid kInt8 = 20;
constexpr Oid kText = 25;
constexpr Oid kFloat8 = 701;

// Frees a result on every way out, also when check throws.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Parameters as libpq takes them: text, each with its type.
struct Params {
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<Oid> types;

    // values holds pointers into texts, so a Params has to stay in place and unchanged until the
    // call that uses it returns. A copy would still point into the texts of the original.
    explicit Params(const std::vector<DbValue>& params) {
        texts.reserve(params.size());
        for (const DbValue& value : params) {
            if (const auto* number = std::get_if<std::int64_t>(&value)) {
                texts.push_back(std::to_string(*number));
                types.push_back(kInt8);
            } else if (const auto* real = std::get_if<double>(&value)) {
                // Seventeen significant digits are enough for a double to come back exactly as it
                // was.
                texts.push_back(format_text("%.17g", *real));
                types.push_back(kFloat8);
            } else if (const auto* string = std::get_if<std::string>(&value)) {
                texts.push_back(*string);
                types.push_back(kText);
            } else {
                // The empty text only keeps the three lists in step, so that index i means the
                // same parameter in each. Type 0 leaves it to the server to infer the type of the
                // null.
                texts.emplace_back();
                types.push_back(0);
            }
        }
        // The pointers are taken in a second pass, when texts no longer grows. A short string
        // keeps its characters inside the object, so moving it would leave its pointer dangling.
        for (std::size_t i = 0; i < params.size(); ++i) {
            values.push_back(std::holds_alternative<std::monostate>(params[i]) ? nullptr
                                                                               : texts[i].c_str());
        }
    }
};

// Replaces libpq's default, which prints notices to stderr.
void ignore_notice(void*, const char*) {}

class PostgresDatabase final : public Database {
public:
    // Errors start with the masked name, not with the address as given.
    explicit PostgresDatabase(const std::string& url) : name_(masked_url(url)) {
        connection_ = PQconnectdb(url.c_str());
        if (PQstatus(connection_) != CONNECTION_OK) {
            // PQconnectdb returns null only when memory runs out, and PQstatus reports that as a
            // bad connection too. The message belongs to the connection, so it is copied before
            // PQfinish frees it.
            const std::string reason = connection_ ? PQerrorMessage(connection_) : "out of memory";
            // The destructor does not run when a constructor throws, so the connection has to be
            // closed here.
            PQfinish(connection_);
            connection_ = nullptr;
            throw DatabaseError(name_ + ": cannot connect: " + trimmed(reason));
        }
        PQsetNoticeProcessor(connection_, ignore_notice, nullptr);
    }

    ~PostgresDatabase() override { PQfinish(connection_); }
    PostgresDatabase(const PostgresDatabase&) = delete;
    PostgresDatabase& operator=(const PostgresDatabase&) = delete;

    DbSystem system() const override { return DbSystem::postgresql; }
    std::string name() const override { return name_; }

    DbRows query(std::string_view sql, const std::vector<DbValue>& params) override {
        const Params given(params);
        // A string_view need not end in a zero byte, so the statement is copied; the copy lives
        // until the call returns. The last 0 asks for results as text.
        Result result(PQexecParams(connection_, std::string(sql).c_str(),
                                   static_cast<int>(params.size()), given.types.data(),
                                   given.values.data(), nullptr, nullptr, 0));
        check(result.get());
        DbRows rows;
        const int count = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            std::vector<DbValue> values;
            values.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    // A null stays apart from an empty string. Other values come back as strings,
                    // numbers too, and are converted where they are read, as now_ms does with
                    // integer.
                    values.emplace_back(std::monostate{});
                } else {
                    values.emplace_back(
                        std::string(PQgetvalue(result.get(), r, c),
                                    static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
                }
            }
            rows.emplace_back(std::move(values));
        }
        return rows;
    }

    // PQexec accepts several statements separated by semicolons, which PQexecParams refuses, but
    // it takes no parameters.
    void script(std::string_view sql) override {
        Result result(PQexec(connection_, std::string(sql).c_str()));
        check(result.get());
    }

    void begin(bool) override { script("BEGIN"); }
    void commit() override { script("COMMIT"); }
    void rollback() override {
        // Does nothing when no transaction is open. After a failed statement the status is not
        // idle, so the broken transaction is still ended.
        if (PQtransactionStatus(connection_) != PQTRANS_IDLE) {
            script("ROLLBACK");
        }
    }

    // clock_timestamp moves on within a transaction, whereas now() would stay at the transaction's
    // start.
    std::int64_t now_ms() override {
        return query("SELECT CAST(extract(epoch FROM clock_timestamp()) * 1000 AS BIGINT)", {})
            .at(0)
            .integer(0);
    }

    // A claim passes over rows another runner has locked and takes the next one; lock_clause waits
    // for them instead.
    std::string_view claim_clause() const override { return " FOR UPDATE SKIP LOCKED"; }
    std::string_view lock_clause() const override { return " FOR UPDATE"; }

private:
    // Server messages end in a newline and may span several lines; this makes one line of them,
    // fit for an error or a note.
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        for (char& c : text) {
            c = c == '\n' ? ' ' : c;
        }
        return text;
    }

    // A null result has the status of a fatal error, and its reason is then found on the
    // connection.
    void check(PGresult* result) const {
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw DatabaseError(
                name_ + ": " +
                trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_)));
        }
    }

    std::string name_;
    PGconn* connection_ = nullptr;
};

} // namespace

std::unique_ptr<Database> open_postgresql(const std::string& url) {
    return std::make_unique<PostgresDatabase>(url);
}

} // namespace arena
