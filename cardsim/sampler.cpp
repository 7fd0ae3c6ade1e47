#include "cardsim/sampler.h"

#include <algorithm>
#include <cmath>

namespace cardsim {

InputSampler::InputSampler(const Card& card, int channel, Ticks interval)
    : card_(&card), channel_(channel), interval_(interval), rule_(&card.ai_signal[channel]) {
    const Config& cfg = config();
    if (cfg.wiring.ao_to_ai && channel < static_cast<int>(card.ao_volts.size())) {
        kind_ = Kind::Wired;
        return;
    }
    offset_ = rule_->offset;
    amplitude_ = rule_->amplitude;
    cycles_per_tick_ = rule_->frequency / kTicksPerSecond;
    switch (rule_->shape) {
        case Shape::Dc: kind_ = Kind::Level; break;
        case Shape::Sine: kind_ = Kind::Sine; break;
        case Shape::Square: kind_ = Kind::Square; break;
        case Shape::Triangle: kind_ = Kind::Triangle; break;
        case Shape::Sawtooth: kind_ = Kind::Sawtooth; break;
        default: kind_ = Kind::Other; break;
    }
    seed_ = cfg.seed;
    key_ = (static_cast<uint64_t>(card.model->code) << 40) ^
           (static_cast<uint64_t>(card.number) << 20) ^ static_cast<uint64_t>(channel);
}

void InputSampler::prepare_steps() {
    // The angles of one interval and of four, as fractions of a cycle.
    double turn = cycle_fraction(cycles_per_tick_ * static_cast<double>(interval_));
    double turn4 = cycle_fraction(cycles_per_tick_ * static_cast<double>(4 * interval_));
    step_sin_ = unit_sine(turn);
    step_cos_ = unit_sine(cycle_fraction(turn + 0.25));
    step4_sin_ = unit_sine(turn4);
    step4_cos_ = unit_sine(cycle_fraction(turn4 + 0.25));
    steps_ready_ = true;
}

namespace {

// The codes of `count` samples `interval` apart, by `level` (volts at a tick).
template <class Level>
void fill_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks at, Ticks interval,
             const InputRange& range, Level level) {
    for (int64_t j = 0; j < count; ++j, at += interval)
        dest[j * stride] = input_code(level(at), range);
}

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
// Two samples side by side in one register (SSE2 on x86): the processor
// works on both with each instruction.  Where sums are kept wider than a
// double (x87) the samples are taken one at a time.
#define PRLIO_SAMPLE_PAIRS 1
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairBits __attribute__((vector_size(16)));
typedef int32_t PairCodes __attribute__((vector_size(8)));

// Stores the codes of two levels, given in codes (inside the range), at
// samples j and j + 1: rounded as round_half_away rounds.
inline void put_pair(int16_t* dest, ptrdiff_t stride, int64_t j, Pair c) {
    const Pair below_half = {0.49999999999999994, 0.49999999999999994};
    const PairBits sign_bit = {INT64_MIN, INT64_MIN};
    Pair half = (Pair)((PairBits)below_half | ((PairBits)c & sign_bit));
    PairCodes code = __builtin_convertvector(c + half, PairCodes);
    dest[j * stride] = static_cast<int16_t>(code[0]);
    dest[(j + 1) * stride] = static_cast<int16_t>(code[1]);
}
#endif

// Whether every level from offset - reach to offset + reach reads inside
// the range, so that its codes need no clamping.
bool stays_inside(double offset, double reach, const InputRange& range) {
    double low = (offset - reach) * range.codes_per_volt;
    double high = (offset + reach) * range.codes_per_volt;
    return low >= range.lowest_code && high <= range.highest_code;
}

}  // namespace

template <class Unit>
void InputSampler::fill_periodic(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                 const InputRange& range, Unit unit) {
    // The common case, worked out once for the stretch: phases from 0 up
    // (where the truncation is the floor) and levels inside the range.  The
    // codes are those of code_at, bit for bit.
    double last = cycles_per_tick_ * static_cast<double>(first + (count - 1) * interval_);
    if (cycles_per_tick_ >= 0 && first >= 0 && interval_ >= 0 && last < 0x1p52 &&
        stays_inside(offset_, std::fabs(amplitude_), range)) {
        int64_t j = 0;
        Ticks at = first;
#ifdef PRLIO_SAMPLE_PAIRS
        // The moments in doubles, exact as whole numbers below 2^53; the
        // floor of a phase by rounding at 2^52 (exact there) and one down.
        Pair moment = {static_cast<double>(first), static_cast<double>(first + interval_)};
        const Pair two_steps = {static_cast<double>(2 * interval_),
                                static_cast<double>(2 * interval_)};
        const Pair big = {0x1p52, 0x1p52};
        for (; j + 2 <= count; j += 2, moment += two_steps) {
            Pair phase = cycles_per_tick_ * moment;
            Pair whole = (phase + big) - big;
            whole = whole > phase ? whole - 1.0 : whole;
            Pair volts = offset_ + amplitude_ * unit(phase - whole);
            put_pair(dest, stride, j, volts * range.codes_per_volt);
        }
        at += j * interval_;
#endif
        for (; j < count; ++j, at += interval_) {
            double phase = cycles_per_tick_ * static_cast<double>(at);
            double frac = phase - static_cast<double>(static_cast<int64_t>(phase));
            double volts = offset_ + amplitude_ * unit(frac);
            dest[j * stride] = static_cast<int16_t>(round_half_away(volts * range.codes_per_volt));
        }
        return;
    }
    fill_by(dest, stride, count, first, interval_, range,
            [this, unit](Ticks at) { return periodic(at, unit); });
}

void InputSampler::fill(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first) {
    if (count <= 0) return;
    const InputRange& range = kInputRanges[card_->ai_range[channel_] - 1];
    switch (kind_) {
        case Kind::Level: {
            int16_t code = input_code(volts_at(first), range);
            for (int64_t j = 0; j < count; ++j) dest[j * stride] = code;
            return;
        }
        case Kind::Wired:
            for (int64_t j = 0; j < count; ++j)
                dest[j * stride] = input_code(volts_at(first + j * interval_), range);
            return;
        case Kind::Sine:
            // A few samples are not worth the preparing of the steps.
            if (interval_ > 0 && count >= kFewSamples)
                return fill_sine(dest, stride, count, first, range);
            return fill_by(dest, stride, count, first, interval_, range, [this](Ticks at) {
                return periodic(at, [](double frac) { return unit_sine(frac); });
            });
        // Each shape a type of its own, so that its formula is inlined.
        case Kind::Square:
            return fill_periodic(dest, stride, count, first, range,
                                 [](auto frac) { return square_unit(frac); });
        case Kind::Triangle:
            return fill_periodic(dest, stride, count, first, range,
                                 [](auto frac) { return triangle_unit(frac); });
        case Kind::Sawtooth:
            return fill_periodic(dest, stride, count, first, range,
                                 [](auto frac) { return sawtooth_unit(frac); });
        case Kind::Other: break;
    }
    fill_by(dest, stride, count, first, interval_, range,
            [this](Ticks at) { return volts_at(at); });
}

void InputSampler::fill_sine(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                             const InputRange& range) {
    if (!steps_ready_) prepare_steps();
    // Whether the sine stays inside the range (with room for the rounding
    // of the steps): its codes then need no clamping.
    if (stays_inside(offset_, std::fabs(amplitude_) * (1.0 + 1e-9), range))
        fill_sine_by<false>(dest, stride, count, first, range);
    else fill_sine_by<true>(dest, stride, count, first, range);
}

#ifdef PRLIO_SAMPLE_PAIRS
template <bool kClamp>
void InputSampler::fill_sine_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                const InputRange& range) {
    const Pair offset = {offset_, offset_}, amplitude = {amplitude_, amplitude_};
    const Pair per_volt = {range.codes_per_volt, range.codes_per_volt};
    const Pair lowest = {range.lowest_code, range.lowest_code};
    const Pair highest = {range.highest_code, range.highest_code};
    const Pair turn_sin = {step4_sin_, step4_sin_}, turn_cos = {step4_cos_, step4_cos_};
    // The codes of samples j and j + 1 from their sines, as input_code
    // takes them.
    auto put = [&](int64_t j, Pair sin) {
        Pair c = (offset + amplitude * sin) * per_volt;
        if (kClamp) {
            c = lowest < c ? c : lowest;
            c = c < highest ? c : highest;
        }
        put_pair(dest, stride, j, c);
    };
    auto from_clock = [&](int64_t j, double& sin, double& cos) {
        double frac = cycle_fraction(cycles_per_tick_ * static_cast<double>(first + j * interval_));
        sin = unit_sine(frac);
        cos = unit_sine(cycle_fraction(frac + 0.25));
    };
    for (int64_t j = 0; j < count;) {
        // Four samples from the clock, in two pairs of chains: samples j
        // and j + 1, j + 2 and j + 3; then each stepped on by four
        // intervals.
        double s[4], c[4];
        for (int q = 0; q < 4; ++q) from_clock(j + q, s[q], c[q]);
        Pair s01 = {s[0], s[1]}, c01 = {c[0], c[1]}, s23 = {s[2], s[3]}, c23 = {c[2], c[3]};
        int64_t end = std::min<int64_t>(count, j + kStepsPerAnchor);
        for (; j + 4 <= end; j += 4) {
            put(j, s01);
            put(j + 2, s23);
            Pair next01 = s01 * turn_cos + c01 * turn_sin;
            Pair next23 = s23 * turn_cos + c23 * turn_sin;
            c01 = c01 * turn_cos - s01 * turn_sin;
            c23 = c23 * turn_cos - s23 * turn_sin;
            s01 = next01;
            s23 = next23;
        }
        double rest[4] = {s01[0], s01[1], s23[0], s23[1]};
        for (int q = 0; j < end; ++q, ++j) {
            double volts = offset_ + amplitude_ * rest[q];
            dest[j * stride] =
                kClamp ? input_code(volts, range)
                       : static_cast<int16_t>(round_half_away(volts * range.codes_per_volt));
        }
    }
}
#else
template <bool kClamp>
void InputSampler::fill_sine_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                const InputRange& range) {
    // The code of sample j; chain q stepped on by four intervals; chain q
    // from the clock at sample j.
    auto put = [&](int64_t j, double sin) {
        double volts = offset_ + amplitude_ * sin;
        dest[j * stride] =
            kClamp ? input_code(volts, range)
                   : static_cast<int16_t>(round_half_away(volts * range.codes_per_volt));
    };
    auto step = [this](double& sin, double& cos) {
        double next = sin * step4_cos_ + cos * step4_sin_;
        cos = cos * step4_cos_ - sin * step4_sin_;
        sin = next;
    };
    auto from_clock = [&](int64_t j, double& sin, double& cos) {
        double frac = cycle_fraction(cycles_per_tick_ * static_cast<double>(first + j * interval_));
        sin = unit_sine(frac);
        cos = unit_sine(cycle_fraction(frac + 0.25));
    };
    for (int64_t j = 0; j < count;) {
        double s0, c0, s1, c1, s2, c2, s3, c3;
        from_clock(j, s0, c0);
        from_clock(j + 1, s1, c1);
        from_clock(j + 2, s2, c2);
        from_clock(j + 3, s3, c3);
        int64_t end = std::min<int64_t>(count, j + kStepsPerAnchor);
        for (; j + 4 <= end; j += 4) {
            put(j, s0);
            put(j + 1, s1);
            put(j + 2, s2);
            put(j + 3, s3);
            step(s0, c0);
            step(s1, c1);
            step(s2, c2);
            step(s3, c3);
        }
        if (j < end) put(j++, s0);
        if (j < end) put(j++, s1);
        if (j < end) put(j++, s2);
    }
}
#endif

void fill_scans(std::vector<InputSampler>& inputs, int16_t* dest, int64_t count, size_t first,
                Ticks scan_time, Ticks spacing) {
    size_t n = inputs.size();
    for (size_t ch = 0; ch < n; ++ch) {
        // The first sample of this channel in the stretch: in the first
        // scan, or (before `first`) in the next.
        size_t j0 = (ch + n - first) % n;
        if (static_cast<int64_t>(j0) >= count) continue;
        InputSampler& in = inputs[ch];
        Ticks at = scan_time + (ch < first ? in.interval() : 0) + static_cast<Ticks>(ch) * spacing;
        int64_t m = (count - static_cast<int64_t>(j0) + static_cast<int64_t>(n) - 1) /
                    static_cast<int64_t>(n);
        in.fill(dest + j0, static_cast<ptrdiff_t>(n), m, at);
    }
}

void make_input_samplers(const Card& card, const std::vector<uint16_t>& channels, Ticks interval,
                         std::vector<InputSampler>& into) {
    into.clear();
    for (uint16_t ch : channels) into.emplace_back(card, ch, interval);
}

}  // namespace cardsim
