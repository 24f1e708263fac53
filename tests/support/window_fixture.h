// A main window without a board that counts the pictures it shows: the tests of the screen's
// menus, keys and files put frames into it as a block would and wait for their picture.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "window/fenetre.h"

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { w.reset(); }
    // Shown and active, for keys and focus.
    void Show();
    // A Redraw, and its picture on the screen.
    void Repaint();
    // The frame as a block would leave it, then the picture of it.
    void ShowFrame(const std::vector<int>& samples);

    std::unique_ptr<TFenetre> w;
    int pictures = 0;
};
