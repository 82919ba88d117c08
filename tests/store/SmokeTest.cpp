/*
 * Checks that a TempDataFolder moves both the data directory and the store file's path.
 */
#include "platform/AppPaths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(AppPaths, OverrideRedirectsEverything) {
    TempDataFolder folder;
    EXPECT_EQ(AppPaths::dataDirectory(), folder.path());
    EXPECT_TRUE(AppPaths::storeFilePath().startsWith(folder.path()));
}
