#include "tiles/write/interrupts.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGALRM};

// The gate: the number of holds, or kDying once one thread has begun to end the program.
// g_pending is the first signal that came while the gate was held.
constexpr int kDying = 1 << 30;
std::atomic<int> g_gate{0};
std::atomic<int> g_pending{0};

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
    ::_exit(128 + sig);  // a signal whose default action does not end the program
}

// Takes the gate from free to dying and ends the program by the pending signal, if there is
// one and the gate is free (expected holds); else returns.
void DieIfPending(int expected) {
    const int sig = g_pending.load();
    if (sig != 0 && g_gate.compare_exchange_strong(expected, kDying)) Die(sig);
}

extern "C" void OnCleanupSignal(int sig) {
    const int savedErrno = errno;
    // Recorded first, then the gate tried: a hold that ends meanwhile sees the record.
    int none = 0;
    g_pending.compare_exchange_strong(none, sig);
    DieIfPending(0);
    errno = savedErrno;
}

}  // namespace

void InstallInterruptCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kCleanupSignals) {
            struct sigaction old;
            if (::sigaction(sig, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = OnCleanupSignal;
            sigemptyset(&action.sa_mask);
            for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESTART;
            ::sigaction(sig, &action, nullptr);
        }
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
    DieIfPending(0);
}

void InterruptHold::DieIfInterrupted() {
    DieIfPending(1);
}

}  // namespace tiles
