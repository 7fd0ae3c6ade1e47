// Input signals fed from files: a WAV sound file, a CSV table of numbers, or
// an output recording (PRLIO_SIM_RECORD) of an earlier run.  The whole file
// is read and checked when the configuration is loaded, so that a run never
// waits on the disk; the samples are then shared, unchanged, by every card
// that the signal feeds.
#pragma once

#include <algorithm>
#include <cmath>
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
    std::optional<int> run;                   // recording: the run, from 1 in the order the runs
                                              // first appear (default: the last run that played
                                              // the chosen output)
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

// floor(p / d) for a d > 0, as the division gives it, remembered with the
// span of p over which it holds: the passes through a looped file, for
// moments that come in time order, mostly found by two comparisons instead
// of a division.  floor(p / d) never falls as p rises, so the span is that
// from the least p of the pass to the least p of the next one.
class PassCount {
public:
    explicit PassCount(double d) : d_(d) {}
    double of(double p) { return p > below_ && p < above_ ? pass_ : find(p); }
    double divisor() const { return d_; }
    // The pass found last and the span of p, both ends excluded, over
    // which it holds (empty when none is remembered): for p inside it, of(p)
    // is pass().
    double pass() const { return pass_; }
    double below() const { return below_; }
    double above() const { return above_; }

private:
    double find(double p);
    // The least p whose pass is at least `k` (a whole number from 1), or NaN.
    double least_of(double k) const;
    double d_;
    double pass_ = 0.0;
    double below_ = HUGE_VAL, above_ = -HUGE_VAL;  // pass_ holds between them
};

// How value_at finds a value, with the pass through a looped file and the
// last code at or before a moment of a recording worked out as `passes`
// and `after` give them: one formula for value_at, which works each out
// anew, and FileSignalReader, which finds them from where the moment
// before left them.
namespace filesignal_lookup {

// A sampled file (WAV, CSV).  `passes(pos, n)`: floor(pos / n).
template <class Passes>
inline double sampled(const FileSignal& f, double x, bool loop, Passes passes) {
    const size_t n = f.values.size();
    double pos = x * f.rate;
    if (loop) {
        pos -= static_cast<double>(n) * passes(pos, static_cast<double>(n));
    } else if (pos >= static_cast<double>(n - 1)) {
        return f.values.back();
    }
    if (pos < 0) pos = 0;
    // pos is below n here (or a hair above it in a loop): a signed
    // conversion takes it in one instruction, as the unsigned one does not.
    size_t i = static_cast<size_t>(static_cast<int64_t>(pos));
    if (i >= n) i = n - 1;  // pos a hair below n, rounded up
    double frac = pos - static_cast<double>(i);
    size_t j = i + 1 == n ? 0 : i + 1;  // in a loop the last sample runs into the first
    return f.values[i] + (f.values[j] - f.values[i]) * frac;
}

// A recording: the index of the last code at or before `x` (the first one
// is at 0).  `passes(x, period)`: floor(x / period); `after(x)`: the index
// of the first time after x.
template <class Passes, class After>
inline size_t recorded(const FileSignal& f, double x, bool loop, Passes passes, After after) {
    if (loop) x -= f.period * passes(x, f.period);
    else if (x >= f.times.back()) return f.times.size() - 1;
    size_t i = after(x);
    return i == 0 ? 0 : i - 1;
}

}  // namespace filesignal_lookup

// Reads a file signal at the moments of a run's samples, which come in time
// order: the values value_at gives, bit for bit, with the pass through a
// looped file and a recording's code found from where the last moment left
// them instead of worked out anew.  A moment out of order costs a search.
class FileSignalReader {
public:
    FileSignalReader(const FileSignal& file, bool loop)
        : file_(&file),
          loop_(loop),
          passes_(file.format == FileFormat::Recording ? file.period
                                                       : static_cast<double>(file.values.size())) {}

    const FileSignal& file() const { return *file_; }
    bool loop() const { return loop_; }
    // Whether `other` reads the same file in the same way (what this one
    // remembers holds for it too).
    bool reads_as(const FileSignalReader& other) const {
        return file_ == other.file_ && loop_ == other.loop_ &&
               passes_.divisor() == other.passes_.divisor();
    }
    // The pass through the file at the position `pos` (in samples) of a
    // sampled file, or at `x` seconds into a recording.
    double pass_at(double pos) { return passes_.of(pos); }
    // What pass_at remembers: the last pass and the span it holds for.
    const PassCount& passes() const { return passes_; }

    // A sampled file (WAV, CSV): file().value_at(x, loop).
    double sampled_at(double x) {
        return filesignal_lookup::sampled(*file_, x, loop_,
                                          [this](double p, double) { return passes_.of(p); });
    }
    // A recording: the index of the code whose level file().value_at(x,
    // loop) gives.
    size_t code_at(double x) {
        return filesignal_lookup::recorded(
            *file_, x, loop_, [this](double p, double) { return passes_.of(p); },
            [this](double t) {
                // Mostly the code found last still holds, or the next one,
                // or the one as many codes on as the last move went (codes
                // that come more often than the moments asked, at an even
                // pace).
                const std::vector<double>& times = file_->times;
                const size_t n = times.size();
                auto holds = [&](size_t i) {
                    return i < n && times[i] > t && (i == 0 || times[i - 1] <= t);
                };
                size_t i = next_;
                if (!holds(i) && !holds(++i) && (moved_ < 2 || !holds(i = next_ + moved_)))
                    i = time_after(t);
                moved_ = i > next_ ? i - next_ : moved_;
                return next_ = i;
            });
    }

private:
    // The index of the first time after `t`, from the one found last.
    size_t time_after(double t) const;

    const FileSignal* file_;
    bool loop_;
    PassCount passes_;
    size_t next_ = 0;
    size_t moved_ = 1;  // the codes the last move forward went on by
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

// Loads the file signals of one configuration: entries that name one file
// (by any path) with the same keys share one load and its samples.
class FileSignalLoader {
public:
    std::shared_ptr<const FileSignal> load(const FileSignalKeys& keys, FileSignalError& error,
                                           size_t max_samples = kMaxFileSamples);

private:
    struct Loaded {
        uint64_t device, inode;
        FileSignalKeys keys;
        size_t max_samples;
        std::shared_ptr<const FileSignal> file;
    };
    std::vector<Loaded> loaded_;
};

// The format named by a `format` key ("csv", "wav", "recording").
std::optional<FileFormat> file_format_named(const std::string& name);

}  // namespace cardsim
