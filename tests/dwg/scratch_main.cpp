/*
 * Writes the shared scene with codepage ANSI_932 to /tmp/scene.dwg and checks only that the save
 * succeeds.
 */
#include <gtest/gtest.h>
#include "scene.h"
#include "codec.h"
#include <fstream>
TEST(Scratch, Write) {
    dwgtest::LowStrings s;
    std::string path = "/tmp/scene.dwg";
    auto db = dwgtest::NewDatabase(path);
    ASSERT_GE(db, 0) << CDBLastError();
    dwgtest::BuildScene(db, s, "ANSI_932");
    ASSERT_EQ(CDBSave(db), 0) << CDBLastError();
    CDBEndOperation(db);
}
