#include "scanning/ChildSpawn.h"

#include "scanning/DescriptorLimit.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace berthline {

namespace {

// What the child reads, and the one thing it writes back: the exec's error.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const SpawnSetup* setup;
    std::optional<rlimit> limit;
    int error = 0;
};

// Puts `from` on `to`, and leaves it open across the exec.
bool placeDescriptor(int from, int to) {
    if (from < 0) {
        return true;
    }
    if (from == to) {
        const int flags = ::fcntl(to, F_GETFD);
        return flags >= 0 && ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    }
    return ::dup2(from, to) == to;
}

// Runs in the child, on a stack of its own, in our memory, while the thread
// that started it waits; only system calls, nothing that takes a lock or
// allocates. Every signal is blocked on entry.
__attribute__((no_sanitize("address", "undefined"))) int childMain(void* argument) {
    auto* plan = static_cast<ChildPlan*>(argument);
    const SpawnSetup& setup = *plan->setup;
    // A handler of ours would run on our memory: each goes back to the
    // default before any signal may come in.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) {
            continue;
        }
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled || sigismember(&setup.defaultSignals, sig) == 1) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigemptyset(&fallback.sa_mask);
            ::sigaction(sig, &fallback, nullptr);
        }
    }
    if ((setup.newSession && ::setsid() < 0) || (setup.newProcessGroup && ::setpgid(0, 0) != 0) ||
        !placeDescriptor(setup.input, STDIN_FILENO) ||
        !placeDescriptor(setup.output, STDOUT_FILENO) ||
        !placeDescriptor(setup.error, STDERR_FILENO) ||
        (setup.workingDirectory && ::chdir(setup.workingDirectory) != 0)) {
        plan->error = errno;
        ::_exit(127);
    }
    if (setup.closeOthers && ::close_range(STDERR_FILENO + 1, ~0u, 0) != 0) {
        // A kernel without close_range: each possible descriptor in turn.
        rlimit now{};
        const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &now) == 0 ? now.rlim_cur : 1024;
        for (rlim_t fd = STDERR_FILENO + 1; fd < end; ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
    if (plan->limit && ::setrlimit(RLIMIT_NOFILE, &*plan->limit) != 0) {
        plan->error = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan->path, plan->argv, plan->envp);
    plan->error = errno;
    ::_exit(127);
}

// The child's stack: room for the system calls above, whatever wrappers the
// sanitizers put around them.
constexpr std::size_t kChildStackBytes = 256 * 1024;

} // namespace

int spawnChild(pid_t& pid, const char* path, char* const argv[], char* const envp[],
               const SpawnSetup& setup) {
    ChildPlan plan{path, argv, envp, &setup, childDescriptorLimit()};
    void* stack = ::mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        return errno;
    }
    // No signal reaches the child until it has put its handlers back.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // Shares our memory and holds this thread until its exec (or exit), as
    // posix_spawn's child does.
    const pid_t child = ::clone(childMain, static_cast<char*>(stack) + kChildStackBytes,
                                CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stack, kChildStackBytes);
    if (child < 0) {
        return cloneError;
    }
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return plan.error;
    }
    pid = child;
    return 0;
}

} // namespace berthline
