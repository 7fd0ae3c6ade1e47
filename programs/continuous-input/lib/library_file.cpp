#include "library_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void LibraryFile::store_half(uint16_t card) {
    errno = 0;
    PRL_Status status = PRL_AI_AsyncDblBufferToFile(card);
    if (status != 0) fail(status, errno);
}

void LibraryFile::cleared(PRL_Status status) {
    if (status == PRL_ERR_FILE) fail(status, errno);
}

void LibraryFile::fail(PRL_Status status, int error) {
    if (failed_) return;
    failed_ = true;
    status_ = status;
    errno_ = error;
}

void LibraryFile::report() const {
    // The library's own failure leaves the system's reason in errno; a
    // refusal of the call leaves none, and its status is given instead.
    if (status_ == PRL_ERR_FILE && errno_ != 0)
        fprintf(stderr, "%s.dat: %s\n", base_name_, strerror(errno_));
    else
        fprintf(stderr, "%s.dat: the card library did not store a half (status %d)\n", base_name_,
                status_);
}
