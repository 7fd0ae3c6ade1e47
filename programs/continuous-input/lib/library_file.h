// Keeps track of a data file that the card library writes for the program
// (PRL_AI_ContScanChannelsToFile), so that data lost on the way are
// reported and never announced as stored.
#pragma once

#include <cstdint>

#include "prlio/prlio.h"

class LibraryFile {
public:
    // `base_name` is the name given to the library; it writes base_name.dat.
    explicit LibraryFile(const char* base_name) : base_name_(base_name) {}

    // The status of the start call, made with errno set to 0 before it: a
    // file the library could not create (PRL_ERR_FILE) is reported on
    // standard error with its name and the system's reason.  The caller
    // then prints the call's own failure line.
    void started(PRL_Status status) const;

    // Hands a ready half to the library's file (PRL_AI_AsyncDblBufferToFile):
    // a half the call did not store is lost.
    void store_half(uint16_t card);
    // The status of the clear that appends the partial half and closes the
    // file: PRL_ERR_FILE means the file is incomplete.
    void cleared(PRL_Status status);

    // After the clear: the samples the file holds, as its header says.  The
    // library appends the partly filled half only when the last completed
    // half is in the file, so the halves handed over and the clear's count
    // do not always add up to it; the file's own count always does.  With
    // no half handed over nothing was stored (the file was never made): 0.
    // A file that cannot be read makes the run a failure.
    uint32_t stored_samples();

    bool failed() const { return failed_; }
    // Writes "<name>.dat: <reason>" on standard error.
    void report() const;

private:
    void fail(PRL_Status status, int error);

    const char* base_name_;
    bool failed_ = false;
    bool halves_stored_ = false;  // a half reached the library's file
    PRL_Status status_ = 0;
    int errno_ = 0;
};
