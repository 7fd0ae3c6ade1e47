// The text data file of volts that the single-buffer capture programs write:
// a title, a channel heading, then one line per scan with every sample of
// the scan as "%4.4f  " (code x volts-per-code), and a line end.
//
// Every write is checked: a file that cannot be written completely is told
// on standard error with its name and the system's reason when it is closed,
// so that a program never says its data are stored when some were lost.
#pragma once

#include <cstdint>
#include <cstdio>

#include "frame/frame.h"  // kDataFileStatus

struct VoltsFile {
    FILE* fp = nullptr;
    const char* name = nullptr;
    int error = 0;  // errno of the first write that failed, 0 while all went well
};

// Opens (creates or empties) the file with mode "w+b".  False when it cannot
// be opened; nothing is reported then.
bool open_volts_file(VoltsFile& file, const char* name);

// Writes `text` as it stands, without its terminating zero.
void write_text(VoltsFile& file, const char* text);

// Writes `count` samples of `buffer` (which holds `size` samples) as lines of
// `per_scan` values, beginning at position `start` and wrapping from position
// `size` - 1 to 0.  A last, shorter group still makes a line.  Each line is
// built in memory and written with one write of its length.
void write_volts_lines(VoltsFile& file, const int16_t* buffer, uint32_t size, uint32_t start,
                       uint32_t count, uint32_t per_scan, float ratio);

// Closes the file.  True when everything written reached it; otherwise
// writes "<name>: <reason>" on standard error and returns false.
bool close_volts_file(VoltsFile& file);
