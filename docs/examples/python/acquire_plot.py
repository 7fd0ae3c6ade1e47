"""One second of input channel 0 of a Fulmar card at 10 000 samples a
second, into a numpy array, drawn with matplotlib into acquire.png."""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

import prlio

RATE = 10_000  # samples a second
INTERVAL = prlio.TIMEBASE_HZ // RATE  # ticks of the 40 MHz timebase

with prlio.Card("Fulmar", 0) as card:
    card.ai_ch_config(0, prlio.AI_RANGE_BIP_10V)
    card.ai_config(0, 0, 0, 0, 0, 1)
    codes = np.zeros(RATE, np.int16)
    buf = card.ai_cont_buffer_setup(codes)
    # A synchronous run returns when the second is acquired.
    card.ai_cont_read_channel(0, buf, len(codes), INTERVAL, INTERVAL, prlio.SYNCH_OP)

volts = codes / 3276.8  # the +-10 V range: 3276.8 codes a volt
t = np.arange(len(codes)) / RATE
plt.plot(t, volts)
plt.xlabel("time (s)")
plt.ylabel("input 0 (V)")
plt.savefig(sys.argv[1] if len(sys.argv) > 1 else "acquire.png")
print("%d samples, %.3f V to %.3f V" % (len(volts), volts.min(), volts.max()))
