// The data files the library writes for a program (`<base>.dat`): a small
// header that says what was acquired and how, then every sample as the card
// converted it.  All numbers little-endian:
//
//   offset  0        8 bytes   "PRLDAT1" and a zero byte
//   offset  8        uint16    card-type code
//   offset 10        uint16    card number
//   offset 12        uint16    channels per scan, n (channels 0 .. n-1)
//   offset 14        uint16    range code of channel 0
//   offset 16        uint32    scan interval (ticks of the 40 MHz timebase)
//   offset 20        uint32    sample interval (ticks)
//   offset 24        uint32    samples stored (kept up to date as data are added)
//   offset 28        uint32    offset of the first sample, 32 + 2n
//   offset 32        n uint16  range code of each channel of the scan
//   offset 32 + 2n   the samples as int16 codes, scan after scan, in the order
//                    acquired
//
// The writer is part of the card library; the reader is inline so that a
// command can read such files without the library.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardsim/convert.h"

namespace cardsim {

constexpr char kDatMagic[8] = {'P', 'R', 'L', 'D', 'A', 'T', '1', '\0'};
constexpr size_t kDatFixedHeader = 32;

struct DatHeader {
    uint16_t card_type = 0;
    uint16_t card_number = 0;
    std::vector<uint16_t> ranges;  // one per channel of the scan
    uint32_t scan_interval = 0;
    uint32_t samp_interval = 0;
};

// A data file being written.  Every failure is sticky: once a write, flush
// or the close has failed, `ok()` stays false and `error()` holds the
// system's reason (an errno value).
class DatFile {
public:
    // Creates (or empties) the file and writes its header; null with
    // `*error` set when that fails.
    static std::unique_ptr<DatFile> create(const std::string& path, const DatHeader& header,
                                           int* error);
    // Whether `create` could make the file now, found out without making it
    // and without touching a file of that name that is there: 0, or the
    // errno value that making it meets (a directory of that name, one that
    // cannot be written, a name too long, a directory on the way missing).
    static int creatable(const std::string& path);
    ~DatFile();
    DatFile(const DatFile&) = delete;
    DatFile& operator=(const DatFile&) = delete;

    // Appends samples and brings the stored count in the header up to date.
    bool append(const int16_t* samples, size_t n);
    // Closes the file; false when anything written was not stored.
    bool close();

    bool ok() const { return error_ == 0; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    uint32_t stored() const { return stored_; }

private:
    DatFile(FILE* f, std::string path) : file_(f), path_(std::move(path)) {}
    void fail(int err);
    FILE* file_;
    std::string path_;
    uint32_t stored_ = 0;
    int error_ = 0;
};

// A data file read back.
struct DatContents {
    DatHeader header;
    uint32_t stored = 0;           // the count the header gives
    std::vector<int16_t> samples;  // what the file holds
};

namespace dat_detail {
inline uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace dat_detail

// Reads a data file; none, with `error` saying why, when the file cannot be
// read or is not such a file.  A file whose sample count disagrees with
// its length (cut short) is read as far as it goes.
inline std::optional<DatContents> read_datfile(const char* path, std::string& error) {
    using namespace dat_detail;
    FILE* f = fopen(path, "rb");
    if (!f) {
        error = std::string(path) + ": " + strerror(errno);
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool read_failed = ferror(f) != 0;
    fclose(f);
    if (read_failed) {
        error = std::string(path) + ": read error";
        return std::nullopt;
    }
    if (bytes.size() < kDatFixedHeader || memcmp(bytes.data(), kDatMagic, sizeof kDatMagic) != 0) {
        error = std::string(path) + ": not a Petrel data file";
        return std::nullopt;
    }
    const unsigned char* h = bytes.data();
    DatContents c;
    c.header.card_type = u16(h + 8);
    c.header.card_number = u16(h + 10);
    uint16_t channels = u16(h + 12);
    c.header.scan_interval = u32(h + 16);
    c.header.samp_interval = u32(h + 20);
    c.stored = u32(h + 24);
    uint32_t data_at = u32(h + 28);
    if (channels == 0 || data_at != kDatFixedHeader + 2u * channels || bytes.size() < data_at) {
        error = std::string(path) + ": damaged header";
        return std::nullopt;
    }
    for (uint16_t i = 0; i < channels; ++i)
        c.header.ranges.push_back(u16(h + kDatFixedHeader + 2 * i));
    size_t held = (bytes.size() - data_at) / 2;
    if (held > c.stored) held = c.stored;
    c.samples.resize(held);
    for (size_t i = 0; i < held; ++i) c.samples[i] = static_cast<int16_t>(u16(h + data_at + 2 * i));
    return c;
}

// Volts of a code by its range code (1 to 8), as the card converts them;
// none for an unknown range.
inline std::optional<double> dat_volts(int16_t code, uint16_t range) {
    const InputRange* r = find_input_range(range);
    if (!r) return std::nullopt;
    if (r->bipolar) return code * r->full_scale / 32768.0;
    return static_cast<uint16_t>(code) * r->full_scale / 65536.0;
}

}  // namespace cardsim
