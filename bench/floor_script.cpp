// The floor script read from a recorded game; see floor_script.hpp.

#include "bench/floor_script.hpp"

#include <array>
#include <fstream>
#include <stdexcept>

namespace bench {

namespace {

// Cuts the trace bytes of one turn into records, and moves whole scripts to and from a binary
// file. split_turn_trace walks the chunk from one record to the next: it computes the length of a
// map dump and ends other records where a known beginning follows. save_floor_script and
// load_floor_script have to agree field by field: the magic line, a block count, then for each
// block a record count, its records and its answer. Texts are stored behind their length, and
// counts and lengths take four bytes, lowest first.
constexpr std::string_view map_dump_start = "\nCURRENT MAP [";

// The beginnings of every other trace record a turn can hold.
constexpr std::array<std::string_view, 6> record_starts = {
    "\nFOUND: ", "\nturn ", "\nOBST [", "\nenemy hill DESTROYED! [", "I AM PLAYER ", "enemy hill [",
};

// The caller keeps `at` below chunk.size(), since chunk[at] is not checked. The first character is
// a quick filter before the text comparisons: a new beginning that opens with some other character
// must be added here as well as to the table, or it is never found.
bool record_starts_at(std::string_view chunk, std::size_t at) {
    const char first = chunk[at];
    if (first != '\n' && first != 'I' && first != 'e') {
        return false;
    }
    const std::string_view rest = chunk.substr(at);
    if (rest.starts_with(map_dump_start)) {
        return true;
    }
    for (const std::string_view start : record_starts) {
        if (rest.starts_with(start)) {
            return true;
        }
    }
    return false;
}

// A dump is measured, not searched, so nothing in its cells can be taken for the start of a
// record. With ":\n" found 20 bytes after `at`, 3 rows and 4 columns, the length is 20 + 2 + 3 * 5
// = 37.
std::size_t map_dump_length(std::string_view chunk, std::size_t at, std::int32_t rows,
                            std::int32_t cols) {
    const std::size_t header_end = chunk.find(":\n", at);
    // A header that is cut off has no grid to measure, so the rest of the chunk becomes the dump.
    if (header_end == std::string_view::npos) {
        return chunk.size() - at;
    }
    // The extra 1 is the line feed of each row. Both sizes are tested before the casts, because a
    // negative one would turn into a huge unsigned number.
    const std::size_t grid =
        rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * (static_cast<std::size_t>(cols) + 1)
                             : 0;
    // A dump cut short ends with the chunk, which keeps the caller's position inside it.
    return std::min(chunk.size() - at, header_end + 2 - at + grid);
}

// Shifting fixes the byte order whatever the machine's own: 258 is written as 2, 1, 0, 0. The
// value must fit in 32 bits.
void put_u32(std::ofstream& out, std::size_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8U),
        static_cast<unsigned char>(v >> 16U), static_cast<unsigned char>(v >> 24U)};
    out.write(reinterpret_cast<const char*>(bytes), 4);
}

void put_bytes(std::ofstream& out, const std::string& bytes) {
    put_u32(out, bytes.size());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads fields strictly in file order, as every call moves the stream on.
class ScriptReader {
public:
    explicit ScriptReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_) {
            throw std::runtime_error(path + ": cannot be opened");
        }
    }

    std::uint32_t u32() {
        unsigned char bytes[4];
        if (!in_.read(reinterpret_cast<char*>(bytes), 4)) {
            throw std::runtime_error(path_ + ": ends in the middle of a block");
        }
        // Widened before the shift, since a top byte of 128 or more would not fit a signed int
        // once moved up by 24 bits.
        return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8U) |
               (static_cast<std::uint32_t>(bytes[2]) << 16U) |
               (static_cast<std::uint32_t>(bytes[3]) << 24U);
    }

    std::string bytes() {
        std::string text(u32(), '\0');
        if (!in_.read(text.data(), static_cast<std::streamsize>(text.size()))) {
            throw std::runtime_error(path_ + ": ends in the middle of a record");
        }
        return text;
    }

    // Unlike the other reads, this one does not throw on a short file: it returns what was there,
    // so that the comparison with the magic line fails and gives the clearer message.
    std::string raw(std::size_t size) {
        std::string text(size, '\0');
        in_.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<std::size_t>(in_.gcount()));
        return text;
    }

    char mode() {
        char m = 0;
        if (!in_.get(m) || (m != 'w' && m != 'a')) {
            throw std::runtime_error(path_ + ": a trace record has no mode 'w' or 'a'");
        }
        return m;
    }

private:
    std::string path_;
    std::ifstream in_;
};

constexpr std::string_view magic = "vorlith floor script 1\n";

} // namespace

std::vector<std::string> split_turn_trace(std::string_view chunk, std::int32_t rows,
                                          std::int32_t cols) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < chunk.size()) {
        // Starting one byte on keeps a record's own beginning from ending it and makes sure the
        // loop advances. "\nturn 1\nturn 2" is cut at 7, giving two records that join back into
        // the chunk.
        std::size_t end = start + 1;
        if (chunk.substr(start).starts_with(map_dump_start)) {
            end = start + map_dump_length(chunk, start, rows, cols);
        } else {
            while (end < chunk.size() && !record_starts_at(chunk, end)) {
                ++end;
            }
        }
        records.emplace_back(chunk.substr(start, end - start));
        start = end;
    }
    return records;
}

void save_floor_script(const FloorScript& script, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(magic.data(), static_cast<std::streamsize>(magic.size()));
    put_u32(out, script.size());
    for (const BlockReplay& block : script) {
        put_u32(out, block.records.size());
        for (const TraceRecord& record : block.records) {
            out.put(record.mode);
            put_bytes(out, record.bytes);
        }
        put_bytes(out, block.answer);
    }
    // A stream that has failed stays failed, so this one test also covers the opening and the
    // writes above; the flush brings out errors still waiting in the buffer.
    if (!out.flush()) {
        throw std::runtime_error(path + ": cannot be written");
    }
}

FloorScript load_floor_script(const std::string& path) {
    ScriptReader in(path);
    if (in.raw(magic.size()) != magic) {
        throw std::runtime_error(path + ": not a floor script");
    }
    const std::uint32_t blocks = in.u32();
    // A recorded game has one block per turn; far more means a damaged file.
    if (blocks > 10'000'000U) {
        throw std::runtime_error(path + ": claims " + std::to_string(blocks) + " blocks");
    }
    // The blocks are made empty first and then filled in place, in the order they were saved.
    FloorScript script(blocks);
    for (BlockReplay& block : script) {
        block.records.resize(in.u32());
        for (TraceRecord& record : block.records) {
            record.mode = in.mode();
            record.bytes = in.bytes();
        }
        block.answer = in.bytes();
    }
    return script;
}

} // namespace bench
