#include "cardsim/sampler.h"

namespace cardsim {

InputSampler::InputSampler(const Card& card, int channel, Ticks interval)
    : card_(&card), channel_(channel), rule_(&card.ai_signal[channel]) {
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
            interval_ = interval;
            step_sin_ = unit_sine(turn);
            step_cos_ = unit_sine(cycle_fraction(turn + 0.25));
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

std::vector<InputSampler> input_samplers(const Card& card, const std::vector<uint16_t>& channels,
                                         Ticks interval) {
    std::vector<InputSampler> samplers;
    samplers.reserve(channels.size());
    for (uint16_t ch : channels) samplers.emplace_back(card, ch, interval);
    return samplers;
}

}  // namespace cardsim
