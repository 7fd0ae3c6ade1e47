"""A failure after the buffers were set up: the program prints its message,
then resets the buffer registrations, then releases the card.

The call trace goes to the program's own terminal here, so that the screen
shows the library's calls and the program's messages in the order in which
they happened."""

import unittest

from harness import fault, start

# program, the frame's answers, further answers, failing call (skip), message,
# reset call, exit status
CASES = [
    ("ai-overrun-watch", {"menu": "0"}, ["1"], ("PRL_AI_ContScanChannelsToFile", 0),
     "PRL_AI_ContScanChannels error=-7", "PRL_AI_ContBufferReset", 255),
    ("ai-retrig-digital", {"menu": "0"}, [], ("PRL_AI_ContReadChannel", 0),
     "PRL_AI_ContReadChannel error=-7", "PRL_AI_ContBufferReset", 255),
    ("ai-retrig-analog", {"menu": "0"}, [], ("PRL_AI_ContReadChannel", 0),
     "PRL_AI_ContReadChannel error=-7", "PRL_AI_ContBufferReset", 255),
    ("ao-block-dma", {"menu": "0"}, [], ("PRL_AO_ContWriteChannel", 0),
     "PRL_AO_ContWriteChannel Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("ao-retrig-digital", {"menu": "0"}, [], ("PRL_AO_ContWriteChannel", 0),
     "PRL_AO_ContWriteChannel Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("ao-endless-retrig", {"menu": "0"}, [], ("PRL_AO_ContWriteChannel", 0),
     "PRL_AO_ContWriteChannel error=-7\n", "PRL_AO_ContBufferReset", 255),
    ("aio-dual-dbuf", {"menu": "0"}, [], ("PRL_AO_ContBufferSetup", 1),
     "PRL_AO_ContBufferSetup error=-7 for the 2nd buffer\n", "PRL_AO_ContBufferReset", 255),
    ("aio-dual-dbuf", {"menu": "0"}, [], ("PRL_AO_ContWriteChannel", 0),
     "PRL_AO_ContWriteChannel error=-7\n", "PRL_AO_ContBufferReset", 255),
    ("ao-dbuf-multi", {"menu": "0"}, [], ("PRL_AO_ContWriteMultiChannels", 0),
     "PRL_AO_ContWriteMultiChannels error=-7\n", "PRL_AO_ContBufferReset", 255),
    ("ao-group-dma", {"model": "0"}, [], ("PRL_AO_Group_WFM_Start", 0),
     "PRL_AO_Group_WFM_Start Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("ao-four-shapes-fifo", {"model": "0"}, [], ("PRL_AO_Group_FIFOLoad", 0),
     "PRL_AO_Group_FIFOLoad Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("ao-group-fifo-load", {"model": "1"}, [], ("PRL_AO_Config", 0),
     "PRL_AO_Config Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("plover-ao-dma", {"model": "1"}, [], ("PRL_AO_Group_WFM_Start", 0),
     "PRL_AO_Group_WFM_Start Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("kestrel-group-dbuf", {}, [], ("PRL_AO_Group_WFM_Start", 0),
     "PRL_AO_Group_WFM_Start Error -7 \n", "PRL_AO_ContBufferReset", 255),
    ("kestrel-group-retrig", {}, [], ("PRL_AO_Group_WFM_Start", 0),
     "PRL_AO_Group_WFM_Start Error -7 \n", "PRL_AO_ContBufferReset", 255),
]


class MessageResetRelease(unittest.TestCase):
    def test_message_comes_before_the_reset_and_the_release(self):
        for program, frame, answers, (call, skip), message, reset, status in CASES:
            with self.subTest(program=program, call=call), \
                    start(program, fault(call, -7, skip=skip, count=1),
                          env={"PRLIO_SIM_TRACE": "/dev/tty"}, **frame) as s:
                for answer in answers:
                    s.sendline(answer)
                self.assertEqual(s.wait_exit(), status)
                screen = s.output()
                said = screen.find(message)
                reset_at = screen.find(reset + "(")
                released = screen.find("PRL_Release_Card(")
                self.assertNotEqual(said, -1, screen[-300:])
                self.assertLess(said, reset_at, screen[-300:])
                self.assertLess(reset_at, released, screen[-300:])
                self.assertEqual(screen.count("PRL_Release_Card("), 1)


if __name__ == "__main__":
    unittest.main()
