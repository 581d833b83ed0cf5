#pragma once
// Tests that compare against an outside tool (an encoder, libmpg123, espeak-ng, a
// system header) skip when it is missing. ./test installs every such tool and sets
// ZEPH_REQUIRE_ORACLES=1: there a missing or failing tool fails the test, so a broken
// installation cannot pass as a skipped oracle.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zeph_test {

inline bool OraclesRequired() {
    const char* v = std::getenv("ZEPH_REQUIRE_ORACLES");
    return v && *v && std::strcmp(v, "0") != 0;
}

// One case of a table without its oracle: a failure when oracles are required, else
// a note; the caller leaves the case out.
inline void MissingOracleCase(const std::string& what, const std::string& name) {
    if (OraclesRequired())
        ADD_FAILURE() << name << ": " << what << " is missing or failed (ZEPH_REQUIRE_ORACLES is set)";
    else
        std::printf("[   NOTE   ] %s left out: %s is missing or failed\n", name.c_str(), what.c_str());
}

}  // namespace zeph_test

// In a test body or SetUp: skips the test without the oracle, or fails it when
// oracles are required.
#define ZEPH_NEED_ORACLE(available, what)                                                        \
    do {                                                                                         \
        if (!(available)) {                                                                      \
            if (::zeph_test::OraclesRequired())                                                  \
                GTEST_FAIL() << (what) << " is missing or failed (ZEPH_REQUIRE_ORACLES is set)"; \
            GTEST_SKIP() << (what) << " is missing";                                             \
        }                                                                                        \
    } while (0)
