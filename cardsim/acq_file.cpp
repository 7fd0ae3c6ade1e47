#include "cardsim/acq_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cardsim/trace.h"
#include "prlio/prlio.h"

namespace cardsim {

std::unique_ptr<AcqFile> AcqFile::prepare(const Card& card, const std::vector<uint16_t>& channels,
                                          uint32_t scan_interval, uint32_t samp_interval,
                                          const std::string& base, int* error) {
    std::string path = base + ".dat";
    if (int err = DatFile::creatable(path)) {
        *error = err;
        return nullptr;
    }
    DatHeader header;
    header.card_type = card.model->code;
    header.card_number = static_cast<uint16_t>(card.number);
    for (uint16_t ch : channels) header.ranges.push_back(card.ai_range[ch]);
    header.scan_interval = scan_interval;
    header.samp_interval = samp_interval;
    return std::unique_ptr<AcqFile>(new AcqFile(std::move(path), std::move(header)));
}

bool AcqFile::store(const int16_t* samples, size_t n) {
    if (failed()) return false;
    if (n == 0) return true;
    if (!made_) {
        made_ = true;
        int err = 0;
        file_ = DatFile::create(path_, header_, &err);
        if (!file_) {
            fail(err);
            return false;
        }
    }
    if (!file_->append(samples, n)) {
        fail(file_->error());
        return false;
    }
    return true;
}

bool AcqFile::store_ring(const int16_t* ring, uint32_t size, uint32_t start, uint32_t count) {
    uint32_t first = std::min(count, size - start);
    return store(ring + start, first) && store(ring, count - first);
}

int16_t AcqFile::close() {
    if (file_ && !file_->close()) fail(file_->error());
    if (!failed()) return PRL_NO_ERROR;
    errno = error_;
    return PRL_ERR_FILE;
}

void AcqFile::fail(int error) {
    if (failed()) return;
    error_ = error ? error : EIO;
    if (tracing()) trace_note("AI data file " + path_ + ": " + strerror(error_));
}

}  // namespace cardsim
