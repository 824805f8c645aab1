// The window tests run headless on the offscreen platform, in one application object, on a
// simulated 1920 x 1080 screen (BRIMVANE_TEST_DPR sets its scale, 1 unless given).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    const QString config = scratch.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    const QByteArray ratio = qEnvironmentVariableIsSet("BRIMVANE_TEST_DPR")
                                 ? qgetenv("BRIMVANE_TEST_DPR")
                                 : QByteArray("1");
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": )" +
                   ratio + "}]}") < 0) {
        return 2;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
