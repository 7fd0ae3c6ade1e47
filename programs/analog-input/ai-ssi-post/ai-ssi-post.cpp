// Captures one block of channel 0 of a Kestrel/Lapwing card while it drives its conversion clock on the synchronisation bus, and shows it paged.
#include "paged_capture.h"

int main() {
    const PagedCapture row = {
        "This program inputs %d scans from CH-0 of Fulmar/Gannet in %d Hz.\n",
        10000,
        nullptr,
        PloverRule::OneSelectsLapwing,
        false,
        0, 0, 0,  // no trigger: conversion starts at the start call
        true,
        4000, 4000,
        nullptr,
    };
    return run_paged_capture(row);
}
