// Signals that end a run, and the named temporaries they must not leave behind. A signal that
// arrives while outputs are being created or replaced is held until that step is over, so that
// it either finds nothing replaced or everything replaced, never a part.
#pragma once

namespace tiles {

// Catches SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU and SIGALRM where they still have
// their default action (a program that ignores or handles one keeps its choice): the handler
// removes the registered temporaries, then the program dies of the signal as it would have.
// SIGXFSZ, where it has its default action, is ignored, so that a write past the file size limit
// fails with EFBIG and is reported. Safe to call more than once; call it at start, before the
// first temporary exists.
void InstallInterruptCleanup();

// A named temporary for the handler to remove: folder is an open descriptor, name at most 255
// bytes. Returns its slot, or -1 when the table is full (it is then not removed by a signal).
// Call while an InterruptHold is held, so that no signal comes between creating and registering.
int RegisterTemporary(int folder, const char* name);
// Forgets the temporary of slot (which may be -1) and sets it to -1.
void UnregisterTemporary(int& slot);

// While one is alive in any thread, a cleanup signal is held: it is recorded and takes effect
// when the last hold ends (temporaries still registered then are removed, and the program dies
// of it). Holds nest.
class InterruptHold {
  public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    // When a signal has been held and this is the only hold, it takes effect now: the registered
    // temporaries are removed and the program dies of it. Otherwise returns.
    void DieIfInterrupted();
};

}  // namespace tiles
