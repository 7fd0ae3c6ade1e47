// Input signals fed from files: the CSV reader, WAV files of every sample
// kind, the replay of an output recording, the value between and after the
// samples, and every problem reported as one configuration error line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef PRLIO_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include "cardsim/config.h"
#include "cardsim/filesignal.h"
#include "cardsim/signals.h"
#include "sim_fixture.h"

using namespace cardsim;

namespace {

// A scratch folder holding the configuration file and the files it names.
class FileSignalTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. With an empty folder name every path
    // below would start at the root of the file system.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    // The bytes go out in binary mode, so carriage returns and a missing last line end reach the
    // reader exactly as given. The stream is a temporary that closes at the end of the statement,
    // which puts the content on disk before the configuration naming the file is parsed.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir + "/" + name, std::ios::binary) << content;
    }
    // The configuration, as if read from sim.toml in the scratch folder.
    Config parse(const std::string& text) { return parse_config(text, dir + "/sim.toml"); }
    // Parses text that must be free of errors and returns its last signal. The check on the error
    // is non-fatal because a fatal one cannot be used in a function that returns a value.
    SignalRule only_signal(const std::string& text) {
        Config c = parse(text);
        EXPECT_EQ(c.error, "");
        // Calling back() on an empty vector is undefined, so a failed parse gives a default rule
        // and the caller's own checks go on from there.
        return c.signals.empty() ? SignalRule{} : c.signals.back();
    }

    // Must stay declared before dir: members are initialised in order of declaration, and dir
    // takes its value from this one.
    simtest::ScratchDir scratch{"filesignal"};
    const std::string dir = scratch.path();
};

// Fixes the last two arguments, so that the checks below vary only the signal and the time in
// seconds.
double value(const SignalRule& s, double t) { return signal_value(s, t, 1, 0); }

}  // namespace

TEST_F(FileSignalTest, CsvColumnBesideHeaderCommentsAndBlankLines) {
    // Line ends of both kinds, a comment before and between the data, an empty line, a line of
    // blanks, a blank after the comma, a signed exponent and a last line without an end. Only the
    // four numeric rows may count as samples.
    write("d.csv", "time,volts\r\n# a note\n\n  \n0, 1.5\r\n1,-2\n2,+3e0\n# end\n3,4");
    SignalRule s = only_signal(R"([[signal]]
shape = "file"
path = "d.csv"
column = 1
rate = 1000
scale = 2.0
offset = 1.0
)");
    // Fatal, because the lines below dereference the file.
    ASSERT_TRUE(s.file);
    EXPECT_EQ(s.file->values, (std::vector<double>{1.5, -2, 3, 4}));
    // Four samples at 1000 per second last 4 / 1000 s. The period includes the stretch from the
    // last sample back to the first.
    EXPECT_DOUBLE_EQ(s.file->period, 0.004);
    EXPECT_NEAR(value(s, 0.0), 4.0, 1e-9);     // 1.5 x 2 + 1
    EXPECT_NEAR(value(s, 0.0005), 0.5, 1e-9);  // halfway from 1.5 to -2, x 2 + 1
    // 0.0035 s is position 3.5, halfway from the last sample 4 to the first 1.5. That is 2.75, and
    // 2.75 x 2 + 1 = 6.5.
    EXPECT_NEAR(value(s, 0.0035), 6.5, 1e-9);  // the last sample runs into the first
    // 0.0045 s less one period of 0.004 s is 0.0005 s, so the value equals the one checked there.
    EXPECT_NEAR(value(s, 0.0045), 0.5, 1e-9);  // and the file starts again
}

// The signals are built by hand, so value_at is tested apart from the readers. A sampled file is
// interpolated between its samples, while a recording holds each code until the time of the next.
TEST(FileSignalValue, BetweenAndAfterTheSamples) {
    FileSignal sampled;
    sampled.values = {0, 1, 3, -1};
    sampled.rate = 10;  // one sample every 0.1 s, 0.4 s in all
    sampled.period = 0.4;
    FileSignal rec;
    rec.format = FileFormat::Recording;
    rec.values = {2, 5, -4};
    rec.times = {0, 0.5, 0.75};
    rec.period = 1.0;  // the last code held for as long as the step before it
    // x is the time into the file in seconds; loop tells whether the file repeats after its period
    // or holds its last value.
    struct Case {
        const FileSignal* f;
        double x;
        bool loop;
        double expected;
    } cases[] = {
        {&sampled, 0.0, true, 0},
        {&sampled, 0.05, true, 0.5},
        {&sampled, 0.25, true, 1},
        {&sampled, 0.35, true, -0.5},  // the last sample runs into the first
        {&sampled, 0.45, true, 0.5},
        {&sampled, 4.25, true, 1},
        {&sampled, 0.35, false, -1},
        {&sampled, 0.29, false, 3 - 4 * 0.9},
        {&sampled, 9.0, false, -1},
        {&rec, 0.0, true, 2},
        {&rec, 0.49, true, 2},
        {&rec, 0.5, true, 5},
        {&rec, 0.8, true, -4},
        {&rec, 0.99, true, -4},
        {&rec, 1.2, true, 2},
        {&rec, 1.6, true, 5},
        {&rec, 1.2, false, -4},
        {&rec, 0.6, false, 5},
    };
    // For the sampled file, 0.25 s is position 2.5, midway between 3 and -1, which gives 1; 4.25 s
    // is ten periods of 0.4 s later and gives the same. Without the loop, 0.35 s lies past the
    // last sample at 0.3 s, so -1 holds. For the recording, 1.6 s wraps to 0.6 s, where the code
    // set at 0.5 s still stands.
    for (const Case& c : cases)
        EXPECT_NEAR(c.f->value_at(c.x, c.loop), c.expected, 1e-9)
            << (c.f == &rec ? "recording" : "sampled") << " at " << c.x << " loop " << c.loop;
}

#ifdef PRLIO_HAVE_SNDFILE
// Integer samples are normalised to -1 .. 1; float samples are taken as they
// are; the chosen channel of several; the rate from the header.
TEST_F(FileSignalTest, WavOfEverySampleKind) {
    // Sums of powers of two, which float and double hold exactly. -1 is the lower end of the
    // integer range; +1 is left out because an integer sample scaled by a power of two stops one
    // step short of it.
    const double written[] = {0.0, 0.5, -0.5, 0.25, -1.0, 0.75};
    struct Kind {
        int subtype;
        const char* name;
        // The largest difference allowed after writing and reading back: one step of the sample
        // for 8 and 16 bits, none at all for double.
        double tolerance;
    } kinds[] = {
        {SF_FORMAT_PCM_U8, "u8", 1.0 / 128}, {SF_FORMAT_PCM_16, "s16", 1.0 / 32768},
        {SF_FORMAT_PCM_24, "s24", 1e-6},     {SF_FORMAT_PCM_32, "s32", 1e-9},
        {SF_FORMAT_FLOAT, "float", 1e-7},    {SF_FORMAT_DOUBLE, "double", 0},
    };
    for (const Kind& k : kinds) {
        std::string name = std::string(k.name) + ".wav";
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | k.subtype;
        SNDFILE* sf = sf_open((dir + "/" + name).c_str(), SFM_WRITE, &info);
        // No handle exists after a failed open, so the library is asked for its error with a null
        // one.
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        for (double v : written) {
            // Channel 0 carries other values, so reading the wrong channel fails at every sample
            // but the zero.
            double frame[2] = {-v / 2, v};  // channel 1 holds the values
            // The count is in frames, not in single values: one frame here is two doubles.
            sf_writef_double(sf, frame, 1);
        }
        // Closing completes the header and writes out what is buffered, so it has to come before
        // the file is loaded.
        sf_close(sf);
        SignalRule s =
            only_signal("[[signal]]\nshape = \"file\"\npath = \"" + name + "\"\ncolumn = 1\n");
        ASSERT_TRUE(s.file) << k.name;
        EXPECT_EQ(s.file->rate, 22050) << k.name;
        // Fatal, because the loop below indexes six values.
        ASSERT_EQ(s.file->values.size(), 6u) << k.name;
        for (size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(s.file->values[i], written[i], k.tolerance) << k.name << " sample " << i;
    }
    // A float file is not clipped to -1 .. 1.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sf = sf_open((dir + "/big.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    double big[] = {7.5, -3.25};
    sf_writef_double(sf, big, 2);
    sf_close(sf);
    SignalRule s = only_signal("[[signal]]\nshape = \"file\"\npath = \"big.wav\"\n");
    ASSERT_TRUE(s.file);
    EXPECT_EQ(s.file->values, (std::vector<double>{7.5, -3.25}));
}
#endif

// One output of a recording: the chosen card's codes in volts, time counted
// from its first code, a later code of the same moment winning.
TEST_F(FileSignalTest, RecordingReplaysOneOutput) {
    // Fulmar 0 has codes on two channels and Gannet 1 shares the first moment, so both the card
    // and the channel must be filtered. At 0.15 s channel 0 gets two codes, of which 4095 must
    // replace 2047.
    write("run.rec",
          "# time_s model number channel code\n"
          "0.100000000 Fulmar 0 0 0\n"
          "0.100000000 Fulmar 0 1 4095\n"
          "0.100000000 Gannet 1 0 100\n"
          "0.150000000 Fulmar 0 0 2047\n"
          "0.150000000 Fulmar 0 0 4095\n"
          "0.175000000 Fulmar 0 0 65535\n"
          "0.200000000 Fulmar 0 1 0\n");
    // Neither number nor channel is given: the only Fulmar in the file is found and channel 0 is
    // taken.
    SignalRule s = only_signal(R"([[signal]]
shape = "file"
path = "run.rec"
source_model = "Fulmar"
)");
    ASSERT_TRUE(s.file);
    EXPECT_EQ(s.file->format, FileFormat::Recording);
    ASSERT_EQ(s.file->times.size(), 3u);
    // Times count from the first code of the chosen output: 0.1, 0.15 and 0.175 s become 0, 0.05
    // and 0.075 s. The tolerance allows for the rounding of the subtraction.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(s.file->times[i], (std::array{0.0, 0.05, 0.075})[i], 1e-12);
    // Code 0 is -10 V and 4095 is +10 V.
    EXPECT_EQ(s.file->values,
              (std::vector<double>{-10, 10, -10}));  // 65535, negative as signed, drives 0
    // The last code comes at 0.075 s and is held for 0.025 s, the length of the step before it.
    EXPECT_NEAR(s.file->period, 0.1, 1e-12);

    // The same card chosen by its model code instead of its name, on the other channel. There
    // start shifts the reading point, so time 0 of the signal falls 0.5 s into the file, past the
    // last code.
    s = only_signal(R"([[signal]]
shape = "file"
path = "run.rec"
format = "recording"
source_model = 2
source_number = 0
source_channel = 1
loop = false
start = 0.5
)");
    ASSERT_TRUE(s.file);
    EXPECT_EQ(s.file->values, (std::vector<double>{10, -10}));
    EXPECT_EQ(value(s, 0.0), -10.0);  // 0.5 s into a 0.1 s recording: the last code holds
}

// A recording that several runs appended to, each after its run line and
// heading with times counted anew: the last run that played the output is
// replayed, and the heading after the run line still tells the format.
TEST_F(FileSignalTest, RecordingOfSeveralRunsReplaysTheLastThatPlayedTheOutput) {
    // The third run has a heading but no codes, so the second is the one to replay. Its times
    // start below the end of the first run, which is accepted only because a run line stands
    // between them.
    write("runs.txt",
          "# ao-block-dma (pid 10) started 2026-12-18T10:00:00+00:00\n"
          "# time_s model number channel code\n"
          "0.100000000 Fulmar 0 0 0\n"
          "0.200000000 Fulmar 0 0 4095\n"
          "# fulmar-ao-wave (pid 11) started 2026-12-18T10:01:00+00:00\n"
          "# time_s model number channel code\n"
          "0.050000000 Fulmar 0 0 4095\n"
          "0.060000000 Fulmar 0 0 0\n"
          "0.070000000 Fulmar 0 0 4095\n"
          "# ai-single-read (pid 12) started 2026-12-18T10:02:00+00:00\n"
          "# time_s model number channel code\n");
    SignalRule s = only_signal(R"([[signal]]
shape = "file"
path = "runs.txt"
)");
    ASSERT_TRUE(s.file);
    EXPECT_EQ(s.file->format, FileFormat::Recording);
    EXPECT_EQ(s.file->values, (std::vector<double>{10, -10, 10}));
    ASSERT_EQ(s.file->times.size(), 3u);
    // Counted from the first code of the second run: 0.07 - 0.05 s.
    EXPECT_NEAR(s.file->times[2], 0.02, 1e-12);
}

// The lines of a signal file as the reader takes or refuses them: one sign
// at most, lines up to 1 MiB wherever they end, bytes that cannot be printed
// shown escaped, and a recording that ends inside a line refused as cut.
TEST_F(FileSignalTest, SignalFileLines) {
    constexpr size_t kMiB = size_t{1} << 20;
    const std::string rec_head = "# time_s model number channel code\n";
    struct Case {
        const char* name;
        std::string content;
        std::string expected;  // the problem after the file's name; "" when taken
        std::vector<double> values = {};
    } cases[] = {
        {"signs.csv", "+2\n-2\n+2.5e0\n", "", {2, -2, 2.5}},
        {"plusminus.csv", "1\n+-2\n", "' line 2: '+-2' is not a number"},
        {"minusplus.csv", "1\n-+2\n", "' line 2: '-+2' is not a number"},
        {"twoplus.csv", "1\n++2\n", "' line 2: '++2' is not a number"},
        // The longest line, 1 MiB, with "\r\n" or with no line end at all.
        {"longest.csv", "1\n" + std::string(kMiB - 1, ' ') + "2\r\n", "", {1, 2}},
        {"longest_unended.csv", "1\n" + std::string(kMiB - 1, ' ') + "2", "", {1, 2}},
        // Over the limit in the last block read, whole or without line end.
        {"long.csv", "1\n" + std::string(kMiB + 4, ' ') + "2\n", "' line 2 is longer than 1 MiB"},
        {"long_unended.csv", "1\n" + std::string(kMiB + 4, ' ') + "2",
         "' line 2 is longer than 1 MiB"},
        {"nul.csv",
         std::string("1\n2\0"
                     "3\x7f\n",
                     7),
         "' line 2: '2\\x003\\x7f' is not a number"},
        {"nul_card.rec", rec_head + std::string("0.1 Fulmar 0 0 5\n0.2 Ful\0mar 0 0 7\n", 35),
         "' holds channel 0 of several cards (Fulmar 0, Ful\\x00mar 0): choose one with "
         "'source_model' and 'source_number'"},
        {"cut.rec", rec_head + "0.1 Fulmar 0 0 5\n0.2 Fulmar 0 0 7",
         "' line 3 has no line end: the recording is cut short"},
        {"whole.rec", rec_head + "0.1 Fulmar 0 0 0\n0.2 Fulmar 0 0 4095\n", "", {-10, 10}},
    };
    for (const Case& c : cases) {
        write(c.name, c.content);
        FileSignalKeys keys;
        keys.folder = dir;
        keys.path = c.name;
        if (std::string(c.name).ends_with(".csv")) keys.rate = 10;
        FileSignalError e;
        auto f = load_file_signal(keys, e);
        if (c.expected.empty()) {
            ASSERT_TRUE(f) << c.name << ": " << e.message;
            EXPECT_EQ(f->values, c.values) << c.name;
        } else {
            EXPECT_FALSE(f) << c.name;
            EXPECT_EQ(e.message, "'" + dir + "/" + c.name + c.expected) << c.name;
        }
    }
}

// Runs of several processes written to one recording by turns, each stretch
// after its run line: a run is every line under its run line, wherever it
// stands; `run` picks one by its number in the order they first appear, by
// default the last that played the output; time may go back only from one
// run to another.
TEST_F(FileSignalTest, RecordingRunsWrittenByTurns) {
    const std::string head = "# time_s model number channel code\n";
    const std::string a = "# ao-block-dma (pid 10) started 2026-12-18T10:00:00+00:00\n" + head;
    const std::string b = "# fulmar-ao-wave (pid 11) started 2026-12-18T10:00:01+00:00\n" + head;
    const std::string c = "# ai-single-read (pid 12) started 2026-12-18T10:00:02+00:00\n" + head;
    write("turns.rec", a + "0.1 Fulmar 0 0 0\n" + b + "0.05 Fulmar 1 0 4095\n" + a +
                           "0.2 Fulmar 0 0 4095\n0.3 Fulmar 0 0 0\n" + b + "0.06 Fulmar 1 0 0\n" +
                           c);
    write("back.rec",
          a + "0.1 Fulmar 0 0 0\n" + b + "0.05 Fulmar 1 0 4095\n" + a + "0.09 Fulmar 0 0 4095\n");
    struct Case {
        std::string keys;
        std::vector<double> values;
        std::vector<double> times;
        std::string problem;  // the configuration's error from the place on
    } cases[] = {
        {"", {10, -10}, {0, 0.01}, ""},
        {"run = 1\n", {-10, 10, -10}, {0, 0.1, 0.2}, ""},
        {"run = 2\nsource_number = 1\n", {10, -10}, {0, 0.01}, ""},
        {"run = 3\n",
         {},
         {},
         "4:7: [[signal]] run 3 of '" + dir + "/turns.rec' holds no codes of channel 0"},
        {"run = 4\n",
         {},
         {},
         "4:7: [[signal]] there is no run 4: '" + dir + "/turns.rec' holds 3 runs"},
        {"run = 0\n",
         {},
         {},
         "4:7: 'run' in [[signal]] must be an integer from 1 to 2147483647 (got 0)"},
    };
    for (const Case& k : cases) {
        Config cfg = parse("[[signal]]\nshape = \"file\"\npath = \"turns.rec\"\n" + k.keys);
        if (!k.problem.empty()) {
            EXPECT_EQ(cfg.error, "prlio: " + dir + "/sim.toml:" + k.problem) << k.keys;
            continue;
        }
        ASSERT_EQ(cfg.error, "") << k.keys;
        const FileSignal& f = *cfg.signals.back().file;
        EXPECT_EQ(f.values, k.values) << k.keys;
        ASSERT_EQ(f.times.size(), k.times.size()) << k.keys;
        for (size_t i = 0; i < f.times.size(); ++i) EXPECT_NEAR(f.times[i], k.times[i], 1e-12);
    }
    Config cfg = parse("[[signal]]\nshape = \"file\"\npath = \"back.rec\"\nrun = 1\n");
    EXPECT_EQ(cfg.error, "prlio: " + dir + "/sim.toml:3:8: [[signal]] '" + dir +
                             "/back.rec' line 9: the time goes back");
    cfg = parse(
        "[[signal]]\nshape = \"file\"\npath = \"turns.rec\"\nformat = \"csv\"\nrate = 1\nrun = 1\n");
    EXPECT_EQ(cfg.error, "prlio: " + dir + "/sim.toml:6:7: [[signal]] 'run' is for recordings");
}

// Entries that name one file with the same keys, by any path, share one
// load; other keys read it again.
TEST_F(FileSignalTest, EntriesNamingOneFileShareIt) {
    write("two.csv", "1,10\n2,20\n");
    std::string text;
    for (int ch = 0; ch < 8; ++ch)
        text += "[[signal]]\nchannel = " + std::to_string(ch) + "\nshape = \"file\"\npath = \"" +
                (ch % 2 ? "./two.csv" : dir + "/two.csv") + "\"\nrate = 100\n";
    text +=
        "[[signal]]\nchannel = 8\nshape = \"file\"\npath = \"two.csv\"\nrate = 100\ncolumn = 1\n";
    Config cfg = parse(text);
    ASSERT_EQ(cfg.error, "");
    ASSERT_EQ(cfg.signals.size(), 9u);
    for (int ch = 1; ch < 8; ++ch)
        EXPECT_EQ(cfg.signals[ch].file.get(), cfg.signals[0].file.get()) << ch;
    EXPECT_NE(cfg.signals[8].file.get(), cfg.signals[0].file.get());
    EXPECT_EQ(cfg.signals[8].file->values, (std::vector<double>{10, 20}));
}

// Every problem is one line naming the configuration file, the place of the
// key concerned and what is wrong; no registration can then succeed.
TEST_F(FileSignalTest, ProblemsAreOneConfigurationErrorLine) {
    write("good.csv", "1\n2\n");
    write("two.csv", "a,b\n1,2\n");
    write("bad.csv", "v\n1\n\n2x\n");
    // Common number parsers accept this word, yet it must be refused as a sample.
    write("nan.csv", "1\nnan\n");
    write("empty.csv", "");
    write("header.csv", "volts\n# nothing else\n");
    write("text.wav", "RIFF but not really a wave file at all\n");
    write("data.txt", "1\n2\n");
    // Two cards both play channel 0, so without a source_model the choice is ambiguous.
    write("run.rec", "# time_s model number channel code\n0.1 Fulmar 0 0 5\n0.2 Gannet 0 0 7\n");
    write("back.rec", "# time_s model number channel code\n0.2 Fulmar 0 0 5\n0.1 Fulmar 0 0 7\n");
    write("junk.rec", "# time_s model number channel code\n0.2 Fulmar 0 0\n");
    mkdir((dir + "/folder.csv").c_str(), 0755);
    // An ordinary open of a pipe for reading waits for a writer, and none comes here. A reader
    // that did not check the kind of file first would hang the test.
    mkfifo((dir + "/pipe.csv").c_str(), 0600);
#ifdef PRLIO_HAVE_SNDFILE
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* sf = sf_open((dir + "/mono.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr);
        short one = 5;
        sf_writef_short(sf, &one, 1);
        sf_close(sf);
    }
#endif
    // The opening quote and the folder, so that d + "name'" gives the quoted path as the messages
    // print it.
    const std::string d = "'" + dir + "/";
    struct Case {
        const char* keys;      // after shape = "file", from line 3 on
        std::string expected;  // the line from the place on
    } cases[] = {
        {"path = \"none.csv\"\nrate = 10\n",
         "3:8: [[signal]] cannot read " + d + "none.csv': No such file or directory"},
        {"path = \"folder.csv\"\nrate = 10\n",
         "3:8: [[signal]] cannot read " + d + "folder.csv': Is a directory"},
        {"path = \"pipe.csv\"\nrate = 10\n",
         "3:8: [[signal]] cannot read " + d + "pipe.csv': not a regular file"},
        {"path = \"empty.csv\"\nrate = 10\n",
         "3:8: [[signal]] " + d + "empty.csv' holds no samples"},
        {"path = \"header.csv\"\nrate = 10\n",
         "3:8: [[signal]] " + d + "header.csv' holds no samples"},
        {"path = \"bad.csv\"\nrate = 10\n",
         "3:8: [[signal]] " + d + "bad.csv' line 4: '2x' is not a number"},
        {"path = \"nan.csv\"\nrate = 10\n",
         "3:8: [[signal]] " + d + "nan.csv' line 2: 'nan' is not a number"},
        {"path = \"two.csv\"\nrate = 10\ncolumn = 2\n",
         "5:10: [[signal]] column 2 does not exist: " + d + "two.csv' line 2 has 2 columns"},
        {"path = \"good.csv\"\nrate = 0\n",
         "4:8: 'rate' in [[signal]] must be a number from 0.001 to 10000000 samples per second (got 0)"},
        {"path = \"good.csv\"\n", "1:1: [[signal]] a CSV file signal needs 'rate'"},
        {"path = \"good.csv\"\nrate = 10\nstart = -1\n",
         "5:9: 'start' in [[signal]] must be a number from 0 to 86400 seconds (got -1)"},
        {"path = \"good.csv\"\nrate = 10\ncolumn = -1\n",
         "5:10: 'column' in [[signal]] must be an integer from 0 to 2147483647 (got -1)"},
        {"path = \"good.csv\"\nrate = 10\nsource_channel = 1\n",
         "5:18: [[signal]] 'source_model', 'source_number' and 'source_channel' are for recordings"},
        {"path = \"good.csv\"\nformat = \"mp3\"\n",
         "4:10: unknown format 'mp3' (csv, wav or recording)"},
        {"path = \"data.txt\"\n", "3:8: [[signal]] cannot tell the format of " + d + "data.txt'"},
        {"rate = 10\n", "1:1: [[signal]] of shape \"file\" needs a 'path'"},
#ifdef PRLIO_HAVE_SNDFILE
        {"path = \"text.wav\"\n", "3:8: [[signal]] " + d + "text.wav' is not a WAV file"},
        {"path = \"good.csv\"\nformat = \"wav\"\n",
         "3:8: [[signal]] " + d + "good.csv' is not a WAV file"},
        {"path = \"mono.wav\"\ncolumn = 1\n",
         "4:10: [[signal]] " + d + "mono.wav' has no channel 1 (it has 1"},
        {"path = \"mono.wav\"\nrate = 8000\n",
         "4:8: [[signal]] a WAV file gives its own sample rate"},
#else
        {"path = \"text.wav\"\n", "3:8: [[signal]] cannot read " + d +
                                      "text.wav': this build of the library has no WAV reader"},
#endif
        {"path = \"run.rec\"\n",
         "3:8: [[signal]] " + d + "run.rec' holds channel 0 of several cards (Fulmar 0, Gannet 0)"},
        {"path = \"run.rec\"\nsource_model = \"Fulmar\"\nsource_channel = 3\n",
         "4:16: [[signal]] " + d + "run.rec' holds no codes of channel 3 of Fulmar"},
        {"path = \"run.rec\"\nsource_model = \"Osprey\"\n",
         "4:16: 'source_model' in [[signal]] must name a model"},
        {"path = \"run.rec\"\nsource_model = \"Gannet\"\ncolumn = 1\n",
         "5:10: [[signal]] a recording is chosen from by 'source_channel'"},
        {"path = \"back.rec\"\n", "3:8: [[signal]] " + d + "back.rec' line 3: the time goes back"},
        {"path = \"junk.rec\"\n",
         "3:8: [[signal]] " + d + "junk.rec' line 2 is not a recorded code"},
    };
    for (const Case& c : cases) {
        Config cfg = parse(std::string("[[signal]]\nshape = \"file\"\n") + c.keys);
        std::string head = "prlio: " + dir + "/sim.toml:";
        // Position 0 means the error must begin with this text. What follows is left open, so an
        // expected line may stop early, as the one for mono.wav does.
        EXPECT_EQ(cfg.error.find(head + c.expected), 0u)
            << "for " << c.keys << "got: " << cfg.error;
        EXPECT_EQ(cfg.error.find('\n'), std::string::npos) << cfg.error;
    }
    // The keys of a file belong to shape "file" only.
    Config cfg = parse("[[signal]]\nshape = \"sine\"\nloop = false\n");
    EXPECT_EQ(cfg.error,
              "prlio: " + dir + "/sim.toml:3:8: 'loop' in [[signal]] is only for shape \"file\"");
}

// A file over the limit is refused before it fills memory.
TEST_F(FileSignalTest, FilesOverTheSizeLimitAreRefused) {
    write("four.csv", "1\n2\n3\n4\n");
    write("four.rec",
          "# time_s model number channel code\n0 Fulmar 0 0 1\n1 Fulmar 0 0 2\n"
          "2 Fulmar 0 0 3\n3 Fulmar 0 0 4\n");
    // The keys are filled in directly, without parse_config, because the limit is the third
    // argument of the loader and a small one keeps the files small.
    FileSignalKeys csv;
    csv.folder = dir;
    csv.path = "four.csv";
    csv.rate = 1;
    FileSignalError e;
    // A file that holds exactly as many samples as the limit is still accepted; one more is
    // refused.
    EXPECT_TRUE(load_file_signal(csv, e, 4));
    EXPECT_FALSE(load_file_signal(csv, e, 3));
    EXPECT_EQ(e.message,
              "'" + dir + "/four.csv' holds more than 3 samples, the most a file signal may keep");
    FileSignalKeys rec;
    rec.folder = dir;
    rec.path = "four.rec";
    // Each code of a recording counts twice, once for its time and once for its value. Four codes
    // need a limit of 8, and a limit of 7 leaves room for 7 / 2 = 3 codes, the number in the
    // message.
    EXPECT_TRUE(load_file_signal(rec, e, 8));
    EXPECT_FALSE(load_file_signal(rec, e, 7));
    EXPECT_EQ(
        e.message,
        "'" + dir +
            "/four.rec' holds more than 3 codes of the output, the most a file signal may keep");
#ifdef PRLIO_HAVE_SNDFILE
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open((dir + "/four.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    // Four frames of two channels. The limit counts the samples of the one channel that is kept,
    // so 4 is enough although the file stores eight numbers.
    short frames[8] = {};
    sf_writef_short(sf, frames, 4);
    sf_close(sf);
    // No rate is set, unlike for the CSV file, since a WAV file brings its own.
    FileSignalKeys wav;
    wav.folder = dir;
    wav.path = "four.wav";
    EXPECT_TRUE(load_file_signal(wav, e, 4));
    EXPECT_FALSE(load_file_signal(wav, e, 3));
    EXPECT_EQ(e.message,
              "'" + dir + "/four.wav' holds more than 3 samples, the most a file signal may keep");
#endif
}
