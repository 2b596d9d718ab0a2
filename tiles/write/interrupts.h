// Signals that end a run, and the temporaries they must not leave behind. The outputs of a run
// are renamed into place with every such signal blocked, so that a signal finds them all old or
// all new, never a part.
#pragma once

#include <signal.h>

namespace tiles {

// Catches every signal that can be caught and would end the program, where it still has its
// default action (a program that ignores or handles one keeps its choice): the handler removes
// the registered temporaries, then the program dies of the signal as it would have. Faults the
// program's own instructions raise (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) are left
// alone. SIGXFSZ, where it has its default action, is ignored, so that a write past the file
// size limit fails with EFBIG and is reported. Safe to call more than once and from any thread.
void InstallInterruptCleanup();

// A temporary for the handler to remove: folder is an open descriptor, name at most 255 bytes.
// Returns its slot, or -1 when the table is full (it is then left to the next run's cleanup of
// dead processes' temporaries). Call while an InterruptHold is held, so that no signal comes
// between creating and registering.
int RegisterTemporary(int folder, const char* name);
// Forgets the temporary of slot (which may be -1) and sets it to -1.
void UnregisterTemporary(int& slot);

// While one is alive, the signals InstallInterruptCleanup catches are blocked in its thread and
// held in every other: a signal that comes is recorded and takes effect when the last hold ends
// (the temporaries still registered then are removed, and the program dies of it). Holds nest.
class InterruptHold {
  public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

  private:
    bool m_blocked = false;  // this hold blocked the signals in its thread (the outermost one)
    sigset_t m_old;          // the thread's mask before it
};

}  // namespace tiles
