// Input signals fed from files: a WAV sound file, a CSV table of numbers, or
// an output recording (PRLIO_SIM_RECORD) of an earlier run.  The whole file
// is read and checked when the configuration is loaded, so that a run never
// waits on the disk; the samples are then shared, unchanged, by every card
// that the signal feeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cardsim {

enum class FileFormat { Csv, Wav, Recording };

// The most samples a file signal keeps: 2^25, 256 MiB as doubles.  A
// recording keeps two numbers (time and level) for each code of its output,
// so at most half as many codes.
constexpr size_t kMaxFileSamples = size_t{1} << 25;

// What a [[signal]] entry says about its file.
struct FileSignalKeys {
    std::string path;                  // as given, relative to `folder`
    std::string folder;                // the configuration file's folder ("" for the working one)
    std::optional<FileFormat> format;  // given, or from the extension or the heading
    std::optional<int> column;         // CSV column or WAV channel, from 0 (default 0)
    std::optional<double> rate;        // CSV samples per second
    std::optional<std::string> source_model;  // recording: the output's card model name
    std::optional<int> source_number;         //   its card number
    std::optional<int> source_channel;        //   its channel (default 0)
};

// A loaded file signal.  Sampled files (WAV, CSV) hold one value every
// 1/rate seconds; a recording holds the level of each code it records with
// the moment it took effect, counted from the first code.
struct FileSignal {
    FileFormat format = FileFormat::Csv;
    std::vector<double> values;  // normalised WAV values, CSV numbers or output volts
    std::vector<double> times;   // recording only: seconds, from 0, rising
    double rate = 0.0;           // sampled files: samples per second
    double period = 0.0;         // seconds of one pass through the file

    // The value `x` seconds into the file: linear interpolation between the
    // samples of a sampled file, the level held since the last code of a
    // recording.  With `loop` the file starts again after its end (and a
    // sampled file's last sample runs into its first); without, the last
    // value holds.  `x` is not negative.
    double value_at(double x, bool loop) const;
};

// Why a file signal could not be loaded: the problem and the key of the
// [[signal]] entry it concerns ("path" for the file itself).
struct FileSignalError {
    std::string key;
    std::string message;
};

// Reads and checks the file; on failure gives null and fills `error`.
std::shared_ptr<const FileSignal> load_file_signal(const FileSignalKeys& keys,
                                                   FileSignalError& error,
                                                   size_t max_samples = kMaxFileSamples);

// The format named by a `format` key ("csv", "wav", "recording").
std::optional<FileFormat> file_format_named(const std::string& name);

}  // namespace cardsim
