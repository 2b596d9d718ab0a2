#include "tiles/write/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace tiles {

namespace {

// A fixed table, so that the handler only reads memory and calls unlinkat. A slot is claimed
// (Filling), written, then published (Live); the handler touches Live slots only.
enum SlotState : int { kFree, kFilling, kLive };
struct LiveTemporary {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[256] = {};
};
LiveTemporary g_live[64];

// The signals caught: filled once by InstallInterruptCleanup, read by the handler and the holds.
sigset_t g_caught;
std::once_flag g_installed;

// The signals that do not end the program by default, or that may not be held: SIGKILL and
// SIGSTOP cannot be caught, a fault of the program's own instructions comes back at once if held,
// and SIGXFSZ is ignored (see InstallInterruptCleanup).
constexpr int kNotCaught[] = {SIGKILL,  SIGSTOP, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                              SIGTRAP,  SIGSYS,  SIGXFSZ, SIGCHLD, SIGCONT, SIGURG,
                              SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};

// The gate: the number of holds, or kDying once one thread has begun to end the program.
// g_pending is the first signal that came while the gate was held.
constexpr int kDying = 1 << 30;
std::atomic<int> g_gate{0};
std::atomic<int> g_pending{0};
thread_local int t_holds = 0;

void RemoveRegistered() {
    for (LiveTemporary& slot : g_live)
        if (slot.state.load() == kLive) ::unlinkat(slot.folder, slot.name, 0);
}

// Ends the program by sig, as if it had never been caught: the parent sees death by it. Only
// async-signal-safe calls, as it runs in the handler too.
[[noreturn]] void Die(int sig) {
    RemoveRegistered();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // not reached: every signal caught ends the program by default
}

// Takes the gate from free to dying and ends the program by the pending signal, if there is
// one and the gate is free; else returns.
void DieIfPending() {
    const int sig = g_pending.load();
    int expected = 0;
    if (sig != 0 && g_gate.compare_exchange_strong(expected, kDying)) Die(sig);
}

extern "C" void OnCleanupSignal(int sig) {
    const int savedErrno = errno;
    // Recorded first, then the gate tried: a hold that ends meanwhile sees the record.
    int none = 0;
    g_pending.compare_exchange_strong(none, sig);
    DieIfPending();
    errno = savedErrno;
}

}  // namespace

void InstallInterruptCleanup() {
    std::call_once(g_installed, [] {
        sigemptyset(&g_caught);
        for (int sig = 1; sig <= SIGRTMAX; ++sig) {
            if (std::find(std::begin(kNotCaught), std::end(kNotCaught), sig) !=
                    std::end(kNotCaught) ||
                (sig > SIGSYS && sig < SIGRTMIN))  // the C library's own
                continue;
            struct sigaction old;
            if (::sigaction(sig, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
            sigaddset(&g_caught, sig);
        }
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = OnCleanupSignal;
        action.sa_mask = g_caught;
        action.sa_flags = SA_RESTART;
        for (int sig = 1; sig <= SIGRTMAX; ++sig)
            if (sigismember(&g_caught, sig) == 1) ::sigaction(sig, &action, nullptr);
        struct sigaction old;
        if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
            old.sa_handler == SIG_DFL) {
            struct sigaction ignore;
            std::memset(&ignore, 0, sizeof ignore);
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

int RegisterTemporary(int folder, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof g_live[0].name) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_live)); ++i) {
        int expected = kFree;
        if (!g_live[i].state.compare_exchange_strong(expected, kFilling)) continue;
        g_live[i].folder = folder;
        std::memcpy(g_live[i].name, name, length + 1);
        g_live[i].state.store(kLive);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int& slot) {
    if (slot >= 0) g_live[slot].state.store(kFree);
    slot = -1;
}

InterruptHold::InterruptHold() {
    InstallInterruptCleanup();
    if (t_holds++ == 0) {
        ::pthread_sigmask(SIG_BLOCK, &g_caught, &m_old);
        m_blocked = true;
    }
    int gate = g_gate.load();
    for (;;) {
        // Another thread is ending the program: this one waits for the end.
        while (gate & kDying) {
            ::pause();
            gate = g_gate.load();
        }
        if (g_gate.compare_exchange_weak(gate, gate + 1)) return;
    }
}

InterruptHold::~InterruptHold() {
    // Released first, then the record read: a signal recorded meanwhile finds the gate free.
    g_gate.fetch_sub(1);
    DieIfPending();
    --t_holds;
    // A signal that came to this thread meanwhile is delivered here, and ends the program.
    if (m_blocked) ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
}

}  // namespace tiles
