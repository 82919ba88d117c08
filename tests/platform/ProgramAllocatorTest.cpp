// The programs allocate through jemalloc with its background threads on (src/ProgramAllocator.cpp),
// except in a sanitized build, whose allocator is the sanitizer's.
#ifdef QN_JEMALLOC
#include <jemalloc/jemalloc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

TEST(ProgramAllocator, TheProgramAllocatesThroughJemallocWithBackgroundPurging) {
    const char* version = nullptr;
    size_t size = sizeof(version);
    ASSERT_EQ(mallctl("version", &version, &size, nullptr, 0), 0);
    EXPECT_EQ(std::strncmp(version, "5.", 2), 0) << version;

    bool background = false;
    size = sizeof(background);
    ASSERT_EQ(mallctl("background_thread", &background, &size, nullptr, 0), 0);
    EXPECT_TRUE(background);

    // What the program allocates is jemalloc's: its count of allocated bytes follows a large block.
    const auto allocated = [] {
        uint64_t epoch = 1;
        size_t epochSize = sizeof(epoch);
        mallctl("epoch", &epoch, &epochSize, &epoch, epochSize);
        size_t bytes = 0;
        size_t bytesSize = sizeof(bytes);
        mallctl("stats.allocated", &bytes, &bytesSize, nullptr, 0);
        return bytes;
    };
    const size_t before = allocated();
    auto block = std::make_unique<std::vector<char>>(64 << 20, 'x');
    EXPECT_GE(allocated(), before + (64u << 20));
}

#endif
