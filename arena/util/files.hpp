#pragma once

// Files as the arena writes and reads them: whole or not at all, bounded in
// size, never through a link where that matters; and the quoting of words
// for a shell.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_fd.hpp"

namespace arena {

// A file written in pieces that appears under its name only when it is
// complete. Until commit() it has no name at all (where the file system
// offers no unnamed files, a temporary name beside it); a file dropped before
// that leaves nothing behind. Every write is checked: a failure throws a
// system Error naming the file and the system's reason.
class AtomicFile {
public:
    explicit AtomicFile(std::filesystem::path path);
    AtomicFile(AtomicFile&& other) noexcept;
    // Drops this file as its destructor would, then takes the other's place.
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    void write(std::string_view bytes);
    // Writes what is buffered and gives the file its name, replacing any file
    // of that name.
    void commit();
    const std::filesystem::path& path() const { return path_; }

private:
    void flush();
    void drop() noexcept;
    [[noreturn]] void fail(const char* what, int error) const;

    std::filesystem::path path_;
    UniqueFd folder_;
    UniqueFd fd_;
    // The name the file is written under until commit, when it has one.
    std::string temporary_;
    std::string buffer_;
};

// A log kept up to a number of bytes. Lines past the limit are counted
// instead of written, and commit() ends the file with one line saying how much
// was left out; notes are always written.
class CappedLog {
public:
    // A left-out line starts with prefix ("# arena: " in a transcript).
    CappedLog(std::filesystem::path path, std::size_t limit, std::string prefix = "");

    // One line, without its newline, given as a head and a text.
    void line(std::string_view head, std::string_view text = {});
    void note(std::string_view text);
    // Writes the line on what was left out, if anything was, then the last
    // note, and puts the file in place.
    void commit(std::string_view last_note = {});

private:
    AtomicFile file_;
    std::size_t limit_;
    std::string prefix_;
    std::size_t kept_ = 0;
    std::size_t left_out_bytes_ = 0;
    std::size_t left_out_lines_ = 0;
};

// Writes a whole file as an AtomicFile: a reader sees either nothing or the
// complete file. Throws a system Error with the path and the system's reason
// on failure.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The largest file read_file reads by default, far above any file the arena
// writes or any legal map.
inline constexpr std::size_t kReadLimit = std::size_t{64} << 20;

// Reads a whole regular file of at most limit bytes, never waiting on what is
// not a file: a folder, a FIFO, a device or a socket is refused by its kind,
// and a larger file with "path: too large". Throws a system Error naming the
// file.
std::string read_file(const std::filesystem::path& path, std::size_t limit = kReadLimit);

// The largest result.json or plan.json read back: far above what the arena
// writes for ten players with long commands.
inline constexpr std::size_t kArenaFileLimit = std::size_t{4} << 20;

// Reads a file that the arena wrote itself, as read_file does, but never
// through a symbolic link: a link in its place is refused ("path: a symbolic
// link, not a file of the arena"), whatever it leads to, without opening it.
std::string read_arena_file(const std::filesystem::path& path, std::size_t limit = kArenaFileLimit);

// The whole file as read_file reads it, or an empty text when it cannot be
// read, for what is shown only when it is there.
std::string try_read_file(const std::filesystem::path& path, std::size_t limit = kReadLimit);

// What a file kept open as fd holds now, read from its start into the size
// bytes at buffer: a file of /proc is made anew at each such read. Empty when
// it cannot be read.
std::string_view read_from_start(int fd, char* buffer, std::size_t size);

// A size in bytes in words: "1 MiB", "64 MiB", "1500 bytes".
std::string size_in_words(std::size_t bytes);

// The text with every control byte and every byte outside ASCII written as
// \xHH, so that a message quoting outside input shows all of it, readably.
std::string printable(std::string_view text);

// Quotes a word for a POSIX shell when it holds anything but safe characters.
std::string shell_quote(std::string_view word);

// The words as one command line for a POSIX shell, each quoted as it needs;
// split_command reads it back into the same words.
std::string shell_line(const std::vector<std::string>& words);

// Splits a command line into words: blanks separate words, single quotes keep
// everything literally, double quotes keep blanks, a backslash escapes the next
// character. Throws an input Error on an unterminated quote.
std::vector<std::string> split_command(std::string_view line);

} // namespace arena
