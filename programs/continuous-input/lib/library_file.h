// Keeps track of a data file that the card library writes for the program
// (PRL_AI_ContScanChannelsToFile), so that data lost on the way are
// reported and never announced as stored.
#pragma once

#include "prlio/prlio.h"

class LibraryFile {
public:
    // `base_name` is the name given to the library; it writes base_name.dat.
    explicit LibraryFile(const char* base_name) : base_name_(base_name) {}

    // Hands a ready half to the library's file (PRL_AI_AsyncDblBufferToFile):
    // a half the call did not store is lost.
    void store_half(uint16_t card);
    // The status of the clear that appends the partial half and closes the
    // file: PRL_ERR_FILE means the file is incomplete.
    void cleared(PRL_Status status);

    bool failed() const { return failed_; }
    // Writes "<name>.dat: <reason>" on standard error.
    void report() const;

private:
    void fail(PRL_Status status, int error);

    const char* base_name_;
    bool failed_ = false;
    PRL_Status status_ = 0;
    int errno_ = 0;
};
