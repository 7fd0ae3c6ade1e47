#include "library_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void LibraryFile::started(PRL_Status status) const {
    if (status == PRL_ERR_FILE && errno != 0)
        fprintf(stderr, "%s.dat: %s\n", base_name_, strerror(errno));
}

void LibraryFile::store_half(uint16_t card) {
    errno = 0;
    PRL_Status status = PRL_AI_AsyncDblBufferToFile(card);
    if (status != 0) fail(status, errno);
    else halves_stored_ = true;
}

void LibraryFile::cleared(PRL_Status status) {
    if (status == PRL_ERR_FILE) fail(status, errno);
}

uint32_t LibraryFile::stored_samples() {
    // The library makes the file with the first half handed over to it, and
    // the clear adds to it only after a stored half: with none handed over
    // nothing was stored, and a file of the name is an earlier one.
    if (!halves_stored_) return 0;
    // The header: "PRLDAT1\0", then at offset 24 the samples stored, a
    // little-endian 32-bit count kept up to date by the library.
    char name[512];
    snprintf(name, sizeof name, "%s.dat", base_name_);
    unsigned char head[28];
    FILE* f = fopen(name, "rb");
    if (f == nullptr) {
        fail(0, errno ? errno : EIO);
        return 0;
    }
    size_t got = fread(head, 1, sizeof head, f);
    int reason = ferror(f) ? errno : EINVAL;
    fclose(f);
    if (got != sizeof head || memcmp(head, "PRLDAT1", 8) != 0) {
        fail(0, reason ? reason : EIO);
        return 0;
    }
    return static_cast<uint32_t>(head[24]) | static_cast<uint32_t>(head[25]) << 8 |
           static_cast<uint32_t>(head[26]) << 16 | static_cast<uint32_t>(head[27]) << 24;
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
    if ((status_ == PRL_ERR_FILE || status_ == 0) && errno_ != 0)
        fprintf(stderr, "%s.dat: %s\n", base_name_, strerror(errno_));
    else
        fprintf(stderr, "%s.dat: the card library did not store a half (status %d)\n", base_name_,
                status_);
}
