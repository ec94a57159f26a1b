// The confined bot's system call filter, built with libseccomp.
#include "process/seccomp_filter.hpp"

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>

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

int load_bot_filter() {
    const Filter filter;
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
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    return -seccomp_load(filter.get());
}

} // namespace arena
