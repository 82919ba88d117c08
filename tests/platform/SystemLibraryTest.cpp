// A library opened by name when first needed: usable only when it and every function asked of
// it are there, and otherwise says which was missing.
#include "platform/SystemLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

TEST(SystemLibrary, UsableOnlyWithTheLibraryAndEveryFunctionAsked) {
    struct Case {
        const char* soname;
        const char* function;
        bool usable;
        const char* problemMentions;
    };
    const Case cases[] = {
        {"libz.so.1", "zlibVersion", true, ""},
        {"libz.so.1", "no_such_function_anywhere", false, "lacks no_such_function_anywhere"},
        {"libquillnest-no-such-library.so.7", "zlibVersion", false,
         "libquillnest-no-such-library.so.7 cannot be loaded"},
    };
    for (const Case& c : cases) {
        SystemLibrary library(c.soname);
        decltype(&zlibVersion) function = nullptr;
        library.resolve(function, c.function);
        EXPECT_EQ(library.isUsable(), c.usable) << c.soname << ' ' << c.function;
        EXPECT_EQ(function != nullptr, c.usable) << c.soname << ' ' << c.function;
        EXPECT_TRUE(library.problem().contains(QString::fromLatin1(c.problemMentions)))
            << qPrintable(library.problem());
        EXPECT_EQ(library.problem().isEmpty(), c.usable);
    }
    // The function found is the library's own.
    SystemLibrary zlib("libz.so.1");
    decltype(&zlibVersion) version = nullptr;
    zlib.resolve(version, "zlibVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), ZLIB_VERSION);
}
