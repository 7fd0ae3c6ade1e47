#include "cardsim/filesignal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#ifdef PRLIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include "cardsim/convert.h"
#include "cardsim/names.h"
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

// A finite decimal number and nothing else (one optional sign, '+' or '-').
bool parse_number(std::string_view field, double& out) {
    field = trim(field);
    if (!field.empty() && field.front() == '+') {
        field.remove_prefix(1);
        if (!field.empty() && field.front() == '-') return false;  // "+-2"
    }
    if (field.empty()) return false;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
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
// or "\r\n"), up to `limit` bytes.
class LineReader {
public:
    LineReader(int fd, std::string name, uint64_t limit = UINT64_MAX)
        : fd_(fd), name_(std::move(name)), left_(limit) {}

    // The next line into `line`; false at the end or on a failure (then
    // error() says what went wrong).
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            size_t nl = buf_.find('\n', pos_);
            size_t end = nl == std::string::npos ? buf_.size() : nl;
            if (line.size() + (end - pos_) > kMaxLine + 1) {  // "\r" may still follow
                error_ = quoted(name_) + " line " + std::to_string(number_ + 1) +
                         " is longer than 1 MiB";
                return false;
            }
            line.append(buf_, pos_, end - pos_);
            if (nl != std::string::npos) {
                pos_ = nl + 1;
                break;
            }
            buf_.clear();
            pos_ = 0;
            if (!fill()) {
                if (!error_.empty() || line.empty()) return false;
                unended_ = true;  // a last line without a line end
                break;
            }
        }
        ++number_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxLine) {
            error_ = quoted(name_) + " line " + std::to_string(number_) + " is longer than 1 MiB";
            return false;
        }
        return true;
    }

    size_t number() const { return number_; }
    const std::string& error() const { return error_; }
    // The last line read had no line end: the file ends inside it.
    bool unended() const { return unended_; }
    // The bytes read from the file.
    uint64_t consumed() const { return consumed_; }

private:
    bool fill() {
        buf_.resize(static_cast<size_t>(std::min<uint64_t>(1 << 16, left_)));
        ssize_t n = 0;
        if (!buf_.empty()) {
            do n = read(fd_, buf_.data(), buf_.size());
            while (n < 0 && errno == EINTR);
        }
        if (n < 0) {
            error_ = "cannot read " + quoted(name_) + ": " + strerror(errno);
            n = 0;
        }
        buf_.resize(static_cast<size_t>(n));
        left_ -= static_cast<uint64_t>(n);
        consumed_ += static_cast<uint64_t>(n);
        return n > 0;
    }

    int fd_;
    std::string name_;
    uint64_t left_;
    uint64_t consumed_ = 0;
    std::string buf_;
    size_t pos_ = 0;
    size_t number_ = 0;
    bool unended_ = false;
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
        std::string_view bad;
        bool all = true;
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
        bool header = first && !all;
        first = false;
        if (header) continue;
        std::string where = quoted(name) + " line " + std::to_string(in.number());
        if (!all)
            return fail(error, "path", where + ": " + quoted(printable(bad)) + " is not a number");
        if (static_cast<size_t>(column) >= numbers.size())
            return fail(error, "column",
                        "column " + std::to_string(column) + " does not exist: " + where + " has " +
                            std::to_string(numbers.size()) +
                            (numbers.size() == 1 ? " column" : " columns") + " (counted from 0)");
        if (values.size() >= max_samples) return fail(error, "path", too_many(name, max_samples));
        values.push_back(numbers[static_cast<size_t>(column)]);
    }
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

// A run line of a recording or a trace: "# <program> (pid N) started
// <time>".
bool is_run_line(std::string_view text) {
    if (text.substr(0, 2) != "# ") return false;
    size_t pid = text.find(" (pid ", 2);
    if (pid == std::string_view::npos || pid == 2) return false;
    size_t digits = pid + 6, end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end > digits && text.substr(end, 10) == ") started ";
}

// The runs of a recording, told apart by their run lines: each line belongs
// to the run of the latest run line above it, and run lines of the same
// text are one run (several processes write to one file by turns, each
// stretch after its run line).  Lines above the first run line, and those
// after a column heading that follows no run line (files of hand or of old),
// are runs without a name.  Runs are numbered from 1 in the order they first
// appear.
class RunSorter {
public:
    // The run of the next line; true when `text` only marks a run.
    bool mark(std::string_view text) {
        if (is_run_line(text)) {
            auto [at, fresh] = named_.emplace(std::string(text), runs_);
            if (fresh) ++runs_;
            current_ = at->second;
            after_run_line_ = true;
            return true;
        }
        if (text == kRecordingHeading) {
            if (!after_run_line_) current_ = runs_++;
            after_run_line_ = false;
            return true;
        }
        after_run_line_ = false;
        return false;
    }
    // The run of the line just seen, from 0; a data line above any mark
    // begins a run.
    size_t current() {
        if (current_ == kNone) current_ = runs_++;
        return current_;
    }
    size_t runs() const { return runs_; }

private:
    static constexpr size_t kNone = SIZE_MAX;
    std::map<std::string, size_t, std::less<>> named_;
    size_t runs_ = 0;
    size_t current_ = kNone;
    bool after_run_line_ = false;
};

// What the first reading of a recording learns of a run's codes of the
// chosen output.
struct RunCodes {
    size_t codes = 0;   // codes kept, one for each moment
    double last = 0;    // the time of the latest
    std::string card;   // the card whose codes they are, "Fulmar 0", as the file has it
    std::string other;  // another card with codes of that channel (both escaped when told)
};

bool read_recording(int fd, const std::string& name, const FileSignalKeys& keys, size_t max_samples,
                    FileSignal& out, FileSignalError& error) {
    const int channel = keys.source_channel.value_or(0);
    auto chosen_output = [&](const RecordedCode& r) {
        return r.channel == channel && (!keys.source_model || r.model == *keys.source_model) &&
               (!keys.source_number || r.number == *keys.source_number);
    };

    // First the whole file is checked and its runs told apart; then the
    // codes of the chosen run are read in a second pass, so that only they
    // are kept.
    LineReader in(fd, name);
    RunSorter sorter;
    std::vector<RunCodes> runs;
    std::string line;
    RecordedCode r;
    while (in.next(line)) {
        std::string_view text = trim(line);
        if (sorter.mark(text) || text.empty() || text.front() == '#') continue;
        if (!parse_recorded(line, r))
            return fail(error, "path",
                        quoted(name) + " line " + std::to_string(in.number()) +
                            " is not a recorded code (seconds model number channel code)");
        size_t run = sorter.current();
        if (runs.size() <= run) runs.resize(run + 1);
        if (!chosen_output(r)) continue;
        RunCodes& c = runs[run];
        if (c.codes > 0 && r.time < c.last)
            return fail(
                error, "path",
                quoted(name) + " line " + std::to_string(in.number()) + ": the time goes back");
        std::string card = r.model + " " + std::to_string(r.number);
        if (c.card.empty()) c.card = card;
        else if (card != c.card && c.other.empty()) c.other = card;
        if (c.codes == 0 || r.time > c.last) ++c.codes;
        c.last = r.time;
    }
    if (!in.error().empty()) return fail(error, "path", in.error());
    if (in.unended())
        return fail(error, "path",
                    quoted(name) + " line " + std::to_string(in.number()) +
                        " has no line end: the recording is cut short");
    runs.resize(sorter.runs());

    std::string which = "channel " + std::to_string(channel);
    if (keys.source_model) which += " of " + *keys.source_model;
    if (keys.source_number) which += " card " + std::to_string(*keys.source_number);
    size_t chosen = 0;
    if (keys.run) {
        if (static_cast<size_t>(*keys.run) > runs.size())
            return fail(error, "run",
                        "there is no run " + std::to_string(*keys.run) + ": " + quoted(name) +
                            " holds " + std::to_string(runs.size()) +
                            (runs.size() == 1 ? " run" : " runs"));
        chosen = static_cast<size_t>(*keys.run) - 1;
        if (runs[chosen].codes == 0)
            return fail(error, "run",
                        "run " + std::to_string(*keys.run) + " of " + quoted(name) +
                            " holds no codes of " + which);
    } else {
        // The last run that played the output.
        chosen = runs.size();
        while (chosen > 0 && runs[chosen - 1].codes == 0) --chosen;
        if (chosen == 0)
            return fail(error,
                        keys.source_model || keys.source_number ? "source_model" : "source_channel",
                        quoted(name) + " holds no codes of " + which);
        --chosen;
    }
    const RunCodes& c = runs[chosen];
    if (!c.other.empty())
        return fail(error, keys.source_model ? "source_model" : "path",
                    quoted(name) + " holds channel " + std::to_string(channel) +
                        " of several cards (" + printable(c.card) + ", " + printable(c.other) +
                        "): choose one with 'source_model' and 'source_number'");
    const size_t max_codes = max_samples / 2;
    if (c.codes > max_codes)
        return fail(error, "path",
                    quoted(name) + " holds more than " + std::to_string(max_codes) +
                        " codes of the output, the most a file signal may keep");

    if (lseek(fd, 0, SEEK_SET) != 0)
        return fail(error, "path", "cannot read " + quoted(name) + ": " + strerror(errno));
    LineReader again(fd, name, in.consumed());
    RunSorter sorter2;
    out.times.reserve(c.codes);
    out.values.reserve(c.codes);
    while (again.next(line)) {
        std::string_view text = trim(line);
        if (sorter2.mark(text) || text.empty() || text.front() == '#') continue;
        if (sorter2.current() != chosen || !parse_recorded(line, r) || !chosen_output(r)) continue;
        double volts = output_volts(static_cast<uint16_t>(r.code), true, 10.0);
        if (!out.times.empty() && r.time == out.times.back()) {
            out.values.back() = volts;  // a later code of the same moment wins
            continue;
        }
        out.times.push_back(r.time);
        out.values.push_back(volts);
    }
    if (!again.error().empty()) return fail(error, "path", again.error());
    if (out.times.size() != c.codes)
        return fail(error, "path", quoted(name) + " changed while it was read");
    // The first code is the file's time 0; the last one is held, in a loop,
    // for as long as the step before it.
    double t0 = out.times.front();
    for (double& t : out.times) t -= t0;
    size_t n = out.times.size();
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
    const bool sampled = f != FileFormat::Recording;
    if (f == FileFormat::Csv && !k.rate)
        return fail(error, "rate", "a CSV file signal needs 'rate' (samples per second)");
    if (f == FileFormat::Wav && k.rate)
        return fail(error, "rate", "a WAV file gives its own sample rate: 'rate' is for CSV files");
    if (!sampled && k.rate)
        return fail(error, "rate", "a recording gives its own times: 'rate' is for CSV files");
    if (sampled && k.run) return fail(error, "run", "'run' is for recordings");
    if (!sampled && k.column)
        return fail(error, "column",
                    "a recording is chosen from by 'source_channel', not 'column'");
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

namespace {

std::string resolved_path(const FileSignalKeys& keys) {
    if (!keys.folder.empty() && !keys.path.empty() && keys.path.front() != '/')
        return keys.folder + "/" + keys.path;
    return keys.path;
}

// The keys that decide what is read from a file, its name aside.
bool same_reading(const FileSignalKeys& a, const FileSignalKeys& b) {
    return a.format == b.format && a.column == b.column && a.rate == b.rate &&
           a.source_model == b.source_model && a.source_number == b.source_number &&
           a.source_channel == b.source_channel && a.run == b.run;
}

}  // namespace

std::shared_ptr<const FileSignal> FileSignalLoader::load(const FileSignalKeys& keys,
                                                         FileSignalError& error,
                                                         size_t max_samples) {
    struct stat st {};
    if (stat(resolved_path(keys).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return load_file_signal(keys, error, max_samples);  // which says why
    const uint64_t device = st.st_dev, inode = st.st_ino;
    for (const Loaded& l : loaded_)
        if (l.device == device && l.inode == inode && l.max_samples == max_samples &&
            same_reading(l.keys, keys))
            return l.file;
    auto file = load_file_signal(keys, error, max_samples);
    if (file) loaded_.push_back({device, inode, keys, max_samples, file});
    return file;
}

std::shared_ptr<const FileSignal> load_file_signal(const FileSignalKeys& keys,
                                                   FileSignalError& error, size_t max_samples) {
    const std::string name = resolved_path(keys);

    OpenFile file;
    // Without waiting: a named pipe would hold the loading of the
    // configuration until someone wrote to it.
    file.fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0) {
        fail(error, "path", "cannot read " + quoted(name) + ": " + strerror(errno));
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(error, "path", "cannot read " + quoted(name) + ": " + strerror(EISDIR));
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(error, "path", "cannot read " + quoted(name) + ": not a regular file");
        return nullptr;
    }
    std::optional<FileFormat> format = keys.format ? keys.format : detect_format(file.fd, name);
    if (!format) {
        fail(error, "path",
             "cannot tell the format of " + quoted(name) +
                 ": name it with 'format' (csv, wav or recording)");
        return nullptr;
    }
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
    if (*format != FileFormat::Recording)
        out->period = static_cast<double>(out->values.size()) / out->rate;
    return out;
}

double FileSignal::value_at(double x, bool loop) const {
    auto passes = [](double p, double d) { return std::floor(p / d); };
    if (format != FileFormat::Recording) return filesignal_lookup::sampled(*this, x, loop, passes);
    auto after = [this](double t) {
        return static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    };
    return values[filesignal_lookup::recorded(*this, x, loop, passes, after)];
}

double PassCount::find(double p) {
    pass_ = std::floor(p / d_);
    below_ = HUGE_VAL;
    above_ = -HUGE_VAL;
    // Remembered for passes from 0 that a double counts exactly, and for
    // p above 0 (a p of 0 or below is worked out every time).
    if (pass_ >= 0 && pass_ < 0x1p52 && d_ > 0 && std::isfinite(d_)) {
        double from = pass_ == 0 ? 0.0 : std::nextafter(least_of(pass_), -HUGE_VAL);
        double to = least_of(pass_ + 1);
        if (from < p && p < to) {
            below_ = from;
            above_ = to;
        }
    }
    return pass_;
}

double PassCount::least_of(double k) const {
    // k x d is within a rounding of the least p, and so are the few doubles
    // on either side of it that are tried.
    double p = k * d_;
    if (!std::isfinite(p)) return NAN;
    auto reaches = [&](double q) { return std::floor(q / d_) >= k; };
    for (int tries = 0; tries < 64; ++tries) {
        if (reaches(p)) {
            double lower = std::nextafter(p, -HUGE_VAL);
            if (!reaches(lower)) return p;
            p = lower;
        } else {
            p = std::nextafter(p, HUGE_VAL);
        }
    }
    return NAN;
}

size_t FileSignalReader::time_after(double t) const {
    const std::vector<double>& times = file_->times;
    const size_t n = times.size();
    size_t i = std::min(next_, n);
    if (i > 0 && times[i - 1] > t)  // back in time
        return static_cast<size_t>(std::upper_bound(times.begin(), times.begin() + i - 1, t) -
                                   times.begin());
    // Forward: a few steps, then in strides that double up to a time after
    // t, and a search of the last stride.
    for (int k = 0; k < 4 && i < n; ++k, ++i)
        if (times[i] > t) return i;
    size_t end = n;
    for (size_t stride = 4; i < n; stride *= 2) {
        end = std::min(n, i + stride);
        if (times[end - 1] > t) break;
        i = end;
    }
    return static_cast<size_t>(std::upper_bound(times.begin() + i, times.begin() + end, t) -
                               times.begin());
}

}  // namespace cardsim
