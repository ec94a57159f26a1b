// The league's database seam and the choice of its engine; see database.hpp.

#include "league/database.hpp"

#include <charconv>
#include <cstdlib>

namespace arena {

namespace {

// Converts stored column values to the type a caller asks for, rolls back transactions left
// uncommitted, and takes passwords out of database addresses. A DbRow read looks for the wanted
// type first, then tries conversions; when none applies it ends here, in a DatabaseError that
// gives the column's position. DbTransaction begins in its constructor and counts as open until
// commit succeeds, which tells its destructor whether to roll back. masked_url and
// url_without_password share one rewriting routine and differ only in the replacement they pass.
[[noreturn]] void wrong_kind(std::size_t column, const char* wanted) {
    throw DatabaseError("column " + std::to_string(column) + " holds no " + wanted);
}

// Where the parts of a database address begin and end.
struct UrlParts {
    std::size_t authority = 0;
    std::size_t authority_end = 0;
    std::size_t query = std::string_view::npos;
};

UrlParts parts_of(std::string_view url) {
    UrlParts parts;
    const std::size_t scheme = url.find("://");
    parts.authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    // Without a / or ? after the authority the search gives npos, which min turns into the
    // address's size. For ann:pw@db/l, which has no scheme, the authority runs from 0 to 9.
    parts.authority_end = std::min(url.find_first_of("/?", parts.authority), url.size());
    parts.query = url.find('?');
    return parts;
}

// The address with the password, where there is one, replaced by `with`, or
// left out when `with` is empty.
std::string replace_password(std::string_view url, std::string_view with) {
    const UrlParts parts = parts_of(url);
    std::string out(url.substr(0, parts.authority));
    const std::string_view authority =
        url.substr(parts.authority, parts.authority_end - parts.authority);
    // The last @ divides user from host, so an @ inside the password stays on the password's side:
    // ann:p@w@db becomes ann:***@db.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user_info = authority.substr(0, at);
        const std::size_t colon = user_info.find(':');
        out += user_info.substr(0, colon);
        if (colon != std::string_view::npos && !with.empty()) {
            out += ":";
            out += with;
        }
        out += authority.substr(at);
    } else {
        out += authority;
    }
    const std::size_t query_start =
        parts.query == std::string_view::npos ? url.size() : parts.query;
    out += url.substr(parts.authority_end, query_start - parts.authority_end);
    if (parts.query == std::string_view::npos) {
        return out;
    }
    // A password may also be given as a parameter.
    std::string_view rest = url.substr(parts.query + 1);
    std::string kept;
    while (!rest.empty()) {
        const std::size_t amp = std::min(rest.find('&'), rest.size());
        const std::string_view pair = rest.substr(0, amp);
        rest = amp < rest.size() ? rest.substr(amp + 1) : std::string_view();
        std::string piece(pair);
        // Other parameters pass through in their order. An empty replacement drops the pair, so
        // password=x&a=1 leaves a=1; with *** it becomes password=***&a=1.
        if (pair.substr(0, 9) == "password=") {
            if (with.empty()) {
                continue;
            }
            piece = "password=" + std::string(with);
        }
        kept += (kept.empty() ? "" : "&") + piece;
    }
    return kept.empty() ? out : out + "?" + kept;
}

} // namespace

bool DbRow::is_null(std::size_t column) const {
    return std::holds_alternative<std::monostate>(values_.at(column));
}

// Null has no whole number and throws, so a nullable column needs is_null first. A position past
// the row's end throws std::out_of_range from at(), not DatabaseError.
std::int64_t DbRow::integer(std::size_t column) const {
    const DbValue& value = values_.at(column);
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        std::int64_t parsed = 0;
        const auto [end, error] =
            std::from_chars(text->data(), text->data() + text->size(), parsed);
        // The whole text must be consumed: "12" gives 12, while "12a", an empty text or a value
        // beyond 64 bits falls through to wrong_kind.
        if (error == std::errc() && end == text->data() + text->size()) {
            return parsed;
        }
    }
    if (const auto* real = std::get_if<double>(&value)) {
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*real);
    }
    wrong_kind(column, "whole number");
}

double DbRow::number(std::size_t column) const {
    const DbValue& value = values_.at(column);
    if (const auto* real = std::get_if<double>(&value)) {
        return *real;
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*number);
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        char* end = nullptr;
        const double parsed = std::strtod(text->c_str(), &end);
        // On empty text strtod stops where it began, which is also the text's end, so the end test
        // alone would accept it as 0.
        if (!text->empty() && end == text->c_str() + text->size()) {
            return parsed;
        }
    }
    wrong_kind(column, "number");
}

std::string DbRow::text(std::size_t column) const {
    const DbValue& value = values_.at(column);
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (std::holds_alternative<std::monostate>(value)) {
        // Null reads as empty text here, unlike in integer and number; only is_null tells the two
        // apart.
        return "";
    }
    wrong_kind(column, "text");
}

DbTransaction::DbTransaction(Database& database, bool writes) : database_(database) {
    // If begin throws, the object was never constructed, so its destructor does not run and no
    // rollback is sent.
    database_.begin(writes);
}

DbTransaction::~DbTransaction() {
    if (open_) {
        try {
            database_.rollback();
        } catch (const DatabaseError&) {
            // The connection is gone, and the transaction with it.
        }
    }
}

void DbTransaction::commit() {
    database_.commit();
    // Cleared only after the database's commit returns: when that throws, the destructor still
    // rolls back.
    open_ = false;
}

bool is_postgresql_url(std::string_view text) {
    return text.substr(0, 13) == "postgresql://" || text.substr(0, 11) == "postgres://";
}

std::string masked_url(std::string_view url) {
    return replace_password(url, "***");
}

std::string url_without_password(std::string_view url) {
    return replace_password(url, "");
}

} // namespace arena
