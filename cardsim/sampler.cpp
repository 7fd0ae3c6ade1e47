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
        case Shape::Sine: {
            kind_ = Kind::Sine;
            if (interval <= 0) break;
            double turn = cycle_fraction(cycles_per_tick_ * static_cast<double>(interval));
            step_sin_ = unit_sine(turn);
            step_cos_ = unit_sine(cycle_fraction(turn + 0.25));
            double turn4 = cycle_fraction(cycles_per_tick_ * static_cast<double>(4 * interval));
            step4_sin_ = unit_sine(turn4);
            step4_cos_ = unit_sine(cycle_fraction(turn4 + 0.25));
            break;
        }
        case Shape::Square: kind_ = Kind::Square; break;
        case Shape::Triangle: kind_ = Kind::Triangle; break;
        case Shape::Sawtooth: kind_ = Kind::Sawtooth; break;
        default: kind_ = Kind::Other; break;
    }
    seed_ = cfg.seed;
    key_ = (static_cast<uint64_t>(card.model->code) << 40) ^
           (static_cast<uint64_t>(card.number) << 20) ^ static_cast<uint64_t>(channel);
}

namespace {

// The codes of `count` samples `interval` apart, by `level` (volts at a tick).
template <class Level>
void fill_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks at, Ticks interval,
             const InputRange& range, Level level) {
    for (int64_t j = 0; j < count; ++j, at += interval) dest[j * stride] = input_code(level(at), range);
}

}  // namespace

void InputSampler::fill(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first) {
    if (count <= 0) return;
    const InputRange& range = kInputRanges[card_->ai_range[channel_] - 1];
    switch (kind_) {
        case Kind::Level:
        case Kind::Wired: {
            int16_t code = input_code(volts_at(first), range);
            for (int64_t j = 0; j < count; ++j) dest[j * stride] = code;
            return;
        }
        case Kind::Sine:
            if (interval_ > 0) return fill_sine(dest, stride, count, first, range);
            break;
        case Kind::Square:
            return fill_by(dest, stride, count, first, interval_, range,
                           [this](Ticks at) { return periodic(at, square_unit); });
        case Kind::Triangle:
            return fill_by(dest, stride, count, first, interval_, range,
                           [this](Ticks at) { return periodic(at, triangle_unit); });
        case Kind::Sawtooth:
            return fill_by(dest, stride, count, first, interval_, range,
                           [this](Ticks at) { return periodic(at, sawtooth_unit); });
        case Kind::Other: break;
    }
    fill_by(dest, stride, count, first, interval_, range, [this](Ticks at) { return volts_at(at); });
}

void InputSampler::fill_sine(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                             const InputRange& range) {
    // Whether the sine stays inside the range (with room for the rounding
    // of the steps): its codes then need no clamping.
    double reach = std::fabs(amplitude_) * (1.0 + 1e-9);
    double low = (offset_ - reach) * range.codes_per_volt;
    double high = (offset_ + reach) * range.codes_per_volt;
    bool inside = low >= range.lowest_code && high <= range.highest_code;
    if (inside) fill_sine_by<false>(dest, stride, count, first, range);
    else fill_sine_by<true>(dest, stride, count, first, range);
}

template <bool kClamp>
void InputSampler::fill_sine_by(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                const InputRange& range) {
    // The code of sample j; chain q stepped on by four intervals; chain q
    // from the clock at sample j.
    auto put = [&](int64_t j, double sin) {
        double volts = offset_ + amplitude_ * sin;
        dest[j * stride] = kClamp ? input_code(volts, range)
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

std::vector<InputSampler> input_samplers(const Card& card, const std::vector<uint16_t>& channels,
                                         Ticks interval) {
    std::vector<InputSampler> samplers;
    samplers.reserve(channels.size());
    for (uint16_t ch : channels) samplers.emplace_back(card, ch, interval);
    return samplers;
}

}  // namespace cardsim
