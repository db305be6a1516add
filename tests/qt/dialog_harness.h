#pragma once
// What the dialog tests share: a display simulator that the core finds as
// "com1", and a way to run a dialog modally while a test drives it.
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/qt/dialog.h"
#include "sim/display_sim.h"

namespace totem::qt::testing {

// Points "com1" at `device` through the ports folder of a private
// XDG_CONFIG_HOME, as a user links an adapter.
class PortsFolder {
public:
    PortsFolder();
    void LinkCom1(const std::string& device);

private:
    QTemporaryDir config_;
};

// A simulator started and linked as com1.
std::unique_ptr<sim::DisplaySimulator> StartDisplayAsCom1(PortsFolder& ports,
                                                          sim::Script script = {});

// Runs dialog.DoModal() and, from inside its event loop, `steps`; the dialog
// is ended afterwards unless the steps ended it. A watchdog closes whatever
// modal box or menu a failing step left open, so a test never hangs.
int RunModal(Dialog& dialog, const std::function<void()>& steps);

// Calls `check` on the next modal box shown over `over`, from a timer, then
// closes the box unless `check` did.
void WhenModalOpens(QWidget* over, const std::function<void(QWidget* box)>& check);

// Triggers the entry of the next context menu to open whose text is `text`.
void WhenMenuOpens(const QString& text);

}  // namespace totem::qt::testing
