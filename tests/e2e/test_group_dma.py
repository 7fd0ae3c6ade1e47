"""Group waveform output by DMA on Kestrel and Lapwing: what each channel
plays (in the output recording), the timing reports, the end callback of
plover-ao-dma and every failure path."""

import re
import unittest

from harness import fault, real_clock
import test_group_fifo as g

FOUR_SHAPES_BANNER = ("This program outputs data from AO CHs of Kestrel/Lapwing in 100000 Hz.\n"
                      "The size of each channel is 4096. The iteration is 10.\n\n"
                      "Press any key to start the operation.\n")


class FourShapes(unittest.TestCase):
    def test_each_channel_plays_its_shape_ten_times(self):
        cases = [
            ("0", {0: g.PATTERN1, 1: g.triangle()}, 0),
            ("1", {0: g.PATTERN1, 1: g.triangle(), 4: g.square(), 5: g.PATTERN4}, 8),
        ]
        for answer, tables, group in cases:
            with self.subTest(answer=answer), g.start("ao-four-shapes-dma", answer) as s:
                calls = g.ends_normally(self, s)
                self.assertIn(FOUR_SHAPES_BANNER, s.output())
                n = len(tables)
                self.assertEqual(s.calls("PRL_AO_ContBufferComposeAll"),
                                 [f"PRL_AO_ContBufferComposeAll(0, {group}, 4096, *, *, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_ContBufferSetup"),
                                 [f"PRL_AO_ContBufferSetup(0, *, {n * 4096}, *) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 0, 0, 4096, 10, 400, 1) = 0"])
                self.assertNotIn("PRL_AO_Group_FIFOLoad", calls)
                self.assertEqual(calls[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                              "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                played = g.recorded(s)
                self.assertEqual(sorted(played), sorted(tables))
                for channel, table in tables.items():
                    self.assertEqual(played[channel], table * 10, f"channel {channel}")
                self.assertGreaterEqual(g.elapsed_usec(self, s), 409600 // 20)


class GroupDma(unittest.TestCase):
    def test_the_interleaved_buffer_is_dealt_to_the_channels(self):
        table = g.sine_and_sawtooth()
        cases = [("0", 0, 4, 4096), ("1", 8, 8, 2048)]
        for answer, group, n, updates in cases:
            with self.subTest(answer=answer), g.start("ao-group-dma", answer) as s:
                calls = g.ends_normally(self, s)
                out = s.output()
                self.assertIn("This program outputs data from AO CHs of Kestrel/Lapwing in "
                              "100000 Hz.\nThe iteration is 10.\n\nPress any key to start the "
                              "operation.\n", out)
                self.assertRegex(out, g.TIME_LINE.replace("(Start|End)", "Start") +
                                 "end\n" + g.TIME_LINE.replace("(Start|End)", "End") + "$")
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 [f"PRL_AO_Group_WFM_Start(0, {group}, 0, 0, {updates}, 10, 400, 1) = 0"])
                self.assertEqual(calls[-3:], ["PRL_AO_Group_WFM_AsyncClear",
                                              "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                played = g.recorded(s)
                self.assertEqual(sorted(played), list(range(n)))
                for k in range(n):
                    self.assertEqual(played[k], table[k::n] * 10, f"channel {k}")


class PloverDma(unittest.TestCase):
    def test_the_end_callback_then_the_key(self):
        # Only 0 selects Kestrel here; 1, 2 and -1 select Lapwing.
        for answer in ("1", "-1"):
            with self.subTest(answer=answer), g.start("plover-ao-dma", answer) as s:
                s.expect(" Press any key to end data output \r\n")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertIn("The size of buffer is 20000. The iteration is 2.\n", s.output())
                self.assertEqual(s.calls()[:2], ["PRL_Register_Card", "PRL_AO_CH_Config"])
                self.assertEqual(s.calls("PRL_Register_Card"), ["PRL_Register_Card(8, 0) = 0"])
                self.assertEqual(s.calls("PRL_AO_Group_WFM_Start"),
                                 ["PRL_AO_Group_WFM_Start(0, 4, 0, 0, 10000, 1, 400, 1) = 0"])
                self.assertEqual(s.calls()[-5:], [
                    "PRL_AO_Group_WFM_Start", "PRL_AO_Group_WFM_AsyncClear",
                    "PRL_AO_EventCallBack", "PRL_AO_ContBufferReset", "PRL_Release_Card"])
                self.assertEqual(s.calls("PRL_AO_EventCallBack"),
                                 ["PRL_AO_EventCallBack(0, 1, 2, *) = 0",
                                  "PRL_AO_EventCallBack(0, 0, 2, NULL) = 0"])
                self.assertEqual(g.recorded(s), {4: g.sine_per_thousand()[:10000]})

    @real_clock("a key before the end, in wall time")

    def test_a_key_before_the_end_goes_straight_to_the_clear(self):
        # A slow card: the 10000 codes take 2 s, the key comes first.
        with g.start("plover-ao-dma", "1", config="time_scale = 0.05\n") as s:
            s.key("x", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertNotIn("Press any key to end data output", s.output())
            self.assertEqual(s.calls()[-4:], ["PRL_AO_Group_WFM_AsyncClear",
                                              "PRL_AO_EventCallBack", "PRL_AO_ContBufferReset",
                                              "PRL_Release_Card"])

    def test_kestrel_has_no_channel_4(self):
        with g.start("plover-ao-dma", "0", record=False) as s:
            g.check_failure(self, s, " PRL_AO_CH_Config Error -6\n", 255,
                            tail=["PRL_AO_CH_Config", "PRL_Release_Card"])
            self.assertEqual(s.calls("PRL_Register_Card"), ["PRL_Register_Card(7, 0) = 0"])

    @real_clock("the run goes on until a key in wall time")

    def test_failures_that_the_program_goes_on_from(self):
        cases = [
            ("PRL_AO_EventCallBack", 0, "PRL_AO_EventCallBack failed error=-7"),
            ("PRL_AO_EventCallBack", 1, "PRL_AO_EventCallBack failed error=-7"),
            ("PRL_AO_ContBufferReset", 0, "PRL_AO_ContBufferReset failed error=-7"),
        ]
        for call, skip, message in cases:
            config = g.FAST + fault(call, -7, skip=skip, count=1)
            no_callback = call == "PRL_AO_EventCallBack" and skip == 0
            with self.subTest(call=call, skip=skip), g.start("plover-ao-dma", "1", config=config) as s:
                if no_callback:
                    # Without its callback the output plays all the same.
                    s.expect(message)
                    g.wait_for(lambda: len(g.recorded(s).get(4, [])) == 10000)
                else:
                    s.expect(" Press any key to end data output \r\n")
                s.key("x", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertIn(message, s.output())
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")
                self.assertEqual(no_callback, "Press any key to end data output" not in s.output())


REG = g.REG


class Failures(unittest.TestCase):
    # program, model answer, failing call, skip, message, exit status, calls at the end
    CASES = [
        ("ao-four-shapes-dma", "1", "PRL_Register_Card", 0, REG, 255, ["PRL_Register_Card"]),
        ("ao-four-shapes-dma", "1", "PRL_AO_CH_Config", 0, " PRL_AO_CH_Config Error -7\n", 255,
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        # The group setup is not looked at: the composition then finds no group.
        ("ao-four-shapes-dma", "1", "PRL_AO_Group_Setup", 0,
         "PRL_AO_ContBufferComposeAll Error -14 \n", 255,
         ["PRL_AO_ContBufferComposeAll", "PRL_Release_Card"]),
        ("ao-four-shapes-dma", "0", "PRL_AO_ContBufferComposeAll", 0,
         "PRL_AO_ContBufferComposeAll Error -7 \n", 255,
         ["PRL_AO_ContBufferComposeAll", "PRL_Release_Card"]),
        ("ao-four-shapes-dma", "1", "PRL_AO_ContBufferSetup", 0,
         "PRL_AO_ContBufferSetup Error -7 \n", 255,
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        ("ao-four-shapes-dma", "1", "PRL_AO_Config", 0, "PRL_AO_Config Error -7 \n", 255,
         ["PRL_AO_Config", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        ("ao-four-shapes-dma", "0", "PRL_AO_Group_WFM_Start", 0,
         "PRL_AO_Group_WFM_Start Error -7 \n", 255,
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),

        ("ao-group-dma", "0", "PRL_Register_Card", 0, REG, 255, ["PRL_Register_Card"]),
        ("ao-group-dma", "1", "PRL_AO_Group_Setup", 0, "PRL_AO_Group_Setup error=-7", 255,
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("ao-group-dma", "1", "PRL_AO_Config", 0, "PRL_AO_Config error=-7", 255,
         ["PRL_AO_Config", "PRL_Release_Card"]),
        ("ao-group-dma", "0", "PRL_AO_ContBufferSetup", 0, "PRL_AO_ContBufferSetup error=-7", 255,
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        ("ao-group-dma", "1", "PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n", 255,
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
        # A completion check that fails ends the wait at once.
        ("ao-group-dma", "1", "PRL_AO_Group_WFM_AsyncCheck", 1,
         "PRL_AO_Group_WFM_AsyncCheck Error -7 \n", 255, g.CHECK_TAIL),
        ("ao-four-shapes-dma", "0", "PRL_AO_Group_WFM_AsyncCheck", 0,
         "PRL_AO_Group_WFM_AsyncCheck Error -7 \n", 255, g.CHECK_TAIL),

        # A failed registration ends plover-ao-dma with exit status 1.
        ("plover-ao-dma", "1", "PRL_Register_Card", 0, REG, 1, ["PRL_Register_Card"]),
        ("plover-ao-dma", "1", "PRL_AO_CH_Config", 0, " PRL_AO_CH_Config Error -7\n", 255,
         ["PRL_AO_CH_Config", "PRL_Release_Card"]),
        ("plover-ao-dma", "1", "PRL_AO_Group_Setup", 0, " PRL_AO_Group_Setup Error -7\n", 255,
         ["PRL_AO_Group_Setup", "PRL_Release_Card"]),
        ("plover-ao-dma", "1", "PRL_AO_Config", 0, " PRL_AO_Config Error -7\n", 255,
         ["PRL_AO_Config", "PRL_Release_Card"]),
        ("plover-ao-dma", "1", "PRL_AO_ContBufferSetup", 0, " PRL_AO_ContBufferSetup Error -7\n", 255,
         ["PRL_AO_ContBufferSetup", "PRL_Release_Card"]),
        ("plover-ao-dma", "1", "PRL_AO_Group_WFM_Start", 0, "PRL_AO_Group_WFM_Start Error -7 \n", 255,
         ["PRL_AO_Group_WFM_Start", "PRL_AO_ContBufferReset", "PRL_Release_Card"]),
    ]

    def test_each_failing_call_is_reported_and_cleaned_up(self):
        for program, model, call, skip, message, status, tail in self.CASES:
            code = -3 if call == "PRL_Register_Card" else -7
            config = g.FAST + fault(call, code, skip=skip, count=1)
            with self.subTest(program=program, call=call), \
                    g.start(program, model, config=config, record=False) as s:
                g.check_failure(self, s, message, status, tail=tail)

    def test_the_unchecked_channel_range_of_ao_group_dma(self):
        config = g.FAST + fault("PRL_AO_CH_Config", -7)
        with g.start("ao-group-dma", "0", config=config, record=False) as s:
            g.ends_normally(self, s)
            self.assertIn("end\n", s.output())


if __name__ == "__main__":
    unittest.main()
