"""A double-buffered acquisition of input channel 0 of a Fulmar card, each
half handed to a Python callback as it completes; stops after ten halves."""

import threading

import numpy as np

import prlio

HALF = 5_000  # samples in each half
INTERVAL = 400  # ticks: 100 000 samples a second

done = threading.Event()
means = []


def on_half(event, card):
    # In the callback: ask for the half first, then take its buffer, then
    # hand it back.
    ready, stopped = card.ai_async_dbl_buffer_half_ready()
    if ready:
        samples, count = card.ai_get_active_buffer()
        means.append(samples[:count].mean() / 3276.8)
        card.ai_async_dbl_buffer_handled()
    if len(means) >= 10:
        done.set()


with prlio.Card("Fulmar", 0) as card:
    card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
    card.ai_config(0, 0, 0, 0, 0, 1)
    card.ai_async_dbl_buffer_mode(1)
    halves = [np.zeros(HALF, np.int16), np.zeros(HALF, np.int16)]
    for h in halves:
        card.ai_cont_buffer_setup(h)
    card.ai_event_call_back_ex(prlio.EVT_INSTALL, prlio.AI_EVT_DBHALF, on_half, card)
    card.ai_cont_read_channel(0, 0, HALF, INTERVAL, INTERVAL, prlio.ASYNCH_OP)
    done.wait(30)
    card.ai_async_clear()

print("%d halves, means %s" % (len(means), " ".join("%.3f" % m for m in means[:10])))
