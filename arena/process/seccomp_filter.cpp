// The confined bot's system call filter, built with libseccomp.
#include "process/seccomp_filter.hpp"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/unique_fd.hpp"

namespace arena {

namespace {

// A time namespace, which older headers do not name.
constexpr std::uint64_t kNewTimeNamespace = 0x00000080;

// Denied outright, whatever their arguments.
constexpr const char* kDenied[] = {
    // Entering namespaces, and mounting.
    "setns", "mount", "umount", "umount2", "pivot_root", "fsopen", "fsconfig", "fsmount", "fspick",
    "move_mount", "open_tree", "mount_setattr",
    // The kernel's keyrings, BPF, performance counters, faults handled in
    // user space, io_uring, loading kernels and modules.
    "keyctl", "add_key", "request_key", "bpf", "perf_event_open", "userfaultfd", "io_uring_setup",
    "io_uring_enter", "io_uring_register", "kexec_load", "kexec_file_load", "init_module",
    "finit_module", "delete_module",
    // Leaving the cores the bot is given.
    "sched_setaffinity"};

constexpr std::uint64_t kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP,  CLONE_NEWUTS,
                                             CLONE_NEWIPC, CLONE_NEWUSER,    CLONE_NEWPID,
                                             CLONE_NEWNET, kNewTimeNamespace};

// The filter's context, released on every path.
class Filter {
public:
    Filter() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
    ~Filter() {
        if (context_ != nullptr) {
            seccomp_release(context_);
        }
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    scmp_filter_ctx get() const { return context_; }

private:
    scmp_filter_ctx context_;
};

// The other ABIs a program of this machine can call the kernel through get
// the same rules; without them their calls would end the process.
void add_other_abis(scmp_filter_ctx filter) {
#if defined(__x86_64__)
    seccomp_arch_add(filter, SCMP_ARCH_X86);
    seccomp_arch_add(filter, SCMP_ARCH_X32);
#elif defined(__aarch64__)
    seccomp_arch_add(filter, SCMP_ARCH_ARM);
#endif
}

int deny(scmp_filter_ctx filter, const char* name) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) {
        // Not a call of this machine: there is nothing to deny.
        return 0;
    }
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 0);
}

// clone and unshare with a namespace flag, one rule per flag.
int deny_namespace_flags(scmp_filter_ctx filter) {
    for (const char* name : {"clone", "unshare"}) {
        const int call = seccomp_syscall_resolve_name(name);
        for (const std::uint64_t flag : kNamespaceFlags) {
            // The first argument, masked by the flag, is the flag.
            const scmp_arg_cmp has_flag{0, SCMP_CMP_MASKED_EQ, flag, flag};
            if (const int error =
                    seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), call, 1, &has_flag);
                error != 0) {
                return error;
            }
        }
    }
    // Its flags lie in memory, out of a filter's reach.
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), seccomp_syscall_resolve_name("clone3"),
                            0);
}

} // namespace

// The leak checker of a bot built with AddressSanitizer stops the bot's
// threads with ptrace when it exits; a sanitizer build of the arena, whose
// own bots are built so, leaves that call to them.
#ifdef ARENA_BOTS_CARRY_SANITIZERS
constexpr bool kDenyTracing = false;
#else
constexpr bool kDenyTracing = true;
#endif

// The filter's rules, in a context of their own; 0, or the error number of
// the step that failed.
int add_rules(const Filter& filter) {
    if (filter.get() == nullptr) {
        return ENOMEM;
    }
    add_other_abis(filter.get());
    if (const int error = deny_namespace_flags(filter.get()); error != 0) {
        return -error;
    }
    for (const char* call : kDenied) {
        if (const int error = deny(filter.get(), call); error != 0) {
            return -error;
        }
    }
    if (const int error = kDenyTracing ? deny(filter.get(), "ptrace") : 0; error != 0) {
        return -error;
    }
    return 0;
}

int load_bot_filter() {
    const Filter filter;
    if (const int error = add_rules(filter); error != 0) {
        return error;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    return -seccomp_load(filter.get());
}

std::optional<BotFilter> compile_bot_filter() {
    const Filter filter;
    const UniqueFd program(::memfd_create("bot-filter", MFD_CLOEXEC));
    if (add_rules(filter) != 0 || !program.valid() ||
        seccomp_export_bpf(filter.get(), program.get()) != 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(program.get(), &info) != 0 || info.st_size <= 0 ||
        info.st_size % static_cast<off_t>(sizeof(sock_filter)) != 0) {
        return std::nullopt;
    }
    BotFilter compiled(static_cast<std::size_t>(info.st_size) / sizeof(sock_filter));
    const auto size = static_cast<ssize_t>(info.st_size);
    if (::pread(program.get(), compiled.data(), static_cast<std::size_t>(size), 0) != size) {
        return std::nullopt;
    }
    return compiled;
}

int load_compiled_filter(const BotFilter& filter) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    sock_fprog program{static_cast<unsigned short>(filter.size()),
                       const_cast<sock_filter*>(filter.data())};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 ? 0 : errno;
}

} // namespace arena
