/*
 * Lets mkdtemp fill in the X's of the pattern in place, so the same string then names the folder
 * the destructor removes.
 */
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

TempFolder::TempFolder(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
