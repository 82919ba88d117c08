// Test programs start here: a headless QApplication over a private temporary home, then GoogleTest.
#include "support/TestEnvironment.h"
#include "support/TestIsolation.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// QN_TEST_SHARD=<k>/<n> runs the k-th of n shares of the program's tests (k from 1), each test in
// one share by its place in the program. The variable is taken out of the environment before any
// test runs: the child processes some tests start (with a filter of their own) run whole.
// GoogleTest's own sharding variables would be inherited by those children and thin them too.
void takeShare() {
    const char* share = std::getenv("QN_TEST_SHARD");
    if (!share)
        return;
    const std::string text(share);
    unsetenv("QN_TEST_SHARD");
    const auto slash = text.find('/');
    const int k = slash == std::string::npos ? 0 : std::atoi(text.substr(0, slash).c_str());
    const int n = slash == std::string::npos ? 0 : std::atoi(text.substr(slash + 1).c_str());
    if (n < 1 || k < 1 || k > n) {
        std::fprintf(stderr, "QN_TEST_SHARD=%s is not <k>/<n>: every test runs\n", share);
        return;
    }
    // A filter given already keeps its exclusions; a share of a narrower selection is not taken.
    const std::string filter = GTEST_FLAG_GET(filter);
    const auto minus = filter.find('-');
    const std::string positive = filter.substr(0, minus);
    if (!positive.empty() && positive != "*")
        return;
    std::string names;
    int place = 0;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t, ++place) {
            if (place % n != k - 1)
                continue;
            if (!names.empty())
                names += ':';
            names += std::string(suite.name()) + '.' + suite.GetTestInfo(t)->name();
        }
    }
    // A share with no test runs none (an empty positive part would mean every test).
    if (names.empty())
        GTEST_FLAG_SET(filter, "-*");
    else
        GTEST_FLAG_SET(filter, names + (minus == std::string::npos ? std::string() : filter.substr(minus)));
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    takeShare();
    // Listing tests must not need a display or touch any folder.
    for (int i = 1; i < argc; ++i) {
        if (QByteArrayView(argv[i]).startsWith("--gtest_list_tests"))
            return RUN_ALL_TESTS();
    }
    TestEnvironment::installPrivateHome();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("com.Quillnest.App"));
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    // One process runs many tests. A test that runs the application's loop to its end and then
    // closes its last window would otherwise leave a posted quit behind, which ends every later
    // event loop of the process at once (waits return early, requests are never made).
    QApplication::setQuitOnLastWindowClosed(false);
    // Where end-to-end tests find the harness (built beside the test programs) and the fixtures.
    if (qEnvironmentVariableIsEmpty("QN_HARNESS"))
        qputenv("QN_HARNESS",
                (QCoreApplication::applicationDirPath() + QStringLiteral("/qn-harness")).toLocal8Bit());
    // The video and HEIF decoders, the video player and the Exif reader this build made (the program looks
    // beside itself; the tests run from a folder of their own).
    if (qEnvironmentVariableIsEmpty("QN_CODECS_MODULE"))
        qputenv("QN_CODECS_MODULE", QN_CODECS_MODULE_BUILT);
    if (qEnvironmentVariableIsEmpty("QN_PLAYER_MODULE"))
        qputenv("QN_PLAYER_MODULE", QN_PLAYER_MODULE_BUILT);
    if (qEnvironmentVariableIsEmpty("QN_EXIF_MODULE"))
        qputenv("QN_EXIF_MODULE", QN_EXIF_MODULE_BUILT);
    // A stand-in for it, which the program must refuse.
    if (qEnvironmentVariableIsEmpty("QN_CODECS_STANDIN"))
        qputenv("QN_CODECS_STANDIN", QN_CODECS_STANDIN_BUILT);
#ifdef QN_TEST_DATA_DIR
    if (qEnvironmentVariableIsEmpty("QN_TEST_DATA"))
        qputenv("QN_TEST_DATA", QN_TEST_DATA_DIR);
#endif
    // Many tests share this process: none may find what another left behind.
    testing::UnitTest::GetInstance()->listeners().Append(new TestIsolation);
    return RUN_ALL_TESTS();
}
