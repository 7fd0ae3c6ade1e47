"""Double-buffered group output with refill callbacks on Lapwing (plain
callbacks) and Kestrel (callbacks with a record): the waveforms both
channels play (in the output recording), the running counts and every
failure path."""

import unittest

from harness import fault
import test_group_fifo as g

DBUF = "time_scale = 3\n"
SINE = g.PATTERN1
TRIANGLE = g.triangle()
PASS = 2048  # updates per buffer and channel

PROGRAMS = {
    # program: (card-type code, model word, second channel, group, callback call)
    "lapwing-group-dbuf": (8, "Lapwing", 4, 8, "PRL_AO_EventCallBack"),
    "kestrel-group-dbuf": (7, "Kestrel", 1, 0, "PRL_AO_EventCallBackEx"),
}


def refill_line(program, count):
    if program == "lapwing-group-dbuf":
        return f"{count}\r"
    return f"db: evt_1|cardtype_7|cardid_0_count_{count}\r\n"


def stop(s):
    s.key("x", until=g.crlf("\nPress ENTER to exit the program.\n"))
    s.sendline("")
    return s.wait_exit()


def expected_pass(p, refills=True):
    """What pass p plays: both buffers start as the sine; the refills then
    give triangle, triangle, sine, sine, ..."""
    if not refills or p < 2:
        return SINE
    return TRIANGLE if (p - 2) // 2 % 2 == 0 else SINE


class Runs(unittest.TestCase):
    def test_both_channels_play_triangle_triangle_sine_sine(self):
        for program, (code, _, second, group, callback) in PROGRAMS.items():
            with self.subTest(program=program), g.start(program, config=DBUF) as s:
                s.expect(g.crlf("\n\nPress any key to stop input operation.\n\nData count : \n"))
                for count in (4096, 8192, 12288, 16384, 20480, 24576):
                    s.expect(refill_line(program, count))
                self.assertEqual(stop(s), 0)

                self.assertEqual(s.calls("PRL_Register_Card"), [f"PRL_Register_Card({code}, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_Setup"), [f"PRL_AO_Group_Setup(0, {group}, 2, *) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 0, 1, 2048, 0, 4000, 1) = 0"])
                events = [0, 1, 2] if callback == "PRL_AO_EventCallBack" else [0, 1]
                installs = ["PRL_AO_EventCallBack"] * 3 if callback == "PRL_AO_EventCallBack" else []
                installs_ex = ["PRL_AO_EventCallBackEx"] * 2 if callback == "PRL_AO_EventCallBackEx" else []
                self.assertEqual(s.calls(), [
                    "PRL_Register_Card", "PRL_AO_CH_Config", "PRL_AO_CH_Config",
                    "PRL_AO_Group_Setup", "PRL_AO_Config", "PRL_AO_AsyncDblBufferMode",
                    *installs, "PRL_AO_ContBufferSetup", "PRL_AO_ContBufferSetup", *installs_ex,
                    "PRL_AO_Group_WFM_Start", "PRL_AO_Group_WFM_AsyncClear",
                    *([callback] * len(events)), "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                removals = s.calls(callback)[-len(events):]
                for event, line in zip(events, removals):
                    tail = "NULL, NULL" if callback.endswith("Ex") else "NULL"
                    self.assertEqual(line, f"{callback}(0, 0, {event}, {tail}) = 0")

                played = g.recorded(s)
                self.assertEqual(sorted(played), [0, second])
                for k, channel in enumerate((0, second)):
                    codes = played[channel]
                    self.assertGreaterEqual(len(codes), 6 * PASS)
                    for p in range(len(codes) // PASS):
                        self.assertEqual(codes[p * PASS:(p + 1) * PASS],
                                         expected_pass(p)[k::2], f"channel {channel}, pass {p}")


class Failures(unittest.TestCase):
    def test_each_failing_call_is_reported_and_cleaned_up(self):
        cases = [
            # failing call, skip, message, calls at the end
            ("PRL_Register_Card", 0, "Error -3 trying to open {model}\n", ["PRL_Register_Card"]),
            ("PRL_AO_CH_Config", 0, "PRL_AO_CH_Config#0 error=-7\n",
             ["PRL_AO_CH_Config", "PRL_Release_Card"]),
            ("PRL_AO_CH_Config", 1, "PRL_AO_CH_Config#4 error=-7\n",
             ["PRL_AO_CH_Config", "PRL_Release_Card"]),
            ("PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup error=-7\n",
             ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
            ("PRL_AO_Config", 0, "PRL_AO_Config#DA_Group_AB error=-7\n",
             ["PRL_AO_Config", "PRL_Release_Card"]),
            ("PRL_AO_AsyncDblBufferMode", 0, "PRL_AO_AsyncDblBufferMode error=-7\n",
             ["PRL_AO_AsyncDblBufferMode", "PRL_Release_Card"]),
            ("PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup error=-7 for the 1st buffer\n",
             ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
            ("PRL_AO_ContBufferSetup", 1, "PRL_AO_ContBufferSetup error=-7 for the 2nd buffer\n",
             ["PRL_AO_ContBufferSetup", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
            ("PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n",
             ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ]
        g.check_start_failures(self, PROGRAMS, DBUF, cases)

    def test_a_refill_callback_that_fails_to_install(self):
        # The output runs all the same, on the sine both buffers start with.
        for program, (_, _, second, _, callback) in PROGRAMS.items():
            config = DBUF + fault(callback, -7, skip=1, count=1)
            with self.subTest(program=program), g.start(program, config=config) as s:
                s.expect("PRL_AO_EventCallBack failed error=-7")
                g.wait_for(lambda: len(g.recorded(s).get(0, [])) >= 4 * PASS)
                self.assertEqual(stop(s), 0)
                self.assertNotIn(refill_line(program, 4096).strip(), s.output())
                for k, channel in enumerate((0, second)):
                    codes = g.recorded(s)[channel]
                    self.assertEqual(codes[:4 * PASS], SINE[k::2] * 4, f"channel {channel}")

    def test_a_callback_that_fails_to_go(self):
        for program, (_, _, _, _, callback) in PROGRAMS.items():
            installs = 3 if callback == "PRL_AO_EventCallBack" else 2
            config = DBUF + fault(callback, -7, skip=installs, count=1)
            with self.subTest(program=program), g.start(program, config=config, record=False) as s:
                s.expect(refill_line(program, 4096))
                self.assertEqual(stop(s), 0)
                self.assertIn("PRL_AO_EventCallBack failed error=-7\nPress ENTER", s.output())
                self.assertEqual(s.calls()[-2:], ["PRL_AO_ContBufferReset", "PRL_Release_Card"])


if __name__ == "__main__":
    unittest.main()
