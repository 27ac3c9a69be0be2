// The board a console of the control process borrows for its service procedures (configuration,
// calibration, tuning, ventilation, the board's tests): between runs the control gives the board
// and the site up, the console takes the site's lock and drives the board through a station of
// its own, as a console that runs its treatments itself does; when the screen closes, the board
// is closed and the lock given back, and the control takes both up again.
#pragma once

#include "adapters/IoSystemChamber.h"
#include "app/HeadlessStation.h"
#include "app/StationLoop.h"
#include "common/Clock.h"
#include "common/Settings.h"
#include "common/SiteLock.h"
#include "io/IO_System.h"
#include "store/DataModules.h"

#include <QTimer>

#include <memory>
#include <string>

class QWidget;

namespace quorvel::ui {

class RemoteRunConsole;

class LentBoard {
public:
    struct Site {
        std::string folder;
        store::TDataModules& dm;
        Clock& clock;
        const StartupSettings& settings;
        int userId = -1;
    };

    // Null when the control does not lend the board or it cannot be taken (the operator told).
    static std::unique_ptr<LentBoard> borrow(RemoteRunConsole& remote, const Site& site);
    // The board closed and the lock given back; waits for the control to answer again.
    ~LentBoard();
    LentBoard(const LentBoard&) = delete;
    LentBoard& operator=(const LentBoard&) = delete;

    app::TreatmentStation& station() { return headless_->station(); }
    io::T_IOSystem& io() { return *io_; }

private:
    explicit LentBoard(RemoteRunConsole& remote) : remote_(remote) {}
    bool take(const Site& site);

    RemoteRunConsole& remote_;
    // Held from the request until the site is given back: the control's sign to take it again.
    SiteLock serviceLock_;
    bool lent_ = false;
    SiteLock lock_;
    std::unique_ptr<io::T_IOSystem> io_;
    std::unique_ptr<control::IoSystemChamber> chamber_;
    std::unique_ptr<app::HeadlessStation> headless_;
    std::unique_ptr<app::StationLoop> loop_;
    QTimer ticks_;
};

} // namespace quorvel::ui
