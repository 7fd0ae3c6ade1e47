// Digital ports A, B and C (C also as two 4-bit halves), with the loop-back
// plug of the wiring: A and B are joined, and so are the halves of C; a
// part configured as input reads the latch of its partner when the partner
// is an output, and 0 when nothing drives it.
#include "cardsim/api.h"

using namespace cardsim;

namespace {

// Parts of the ports: A, B, lower C, upper C.
enum Part { kA, kB, kCL, kCH };

uint8_t latch(const Card& c, int part) {
    switch (part) {
        case kA: return c.port_latch[0];
        case kB: return c.port_latch[1];
        case kCL: return c.port_latch[2] & 0x0f;
        default: return c.port_latch[2] >> 4;
    }
}

uint8_t lines(const Card& c, int part) {
    if (c.port_dir[part] == PortDir::Output) return latch(c, part);
    int partner = part ^ 1;  // A <-> B, CL <-> CH
    if (config().wiring.dio_loopback && c.port_dir[partner] == PortDir::Output)
        return latch(c, partner);
    return 0;
}

}  // namespace

extern "C" {

PRL_Status PRL_DIO_PortConfig(uint16_t card, uint16_t port, uint16_t direction) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (port >= kPortSelectors) return PRL_ERR_INVALID_PORT;
                if (direction != PRL_DIO_INPUT && direction != PRL_DIO_OUTPUT)
                    return PRL_ERR_INVALID_ARGUMENT;
                PortDir d = direction == PRL_DIO_OUTPUT ? PortDir::Output : PortDir::Input;
                switch (port) {
                    case PRL_PORT_A: c.port_dir[kA] = d; break;
                    case PRL_PORT_B: c.port_dir[kB] = d; break;
                    case PRL_PORT_C: c.port_dir[kCL] = c.port_dir[kCH] = d; break;
                    case PRL_PORT_CL: c.port_dir[kCL] = d; break;
                    case PRL_PORT_CH: c.port_dir[kCH] = d; break;
                }
                return PRL_NO_ERROR;
            });
        },
        card, port, direction);
}

PRL_Status PRL_DI_ReadPort(uint16_t card, uint16_t port, uint32_t* value) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (port >= kPortSelectors) return PRL_ERR_INVALID_PORT;
                if (!value) return PRL_ERR_NULL_POINTER;
                switch (port) {
                    case PRL_PORT_A: *value = lines(c, kA); break;
                    case PRL_PORT_B: *value = lines(c, kB); break;
                    case PRL_PORT_C: *value = lines(c, kCL) | (lines(c, kCH) << 4); break;
                    case PRL_PORT_CL: *value = lines(c, kCL); break;
                    case PRL_PORT_CH: *value = lines(c, kCH); break;
                }
                return PRL_NO_ERROR;
            });
        },
        card, port, value);
}

PRL_Status PRL_DO_WritePort(uint16_t card, uint16_t port, uint32_t value) {
    return entry(
        __func__,
        [&] {
            return with_card(card, [&](Card& c) -> int16_t {
                if (port >= kPortSelectors) return PRL_ERR_INVALID_PORT;
                uint8_t before = lines(c, kA);
                switch (port) {
                    case PRL_PORT_A: c.port_latch[0] = static_cast<uint8_t>(value); break;
                    case PRL_PORT_B: c.port_latch[1] = static_cast<uint8_t>(value); break;
                    case PRL_PORT_C: c.port_latch[2] = static_cast<uint8_t>(value); break;
                    case PRL_PORT_CL:
                        c.port_latch[2] =
                            static_cast<uint8_t>((c.port_latch[2] & 0xf0) | (value & 0x0f));
                        break;
                    case PRL_PORT_CH:
                        c.port_latch[2] =
                            static_cast<uint8_t>((c.port_latch[2] & 0x0f) | ((value & 0x0f) << 4));
                        break;
                }
                // A rising edge on bit 0 of port A reaches the trigger input.
                uint8_t after = lines(c, kA);
                if (config().wiring.do0_trigger && !(before & 1) && (after & 1)) {
                    Ticks t = now_ticks();
                    trace_note("digital trigger from port A bit 0");
                    for (auto& e : c.engines)
                        if (e) e->digital_trigger(c, t);
                    c.wake();
                }
                return PRL_NO_ERROR;
            });
        },
        card, port, value);
}

}  // extern "C"
