/*
 * Borrows the treatment board for a console's service procedures. borrow() takes the service lock,
 * asks the control through the remote console to lend the board, then take() waits for the site
 * lock, builds the I/O system, a chamber and a headless station over it, and ticks a station loop
 * every 100 ms. The destructor undoes this in reverse: it puts the outputs in their safe state
 * before the station goes, and it waits for the control to answer again only when the board was
 * actually lent.
 */
#include "ui/configuration/LentBoard.h"

#include "app/RunSettings.h"
#include "common/DiagnosticLog.h"
#include "ui/run/RemoteRunConsole.h"
#include "ui/shell/TF_CommonDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

namespace quorvel::ui {

namespace {

// The control gives the site up once its board is closed; the printer may hold it a few seconds.
constexpr int kLockWaitMs = 12000;
// The control starts again with its board: a real board's start-up waits take 10 s.
constexpr int kControlWaitMs = 30000;

// Holds the wait cursor for the object's lifetime, so every return path restores it. Copies are
// deleted so the override is pushed and popped exactly once.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

std::unique_ptr<LentBoard> LentBoard::borrow(RemoteRunConsole& remote, const Site& site) {
    std::unique_ptr<LentBoard> lent(new LentBoard(remote));
    // Taken before the board is asked for. When this fails nothing has been lent, so lent_ stays
    // false and the destructor does not wait for the control.
    if (!lent->serviceLock_.acquire(site.folder, kServiceProceduresHolder, kServiceLockFileName)) {
        LogDiagnostic(LogLevel::Error, "service procedures: " + lent->serviceLock_.problem());
        TF_CommonDialog::instance().ShowErrorDetail(
            "Configuration", QString::fromStdString(lent->serviceLock_.problem()));
        TF_CommonDialog::instance().exec();
        return nullptr;
    }
    if (!remote.borrowBoard())
        return nullptr;
    // Set only once the control has agreed to lend the board; from here on, a failure in take()
    // still makes the destructor wait for the control to take the board back.
    lent->lent_ = true;
    if (!lent->take(site))
        return nullptr; // the destructor gave back what was taken
    return lent;
}

bool LentBoard::take(const Site& site) {
    const WaitCursor wait;
    QElapsedTimer waited;
    waited.start();
    // Retries every 100 ms while another holder keeps the lock, for up to 12 s; any other refusal
    // ends at once. Events are pumped between tries so the screen keeps painting.
    while (!lock_.acquire(site.folder, kServiceProceduresHolder)) {
        if (!lock_.heldByOther() || waited.elapsed() >= kLockWaitMs) {
            LogDiagnostic(LogLevel::Error, "service procedures: " + lock_.problem());
            TF_CommonDialog::Error("Configuration", "The treatment control does not answer.");
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
    }
    io::IOSystemCreation created =
        io::T_IOSystem::Create(app::IoSystemConfigFrom(site.settings), site.dm.db(), site.clock);
    if (!created.io) {
        LogDiagnostic(LogLevel::Error, "service procedures: I/O system: " + created.error);
        TF_CommonDialog::Error("Error", io::kIOSystemFailedText);
        return false;
    }
    io_ = std::move(created.io);
    chamber_ = std::make_unique<control::IoSystemChamber>(*io_);
    headless_ = std::make_unique<app::HeadlessStation>(
        site.folder, site.dm, site.settings, app::TreatmentStation::Board{*io_, *chamber_},
        site.clock,
        [](const std::string& title, const std::string& text) {
            LogDiagnostic(LogLevel::Notice, title + ": " + text);
            TF_CommonDialog::Error(QString::fromStdString(title), QString::fromStdString(text));
        },
        nullptr, site.userId);
    headless_->startUpWithoutRestore();
    io_->StartRefresh();
    // The station's idle watch goes on while the procedures run, as at a console that runs its
    // treatments itself.
    loop_ = std::make_unique<app::StationLoop>(headless_->station(), site.clock);
    ticks_.setInterval(100);
    QObject::connect(&ticks_, &QTimer::timeout, [this] { loop_->runDue(); });
    ticks_.start();
    LogDiagnostic(LogLevel::Info, "service procedures: the board is the console's");
    return true;
}

LentBoard::~LentBoard() {
    // The loop stops first so no tick reaches a station being torn down. Outputs are made safe
    // while the I/O system still exists; then the owners go in reverse order of creation, and only
    // then are the locks released.
    ticks_.stop();
    loop_.reset();
    if (io_) {
        if (io_->Refreshing())
            io_->StopRefresh();
        io_->MakeOutputsSafe();
    }
    headless_.reset();
    chamber_.reset();
    io_.reset();
    lock_.release();
    serviceLock_.release();
    if (!lent_)
        return;
    const WaitCursor wait;
    if (remote_.waitForControl(kControlWaitMs)) {
        LogDiagnostic(LogLevel::Info, "service procedures ended: the board is the control's again");
    } else {
        LogDiagnostic(LogLevel::Error, "service procedures ended; the control does not answer");
        TF_CommonDialog::Error("Error", "The treatment control does not answer.");
    }
}

} // namespace quorvel::ui
