/*
 * Writes text and voltage lines through a VoltsFile whose error field links the calls: the first
 * failure is kept, later writes are skipped, and closing reports it.
 */
#include "volts_file.h"

#include <cerrno>
#include <cstring>

namespace {

// Keeps the reason of the first failed write; later ones add nothing.
void note_failure(VoltsFile& file) {
    // A failed write may leave errno at 0, so EIO keeps the field nonzero. Callers clear errno
    // first, so a stale value is not recorded.
    if (file.error == 0) file.error = errno != 0 ? errno : EIO;
}

}  // namespace

bool open_volts_file(VoltsFile& file, const char* name) {
    file.name = name;
    file.error = 0;
    file.fp = fopen(name, "w+b");
    return file.fp != nullptr;
}

void write_text(VoltsFile& file, const char* text) {
    if (file.error != 0) return;
    size_t length = strlen(text);
    errno = 0;
    if (fwrite(text, 1, length, file.fp) != length) note_failure(file);
}

void write_volts_lines(VoltsFile& file, const int16_t* buffer, uint32_t size, uint32_t start,
                       uint32_t count, uint32_t per_scan, float ratio) {
    // Zero per_scan would never advance the loop, and zero size would break the modulo.
    if (size == 0 || per_scan == 0) return;
    // A value takes at most 10 characters ("-10.0000  "); a scan has at most
    // 16 channels.
    char line[16 * 12 + 2];
    for (uint32_t k = 0; k < count && file.error == 0; k += per_scan) {
        size_t length = 0;
        for (uint32_t i = 0; i < per_scan && i < 16; ++i) {
            // The 64-bit sum cannot overflow before the modulo.
            int16_t code = buffer[(static_cast<uint64_t>(start) + k + i) % size];
            double volts = code * static_cast<double>(ratio);
            int written = snprintf(line + length, sizeof line - 1 - length, "%4.4f  ", volts);
            // One byte stays reserved for the newline; a value that does not fit is dropped whole.
            if (written < 0 || static_cast<size_t>(written) >= sizeof line - 1 - length) break;
            length += static_cast<size_t>(written);
        }
        line[length++] = '\n';
        errno = 0;
        if (fwrite(line, 1, length, file.fp) != length) note_failure(file);
    }
}

bool close_volts_file(VoltsFile& file) {
    if (file.fp == nullptr) return true;
    errno = 0;
    // Buffered data may fail only here, so flushing precedes the verdict.
    if (fflush(file.fp) != 0 || ferror(file.fp)) note_failure(file);
    errno = 0;
    if (fclose(file.fp) != 0) note_failure(file);
    file.fp = nullptr;
    if (file.error == 0) return true;
    fprintf(stderr, "%s: %s\n", file.name, strerror(file.error));
    return false;
}
