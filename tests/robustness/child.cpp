/*
 * Starts a program with fork and exec, its standard streams tied to files or pipes, and collects
 * how it ended. The constructor of child does the whole setup; wait polls for the end, kills at
 * the deadline and stores the result in ended_. Once ended_ is set the process has been reaped, so
 * kill and the destructor no longer use its pid. run chains these steps for a file-fed program and
 * returns its exit and both outputs.
 */
#include "child.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace robustness {

namespace {

[[noreturn]] void fail_system(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// In the forked child, before exec: only async-signal-safe calls.
void redirect(int fd, int target) {
    // open can return the target number itself if the parent had that descriptor closed; closing
    // it then would undo the redirection.
    if (fd != target) {
        ::dup2(fd, target);
        ::close(fd);
    }
}

int open_or_die(const char* path, int flags) {
    const int fd = ::open(path, flags, 0644);
    if (fd < 0) {
        ::_exit(126);
    }
    return fd;
}

exit_info decode(int status) {
    exit_info info;
    // wait asks waitpid for neither stopped nor continued children, so a status that is not a
    // death by signal is a normal exit.
    if (WIFSIGNALED(status)) {
        info.signalled = true;
        info.code = WTERMSIG(status);
    } else {
        info.code = WEXITSTATUS(status);
    }
    return info;
}

} // namespace

scratch_directory::scratch_directory(const std::string& prefix) {
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail_system("cannot make a scratch directory");
    }
    path_ = pattern;
}

scratch_directory::~scratch_directory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

child::child(const options& how) {
    // The strings and the pointer array are built before the fork, because allocating is not
    // async-signal-safe. execv wants pointers to non-const char, hence the copy.
    std::vector<std::string> argv_copy = how.argv;
    std::vector<char*> argv;
    for (std::string& word : argv_copy) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string directory = how.directory.string();
    const std::string input_file = how.input_file.string();
    const std::string out_file = (how.directory / "stdout.txt").string();
    const std::string err_file = (how.directory / "stderr.txt").string();

    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the started program; the copies that dup2
    // makes do not inherit the flag.
    if (how.piped && (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)) {
        fail_system("cannot make pipes");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        fail_system("cannot fork");
    }
    if (pid_ == 0) {
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        if (how.piped) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
        } else {
            redirect(open_or_die(input_file.c_str(), O_RDONLY), 0);
            redirect(open_or_die(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC), 1);
        }
        redirect(open_or_die(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // If the parent kept its copy of the output pipe's write end, reading output_ would never
    // reach end of file.
    if (how.piped) {
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        output_ = from_child[0];
    }
}

child::~child() {
    close_input();
    if (output_ >= 0) {
        ::close(output_);
    }
    if (!ended_) {
        kill(SIGKILL);
        wait();
    }
}

void child::close_input() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

void child::kill(int signal) {
    // After reaping, the system may give the same pid to another process, which must not get the
    // signal.
    if (!ended_) {
        ::kill(pid_, signal);
    }
}

exit_info child::wait(std::chrono::seconds deadline) {
    if (ended_) {
        return *ended_;
    }
    const auto until = std::chrono::steady_clock::now() + deadline;
    bool killed = false;
    for (;;) {
        int status = 0;
        // This only polls until the deadline. After SIGKILL it blocks, and a call interrupted by a
        // signal is tried again on the next pass.
        const pid_t done = ::waitpid(pid_, &status, killed ? 0 : WNOHANG);
        if (done == pid_) {
            ended_ = decode(status);
            ended_->killed_at_deadline = killed;
            return *ended_;
        }
        if (done < 0 && errno != EINTR) {
            fail_system("cannot wait for a child");
        }
        if (!killed && std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            killed = true;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

run_result run(const std::vector<std::string>& argv, const std::filesystem::path& directory,
               const std::string& input, std::chrono::seconds deadline) {
    const std::filesystem::path input_file = directory / "stdin.txt";
    write_file(input_file, input);
    run_result result;
    {
        child process({argv, directory, input_file, false});
        result.exit = process.wait(deadline);
    }
    result.out = read_file(directory / "stdout.txt");
    result.err = read_file(directory / "stderr.txt");
    // Anything else the program wrote in the directory stays there.
    std::filesystem::remove(input_file);
    std::filesystem::remove(directory / "stdout.txt");
    std::filesystem::remove(directory / "stderr.txt");
    return result;
}

} // namespace robustness
