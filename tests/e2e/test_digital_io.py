"""The digital port programs: port reads and writes with their displays, the
loop-back test with and without the plug, and every failure path."""

import unittest

import harness
from harness import Session, fault

SEPARATOR = "-" * 49
MENU12 = ("0. Avocet\n1. Bittern\n2. Curlew\n3. Dunlin\n4. Egret\n5. Fulmar\n6. Gannet\n"
          "7. Heron\n8. Ibis\n9. Jacana\n10. Kestrel\n11. Lapwing\n")
RULE54 = " " + "*" * 54
RULE55 = " " + "*" * 55
HEADINGS = ("\n              press any key to terminate program .....\n\n"
            " Port A      Port B      Port CL      Port CH \n"
            " -------------------------------------------- \n\n")
NO_PLUG = "[wiring]\ndio_loopback = false\n"


def answer_menu(s, menu="5", number="0"):
    s.expect("Please select a card type: ")
    s.sendline(menu)
    s.expect("Please input a card number: ")
    s.sendline(number)


def row(a, b, cl, ch):
    return "\r %06x       %06x       %06x        %06x  " % (a, b, cl, ch)


class PortPrograms(unittest.TestCase):
    def test_di_read_ports_shows_each_port(self):
        # All three ports are inputs: nothing drives them, they read 0.
        with Session("di-read-ports") as s:
            answer_menu(s, "7", "2")
            s.expect(SEPARATOR + "\r\n P1A input = 0x0\r\n P1B input = 0x0\r\n"
                     " P1C input = 0x0\r\n" + SEPARATOR + "\r\n\r\n Press any key to stop...\r\n")
            s.expect(" P1C input = 0x0")  # the passes scroll on
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            out = s.output()
            self.assertTrue(out.startswith(
                "\33[H\33[JThis program inputs data from PA/PB/PC.\n" + "-" * 44 + "\n" +
                MENU12 + "-" * 44 + "\nPlease select a card type: "))
            trace = s.trace()
            self.assertEqual(trace[:4], ["PRL_Register_Card(9, 2) = 0",
                                         "PRL_DIO_PortConfig(0, 0, 1) = 0",
                                         "PRL_DIO_PortConfig(0, 1, 1) = 0",
                                         "PRL_DIO_PortConfig(0, 2, 1) = 0"])
            self.assertEqual(trace[4:7], ["PRL_DI_ReadPort(0, %d, *) = 0" % p for p in range(3)])
            self.assertEqual(trace[-1], "PRL_Release_Card(0) = 0")

    def test_do_write_ports_counts_on_all_three_ports(self):
        with Session("do-write-ports") as s:
            answer_menu(s, "11", "3")
            for n in range(3):
                s.expect(SEPARATOR + "\r\n P1A output = 0x%x\r\n P1B output = 0x%x\r\n"
                         " P1C output = 0x%x\r\n" % (n, n, n) + SEPARATOR +
                         "\r\n\r\n Press any key to stop...\r\n")
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)
            self.assertTrue(s.output().startswith(
                "\33[H\33[JThis program outputs data to PA/PB/PC.\n"))
            trace = s.trace()
            self.assertEqual(trace[:4], ["PRL_Register_Card(8, 3) = 0",
                                         "PRL_DIO_PortConfig(0, 0, 2) = 0",
                                         "PRL_DIO_PortConfig(0, 1, 2) = 0",
                                         "PRL_DIO_PortConfig(0, 2, 2) = 0"])
            writes = s.calls("PRL_DO_WritePort")
            self.assertEqual(writes[:6], ["PRL_DO_WritePort(0, %d, %d) = 0" % (p, n)
                                          for n in range(2) for p in range(3)])
            self.assertEqual(trace[-1], "PRL_Release_Card(0) = 0")

    def test_registration_failure(self):
        for program in ["di-read-ports", "do-write-ports"]:
            with self.subTest(program=program), Session(program) as s:
                answer_menu(s, "5", "9")
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith("\nRegister_Card error=-3"))
                self.assertEqual(s.calls(), ["PRL_Register_Card"])

    def test_failed_calls_stop_at_once_and_release(self):
        # program, failing call, calls that succeed first, lines shown before
        cases = [
            ("di-read-ports", "PRL_DIO_PortConfig", 0, []),
            ("di-read-ports", "PRL_DIO_PortConfig", 2, []),
            ("di-read-ports", "PRL_DI_ReadPort", 0, [SEPARATOR]),
            ("di-read-ports", "PRL_DI_ReadPort", 2, [SEPARATOR, " P1A input = 0x0",
                                                     " P1B input = 0x0"]),
            ("do-write-ports", "PRL_DIO_PortConfig", 1, []),
            ("do-write-ports", "PRL_DO_WritePort", 1, [SEPARATOR, " P1A output = 0x0"]),
        ]
        for program, call, skip, shown in cases:
            short = call.replace("PRL_", "")
            with self.subTest(program=program, call=call, skip=skip), \
                    Session(program, config=fault(call, -7, skip=skip)) as s:
                answer_menu(s)
                self.assertEqual(s.wait_exit(), 255)
                tail = "".join(l + "\n" for l in shown) + "PRL_%s error=-7" % short
                self.assertTrue(s.output().endswith("Please input a card number: 0\n" + tail),
                                s.output())
                self.assertEqual(len(s.calls(call)), skip + 1)
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")
                self.assertEqual(s.calls().count("PRL_Release_Card"), 1)


class Loopback(unittest.TestCase):
    # program, title, card-type code, card number typed, number registered
    PROGRAMS = [
        ("fulmar-dio-loopback", " Fulmar DIO sample:", 2, "0x1", 1),
        ("gannet-dio-loopback", " Gannet DIO sample:", 3, "010", 8),
        ("dio-loopback-any", " Petrel DIO common sample:", 7, "010", 10),
    ]

    def start(self, program, number, config=None):
        menu = "10" if program == "dio-loopback-any" else None
        return harness.start(program, config, number=number, menu=menu)

    def test_with_the_plug_port_b_and_ch_repeat_a_and_cl(self):
        for program, title, code, typed, number in self.PROGRAMS:
            installed = "[[card]]\nmodel = %d\nnumber = %d\n" % (code, number)
            with self.subTest(program=program), self.start(program, typed, installed) as s:
                s.expect(HEADINGS.replace("\n", "\r\n") + row(0, 0, 0, 0))
                # The low half of C wraps at 0x10 while port A counts on.
                for n in (0x0f, 0x10, 0x11):
                    s.expect(row(n, n, n % 16, n % 16))
                s.key("q", until_exit=True)
                self.assertEqual(s.status, 0)
                out = s.output()
                banner = "\33[H\33[J" + RULE54 + "\n" + title + "\n" \
                    " Connect Port A to Port B , Port C_Low to Port C_High \n"
                if program == "dio-loopback-any":
                    banner += RULE55 + "\n" + MENU12 + RULE55 + "\n\n" \
                        "Please select a card type: 10\n"
                else:
                    banner += RULE55 + "\n\n"
                banner += "Please input a card number: " + typed + "\n" + HEADINGS
                self.assertTrue(out.startswith(banner), out[:600])
                self.assertTrue(out.endswith("  \n"))  # a line end after the release
                trace = s.trace()
                self.assertEqual(trace[:5], ["PRL_Register_Card(%d, %d) = 0" % (code, number),
                                             "PRL_DIO_PortConfig(0, 0, 2) = 0",
                                             "PRL_DIO_PortConfig(0, 1, 1) = 0",
                                             "PRL_DIO_PortConfig(0, 3, 2) = 0",
                                             "PRL_DIO_PortConfig(0, 4, 1) = 0"])
                self.assertEqual(trace[5:9], ["PRL_DO_WritePort(0, 0, 0) = 0",
                                              "PRL_DO_WritePort(0, 3, 0) = 0",
                                              "PRL_DI_ReadPort(0, 1, *) = 0",
                                              "PRL_DI_ReadPort(0, 4, *) = 0"])
                self.assertIn("PRL_DO_WritePort(0, 3, 1) = 0", trace[9:])
                self.assertEqual(trace[-1], "PRL_Release_Card(0) = 0")

    def test_without_the_plug_only_the_outputs_count(self):
        with self.start("gannet-dio-loopback", "0", NO_PLUG) as s:
            for n in (0, 1, 2, 0x12):
                s.expect(row(n, 0, n % 16, 0))
            s.key("q", until_exit=True)
            self.assertEqual(s.status, 0)

    def test_failed_port_calls_go_unnoticed(self):
        # A read that fails leaves its column as it was (0 from the start).
        for call in ["PRL_DIO_PortConfig", "PRL_DO_WritePort", "PRL_DI_ReadPort"]:
            with self.subTest(call=call), \
                    self.start("fulmar-dio-loopback", "0", fault(call, -7)) as s:
                s.expect(row(3, 0, 3, 0))
                s.key("q", until_exit=True)
                self.assertEqual(s.status, 0)
                self.assertEqual(s.calls()[-1], "PRL_Release_Card")

    def test_registration_failure_ends_with_a_line_end(self):
        cases = [
            ("fulmar-dio-loopback", "7", "PRL_Register_Card Error = -3\n"),
            ("gannet-dio-loopback", "0x100", "PRL_Register_Card Error = -3\n"),
            ("dio-loopback-any", "4", "Register_Card error=-3\n"),
        ]
        for program, number, message in cases:
            with self.subTest(program=program), self.start(program, number) as s:
                self.assertEqual(s.wait_exit(), 255)
                self.assertTrue(s.output().endswith(number + "\n" + message))
                self.assertEqual(s.calls(), ["PRL_Register_Card"])


if __name__ == "__main__":
    unittest.main()
