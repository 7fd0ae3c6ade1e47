"""Re-triggered group output on Lapwing (group AB, event 6) and Kestrel
(group A, event 4): a report per trigger with counts from 0, the sine played
twice per trigger on both channels (in the output recording), and every
failure path."""

import time
import unittest

from harness import fault, real_clock
import test_group_fifo as g

# Three trigger pulses, 0.5 s apart, so that each finds the output re-armed
# (two passes of 2048 updates at 100 us take 0.41 s).
THREE_TRIGGERS = "time_scale = 10\n[trigger]\nfirst = 0.05\nperiod = 0.5\ncount = 3\n"
NO_TRIGGERS = "time_scale = 10\n[trigger]\nenabled = false\n"
PASS = 2048

PROGRAMS = {
    # program: (card-type code, model word, second channel, group, trigger event)
    "lapwing-group-retrig": (8, "Lapwing", 4, 8, 6),
    "kestrel-group-retrig": (7, "Kestrel", 1, 0, 4),
}

PROMPT = "\n\nPress any key to stop input operation.\n\nData count : \n"


def stop(s):
    s.key("x", until=g.crlf("\nPress ENTER to exit the program.\n"))
    s.sendline("")
    return s.wait_exit()


class Runs(unittest.TestCase):
    def test_each_trigger_is_reported_and_plays_the_sine_twice(self):
        for program, (code, _, second, group, event) in PROGRAMS.items():
            with self.subTest(program=program), g.start(program, config=THREE_TRIGGERS) as s:
                s.expect(g.crlf(PROMPT))
                for n in range(3):
                    s.expect(g.crlf(f"trgevt_{event}|cardtype_{code}|cardid_0\n"
                                    f"trigger cnt: {n}\n"))
                time.sleep(0.3)  # the last trigger's passes, 41 ms at this speed
                self.assertEqual(stop(s), 0)
                self.assertEqual(s.output().count("trgevt_"), 3)
                self.assertEqual(s.calls("PRL_AO_Config"),
                                 [f"PRL_AO_Config(0, {group}, 34, 0, 0, 0, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_EventCallBackEx"),
                                 [f"PRL_AO_EventCallBackEx(0, 1, {event}, *, *) = 0",
                                  f"PRL_AO_EventCallBackEx(0, 0, {event}, NULL, NULL) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 0, 0, 2048, 2, 4000, 1) = 0"])
                self.assertEqual(s.calls()[-5:], [
                    "PRL_AO_Group_WFM_Start", "PRL_AO_Group_WFM_AsyncClear",
                    "PRL_AO_EventCallBackEx", "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                played = g.recorded(s)
                self.assertEqual(sorted(played), [0, second])
                for k, channel in enumerate((0, second)):
                    self.assertEqual(played[channel], g.PATTERN1[k::2] * 6, f"channel {channel}")

    def test_without_triggers_only_the_prompt_lines(self):
        for program in PROGRAMS:
            with self.subTest(program=program), g.start(program, config=NO_TRIGGERS) as s:
                s.expect(g.crlf(PROMPT))
                self.assertEqual(stop(s), 0)
                out = s.output()
                self.assertTrue(out.endswith(PROMPT + "\nPress ENTER to exit the program.\n\n"),
                                repr(out[-120:]))
                self.assertEqual(g.recorded(s), {})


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
            ("PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup error=-7 for the 1st buffer\n",
             ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
            ("PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n",
             ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ]
        g.check_start_failures(self, PROGRAMS, NO_TRIGGERS, cases)

    @real_clock("the run goes on until a key in wall time")

    def test_the_callback_calls_failing(self):
        # Installing fails: the output still plays on each trigger, silently.
        # Removing fails: reported, and the program goes on to its end.
        for program, (_, _, second, _, _) in PROGRAMS.items():
            for skip in (0, 1):
                config = THREE_TRIGGERS + fault("PRL_AO_EventCallBackEx", -7, skip=skip, count=1)
                with self.subTest(program=program, skip=skip), g.start(program, config=config) as s:
                    if skip == 0:
                        s.expect("PRL_AO_EventCallBack failed error=-7")
                        g.wait_for(lambda: len(g.recorded(s).get(second, [])) >= 2 * PASS)
                    else:
                        s.expect("trigger cnt: 0")
                    self.assertEqual(stop(s), 0)
                    out = s.output()
                    self.assertEqual("trgevt_" in out, skip == 1)
                    if skip == 1:
                        self.assertIn("PRL_AO_EventCallBack failed error=-7\nPress ENTER", out)
                    self.assertEqual(s.calls()[-2:], ["PRL_AO_ContBufferReset", "PRL_Release_Card"])


if __name__ == "__main__":
    unittest.main()
