// Library statuses in the tests' failure messages by their names:
//
//   EXPECT_STATUS(PRL_AI_AsyncClear(h, &pos, &count), PRL_ERR_NOT_RUNNING);
//
// fails with
//
//   PRL_AI_AsyncClear(h, &pos, &count) gave -13 PRL_ERR_BUSY,
//   expected -12 PRL_ERR_NOT_RUNNING
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cardsim/names.h"

namespace simtest {

// A status with its name where prlio.h lists it: "-13 PRL_ERR_BUSY",
// "0 PRL_NO_ERROR", "3".
inline std::string named_status(long status) {
    const char* name = cardsim::status_name(status);
    return name ? std::to_string(status) + " " + name : std::to_string(status);
}

// The check of EXPECT_STATUS: the expected status is shown with its name
// (the text of the expression adds nothing to it).
inline ::testing::AssertionResult status_is(const char* call_text, const char*, long got,
                                            long expected) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << call_text << " gave " << named_status(got)
                                         << ",\nexpected " << named_status(expected);
}

}  // namespace simtest

#define EXPECT_STATUS(call, expected) EXPECT_PRED_FORMAT2(::simtest::status_is, call, expected)
#define ASSERT_STATUS(call, expected) ASSERT_PRED_FORMAT2(::simtest::status_is, call, expected)
