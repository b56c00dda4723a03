// The single-instance rule and the external system check: the locks in this
// process, the waiting dialog, the system check with a stub check program,
// and real copies of the program started one after another.

#include "terrain/shell/ApplicationSingleton.h"
#include "terrain/shell/DidedezEzavazApplicationLinux.h"

#include "config/INIFile.h"
#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// The user's runtime folder of this test process, a fresh one.
class InstanceRuntimeFolder {
public:
    InstanceRuntimeFolder()
    {
        // Kept before the variable is overwritten, so that the destructor can put it back for the
        // tests that follow in this process.
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        // Access for the owner alone (mode 0700) is what the XDG base directory specification
        // demands of a runtime folder.
        QFile::setPermissions(m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_folder.path().toLocal8Bit());
    }
    // The body runs before the members go, so the variable no longer names the folder when
    // QTemporaryDir deletes it. A lock declared after this object in a test is released earlier
    // still.
    ~InstanceRuntimeFolder() { qputenv("XDG_RUNTIME_DIR", m_previous); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
};

// A failed ASSERT_TRUE leaves only this helper; the calling test goes on. Opening with WriteOnly
// empties an existing file, and the destructor of QFile flushes and closes it, so the text is on
// disk when the call returns.
void writeInstanceText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(SingleInstance, LocksArePerNameAndReleasedWithTheirObject)
{
    testsupport::qtApplication();
    InstanceRuntimeFolder runtime;
    // Slash and backslash both become an underscore, so a name with separators still gives one
    // file directly in the runtime folder.
    EXPECT_EQ(namedLockPath("a/b\\c"), runtime.path() + "/velmarok-a_b_c.lock");

    // Held by pointer so that the test can end this lock half way through with reset().
    auto first = std::make_unique<ApplicationSingleton>("VoskletVis");
    ASSERT_TRUE(first->tryAcquire(false));
    EXPECT_TRUE(first->held());
    ApplicationSingleton second("VoskletVis");
    EXPECT_FALSE(second.tryAcquire(false));
    // Success here does not mean ownership: the call lets the copy run while first keeps the lock,
    // hence held() stays false on the next line.
    EXPECT_TRUE(second.tryAcquire(true)) << "several copies allowed";
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(ApplicationSingleton("other").tryAcquire(false));
    first.reset();
    EXPECT_TRUE(second.tryAcquire(false)) << "the lock goes with its object";

    // Network mode with several copies: each copy needs folders of its own.
    struct Case {
        const char* what;
        const char* cache;
        const char* persistents;
        bool runs;
    };
    OnlineApplicationSingleton running("VoskletVis", "netcache", "persistent");
    ASSERT_TRUE(running.tryAcquire(true));
    // The running copy uses netcache and persistent. The second row changes only the cache and is
    // still refused, because one shared folder is enough; the third differs in both and runs.
    for (const Case& c : { Case { "default folders", "netcache", "persistent", false },
             Case { "same persistents", "netcache2", "persistent", false },
             Case { "folders of its own", "netcache2", "persistent2", true } }) {
        SCOPED_TRACE(c.what);
        OnlineApplicationSingleton another("VoskletVis", c.cache, c.persistents);
        EXPECT_EQ(another.tryAcquire(true), c.runs);
    }
    // Unused folders do not help when several copies are not allowed: second has held the name
    // since first was reset.
    OnlineApplicationSingleton single("VoskletVis", "x", "y");
    EXPECT_FALSE(single.tryAcquire(false));
}

TEST(SingleInstance, WaitingDialogClosesAtTheFirstPollAfterTheLockIsFree)
{
    testsupport::qtApplication();
    InstanceRuntimeFolder runtime;
    // Takes the lock file itself, in place of another copy of the program. That the singleton is
    // then refused shows that both use the path from namedLockPath().
    auto holder = std::make_unique<QLockFile>(namedLockPath("TQ_INIT"));
    ASSERT_TRUE(holder->tryLock(0));
    ApplicationSingleton waiting("TQ_INIT");
    ASSERT_FALSE(waiting.tryAcquire(false));

    InitPendingWidget dialog(nullptr, 5);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mehrfacher Start der Anwendung"));
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("Prozess beenden"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Schließen"));
    // The dialog knows nothing of locks. It passes a bool by reference and the lambda writes the
    // answer into it, which works because a functor connected without a context object is called
    // directly, during the emit.
    QObject::connect(&dialog, &InitPendingWidget::checkInitState, [&](bool& free) { free = waiting.tryAcquire(false); });
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    dialog.canClose();
    EXPECT_TRUE(finished.isEmpty()) << "the first copy still starts";
    EXPECT_TRUE(dialog.isVisible());
    holder.reset();
    // This poll asks again, and the lambda now takes the lock as it answers. That is why waiting
    // holds it at the end without a further call.
    dialog.canClose();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_TRUE(waiting.held());
}

TEST(SingleInstance, EndingOtherCopiesEndsOnlyThoseOfTheSameProgramFile)
{
    QTemporaryDir folder;
    const QString copy = folder.path() + "/sleeper";
    // The copy has the same content as /bin/sleep but a path of its own. Three processes with
    // equal arguments run, and only the two started from the copy may be counted and ended.
    ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
    QProcess a, b, other;
    a.start(copy, { "60" });
    b.start(copy, { "60" });
    other.start("/bin/sleep", { "60" });
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted() && other.waitForStarted());
    EXPECT_EQ(terminateOtherInstances(copy), 2);
    EXPECT_TRUE(a.waitForFinished(20000));
    EXPECT_TRUE(b.waitForFinished(20000));
    EXPECT_EQ(a.exitStatus(), QProcess::CrashExit); // ended by a signal
    EXPECT_EQ(other.state(), QProcess::Running);
    // The untouched process would sleep for a minute; it is ended and waited for before its
    // QProcess object goes.
    other.kill();
    other.waitForFinished();
}

TEST(SystemCheck, DriverDateAndTheRecordOfTheStartReport)
{
    struct Case {
        const char* date;
        const char* sent;
    };
    // Three parts parted by dots are turned round only when the last reads as a large enough
    // number: 2011 is, 13 and 1000 are not. Empty parts may move too ("..2020" gives "2020.."),
    // while a last part with a letter, or one too long for an integer, leaves the text as it was.
    for (const Case& c : { Case { "07.03.2011", "2011.03.07" }, Case { "24.12.2012", "2012.12.24" },
             Case { "1.2.13", "1.2.13" }, Case { "1.2.1000", "1.2.1000" }, Case { "2011-03-07", "2011-03-07" },
             Case { "..2020", "2020.." }, Case { "1.2.x2011", "1.2.x2011" }, Case { "", "" },
             Case { "1.2.99999999999999999999", "1.2.99999999999999999999" } }) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(reorderDriverDate(c.date), c.sent);
    }
    INIFile result;
    // Two sections that differ by an underscore: SYSTEM_CHECK holds the exit code, SYSTEMCHECK the
    // findings.
    result.setString("SYSTEM_CHECK/EXIT_CODE", "23");
    result.setString("SYSTEMCHECK/GPU_NAME", "Stub GPU");
    result.setString("SYSTEMCHECK/GPU_DRIVER_DATE", "07.03.2011");
    result.setString("SYSTEMCHECK/RAM_AMOUNT", "lots"); // not a number: the default
    const CheckResult record = makeCheckResult(result, "alps");
    EXPECT_EQ(record.ver, "RELEASE_1_2_1_1");
    EXPECT_EQ(record.col, "alps");
    EXPECT_EQ(record.chk, 23u);
    EXPECT_EQ(record.gpu_name, "Stub GPU");
    EXPECT_EQ(record.gpu_driver_date, "2011.03.07");
    EXPECT_EQ(record.ram_amount, 0u);
    EXPECT_EQ(record.os_name, "");
}

// The stub check program lies beside this test program, in its folder.
TEST(SystemCheck, TheCheckProgramDecidesByItsExitCodeAndTheSegmentIsReadToItsSize)
{
    // applicationDirPath(), used below to find the stub, needs an application object.
    testsupport::qtApplication();
    QTemporaryDir place;
    // The segment's key lives in the temporary folder: this test's own.
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", place.path().toLocal8Bit());
    const QString stub = QCoreApplication::applicationDirPath() + "/systemcheckstub";
    ASSERT_TRUE(QFile::exists(stub)) << stub.toStdString();
    const QString config = place.path() + "/check.cfg";

    struct Case {
        const char* what;
        QByteArray config;
        bool passes;
        const char* exitCode;
        const char* gpu; // "" when not checked
    };
    // The config text steers the stub (exit, fill, hang), and its findings section is expected
    // back in the result.
    const Case cases[] = {
        { "exit 0 with findings", "exit=0\n[SYSTEMCHECK]\nGPU_NAME=Stub GPU\nGPU_DRIVER_DATE=07.03.2011\n", true, "0",
            "Stub GPU" },
        { "exit 23 goes on like 0", "exit=23\n[SYSTEMCHECK]\nGPU_NAME=Other\n", true, "23", "Other" },
        { "exit 1 stops", "exit=1\n", false, "1", "" },
        { "empty segment: only the exit code", "exit=0\n", true, "0", "" },
        { "a segment without a zero byte", "exit=0\nfill=10000\n", true, "0", "" },
        { "a check that hangs is ended and fails", "hang=1\n", false, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeInstanceText(config, c.config);
        INIFile result;
        // A key from before the run must be gone afterwards, in the failing and hanging cases too:
        // old findings never mix with new ones.
        result.setString("OLD", "gone");
        EXPECT_EQ(runExternalSystemCheck(stub.toStdString(), config.toStdString(), result, 3), c.passes);
        EXPECT_FALSE(result.hasKey("OLD"));
        if (*c.exitCode) {
            EXPECT_EQ(result.getString("SYSTEM_CHECK/EXIT_CODE"), c.exitCode);
        }
        if (*c.gpu) {
            EXPECT_EQ(result.getString("SYSTEMCHECK/GPU_NAME"), c.gpu);
        } else if (c.passes && !c.config.contains("fill")) {
            // With no findings the exit code is the only key. The filled segment is left out of
            // this count.
            EXPECT_EQ(result.keys().size(), 1u);
        }
    }

    // Skipped (and passed): empty names, missing files.
    INIFile result;
    EXPECT_TRUE(runExternalSystemCheck("", config.toStdString(), result));
    EXPECT_TRUE(runExternalSystemCheck(stub.toStdString(), (place.path() + "/none.cfg").toStdString(), result));
    EXPECT_TRUE(runExternalSystemCheck("nosuchcheck", config.toStdString(), result));
    // A program outside the program's folder is refused, even an existing
    // one; a relative name is looked for in the program's folder.
    const QString outside = place.path() + "/systemcheckstub";
    // A byte-for-byte copy of the stub, so the refusal below comes from its place and not from a
    // missing or different program.
    ASSERT_TRUE(QFile::copy(stub, outside));
    // Replaces the hanging config left by the last case, since the final call of this test really
    // runs the stub.
    writeInstanceText(config, "exit=0\n");
    EXPECT_FALSE(runExternalSystemCheck(outside.toStdString(), config.toStdString(), result));
    // Names the same copy by a path that climbs out of the program's folder; a relative name must
    // not get round the folder rule.
    const QString escaping = QDir(QCoreApplication::applicationDirPath()).relativeFilePath(outside);
    EXPECT_TRUE(escaping.startsWith("..")) << escaping.toStdString();
    EXPECT_FALSE(runExternalSystemCheck(escaping.toStdString(), config.toStdString(), result));
    EXPECT_TRUE(runExternalSystemCheck("systemcheckstub", config.toStdString(), result));
    qputenv("TMPDIR", previousTemp);
}
