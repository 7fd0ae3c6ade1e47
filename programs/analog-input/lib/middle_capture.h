// The middle-trigger capture of the Fulmar and Gannet cards: one channel is
// acquired into a circular buffer of 4096 samples until 1024 samples have
// followed a trigger on the external trigger input; the valid samples, from
// the oldest on, are then stored as volts in a text file.  Each program gives
// its row: card model, title and file name.
#pragma once

#include <cstdint>

struct MiddleCapture {
    uint16_t card_type;     // card-type code of the fixed model
    const char* title;      // screen title; the file's has a leading blank and three line ends
    const char* file_name;  // the text data file
};

// Runs the program; the result is main's return value.
int run_middle_capture(const MiddleCapture& row);
