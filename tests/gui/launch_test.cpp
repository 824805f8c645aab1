// The built program started without arguments: it opens the window and keeps running, or says
// why it cannot when there is no display.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

QProcessEnvironment scratch_environment(const QString& home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

TEST(LaunchTest, WithoutArgumentsTheWindowOpensAndStaysOpen) {
    QTemporaryDir home;
    QProcessEnvironment environment = scratch_environment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(BRIMVANE_EXE), {});
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_FALSE(program.waitForFinished(2000)) << program.readAllStandardError().toStdString();
    // The window opened its preset store, which writes the preset file on first use.
    EXPECT_TRUE(
        QFile::exists(home.filePath(QStringLiteral(".config/hollowstar-brimvane/presets.json"))));
    program.kill();
    program.waitForFinished();
}

TEST(LaunchTest, WithoutADisplayItSaysSo) {
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(scratch_environment(home.path()));
    program.start(QStringLiteral(BRIMVANE_EXE), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("no display"));
}

// The launcher looks for the window program beside itself; a copy of it alone says so.
TEST(LaunchTest, WithoutTheWindowProgramItSaysSo) {
    QTemporaryDir home;
    const QString alone = home.filePath(QStringLiteral("brimvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMVANE_EXE), alone));
    QProcessEnvironment environment = scratch_environment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(alone, {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    EXPECT_TRUE(error.contains("cannot open the window")) << error.toStdString();
    EXPECT_TRUE(error.contains("brimvane-window")) << error.toStdString();
    // With arguments the copy is the whole command line.
    program.start(alone, {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().startsWith("usage: brimvane"));
}

}  // namespace
