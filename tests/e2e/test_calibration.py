"""The auto-calibration programs: the tables of each model with their
values, a failing calibration, and the registration failures."""

import unittest

from harness import fault, start

CLEAR = "\33[H\33[J"
BANNER = "This program performs AD and DA auto-calibration\n"
HYPHENS = "-" * 42 + "\n"
EQUALS = "=" * 41 + "\n"
KEY = "@"  # pressed at every key wait; its echo, if a press comes early, is dropped
FINISHED = "\nAuto Calibration Finished. \n"

# Calibration errors in readout order (see docs/configuration.md).
FG_VALUES = [0.5, -0.01234, 12.34567, -3, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]


def plover_values(channels):
    da = []
    for polarity in (0, 1):
        for ch in range(channels):
            da += [0.011 * (ch + 1) * (1 - 2 * polarity), 1.25 + ch + 10 * polarity]
    return [0.0021, -1.5, -0.0042, 0.75] + da


def config(values=None, status=None, time_scale=20):
    text = f"time_scale = {time_scale}\n[[calibration]]\n"
    if values is not None:
        text += f"values = {values!r}\n"
    if status is not None:
        text += f"status = {status}\n"
    return text


def f4(v):
    # The value as the library hands it over: single precision.
    import struct
    return "%4.4f" % struct.unpack("f", struct.pack("f", v))[0]


def fulmar_gannet_tables(v, outcome=FINISHED):
    out = ("Press any key to start auto calibration ...\nIt will take few minutes to finish ..."
           + outcome + EQUALS + "AD Calibration Data : \n" + HYPHENS
           + f"AD Gain error: {f4(v[0])}\nBipolar Offset error: {f4(v[1])}\n"
           f"Unipolar Offset error : {f4(v[2])}\nHign Gain bipolar Offset error: {f4(v[3])}\n"
           + HYPHENS + "\nDA Calibration Data : \n" + HYPHENS)
    i = 4
    for name in ("Unipolar", "Bipolar"):
        for ch in (0, 1):
            offset, gain = v[i], v[i + 1]
            i += 2
            out += f"DA {ch} {name} Dain: Gain: {f4(gain)}\nDA {ch} {name} Offset: Off: {f4(offset)}\n"
    return out


def plover_tables(v, channels, outcome=FINISHED):
    out = ("Press any key to start auto calibration ...\nIt will take few minutes to finish ..."
           + outcome + EQUALS + "AD Calibration Data : \n" + HYPHENS
           + f"AD 0 Unipolar Gain error: {f4(v[0])}\nAD 0 Unipolar Offset error: {f4(v[1])}\n"
           f"AD 1 Bipolar Gain error: {f4(v[2])}\nAD 1 Bipolar Offset error: {f4(v[3])}\n"
           "\nPress any key to show DA calibration Data...\n" + HYPHENS
           + "DA Calibration Unipolar Data : \n" + HYPHENS)
    i = 4
    for ch in range(channels):
        out += (f"DA {ch} Unipolar Gain error: Gain: {f4(v[i])}\n"
                f"DA {ch} Unipolar Offset error: Off: {f4(v[i + 1])}\n")
        i += 2
    out += ("\nPress any key to show DA Calibration Bipolar Data...\n" + HYPHENS
            + "DA Calibration Bipolar Data : \n" + HYPHENS)
    for ch in range(channels):
        out += (f"DA {ch} Bipolar Dain error: Gain: {f4(v[i])}\n"
                f"DA {ch} Bipolar Offset error: Off: {f4(v[i + 1])}\n")
        i += 2
    return out


def run_fulmar_gannet(program, cfg, number="0"):
    return start(program, cfg, number=number)


def run_plover(cfg, model, number="0"):
    return start("plover-calibrate", cfg, number=number, model=model)


def press_through(s, prompts):
    """At each prompt, presses the key until the program has gone past it."""
    for prompt, after in prompts:
        s.expect(prompt)
        s.key(KEY, until=after)
    return s.wait_exit()


def screen(s):
    return s.output().replace(KEY, "")


FG_PROMPTS = [("start auto calibration ...", "finish ...")]


def plover_prompts():
    return [("start auto calibration ...", "finish ..."),
            ("show DA calibration Data...", "Unipolar Data : "),
            ("show DA Calibration Bipolar Data...", "Bipolar Data : ")]


class Tables(unittest.TestCase):
    def test_fulmar_and_gannet(self):
        for program, ad, da in (("fulmar-calibrate", "Fulmar_Acquire_AD_Error",
                                 "Fulmar_Acquire_DA_Error"),
                                ("gannet-calibrate", "Gannet_Acquire_AD_Error",
                                 "Gannet_Acquire_DA_Error")):
            with self.subTest(program=program), \
                    run_fulmar_gannet(program, config(FG_VALUES)) as s:
                self.assertEqual(press_through(s, FG_PROMPTS), 0)
                self.assertEqual(
                    screen(s),
                    CLEAR + BANNER + "Please input a card number: 0\n"
                    + fulmar_gannet_tables(FG_VALUES))
                self.assertEqual(s.calls(), [
                    "PRL_Register_Card", "PRL_DB_Auto_Calibration_ALL", ad, da, da, da, da,
                    "PRL_Release_Card"])
                self.assertEqual(s.calls(da), [f"{da}(0, {ch}, {pol}, *, *) = 0"
                                               for pol in (0, 1) for ch in (0, 1)])

    def test_kestrel_four_and_lapwing_eight_channel_pairs(self):
        for answer, channels, code in (("0", 4, 7), ("1", 8, 8), ("2", 4, 7)):
            values = plover_values(channels)
            with self.subTest(answer=answer), run_plover(config(values), answer) as s:
                self.assertEqual(press_through(s, plover_prompts()), 0)
                self.assertEqual(
                    screen(s),
                    BANNER + f"Card Type: (0) Kestrel or (1) Lapwing ? {answer}\n"
                    "Please input a card number: 0\n" + plover_tables(values, channels))
                self.assertEqual(s.calls("PRL_Register_Card"),
                                 [f"PRL_Register_Card({code}, 0) = 0"])
                self.assertEqual(s.calls("Plover_Acquire_DA_Error"),
                                 [f"Plover_Acquire_DA_Error(0, {ch}, {pol}, *, *) = 0"
                                  for pol in (0, 1) for ch in range(channels)])
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")

    def test_derived_errors_are_small_with_four_decimals(self):
        with run_fulmar_gannet("fulmar-calibrate", config(), number="2") as s:
            self.assertEqual(press_through(s, FG_PROMPTS), 0)
            values = [l.rsplit(" ", 1)[1] for l in screen(s).splitlines()
                      if "error" in l or "Gain:" in l or "Off:" in l]
            self.assertEqual(len(values), 12)
            for v in values:
                self.assertRegex(v, r"^-?\d\.\d{4}$")
                self.assertLessEqual(abs(float(v)), 2.0)


class Failures(unittest.TestCase):
    def test_failed_calibration_still_prints_the_tables_and_ends_with_0(self):
        cases = [
            ("configured result", config(FG_VALUES, status=-19), -19),
            ("failing call", config(FG_VALUES) + fault("PRL_DB_Auto_Calibration_ALL", -13),
             -13),
        ]
        for what, cfg, status in cases:
            outcome = f"\nAuto Calibration Failed {status}.\n"
            with self.subTest(what, program="fulmar-calibrate"), \
                    run_fulmar_gannet("fulmar-calibrate", cfg) as s:
                self.assertEqual(press_through(s, FG_PROMPTS), 0)
                self.assertTrue(screen(s).endswith(fulmar_gannet_tables(FG_VALUES, outcome)))
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")
            values = FG_VALUES + [0.0] * 8
            with self.subTest(what, program="plover-calibrate"), \
                    run_plover(cfg.replace("[[calibration]]", "[[calibration]]\nscale = 0"),
                               "0") as s:
                self.assertEqual(press_through(s, plover_prompts()), 0)
                self.assertTrue(screen(s).endswith(plover_tables(values, 4, outcome)))

    def test_registration_failures(self):
        for program, status in (("fulmar-calibrate", 255), ("gannet-calibrate", 255),
                                ("plover-calibrate", 1)):
            with self.subTest(program=program):
                if program == "plover-calibrate":
                    s = run_plover(config(), "1", number="4")
                else:
                    s = run_fulmar_gannet(program, config(), number="4")
                with s:
                    self.assertEqual(s.wait_exit(), status)
                    self.assertTrue(s.output().endswith(
                        "Please input a card number: 4\nRegister_Card error=-3\n"))
                    self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
