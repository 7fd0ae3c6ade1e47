// What an analog input channel reads, sample after sample.  The engines
// convert up to millions of samples a second of simulated time, so what
// stays the same over a run is worked out once, when the sampler is made:
// the channel's signal rule and shape, whether an output drives the input,
// the frequency in cycles a tick, the key of its noise.
//
// A sine is stepped from one sample to the next when the samples come one
// interval apart, as they do in a run: the sine and cosine of the phase are
// turned on by the angle of one interval (four multiplications) instead of
// being evaluated anew.  Every kStepsPerAnchor samples, and whenever a
// sample is asked for out of turn, the phase is evaluated from the clock
// again, so that the rounding of the steps cannot add up: the steps add
// less than 1e-12 of the amplitude (10 V of sine: 3e-8 of a code at
// +-10 V) to the error of the phase itself, which a double holds to 1e-16
// of the cycles elapsed as any value from the clock does.  The codes are
// those of the exact signal but for a level that close to halfway between
// two codes.  A stretch of samples (fill) is stepped in four chains side by
// side, each by four intervals, so that the processor overlaps them.
//
// Noise, file signals and a wired output are filled by loops of their own
// (noise and file signals only where sums are kept as doubles: where they
// are kept wider, on the x87 unit of 32-bit x86, the rounding of each sum
// depends on where the compiler keeps it, and signal_value itself gives
// their values):
// noise counts its microseconds from the tick count, a file signal is read
// through a FileSignalReader and a wired input through a cursor of its
// output's history, both of which find the next sample's value from where
// the last one left them; the levels of a recording and of an output are
// converted to a code once for each change of level, not for each sample.
// The codes are those of signal_value and input_code, bit for bit.
//
// The channel's range and the level of an output wired to it are read at
// every sample taken one at a time, and once for a stretch filled (which
// the card's state does not change under), so a sampler stays right for as
// long as its card exists: made once for a run, or for each step of one.
// Use it with the library lock held, as the card's state it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/clock.h"
#include "cardsim/config.h"
#include "cardsim/convert.h"
#include "cardsim/filesignal.h"
#include "cardsim/output_history.h"
#include "cardsim/signals.h"

namespace cardsim {

class InputSampler {
public:
    // `interval`: the ticks from one sample of the channel to the next in
    // the run it samples for (0 when the samples have no fixed spacing).
    InputSampler(const Card& card, int channel, Ticks interval = 0);

    // The level of the input at `at`, in volts.
    double volts_at(Ticks at);
    // The converter code the channel reads at `at`, by its range.  Inlined
    // into the engines' loops, which take a sample without a call.
    [[gnu::always_inline]] int16_t code_at(Ticks at) {
        return input_code(volts_at(at), kInputRanges[card_->ai_range[channel_] - 1]);
    }

    // The codes of `count` samples at `first`, `first` + interval, ...,
    // stored `stride` entries apart from `dest` on: a stretch of a run, in
    // which the card's state stays as it is (the library lock held).
    void fill(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first);

    Ticks interval() const { return interval_; }

    // Whether `other` reads the same signal as this one: the same card,
    // channel, interval, rule and wiring.
    bool same_signal(const InputSampler& other) const;

    // Stepped samples between two evaluations from the clock.
    static constexpr int kStepsPerAnchor = 1024;

private:
    enum class Kind : uint8_t {
        Level,
        Wired,
        Sine,
        Square,
        Triangle,
        Sawtooth,
        Noise,
        Sampled,   // a WAV or CSV file
        Recorded,  // an output recording
        General,   // noise and file signals by signal_value (see the constructor)
    };

    template <class Unit>
    double periodic(Ticks at, Unit unit) const {
        return offset_ +
               amplitude_ * unit(cycle_fraction(cycles_per_tick_ * static_cast<double>(at)));
    }
    double sine(Ticks at);
    // Works out the turns of one interval and of four, on first use (a
    // sampler made for a few samples never needs them).
    void prepare_steps();
    static constexpr int64_t kFewSamples = 16;
    void fill_sine(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                   const InputRange& range);
    template <class Unit>
    void fill_periodic(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                       const InputRange& range, Unit unit);
    template <bool kClamp>
    void fill_sine_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                      const InputRange& range);
    double noise(Ticks at) const {
        return offset_ + amplitude_ * noise_unit(noise_step(ticks_to_seconds(at)), seed_, key_);
    }
    void fill_noise(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                    const InputRange& range);
    double sampled(Ticks at) {
        return offset_ + scale_ * reader_->sampled_at(ticks_to_seconds(at) + start_);
    }
    void fill_sampled(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                      const InputRange& range);
    // The index of a recording's code in effect at `at`, and its level.
    size_t recorded_index(Ticks at) { return reader_->code_at(ticks_to_seconds(at) + start_); }
    double recorded_level(size_t index) const {
        return offset_ + scale_ * reader_->file().values[index];
    }
    void fill_recorded(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                       const InputRange& range);
    void fill_wired(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                    const InputRange& range);

    const Card* card_;
    int channel_;
    Kind kind_;
    double offset_ = 0.0;
    double amplitude_ = 0.0;
    double cycles_per_tick_ = 0.0;

    // Sine stepping: sine and cosine of the phase at the last sample, and
    // of the angles of one interval and of four.
    Ticks interval_ = 0;
    Ticks next_at_ = kNever;  // the sample that can be stepped to
    int steps_left_ = 0;
    double sin_ = 0.0, cos_ = 1.0;
    double step_sin_ = 0.0, step_cos_ = 1.0;
    double step4_sin_ = 0.0, step4_cos_ = 1.0;  // of four intervals
    bool steps_ready_ = false;

    // The channel's rule, for signal_value.
    const SignalRule* rule_;
    // Noise: the seed and the channel's key.
    uint64_t seed_ = 0;
    uint64_t key_ = 0;

    // File signals: volts = offset + scale x the file's value at the
    // moment's seconds + start.
    double scale_ = 1.0;
    double start_ = 0.0;
    std::optional<FileSignalReader> reader_;

    // A wired input: where it reads its output's history.
    OutputHistory::Cursor wired_;
};

[[gnu::always_inline]] inline double InputSampler::sine(Ticks at) {
    if (at == next_at_ && steps_left_ > 0) {
        if (!steps_ready_) prepare_steps();
        --steps_left_;
        double s = sin_ * step_cos_ + cos_ * step_sin_;
        cos_ = cos_ * step_cos_ - sin_ * step_sin_;
        sin_ = s;
    } else {
        double frac = cycle_fraction(cycles_per_tick_ * static_cast<double>(at));
        sin_ = unit_sine(frac);
        steps_left_ = 0;
        if (interval_ > 0) {
            cos_ = unit_sine(cycle_fraction(frac + 0.25));
            steps_left_ = kStepsPerAnchor;
        }
    }
    next_at_ = at + interval_;
    return offset_ + amplitude_ * sin_;
}

[[gnu::always_inline]] inline double InputSampler::volts_at(Ticks at) {
    switch (kind_) {
        case Kind::Level: return offset_;
        case Kind::Wired:
            return card_->ao_history.level_at(channel_, at, card_->ao_volts[channel_], wired_);
        case Kind::Sine: return sine(at);
        case Kind::Square: return periodic(at, square_unit<double>);
        case Kind::Triangle: return periodic(at, triangle_unit<double>);
        case Kind::Sawtooth: return periodic(at, sawtooth_unit<double>);
        case Kind::Noise: return noise(at);
        case Kind::Sampled: return sampled(at);
        case Kind::Recorded: return recorded_level(recorded_index(at));
        case Kind::General: return signal_value(*rule_, ticks_to_seconds(at), seed_, key_);
    }
    return offset_;
}

// Makes `into` one sampler for each entry of a scan list, for samples
// `interval` ticks apart on each channel.  `into` keeps its storage from one
// use to the next, so that a step of a run allocates nothing, and a sampler
// that would be made the same as the one there (the same card, channel,
// interval and signal) is kept with what it found so far: where its file
// or its output's history was read last.
void make_input_samplers(const Card& card, const std::vector<uint16_t>& channels, Ticks interval,
                         std::vector<InputSampler>& into);

// Fills `count` samples of consecutive scans, one sampler a channel of the
// scan, into `dest`: dest[0] is channel `first` of the scan that begins at
// `scan_time`, channel c of a scan is converted c x `spacing` ticks after
// its beginning, and the scans follow each other at the samplers' interval.
void fill_scans(std::vector<InputSampler>& inputs, int16_t* dest, int64_t count, size_t first,
                Ticks scan_time, Ticks spacing);

}  // namespace cardsim
