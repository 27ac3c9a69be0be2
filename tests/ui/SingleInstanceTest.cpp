#include "ui/shell/SingleInstance.h"
#include "support/TempDir.h"
#include "ui/UiTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::ui;

namespace {

// Turns the event loop until the first instance has heard a later start, or gives up.
bool heardLaterStart(bool& raised) {
    QElapsedTimer spent;
    spent.start();
    while (!raised && spent.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return raised;
}

} // namespace

// A second console on the same site is refused and brings the first to the front, also when the
// site folder is missing or read-only: a service restarting the console must then still reach
// the site start-up, which shows why (the recovery screen), instead of ending without a word.
TEST(SingleInstance, SecondStartRefusedWhetherOrNotTheSiteFolderCanHoldTheLock) {
    ui::test::UiFixture fixture;
    quorvel::test::TempDir dir;
    const QString usable = QString::fromStdString(dir.path());
    const QString missing = QString::fromStdString(dir.file("no-such-site"));
    const QString readOnly = QString::fromStdString(dir.file("read-only"));
    ::mkdir(readOnly.toLocal8Bit().constData(), 0500);
    const bool rootIgnoresModes = ::geteuid() == 0;
    for (const QString& folder : {usable, missing, readOnly}) {
        SCOPED_TRACE(folder.toStdString());
        SingleInstance first(folder);
        ASSERT_TRUE(first.tryStart());
        if (folder == usable || (folder == readOnly && rootIgnoresModes))
            EXPECT_TRUE(first.lockProblem().isEmpty());
        else
            EXPECT_FALSE(first.lockProblem().isEmpty());
        bool raised = false;
        QObject::connect(&first, &SingleInstance::activationRequested, [&] { raised = true; });
        SingleInstance second(folder);
        EXPECT_FALSE(second.tryStart());
        EXPECT_TRUE(heardLaterStart(raised));
    }
}
