// The data file of a to-file acquisition run (PRL_AI_ContScanChannelsToFile).
//
// The start call names the file and finds out whether it could be made,
// without making it and without touching a file of that name that is
// there.  The file is made (an earlier one of that name emptied) when the
// first samples are stored in it, so a run that stores nothing leaves the
// directory as it was; from then on the header's sample count follows every
// addition.  A failure is sticky: once a store, the making of the file or
// the close has failed, every later store and the close report it, with the
// system's reason of the first failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/datfile.h"

namespace cardsim {

class AcqFile {
public:
    // The file `base` + ".dat" of a run of `card` over `channels` with these
    // intervals; null, with `*error` set to the system's reason, when the
    // file could not be made.
    static std::unique_ptr<AcqFile> prepare(const Card& card, const std::vector<uint16_t>& channels,
                                            uint32_t scan_interval, uint32_t samp_interval,
                                            const std::string& base, int* error);

    // Appends `n` samples (none: nothing happens); false when they did not
    // reach the file, now or through an earlier failure.
    bool store(const int16_t* samples, size_t n);
    // Appends the `count` samples of a ring of `size` that begin at
    // position `start`, through the end of the ring to its start.
    bool store_ring(const int16_t* ring, uint32_t size, uint32_t start, uint32_t count);
    // Closes the file: PRL_NO_ERROR, or PRL_ERR_FILE with errno set to the
    // system's reason when anything stored did not reach it.
    int16_t close();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // Where the run is with its file.  Single-buffer runs: the block is
    // stored (once, when it is complete or cleared).  Double buffer: the
    // half the file takes next.
    bool block_stored = false;
    int64_t next_half = 0;

private:
    AcqFile(std::string path, DatHeader header)
        : path_(std::move(path)), header_(std::move(header)) {}
    void fail(int error);

    std::string path_;
    DatHeader header_;
    std::unique_ptr<DatFile> file_;
    bool made_ = false;
    int error_ = 0;
};

}  // namespace cardsim
