// The flippers' picture files written by the project's writers, for the tests
// that load the flipper assets.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/shell_fixture.h"

// The colour of picture frame k of flipper i in its image set.
uint32_t FlipperFixtureColour(int i, int k);

// Under `root`: "RES/ANIM/FL.J24" and "FR.J24" (24 raw frames of 8 x 6 at art
// (436, 652) and (512, 652), each frame one colour) and "RES/ANIM/FLIT.J24"
// (97 frames of 16 x 6 at (436, 652), a JPEG strip). False when a write failed.
bool WriteFlipperPictureFixtures(const std::string& root);

// A test of the flipper assets: the table values reset with `seed`, a fresh
// working directory holding the picture files above and a 1024 x 768
// true-colour display (which takes them); TearDown frees the flippers' masks
// and the true-colour sprites and clears the display.
class FlipperPicturesTest : public ::testing::Test {
  protected:
    explicit FlipperPicturesTest(uint32_t seed) : seed_(seed) {}
    void SetUp() override;
    void TearDown() override;

  private:
    uint32_t seed_;
    zeph_test::TempWorkDir dir_;
};
