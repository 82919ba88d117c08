// Test programs start here: a headless QApplication over a private temporary home, then GoogleTest.
#include "support/TestEnvironment.h"
#include "support/TestIsolation.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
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
    // The video and HEIF decoders this build made (the program looks beside itself; the tests run
    // from a folder of their own).
    if (qEnvironmentVariableIsEmpty("QN_CODECS_MODULE"))
        qputenv("QN_CODECS_MODULE", QN_CODECS_MODULE_BUILT);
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
