#include "cardsim/sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cardsim {

InputSampler::InputSampler(const Card& card, int channel, Ticks interval)
    : card_(&card), channel_(channel), interval_(interval), rule_(&card.ai_signal[channel]) {
    const Config& cfg = config();
    if (cfg.wiring.ao_to_ai && channel < static_cast<int>(card.ao_volts.size())) {
        kind_ = Kind::Wired;
        return;
    }
    const SignalRule& rule = card.ai_signal[channel];
    offset_ = rule.offset;
    amplitude_ = rule.amplitude;
    cycles_per_tick_ = rule.frequency / kTicksPerSecond;
    switch (rule.shape) {
        case Shape::Dc: kind_ = Kind::Level; break;
        case Shape::Sine: kind_ = Kind::Sine; break;
        case Shape::Square: kind_ = Kind::Square; break;
        case Shape::Triangle: kind_ = Kind::Triangle; break;
        case Shape::Sawtooth: kind_ = Kind::Sawtooth; break;
        case Shape::Noise: kind_ = Kind::Noise; break;
        case Shape::File:
            // Without its file (never loaded) the signal is its offset.
            kind_ = Kind::Level;
            if (!rule.file) break;
            kind_ = rule.file->format == FileFormat::Recording ? Kind::Recorded : Kind::Sampled;
            scale_ = rule.scale;
            start_ = rule.start;
            reader_.emplace(*rule.file, rule.loop);
            break;
    }
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
    if (kind_ == Kind::Noise || kind_ == Kind::Sampled || kind_ == Kind::Recorded) {
        kind_ = Kind::General;
        reader_.reset();
    }
#endif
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

namespace {
// The square, triangle and sawtooth four samples a register where the
// processor has AVX2 (below): the samples j from 0 while four remain, or
// none.
struct PeriodicCodes {
    double cycles_per_tick, offset, amplitude, per_volt;
};
int64_t periodic_in_fours(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                          Ticks interval, Shape shape, const PeriodicCodes& p);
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
        const PeriodicCodes p = {cycles_per_tick_, offset_, amplitude_, range.codes_per_volt};
        const Shape shape = kind_ == Kind::Square     ? Shape::Square
                            : kind_ == Kind::Triangle ? Shape::Triangle
                                                      : Shape::Sawtooth;
        int64_t j = periodic_in_fours(dest, stride, count, first, interval_, shape, p);
        Ticks at = first + j * interval_;
#ifdef PRLIO_SAMPLE_PAIRS
        // The moments in doubles, exact as whole numbers below 2^53; the
        // floor of a phase by rounding at 2^52 (exact there) and one down.
        Pair moment = {static_cast<double>(at), static_cast<double>(at + interval_)};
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
        at = first + j * interval_;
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
        case Kind::Wired: return fill_wired(dest, stride, count, first, range);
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
        case Kind::Noise: return fill_noise(dest, stride, count, first, range);
        case Kind::Sampled: return fill_sampled(dest, stride, count, first, range);
        case Kind::Recorded: return fill_recorded(dest, stride, count, first, range);
        case Kind::General:
            return fill_by(dest, stride, count, first, interval_, range,
                           [this](Ticks at) { return volts_at(at); });
    }
}

namespace {

// The microsecond of noise at a moment from 0 to kCountedUpTo ticks: its
// tick count / 40, as noise_step counts it from the seconds, for every
// moment but one on a whole microsecond.  The seconds' two roundings move
// the count by less than 1/40 (up to 2^50 ticks, 326 days), which only
// there can leave it one short, so there noise_step itself is asked.
static_assert(kTicksPerSecond == 40e6, "40 ticks a microsecond");
constexpr uint64_t kTicksPerStep = 40;
constexpr Ticks kCountedUpTo = Ticks{1} << 50;
inline uint64_t counted_step(uint64_t at) {
    return at % kTicksPerStep != 0 ? at / kTicksPerStep
                                   : noise_step(ticks_to_seconds(static_cast<Ticks>(at)));
}

#if defined(__x86_64__) && defined(PRLIO_SAMPLE_PAIRS)
// Four samples of noise a register, on processors with AVX2 (asked at run
// time; the library is built for any x86-64): each lane as noise_step,
// noise_unit and input_code compute it, bit for bit.  The moments are
// exact as doubles (below 2^53); a whole number below 2^52 and a double
// are turned into each other exactly by putting it under the exponent of
// 2^52.
#define PRLIO_NOISE_FOURS 1
typedef uint64_t Words4 __attribute__((vector_size(32)));
typedef double Four __attribute__((vector_size(32)));
typedef int64_t Bits4 __attribute__((vector_size(32)));
typedef int32_t Codes4 __attribute__((vector_size(16)));

// Stores four codes at samples j to j + 3, each as static_cast<int16_t>
// takes it (its low 16 bits): side by side in one store where the samples
// are.
__attribute__((target("avx2"))) inline void put_four(int16_t* dest, ptrdiff_t stride, int64_t j,
                                                     Codes4 code) {
    __m128i low = _mm_shuffle_epi8(
        (__m128i)code, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
    if (stride == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + j), low);
        return;
    }
    dest[j * stride] = static_cast<int16_t>(_mm_extract_epi16(low, 0));
    dest[(j + 1) * stride] = static_cast<int16_t>(_mm_extract_epi16(low, 1));
    dest[(j + 2) * stride] = static_cast<int16_t>(_mm_extract_epi16(low, 2));
    dest[(j + 3) * stride] = static_cast<int16_t>(_mm_extract_epi16(low, 3));
}

// What turns four steps of noise into codes: the signal's level and the
// channel's range.
struct NoiseCodes {
    double offset, amplitude, per_volt, lowest, highest;
    bool clamp;  // whether levels may read outside the range
};

// noise_step of four moments (in ticks): the microseconds, truncated (the
// rounding at 2^52 taken one down where it went up).
__attribute__((target("avx2"))) inline Words4 noise_steps(Four moment) {
    const Words4 exponent_52 = {0x4330000000000000, 0x4330000000000000, 0x4330000000000000,
                                0x4330000000000000};
    Four micro = moment / kTicksPerSecond * 1e6;
    Four rounded = micro + 0x1p52;
    Words4 step = (Words4)rounded - exponent_52;
    return step + (Words4)(rounded - 0x1p52 > micro);  // -1 where it went up
}

// The codes of four hashed steps, as noise_unit and input_code give them.
__attribute__((target("avx2"))) inline Codes4 noise_codes(Words4 hash, const NoiseCodes& to) {
    const Words4 one = {0x3ff0000000000000, 0x3ff0000000000000, 0x3ff0000000000000,
                        0x3ff0000000000000};
    const Words4 two = {0x4000000000000000, 0x4000000000000000, 0x4000000000000000,
                        0x4000000000000000};
    const Bits4 sign_bit = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    const Four below_half = {0.49999999999999994, 0.49999999999999994, 0.49999999999999994,
                             0.49999999999999994};
    // noise_unit: the 53-bit word w = hash >> 11, as w / 2^52 - 1.  Its low
    // 52 bits under the exponent of 1 make 1 + m / 2^52 (the exponent's
    // lowest bit is the word's top one, and is set in 1's anyway); from it
    // 2 - top bit is taken, which leaves w / 2^52 - 1, exactly (both lie
    // between 1 and 2, and so does the difference's exact value within
    // what a double holds).
    Words4 word = hash >> 11;
    Four unit = (Four)(word | one) - (Four)(two - (word & (Words4{} + (uint64_t{1} << 52))));
    Four c = (to.offset + to.amplitude * unit) * to.per_volt;
    if (to.clamp) {
        c = to.lowest < c ? c : to.lowest;
        c = c < to.highest ? c : to.highest;
    }
    Four half = (Four)((Bits4)below_half | ((Bits4)c & sign_bit));
    return __builtin_convertvector(c + half, Codes4);
}

// x * C for each 64-bit word: the low product of the low halves, and the
// two cross products' low halves (one 32-bit multiplication of each half
// by the other half of C), summed into the upper half.
template <uint64_t C>
__attribute__((target("avx2"))) inline Words4 times(Words4 x) {
    const __m256i swapped = _mm256_set1_epi64x(static_cast<int64_t>((C >> 32) | (C << 32)));
    const __m256i low_c = _mm256_set1_epi64x(static_cast<int64_t>(C & 0xffffffff));
    __m256i cross = _mm256_mullo_epi32((__m256i)x, swapped);  // low x hi C, hi x low C
    __m256i sum = _mm256_add_epi32(cross, _mm256_shuffle_epi32(cross, 0xb1));
    sum = _mm256_blend_epi32(_mm256_setzero_si256(), sum, 0xaa);
    return (Words4)_mm256_add_epi64(_mm256_mul_epu32((__m256i)x, low_c), sum);
}
// signals_detail::mix and noise_hash step for step (the unit tests compare
// their codes), with the multiplications by times().
__attribute__((target("avx2"))) inline void mix4(Words4& x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = times<0xbf58476d1ce4e5b9ULL>(x ^ (x >> 30));
    x = times<0x94d049bb133111ebULL>(x ^ (x >> 27));
    x = x ^ (x >> 31);
}
__attribute__((target("avx2"))) inline void noise_hash4(Words4& x, uint64_t seed, uint64_t key) {
    mix4(x);
    x ^= key;
    mix4(x);
    x ^= seed;
    mix4(x);
}

// signals_detail::noise_hash of one word, kept in the general registers
// (which the compiler would otherwise gather into a vector of the words,
// to be multiplied by the vector unit as well).
inline void scalar_hash(uint64_t& x, uint64_t seed, uint64_t key) {
    auto mix = [](uint64_t& w) {
        w += 0x9e3779b97f4a7c15ULL;
        w = (w ^ (w >> 30)) * 0xbf58476d1ce4e5b9ULL;
        __asm__("" : "+r"(w));
        w = (w ^ (w >> 27)) * 0x94d049bb133111ebULL;
        __asm__("" : "+r"(w));
        w = w ^ (w >> 31);
    };
    mix(x);
    x ^= key;
    mix(x);
    x ^= seed;
    mix(x);
}

// The samples j from 0 while four remain: twelve at a time, eight of them
// hashed in two registers and four by the processor's scalar multiplier,
// which works beside the vector unit (the vector multiplications alone
// hold the loop up).
__attribute__((target("avx2"))) int64_t noise_in_fours(int16_t* dest, ptrdiff_t stride,
                                                       int64_t count, Ticks first, Ticks interval,
                                                       uint64_t seed, uint64_t key,
                                                       const NoiseCodes& to) {
    const double d = static_cast<double>(interval);
    Four moment = {static_cast<double>(first), static_cast<double>(first) + d,
                   static_cast<double>(first) + 2 * d, static_cast<double>(first) + 3 * d};
    int64_t j = 0;
    for (; j + 12 <= count; j += 12, moment += 12 * d) {
        Words4 a = noise_steps(moment), b = noise_steps(moment + 4 * d),
               c = noise_steps(moment + 8 * d);
        noise_hash4(a, seed, key);
        noise_hash4(c, seed, key);
        uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
        scalar_hash(b0, seed, key);
        scalar_hash(b1, seed, key);
        scalar_hash(b2, seed, key);
        scalar_hash(b3, seed, key);
        put_four(dest, stride, j, noise_codes(a, to));
        put_four(dest, stride, j + 4, noise_codes(Words4{b0, b1, b2, b3}, to));
        put_four(dest, stride, j + 8, noise_codes(c, to));
    }
    for (; j + 4 <= count; j += 4, moment += 4 * d) {
        Words4 a = noise_steps(moment);
        noise_hash4(a, seed, key);
        put_four(dest, stride, j, noise_codes(a, to));
    }
    return j;
}
#endif

#if defined(__x86_64__) && defined(PRLIO_SAMPLE_PAIRS)
template <Shape kShape>
__attribute__((target("avx2"))) int64_t periodic_by_fours(int16_t* dest, ptrdiff_t stride,
                                                          int64_t count, Ticks first,
                                                          Ticks interval, const PeriodicCodes& p) {
    // As fill_periodic's pairs: the floor of a phase by rounding at 2^52
    // (exact there) and one down.
    const Bits4 sign_bit = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    const Four below_half = Four{} + 0.49999999999999994, big = Four{} + 0x1p52;
    const double d = static_cast<double>(interval);
    Four moment = {static_cast<double>(first), static_cast<double>(first) + d,
                   static_cast<double>(first) + 2 * d, static_cast<double>(first) + 3 * d};
    int64_t j = 0;
    for (; j + 4 <= count; j += 4, moment += 4 * d) {
        Four phase = p.cycles_per_tick * moment;
        Four whole = (phase + big) - big;
        whole = whole > phase ? whole - 1.0 : whole;
        Four frac = phase - whole, unit;
        if constexpr (kShape == Shape::Square) square_of(frac, unit);
        else if constexpr (kShape == Shape::Triangle) triangle_of(frac, unit);
        else sawtooth_of(frac, unit);
        Four c = (p.offset + p.amplitude * unit) * p.per_volt;
        Four half = (Four)((Bits4)below_half | ((Bits4)c & sign_bit));
        put_four(dest, stride, j, __builtin_convertvector(c + half, Codes4));
    }
    return j;
}
#endif

int64_t periodic_in_fours(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                          Ticks interval, Shape shape, const PeriodicCodes& p) {
#if defined(__x86_64__) && defined(PRLIO_SAMPLE_PAIRS)
    static const bool fours = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (fours) {
        switch (shape) {
            case Shape::Square:
                return periodic_by_fours<Shape::Square>(dest, stride, count, first, interval, p);
            case Shape::Triangle:
                return periodic_by_fours<Shape::Triangle>(dest, stride, count, first, interval, p);
            case Shape::Sawtooth:
                return periodic_by_fours<Shape::Sawtooth>(dest, stride, count, first, interval, p);
            default: break;
        }
    }
#endif
    return 0;
}

#if defined(__x86_64__) && defined(PRLIO_SAMPLE_PAIRS)
// Four samples of a sampled file a register, on processors with AVX2 and
// FMA (asked at run time): each lane as filesignal_lookup::sampled computes
// it, bit for bit.
#define PRLIO_SAMPLED_FOURS 1
typedef int32_t Index4 __attribute__((vector_size(16)));

// A moment's seconds, moment / kTicksPerSecond as the division rounds it,
// for moments that are whole numbers from 0 to 2^53 (as doubles): by the
// reciprocal, then corrected once by the remainder, which the fused
// multiply-add gives exactly.  The product with the reciprocal is within
// two units of the last place of the quotient, so the remainder is exact,
// and the corrected sum is within 2^-52 of a unit of the exact quotient;
// no quotient lies that close to halfway between two doubles (one that is
// a ratio of the form m / 2^k holds at most 37 bits, being the moment
// divided by 5^7 and by 2^9, and the others stay 2^-17 of a unit away),
// so the sum rounds as the quotient itself does.
__attribute__((target("avx2,fma"))) inline Four seconds_of(Four moment) {
    const Four per_second = Four{} + kTicksPerSecond, reciprocal = Four{} + 1.0 / kTicksPerSecond;
    __m256d q = _mm256_mul_pd((__m256d)moment, (__m256d)reciprocal);
    __m256d r = _mm256_fnmadd_pd(q, (__m256d)per_second, (__m256d)moment);
    return (Four)_mm256_fmadd_pd(r, (__m256d)reciprocal, q);
}

// values[i] for the four lanes of i.
__attribute__((target("avx2"))) inline Four gather(const double* values, Index4 i) {
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return (Four)_mm256_mask_i32gather_pd(_mm256_setzero_pd(), values, (__m128i)i, all, 8);
}

// What a sampled file's samples need: the file, how it is read, the level
// and the channel's range.
struct SampledCodes {
    const double* values;
    int32_t n;  // samples, at least 1 (at most 2^25)
    bool loop;
    double rate, start, offset, scale, per_volt, lowest, highest;
};

// The samples j from 0 for as long as four remain, or (played once) up to
// the first one at or past the last sample.  The pass through a looped
// file is the reader's for every lane that lies inside the span it holds
// for, as mostly all four do; otherwise it is asked lane by lane.
__attribute__((target("avx2,fma"))) int64_t sampled_in_fours(int16_t* dest, ptrdiff_t stride,
                                                             int64_t count, Ticks first,
                                                             Ticks interval,
                                                             FileSignalReader& reader,
                                                             const SampledCodes& s) {
    const Bits4 sign_bit = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
    const Four below_half = Four{} + 0.49999999999999994;
    const double whole = static_cast<double>(s.n), last = static_cast<double>(s.n - 1);
    const Index4 last_index = Index4{} + (s.n - 1), one = Index4{} + 1;
    const double d = static_cast<double>(interval);
    Four moment = {static_cast<double>(first), static_cast<double>(first) + d,
                   static_cast<double>(first) + 2 * d, static_cast<double>(first) + 3 * d};
    int64_t j = 0;
    for (; j + 4 <= count; j += 4, moment += 4 * d) {
        Four pos = (seconds_of(moment) + s.start) * s.rate;
        if (s.loop) {
            const PassCount& p = reader.passes();
            Four passes;
            if (_mm256_movemask_pd((__m256d)((pos > p.below()) & (pos < p.above()))) == 15) {
                passes = Four{} + p.pass();
            } else {
                for (int q = 0; q < 4; ++q) passes[q] = reader.pass_at(pos[q]);
            }
            pos -= whole * passes;
        } else if (_mm256_movemask_pd((__m256d)(pos >= last)) != 0) {
            break;  // the last value from here on: the rest one at a time
        }
        pos = pos < 0.0 ? Four{} : pos;
        // The sample before (the last one for a pos a hair below n,
        // rounded up) and the one after it, which in a loop is the first
        // after the last.
        Index4 i = __builtin_convertvector(pos, Index4);
        i = i > last_index ? last_index : i;
        Index4 k = i == last_index ? Index4{} : i + one;
        Four frac = pos - __builtin_convertvector(i, Four);
        Four a = gather(s.values, i), b = gather(s.values, k);
        Four c = (s.offset + s.scale * (a + (b - a) * frac)) * s.per_volt;
        c = s.lowest < c ? c : s.lowest;
        c = c < s.highest ? c : s.highest;
        Four half = (Four)((Bits4)below_half | ((Bits4)c & sign_bit));
        put_four(dest, stride, j, __builtin_convertvector(c + half, Codes4));
    }
    return j;
}
#endif

}  // namespace

void InputSampler::fill_noise(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                              const InputRange& range) {
    // (The last moment in doubles, which hold it closely enough, and cannot
    // overflow as a product of tick counts could.)
    double last = static_cast<double>(first) +
                  static_cast<double>(count - 1) * static_cast<double>(interval_);
    if (first < 0 || interval_ < 0 || !(last <= static_cast<double>(kCountedUpTo))) {
        fill_by(dest, stride, count, first, interval_, range,
                [this](Ticks at) { return noise(at); });
        return;
    }
    uint64_t at = static_cast<uint64_t>(first);
    const uint64_t interval = static_cast<uint64_t>(interval_);
    int64_t j = 0;
#ifdef PRLIO_NOISE_FOURS
    static const bool fours = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (fours) {
        const NoiseCodes to = {offset_,
                               amplitude_,
                               range.codes_per_volt,
                               range.lowest_code,
                               range.highest_code,
                               !stays_inside(offset_, std::fabs(amplitude_), range)};
        j = noise_in_fours(dest, stride, count, first, interval_, seed_, key_, to);
        at += static_cast<uint64_t>(j) * interval;
    }
#endif
    for (; j < count; ++j, at += interval)
        dest[j * stride] =
            input_code(offset_ + amplitude_ * noise_unit(counted_step(at), seed_, key_), range);
}

void InputSampler::fill_sampled(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                const InputRange& range) {
    int64_t j = 0;
    Ticks at = first;
#ifdef PRLIO_SAMPLE_PAIRS
    // Two samples a register, each computed as sampled() computes it (see
    // filesignal_lookup::sampled), with the pass through the file, the
    // index of the sample before and its neighbour taken one by one.  The
    // moments in doubles are exact below 2^53.
    const FileSignal& f = reader_->file();
    const double* values = f.values.data();
    const size_t n = f.values.size();
    const double whole = static_cast<double>(n), last = static_cast<double>(n - 1);
    const bool loop = reader_->loop();
    const Pair per_volt = {range.codes_per_volt, range.codes_per_volt};
    const Pair lowest = {range.lowest_code, range.lowest_code};
    const Pair highest = {range.highest_code, range.highest_code};
    double end =
        static_cast<double>(first) + static_cast<double>(count) * static_cast<double>(interval_);
    if (first >= 0 && interval_ >= 0 && end < 0x1p52) {
#ifdef PRLIO_SAMPLED_FOURS
        static const bool fours = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        }();
        if (fours && n <= kMaxFileSamples) {
            const SampledCodes to = {values,
                                     static_cast<int32_t>(n),
                                     loop,
                                     f.rate,
                                     start_,
                                     offset_,
                                     scale_,
                                     range.codes_per_volt,
                                     range.lowest_code,
                                     range.highest_code};
            j = sampled_in_fours(dest, stride, count, first, interval_, *reader_, to);
            at += j * interval_;
        }
#endif
        for (; j + 2 <= count; j += 2, at += 2 * interval_) {
            Pair moment = {static_cast<double>(at), static_cast<double>(at + interval_)};
            Pair pos = (moment / kTicksPerSecond + start_) * f.rate;
            if (loop) {
                Pair passes = {reader_->pass_at(pos[0]), reader_->pass_at(pos[1])};
                pos -= whole * passes;
            } else if (pos[0] >= last || pos[1] >= last) {
                break;  // the last value from here on: the rest one at a time
            }
            pos = pos < 0.0 ? Pair{} : pos;
            size_t i[2], k[2];
            for (int q = 0; q < 2; ++q) {
                i[q] = static_cast<size_t>(static_cast<int64_t>(pos[q]));
                if (i[q] >= n) i[q] = n - 1;
                k[q] = i[q] + 1 == n ? 0 : i[q] + 1;
            }
            Pair frac = pos - Pair{static_cast<double>(i[0]), static_cast<double>(i[1])};
            Pair a = {values[i[0]], values[i[1]]}, b = {values[k[0]], values[k[1]]};
            Pair c = (offset_ + scale_ * (a + (b - a) * frac)) * per_volt;
            c = lowest < c ? c : lowest;
            c = c < highest ? c : highest;
            put_pair(dest, stride, j, c);
        }
    }
#endif
    for (; j < count; ++j, at += interval_) dest[j * stride] = input_code(sampled(at), range);
}

void InputSampler::fill_recorded(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                                 const InputRange& range) {
    // The code of the level in effect, worked out again only when the
    // sample reaches another of the recording's codes.
    size_t index = recorded_index(first);
    int16_t code = input_code(recorded_level(index), range);
    Ticks at = first;
    for (int64_t j = 0; j < count; ++j, at += interval_) {
        size_t now = recorded_index(at);
        if (now != index) {
            index = now;
            code = input_code(recorded_level(index), range);
        }
        dest[j * stride] = code;
    }
}

void InputSampler::fill_wired(int16_t* dest, ptrdiff_t stride, int64_t count, Ticks first,
                              const InputRange& range) {
    // Each run of samples between two changes of the output's level takes
    // the code of that level.
    card_->ao_history.levels(channel_, first, interval_, count, card_->ao_volts[channel_], wired_,
                             [&](int64_t from, int64_t to, double volts) {
                                 int16_t code = input_code(volts, range);
                                 for (int64_t j = from; j < to; ++j) dest[j * stride] = code;
                             });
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

bool InputSampler::same_signal(const InputSampler& o) const {
    bool same_file = reader_ ? o.reader_ && reader_->reads_as(*o.reader_) : !o.reader_;
    return card_ == o.card_ && channel_ == o.channel_ && interval_ == o.interval_ &&
           rule_ == o.rule_ && kind_ == o.kind_ && offset_ == o.offset_ &&
           amplitude_ == o.amplitude_ && cycles_per_tick_ == o.cycles_per_tick_ &&
           seed_ == o.seed_ && key_ == o.key_ && scale_ == o.scale_ && start_ == o.start_ &&
           same_file;
}

void make_input_samplers(const Card& card, const std::vector<uint16_t>& channels, Ticks interval,
                         std::vector<InputSampler>& into) {
    if (into.size() > channels.size()) into.erase(into.begin() + channels.size(), into.end());
    for (size_t i = 0; i < channels.size(); ++i) {
        InputSampler fresh(card, channels[i], interval);
        if (i == into.size()) into.push_back(fresh);
        else if (!into[i].same_signal(fresh)) into[i] = fresh;
    }
}

}  // namespace cardsim
