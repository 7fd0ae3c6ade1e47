#include "cardsim/datfile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace cardsim {
namespace {

// Bytes are split by shifting, so the file is little-endian whatever the host's byte order.
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<DatFile> DatFile::create(const std::string& path, const DatHeader& header,
                                         int* error) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        *error = errno;
        return nullptr;
    }
    std::unique_ptr<DatFile> file(new DatFile(f, path));
    size_t n = header.ranges.size();
    std::vector<unsigned char> head(kDatFixedHeader + 2 * n, 0);
    memcpy(head.data(), kDatMagic, sizeof kDatMagic);
    put16(&head[8], header.card_type);
    put16(&head[10], header.card_number);
    put16(&head[12], static_cast<uint16_t>(n));
    // With no channels there is no ranges[0] to read, so 0 is stored.
    put16(&head[14], n ? header.ranges[0] : 0);
    put32(&head[16], header.scan_interval);
    put32(&head[20], header.samp_interval);
    put32(&head[24], 0);
    // For two channels this gives 32 + 4 = 36.
    put32(&head[28], static_cast<uint32_t>(head.size()));
    for (size_t i = 0; i < n; ++i) put16(&head[kDatFixedHeader + 2 * i], header.ranges[i]);
    if (fwrite(head.data(), 1, head.size(), f) != head.size() || fflush(f) != 0) {
        *error = errno ? errno : EIO;
        file->close();
        return nullptr;
    }
    return file;
}

int DatFile::creatable(const std::string& path) {
    // A file that is there must take writing: it is opened without being
    // emptied (nor waited on, should it be a pipe) and closed again.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    if (errno != ENOENT) return errno;
    // None there: its directory must take a new file of that name.  A probe
    // file of another name is made there and removed at once.
    if (path.size() >= PATH_MAX) return ENAMETOOLONG;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    size_t name_length = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    errno = 0;
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max < 0 && errno != 0) return errno;
    if (name_max > 0 && name_length > static_cast<size_t>(name_max)) return ENAMETOOLONG;
    std::string probe = dir + "/.prlio-probe-XXXXXX";
    int p = mkstemp(probe.data());
    if (p < 0) return errno;
    ::close(p);
    unlink(probe.c_str());
    return 0;
}

DatFile::~DatFile() { close(); }

void DatFile::fail(int err) {
    // Only the first failure is kept, as later ones are often just its consequences.
    if (error_ == 0) error_ = err ? err : EIO;
}

bool DatFile::append(const int16_t* samples, size_t n) {
    if (!file_ || !ok()) return false;
    if (n == 0) return true;
    std::vector<unsigned char> bytes(2 * n);
    for (size_t i = 0; i < n; ++i) put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    errno = 0;
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail(errno);
        return false;
    }
    stored_ += static_cast<uint32_t>(n);
    // The count in the header follows every addition, so that a file left
    // open when the process ends still says what it holds.
    unsigned char count[4];
    // The samples go first, so a failed sample write leaves the old count standing. The last seek
    // returns to the end for the next append.
    put32(count, stored_);
    if (fseek(file_, 24, SEEK_SET) != 0 || fwrite(count, 1, 4, file_) != 4 ||
        fseek(file_, 0, SEEK_END) != 0 || fflush(file_) != 0) {
        fail(errno);
        return false;
    }
    return true;
}

bool DatFile::close() {
    // A second close, such as the destructor's, finds no file and just repeats the result.
    if (!file_) return ok();
    errno = 0;
    if (fflush(file_) != 0) fail(errno);
    errno = 0;
    if (fclose(file_) != 0) fail(errno);
    file_ = nullptr;
    return ok();
}

}  // namespace cardsim
