/*
 * Loads a signal from a CSV, WAV or recording file into memory and gives its value at a requested
 * time. load_file_signal opens and checks the file, settles the format, rejects keys that do not
 * fit it and hands over to one reader per format. CSV and WAV give evenly spaced samples with a
 * rate, while a recording gives pairs of times and values; each ends up with a period for looping.
 * value_at follows that difference: it interpolates between samples but holds a recorded code
 * until the next one.
 */
#include "cardsim/filesignal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#ifdef PRLIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include "cardsim/convert.h"
#include "cardsim/recording.h"

namespace cardsim {
namespace {

// The longest line a CSV file or a recording may have.
constexpr size_t kMaxLine = size_t{1} << 20;

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The result is a view into the caller's characters and lives no longer than they do. Blanks alone
// give an empty view.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A finite decimal number and nothing else (an optional '+' allowed).
bool parse_number(std::string_view field, double& out) {
    field = trim(field);
    // from_chars does not accept a leading '+', so it is dropped first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    // The end check rejects trailing text such as "1.5V". from_chars also reads "inf" and "nan",
    // which isfinite turns away.
    return ec == std::errc() && end == field.data() + field.size() && std::isfinite(out);
}

// Whole numbers only: "3.0" fails because parsing stops at the point. A leading '+' is not taken
// here.
bool parse_int(std::string_view field, long long& out) {
    field = trim(field);
    if (field.empty()) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    return ec == std::errc() && end == field.data() + field.size();
}

// The lines of an open file, read in blocks, without their line ends ("\n"
// or "\r\n").
class LineReader {
public:
    // The descriptor stays the caller's to close, and reading starts at its current offset.
    LineReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    // The next line into `line`; false at the end or on a failure (then
    // error() says what went wrong).
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            size_t nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                line.append(buf_, pos_, nl - pos_);
                pos_ = nl + 1;
                break;
            }
            // The line runs past this block, so its beginning is kept in `line` and the search
            // goes on in the next block.
            line.append(buf_, pos_, std::string::npos);
            buf_.clear();
            pos_ = 0;
            // Tested each time a block runs out, so a file without line ends cannot fill the
            // memory. number_ counts finished lines, hence the + 1.
            if (line.size() > kMaxLine) {
                error_ = quoted(name_) + " line " + std::to_string(number_ + 1) +
                         " is longer than 1 MiB";
                return false;
            }
            if (!fill()) {
                // A read error drops the partial line, so a truncated number is never taken for a
                // whole one.
                if (!error_.empty() || line.empty()) return false;
                break;  // a last line without a line end
            }
        }
        ++number_;
        // Done on the joined line, so a "\r\n" split between two blocks is still recognized.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    size_t number() const { return number_; }
    const std::string& error() const { return error_; }

private:
    // Replaces the buffer with the next block. False means the end of the file or a failure, and
    // only a failure sets error_.
    bool fill() {
        buf_.resize(1 << 16);
        ssize_t n;
        do n = read(fd_, buf_.data(), buf_.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_ = "cannot read " + quoted(name_) + ": " + strerror(errno);
            n = 0;
        }
        buf_.resize(static_cast<size_t>(n));
        return n > 0;
    }

    int fd_;
    std::string name_;
    std::string buf_;
    size_t pos_ = 0;
    size_t number_ = 0;
    std::string error_;
};

// An open file descriptor, closed at the end of the scope.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

// Records which configuration key is to blame and why. It returns false so that a reader can
// report and leave in one statement.
bool fail(FileSignalError& error, std::string key, std::string message) {
    error = {std::move(key), std::move(message)};
    return false;
}

std::string too_many(const std::string& name, size_t max_samples) {
    return quoted(name) + " holds more than " + std::to_string(max_samples) +
           " samples, the most a file signal may keep";
}

// Takes one column of each data line. Every field of the line must be a number, even in columns
// that are not used, so a damaged line is reported instead of giving a shifted value.
bool read_csv(int fd, const std::string& name, int column, size_t max_samples,
              std::vector<double>& values, FileSignalError& error) {
    LineReader in(fd, name);
    std::string line;
    std::vector<double> numbers;
    bool first = true;
    while (in.next(line)) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        numbers.clear();
        // A view into `line`, good only until the next line is read. It keeps the first bad field
        // for the message.
        std::string_view bad;
        bool all = true;
        // Splits at each comma, and the text after the last comma is a field too. "1,2," therefore
        // has an empty third field, which counts as not a number.
        for (size_t at = 0;;) {
            size_t comma = line.find(',', at);
            std::string_view field = std::string_view(line).substr(
                at, comma == std::string::npos ? std::string::npos : comma - at);
            double v;
            if (parse_number(field, v)) numbers.push_back(v);
            else if (all) {
                all = false;
                bad = trim(field);
            }
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        // Only the first line that is neither blank nor a comment may hold text, and it is then
        // skipped as column names. A first line made of numbers is data.
        bool header = first && !all;
        first = false;
        if (header) continue;
        std::string where = quoted(name) + " line " + std::to_string(in.number());
        if (!all)
            return fail(error, "path",
                        where + ": " + quoted(std::string(bad)) + " is not a number");
        // Checked on every line, since lines may differ in length. At this point all fields were
        // numbers, so positions in `numbers` match the columns of the file.
        if (static_cast<size_t>(column) >= numbers.size())
            return fail(error, "column",
                        "column " + std::to_string(column) + " does not exist: " + where + " has " +
                            std::to_string(numbers.size()) +
                            (numbers.size() == 1 ? " column" : " columns") + " (counted from 0)");
        if (values.size() >= max_samples) return fail(error, "path", too_many(name, max_samples));
        values.push_back(numbers[static_cast<size_t>(column)]);
    }
    // next() returns false both at the end and on a failure, so the error has to be looked at
    // before the values are accepted.
    if (!in.error().empty()) return fail(error, "path", in.error());
    if (values.empty()) return fail(error, "path", quoted(name) + " holds no samples");
    return true;
}

// Keeps one channel of the file. libsndfile opens it by name, apart from the descriptor the caller
// holds.
bool read_wav(const std::string& name, int column, size_t max_samples, FileSignal& out,
              FileSignalError& error) {
#ifdef PRLIO_HAVE_SNDFILE
    SF_INFO info{};
    SNDFILE* sf = sf_open(name.c_str(), SFM_READ, &info);
    if (!sf)
        return fail(error, "path",
                    quoted(name) + " is not a WAV file (" + sf_strerror(nullptr) + ")");
    // Closes the sound file on every return below, including the error returns inside the read
    // loop.
    struct Closer {
        SNDFILE* sf;
        ~Closer() { sf_close(sf); }
    } closer{sf};
    int major = info.format & SF_FORMAT_TYPEMASK;
    // libsndfile opens many other sound formats as well; only the WAV family is let through.
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64)
        return fail(error, "path", quoted(name) + " is not a WAV file");
    if (info.frames <= 0) return fail(error, "path", quoted(name) + " holds no samples");
    if (column >= info.channels)
        return fail(error, "column",
                    quoted(name) + " has no channel " + std::to_string(column) + " (it has " +
                        std::to_string(info.channels) + ", counted from 0)");
    // The period is later worked out by dividing by this rate.
    if (info.samplerate <= 0)
        return fail(error, "path", quoted(name) + " gives a sample rate of 0");
    // The limit counts frames, not frames times channels, because one value per frame is kept. It
    // is checked before the memory is reserved.
    if (static_cast<uint64_t>(info.frames) > max_samples)
        return fail(error, "path", too_many(name, max_samples));
    out.rate = info.samplerate;
    out.values.reserve(static_cast<size_t>(info.frames));
    const size_t channels = static_cast<size_t>(info.channels);
    const sf_count_t block = 4096;
    std::vector<double> frames(static_cast<size_t>(block) * channels);
    for (;;) {
        sf_count_t n = sf_readf_double(sf, frames.data(), block);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i) {
            // Frames are interleaved: with 2 channels, channel 1 of frame 3 is at 3 * 2 + 1 = 7.
            double v = frames[static_cast<size_t>(i) * channels + static_cast<size_t>(column)];
            if (!std::isfinite(v))
                return fail(error, "path",
                            quoted(name) + " sample " + std::to_string(out.values.size()) +
                                " is not a number");
            out.values.push_back(v);
        }
    }
    // The loop ends alike at the end of the data and on a read error; this tells them apart.
    if (sf_error(sf) != SF_ERR_NO_ERROR)
        return fail(error, "path", "cannot read " + quoted(name) + ": " + sf_strerror(sf));
    if (out.values.empty()) return fail(error, "path", quoted(name) + " holds no samples");
    return true;
#else
    (void)column;
    (void)max_samples;
    (void)out;
    return fail(error, "path",
                "cannot read " + quoted(name) +
                    ": this build of the library has no WAV reader (built without libsndfile)");
#endif
}

// One line of a recording: "<seconds> <model> <number> <channel> <code>".
struct RecordedCode {
    double time;
    std::string model;
    long long number, channel, code;
};

// Splits the line at blanks into exactly five fields; a missing or a sixth one makes it fail. On
// failure `r` may be partly filled and must not be used.
bool parse_recorded(const std::string& line, RecordedCode& r) {
    std::string_view rest = line;
    std::string_view field[5];
    for (auto& f : field) {
        size_t b = rest.find_first_not_of(" \t");
        if (b == std::string_view::npos) return false;
        rest.remove_prefix(b);
        // The last field usually has no blank after it, so the "not found" result is cut down to
        // the length of the rest.
        size_t e = std::min(rest.find_first_of(" \t"), rest.size());
        f = rest.substr(0, e);
        rest.remove_prefix(e);
    }
    if (!trim(rest).empty()) return false;
    r.model = std::string(field[1]);
    // The code must fit 16 bits, which the caller's cast to uint16_t relies on.
    return parse_number(field[0], r.time) && r.time >= 0 && parse_int(field[2], r.number) &&
           parse_int(field[3], r.channel) && parse_int(field[4], r.code) && r.code >= 0 &&
           r.code <= 0xffff;
}

// Collects the codes of one output channel of one card, from the last run that has any. Lines of
// other outputs must still be well formed, but they are otherwise passed over.
bool read_recording(int fd, const std::string& name, const FileSignalKeys& keys, size_t max_samples,
                    FileSignal& out, FileSignalError& error) {
    LineReader in(fd, name);
    std::string line;
    RecordedCode r;
    std::string card;  // the card whose codes are taken, "Fulmar 0"
    // Each code keeps a time and a value, two doubles, so half as many codes fill the same memory
    // as max_samples samples.
    const size_t max_codes = max_samples / 2;
    // A recording appended to by several runs holds each run after its
    // heading, with times counted anew: the codes come from the last run
    // that played the chosen output.
    std::vector<double> earlier_times, earlier_values;
    while (in.next(line)) {
        std::string_view text = trim(line);
        if (text == kRecordingHeading) {
            // Codes are set aside only when the finished run had some. A run that never played the
            // output thus does not wipe out the codes of an earlier one.
            if (!out.times.empty()) {
                earlier_times = std::move(out.times);
                earlier_values = std::move(out.values);
            }
            out.times.clear();
            out.values.clear();
            // Each run may play a different card, so the choice starts afresh.
            card.clear();
            continue;
        }
        if (text.empty() || text.front() == '#') continue;
        if (!parse_recorded(line, r))
            return fail(error, "path",
                        quoted(name) + " line " + std::to_string(in.number()) +
                            " is not a recorded code (seconds model number channel code)");
        // The filters come before the time checks, so only codes of the chosen output have to be
        // in time order. Without 'source_channel', channel 0 is taken.
        if (r.channel != keys.source_channel.value_or(0)) continue;
        if (keys.source_model && r.model != *keys.source_model) continue;
        if (keys.source_number && r.number != *keys.source_number) continue;
        std::string this_card = r.model + " " + std::to_string(r.number);
        // The first matching line of a run fixes the card. A second card in the same run is an
        // error, since mixing the codes of two outputs would give a signal neither of them played.
        if (card.empty()) card = this_card;
        else if (this_card != card)
            return fail(error, keys.source_model ? "source_model" : "path",
                        quoted(name) + " holds channel " +
                            std::to_string(keys.source_channel.value_or(0)) +
                            " of several cards (" + card + ", " + this_card +
                            "): choose one with 'source_model' and 'source_number'");
        double volts = output_volts(static_cast<uint16_t>(r.code), true, 10.0);
        if (!out.times.empty() && r.time < out.times.back())
            return fail(
                error, "path",
                quoted(name) + " line " + std::to_string(in.number()) + ": the time goes back");
        // Keeps the times strictly rising, so the step before the last code, used for the period
        // below, is never zero.
        if (!out.times.empty() && r.time == out.times.back()) {
            out.values.back() = volts;  // a later code of the same moment wins
            continue;
        }
        if (out.times.size() >= max_codes)
            return fail(error, "path",
                        quoted(name) + " holds more than " + std::to_string(max_codes) +
                            " codes of the output, the most a file signal may keep");
        out.times.push_back(r.time);
        out.values.push_back(volts);
    }
    if (!in.error().empty()) return fail(error, "path", in.error());
    // The last run had no codes of this output, so the latest earlier run that did is used.
    if (out.times.empty()) {
        out.times = std::move(earlier_times);
        out.values = std::move(earlier_values);
    }
    if (out.times.empty()) {
        std::string which = "channel " + std::to_string(keys.source_channel.value_or(0));
        if (keys.source_model) which += " of " + *keys.source_model;
        if (keys.source_number) which += " card " + std::to_string(*keys.source_number);
        return fail(error,
                    keys.source_model || keys.source_number ? "source_model" : "source_channel",
                    quoted(name) + " holds no codes of " + which);
    }
    // The first code is the file's time 0; the last one is held, in a loop,
    // for as long as the step before it.
    double t0 = out.times.front();
    for (double& t : out.times) t -= t0;
    size_t n = out.times.size();
    // With times 0, 1 and 3 the last step is 2, so the period is 2 * 3 - 1 = 5. A single code has
    // no step to copy and gets 1 second; its value is constant anyway.
    out.period = n >= 2 ? 2 * out.times[n - 1] - out.times[n - 2] : 1.0;
    return true;
}

std::string lower(std::string s) {
    // tolower is defined only for unsigned char values and EOF, hence the cast from a char that
    // may be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The format from the recording's heading among the first lines (after the
// line that names the run), or from the extension.
std::optional<FileFormat> detect_format(int fd, const std::string& name) {
    char head[1024] = {};
    // pread leaves the file offset alone, so the reader chosen afterwards still starts at the
    // first byte. If it fails, the text is empty and the extension decides.
    ssize_t n = pread(fd, head, sizeof head - 1, 0);
    std::string_view text(head, n > 0 ? static_cast<size_t>(n) : 0);
    for (int lines = 0; lines < 4 && !text.empty(); ++lines) {
        size_t end = text.find('\n');
        std::string_view first = text.substr(0, end);
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        // The heading counts only with its line end, so a line cut off by the end of the block is
        // not taken for it.
        if (first == kRecordingHeading && end != std::string_view::npos)
            return FileFormat::Recording;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // Finding a '/' last means that the file name itself has no dot, so a dot in a folder name is
    // not mistaken for an extension.
    size_t dot = name.find_last_of("./");
    if (dot != std::string::npos && name[dot] == '.') {
        std::string ext = lower(name.substr(dot));
        if (ext == ".csv") return FileFormat::Csv;
        if (ext == ".wav") return FileFormat::Wav;
    }
    return std::nullopt;
}

// Keys that the file's format does not take.
bool check_keys_for(FileFormat f, const FileSignalKeys& k, FileSignalError& error) {
    // CSV and WAV files are sampled: they take 'column' and no source keys, and a recording the
    // other way round.
    const bool sampled = f != FileFormat::Recording;
    if (f == FileFormat::Csv && !k.rate)
        return fail(error, "rate", "a CSV file signal needs 'rate' (samples per second)");
    if (f == FileFormat::Wav && k.rate)
        return fail(error, "rate", "a WAV file gives its own sample rate: 'rate' is for CSV files");
    if (!sampled && k.rate)
        return fail(error, "rate", "a recording gives its own times: 'rate' is for CSV files");
    if (!sampled && k.column)
        return fail(error, "column",
                    "a recording is chosen from by 'source_channel', not 'column'");
    // The message is tied to the first of the three keys that is present.
    if (sampled && (k.source_model || k.source_number || k.source_channel))
        return fail(error,
                    k.source_model    ? "source_model"
                    : k.source_number ? "source_number"
                                      : "source_channel",
                    "'source_model', 'source_number' and 'source_channel' are for recordings");
    return true;
}

}  // namespace

std::optional<FileFormat> file_format_named(const std::string& name) {
    std::string n = lower(name);
    if (n == "csv") return FileFormat::Csv;
    if (n == "wav") return FileFormat::Wav;
    if (n == "recording") return FileFormat::Recording;
    return std::nullopt;
}

std::shared_ptr<const FileSignal> load_file_signal(const FileSignalKeys& keys,
                                                   FileSignalError& error, size_t max_samples) {
    std::string name = keys.path;
    // A relative path is taken from the given folder, an absolute one as it stands.
    if (!keys.folder.empty() && !name.empty() && name.front() != '/')
        name = keys.folder + "/" + name;

    OpenFile file;
    // Without waiting: a named pipe would hold the loading of the
    // configuration until someone wrote to it.
    file.fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    // fstat asks about the opened descriptor, not the name, so the checks below hold for the very
    // file that detect_format and the descriptor-based readers use.
    if (file.fd < 0 || fstat(file.fd, &st) != 0) {
        fail(error, "path", "cannot read " + quoted(name) + ": " + strerror(errno));
        return nullptr;
    }
    // Opening a directory for reading succeeds and only a read would fail, so the same error is
    // given here early.
    if (S_ISDIR(st.st_mode)) {
        fail(error, "path", "cannot read " + quoted(name) + ": " + strerror(EISDIR));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, "path", "cannot read " + quoted(name) + ": not a regular file");
        return nullptr;
    }
    // A configured format wins, and the contents and the extension are then not looked at.
    std::optional<FileFormat> format = keys.format ? keys.format : detect_format(file.fd, name);
    if (!format) {
        fail(error, "path",
             "cannot tell the format of " + quoted(name) +
                 ": name it with 'format' (csv, wav or recording)");
        return nullptr;
    }
    // Has to come before the switch: the CSV case reads *keys.rate, which this check has made sure
    // is there.
    if (!check_keys_for(*format, keys, error)) return nullptr;

    auto out = std::make_shared<FileSignal>();
    out->format = *format;
    bool ok = false;
    switch (*format) {
        case FileFormat::Csv:
            out->rate = *keys.rate;
            ok = read_csv(file.fd, name, keys.column.value_or(0), max_samples, out->values, error);
            break;
        case FileFormat::Wav:
            ok = read_wav(name, keys.column.value_or(0), max_samples, *out, error);
            break;
        case FileFormat::Recording:
            ok = read_recording(file.fd, name, keys, max_samples, *out, error);
            break;
    }
    if (!ok) return nullptr;
    // Four samples at 2 per second give 2 seconds: the stretch from the last sample back to the
    // first is part of the loop. A recording has set its own period already.
    if (*format != FileFormat::Recording)
        out->period = static_cast<double>(out->values.size()) / out->rate;
    return out;
}

// `x` is in seconds from the start of the file. The value lists must not be empty, which the
// readers ensure by refusing a file without samples or codes.
double FileSignal::value_at(double x, bool loop) const {
    const size_t n = values.size();
    if (format == FileFormat::Recording) {
        // Floor also brings negative times into range: with period 5, x = 12 becomes 2 and x = -1
        // becomes 4.
        if (loop) x -= period * std::floor(x / period);
        else if (x >= times.back()) return values.back();
        // The last code at or before x (the first one is at 0).
        size_t i =
            static_cast<size_t>(std::upper_bound(times.begin(), times.end(), x) - times.begin());
        // upper_bound finds the first code after x, so the one before it is in force. With times
        // 0, 1 and 3, x = 2 finds index 2 and gives values[1]. A negative x without a loop gives
        // the first code.
        return values[i == 0 ? 0 : i - 1];
    }
    double pos = x * rate;
    if (loop) {
        // `pos` counts samples, so it wraps at n and not at the last sample. With n = 4, pos 4.5
        // becomes 0.5, while 3.5 stays and lies between the last sample and the first.
        pos -= static_cast<double>(n) * std::floor(pos / static_cast<double>(n));
    } else if (pos >= static_cast<double>(n - 1)) {
        return values.back();
    }
    // Without a loop, a time before the start gives the first sample.
    if (pos < 0) pos = 0;
    size_t i = static_cast<size_t>(pos);
    if (i >= n) i = n - 1;  // pos a hair below n, rounded up
    // For pos 1.25, i is 1 and f is 0.25: three quarters of sample 1 and one quarter of sample 2.
    double f = pos - static_cast<double>(i);
    size_t j = i + 1 == n ? 0 : i + 1;  // in a loop the last sample runs into the first
    return values[i] + (values[j] - values[i]) * f;
}

}  // namespace cardsim
