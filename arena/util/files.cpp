// Files written atomically, capped logs, bounded reads and shell quoting; see
// files.hpp.

#include "util/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "util/errno_text.hpp"
#include "util/error.hpp"

namespace arena {

namespace {

// Serves both as the most that AtomicFile holds back before it writes and as the size of each
// read.
constexpr std::size_t kWriteBuffer = std::size_t{64} << 10;

// The process id keeps processes apart and the atomic counter keeps the threads of one process
// apart. The first call in process 4242 turns plan.json into plan.json.tmp.4242.0.
std::string temporary_name(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

// A bare file name has an empty parent, which open() would refuse, so it stands for the current
// folder.
std::string folder_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path().string() : std::string(".");
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {
    // The folder stays open for the life of the file. Creating, linking, renaming and unlinking
    // all go through this descriptor, so they act on the same folder even if its path is renamed
    // or replaced meanwhile.
    folder_ = UniqueFd(::open(folder_of(path_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid()) {
        fail("cannot create", errno);
    }
    fd_ = UniqueFd(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    // File systems without unnamed files, and kernels that do not know them,
    // get a temporary name that no one else uses; it never follows a link.
    if (!fd_.valid() && (errno == EOPNOTSUPP || errno == EISDIR)) {
        temporary_ = temporary_name(path_.filename().string());
        fd_ = UniqueFd(::openat(folder_.get(), temporary_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd_.valid()) {
            temporary_.clear();
        }
    }
    if (!fd_.valid()) {
        fail("cannot create", errno);
    }
}

// The temporary name is exchanged for an empty one, as a moved-from string may hold anything: the
// other object must not unlink a file that now belongs to this one.
AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), folder_(std::move(other.folder_)), fd_(std::move(other.fd_)),
      temporary_(std::exchange(other.temporary_, {})), buffer_(std::move(other.buffer_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        drop();
        path_ = std::move(other.path_);
        folder_ = std::move(other.folder_);
        fd_ = std::move(other.fd_);
        temporary_ = std::exchange(other.temporary_, {});
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    drop();
}

// Bytes still in the buffer are not written here, so only commit() keeps them. The folder is
// released last because unlinkat needs it; after a commit the temporary name is empty and nothing
// is unlinked.
void AtomicFile::drop() noexcept {
    fd_.reset();
    if (folder_.valid() && !temporary_.empty()) {
        ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    }
    temporary_.clear();
    folder_.reset();
}

void AtomicFile::fail(const char* what, int error) const {
    throw Error::system(path_.string() + ": " + what + ": " + errno_text(error));
}

// Gathers small pieces into one system call. With 60 KiB buffered, a piece of 10 KiB would pass 64
// KiB, so the 60 are written first and the 10 start a new buffer. A piece of 64 KiB or more that
// does not fit beside what is buffered is written at once.
void AtomicFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= kWriteBuffer) {
        buffer_.append(bytes);
        return;
    }
    flush();
    if (bytes.size() < kWriteBuffer) {
        buffer_.append(bytes);
        return;
    }
    buffer_ = bytes;
    flush();
}

// Writes the whole buffer, going on from where a short write stopped. The buffer is cleared only
// when all of it is out.
void AtomicFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t written = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so EIO stands in for the reason; going round again
        // could loop for ever.
        if (written <= 0) {
            fail("cannot write", written < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

void AtomicFile::commit() {
    flush();
    if (temporary_.empty()) {
        // An unnamed file gets a name through its descriptor, then takes its
        // own name in one step, replacing any file of that name.
        const std::string name = temporary_name(path_.filename().string());
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        // linkat refuses a name that already exists, which is why the file cannot take its own
        // name here and needs the rename below. AT_SYMLINK_FOLLOW makes it link the open file and
        // not the link in /proc.
        if (::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            fail("cannot put in place", errno);
        }
        // From here the file has a name on disk, so it is recorded at once: if the close or the
        // rename fails, drop() then removes it.
        temporary_ = name;
    }
    // The close is checked because some file systems report a failed write only then, and it comes
    // before the rename so that such a file never replaces a good one. The descriptor is released
    // first, so that it is not closed twice.
    if (::close(fd_.release()) != 0) {
        fail("cannot write", errno);
    }
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), path_.filename().c_str()) !=
        0) {
        fail("cannot put in place", errno);
    }
    // The temporary name is gone after the rename; clearing it keeps drop() from unlinking
    // anything.
    temporary_.clear();
}

CappedLog::CappedLog(std::filesystem::path path, std::size_t limit, std::string prefix)
    : file_(std::move(path)), limit_(limit), prefix_(std::move(prefix)) {}

// With a limit of 10, a line of 6 bytes is kept, a second of 6 is left out as 12 passes the limit,
// and a third of 2 is left out too, although it would fit. The counts then stand at 8 bytes in 2
// lines. Sizes include the newline.
void CappedLog::line(std::string_view head, std::string_view text) {
    const std::size_t size = head.size() + text.size() + 1;
    // Once a line is left out, so is every later one: what is kept is the
    // start of the log, whole.
    if (left_out_lines_ == 0 && kept_ + size <= limit_) {
        file_.write(head);
        file_.write(text);
        file_.write("\n");
        kept_ += size;
        return;
    }
    left_out_bytes_ += size;
    ++left_out_lines_;
}

// Notes do not count towards kept_, so they take no room from the lines, and the file may end up
// larger than the limit.
void CappedLog::note(std::string_view text) {
    file_.write(text);
    file_.write("\n");
}

// The count has to be written before the file is committed, as the descriptor is gone afterwards.
// An empty last_note adds no line.
void CappedLog::commit(std::string_view last_note) {
    if (left_out_lines_ > 0) {
        note(prefix_ + std::to_string(left_out_bytes_) + " bytes in " +
             std::to_string(left_out_lines_) + " lines left out past the limit of " +
             size_in_words(limit_));
    }
    if (!last_note.empty()) {
        note(last_note);
    }
    file_.commit();
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    AtomicFile file(path);
    file.write(content);
    file.commit();
}

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device, not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "a socket, not a regular file";
    }
    return "not a regular file";
}

[[noreturn]] void refuse_too_large(const std::filesystem::path& path, std::size_t limit) {
    throw Error::system(path.string() + ": too large (more than " + size_in_words(limit) + ")");
}

// Reads a regular file of at most limit bytes; with follow false a symbolic
// link in its place is refused without being opened.
std::string read_regular_file(const std::filesystem::path& path, std::size_t limit, bool follow) {
    // The kind is checked before the file is opened, as opening a device may
    // do something, and again on what was opened, in case it was replaced.
    struct stat info {};
    // Only lstat can report a link, as stat looks through it to its target; so the refusal of
    // links below applies just when follow is false.
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        throw Error::system(path.string() + ": cannot open: " + errno_text(errno));
    }
    if (S_ISLNK(info.st_mode)) {
        throw Error::system(path.string() + ": a symbolic link, not a file of the arena");
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error::system(path.string() + ": cannot read: it is " + kind_of(info.st_mode));
    }
    // These flags cover a file replaced since the check: O_NONBLOCK keeps the open from waiting on
    // a FIFO, O_NOCTTY keeps a terminal from becoming the controlling one, and O_NOFOLLOW makes
    // the open fail on a link.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    const UniqueFd fd(::open(path.c_str(), flags));
    if (!fd.valid()) {
        throw Error::system(path.string() + ": cannot open: " + errno_text(errno));
    }
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw Error::system(path.string() + ": cannot read: it is " + kind_of(info.st_mode));
    }
    // Refuses a large file before any of it is read. A file of exactly limit bytes is accepted.
    // The size is only a first check, as files of /proc report 0 whatever they hold, so the loop
    // below counts again.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        refuse_too_large(path, limit);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[kWriteBuffer];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw Error::system(path.string() + ": cannot read: " + errno_text(errno));
        }
        if (count == 0) {
            return text;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(count) > limit) {
            refuse_too_large(path, limit);
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

std::string read_file(const std::filesystem::path& path, std::size_t limit) {
    return read_regular_file(path, limit, true);
}

std::string read_arena_file(const std::filesystem::path& path, std::size_t limit) {
    return read_regular_file(path, limit, false);
}

// An empty result may also mean an empty file; a caller that must tell the two apart needs
// read_file. Only an Error is swallowed, so running out of memory still gets through.
std::string try_read_file(const std::filesystem::path& path, std::size_t limit) {
    try {
        return read_file(path, limit);
    } catch (const Error&) {
        return {};
    }
}

// pread leaves the descriptor's own position alone, so each call starts at offset 0 again. The
// view points into the caller's buffer and holds only until that is reused. It is a single read:
// content beyond size bytes is cut off.
std::string_view read_from_start(int fd, char* buffer, std::size_t size) {
    const ssize_t count = fd < 0 ? -1 : ::pread(fd, buffer, size, 0);
    return {buffer, count > 0 ? static_cast<std::size_t>(count) : 0};
}

// Uses a larger unit only when it divides exactly, so no size is rounded: 2048 gives "2 KiB" but
// 1536 gives "1536 bytes". MiB is tried first, since its multiples are multiples of KiB too. Zero
// divides by everything and is kept out by the first test of each.
std::string size_in_words(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = kKiB * kKiB;
    if (bytes > 0 && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes > 0 && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would give a wrong index into
        // the digits. Byte 0xE9 splits into 14 and 9 and shows as \xE9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            constexpr std::string_view digits = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4U];
            shown += digits[byte & 0xFU];
        } else {
            shown += c;
        }
    }
    return shown;
}

// An empty word must be quoted as '', or it would vanish from the line. Nothing can be escaped
// inside single quotes, so a quote in the word closes them, adds an escaped quote and opens them
// again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view word) {
    const bool safe =
        !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-./=:,+@%") == std::string_view::npos;
    if (safe) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string shell_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // An empty line means the first word, as even an empty word adds two quotes.
        line += (line.empty() ? "" : " ") + shell_quote(word);
    }
    return line;
}

// One pass, in which in_word tells an empty word from no word at all: '' sets it without adding a
// character, and so yields an empty word. Quoted and plain parts that touch join up: bot "a b"c ''
// gives bot, a bc and an empty word.
std::vector<std::string> split_command(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
            continue;
        }
        in_word = true;
        // A backslash at the very end has nothing to escape and is kept as a plain character by
        // the last branch.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string_view::npos) {
                throw Error::input("unterminated single quote in command: " + std::string(line));
            }
            word.append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Skipping the backslash takes the next character as it is, so an escaped double
                // quote does not end the quoted part.
                if (line[j] == '\\' && j + 1 < line.size()) {
                    ++j;
                }
                word += line[j];
            }
            if (j >= line.size()) {
                throw Error::input("unterminated double quote in command: " + std::string(line));
            }
            i = j;
        } else {
            word += c;
        }
    }
    if (in_word) {
        // The last word has no blank after it to end it.
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace arena
