#pragma once
// What the dialog tests share: a display simulator that the core finds as
// "com1", and a way to run a dialog modally while a test drives it.
#include <QDialog>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/qt/dialog.h"
#include "sim/display_sim.h"
#include "tests/ports_home.h"

namespace totem::qt::testing {

using PortsHome = ::totem::testing::PortsHome;

// A simulator started and linked as com1.
std::unique_ptr<sim::DisplaySimulator> StartDisplayAsCom1(const PortsHome& ports,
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
