// The built program started without arguments: it opens the window (from beside itself or, as
// installed, from ../libexec/brimvane) and keeps running, or says why it cannot. The window program
// started with files lists them.
#include <gtest/gtest.h>

#include <QDir>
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

// Starts `launcher` without arguments on the offscreen platform with `home` as HOME, and expects
// the window to open and stay open.
void expect_window_stays_open(const QString& launcher, const QString& home) {
    QProcessEnvironment environment = scratch_environment(home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(launcher, {});
    ASSERT_TRUE(program.waitForStarted());
    // The window opens its preset store, which writes the preset file on first use; a slow
    // (instrumented, busy) machine may take a while to get there.
    const QString preset_file = home + QStringLiteral("/.config/hollowstar-brimvane/presets.json");
    for (int waited = 0; waited < 30000 && !QFile::exists(preset_file); waited += 100) {
        if (program.waitForFinished(100)) {
            break;
        }
    }
    EXPECT_TRUE(QFile::exists(preset_file));
    program.waitForFinished(1000);
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished();
}

TEST(LaunchTest, WithoutArgumentsTheWindowOpensAndStaysOpen) {
    QTemporaryDir home;
    expect_window_stays_open(QStringLiteral(BRIMVANE_EXE), home.path());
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

// Installed, the window program lives in ../libexec/brimvane from the launcher's folder.
TEST(LaunchTest, AnInstalledLauncherFindsTheWindowProgramInLibexec) {
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("usr/libexec/brimvane")));
    const QString launcher = root.filePath(QStringLiteral("usr/bin/brimvane"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMVANE_EXE), launcher));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRIMVANE_WINDOW_EXE),
                            root.filePath(QStringLiteral("usr/libexec/brimvane/brimvane-window"))));
    expect_window_stays_open(launcher, root.path());
}

// The desktop starts the window program with the files to open: they are listed as sources, in
// the order given, relative ones taken from the working folder; the toolkit's own options are not.
TEST(LaunchTest, TheWindowProgramListsTheFilesItIsGiven) {
    QTemporaryDir home;
    const QString absolute = home.filePath(QStringLiteral("b c.png"));
    QProcessEnvironment environment = scratch_environment(home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(BRIMVANE_WINDOW_PROBE),
                  {QStringLiteral("a.png"), QStringLiteral("-style"), QStringLiteral("fusion"),
                   absolute, QStringLiteral("a.png")});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString listed = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_EQ(listed, QDir(home.path()).absoluteFilePath(QStringLiteral("a.png")) +
                          QLatin1Char('\n') + absolute + QLatin1Char('\n'));
}

}  // namespace
