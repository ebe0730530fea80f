// Prints how long the main window's port list takes to be built again when the
// user opens it (every COM number tried on the real serial library, each device
// described, the entries and tooltips made), for the machine's own devices and
// for a port map of four pseudo-terminals with every other number at no device;
// and what describing the hundred devices alone costs.
//
//   bench_portlist [ROUNDS]     (default 20)
#include "PtyPair.h"
#include "TestApp.h"
#include "serial/PortInfo.h"
#include "serial/PortMap.h"
#include "serial/QtSerialBackend.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Figures
{
    double best = 1e9, mean = 0, worst = 0;
};

template<typename F> Figures timed(int rounds, F &&work)
{
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        const double ms = clock.nsecsElapsed() / 1e6;
        f.best = std::min(f.best, ms);
        f.worst = std::max(f.worst, ms);
        f.mean += ms / rounds;
    }
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-44s best %7.2f ms  mean %7.2f ms  worst %7.2f ms\n", what, f.best, f.mean,
                f.worst);
}

void benchWindow(const char *what, int rounds)
{
    QtSerialBackend library;
    frmMain window(library, [](const QString &, QMessageBox::Icon, const QString &) {});
    window.show();
    auto *ports = window.findChild<QComboBox *>(QStringLiteral("ComboPort"));
    const Figures f = timed(rounds, [ports] {
        ports->showPopup();
        ports->hidePopup();
    });
    std::printf("%s: %d entries\n", what, ports->count());
    print("port list opened (built again, then shown)", f);
}

} // namespace

int main(int argc, char **argv)
{
    TestApp app(argc, argv);
    if (!app.isValid())
        return 1;
    // The offscreen platform complains about every popup it cannot raise.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    benchWindow("The machine's own devices (COM1-COM96 default names)", rounds);

    std::vector<std::unique_ptr<PtyPair>> ptys;
    {
        const auto store = OpenSettings();
        for (int n = 1; n <= 100; ++n)
            store->setValue(QStringLiteral("Ports/COM%1").arg(n),
                            QStringLiteral("/nonexistent/absent-%1").arg(n));
        for (int n : { 3, 8, 40, 77 }) {
            ptys.push_back(std::make_unique<PtyPair>());
            store->setValue(QStringLiteral("Ports/COM%1").arg(n), ptys.back()->slavePath());
        }
        store->sync();
    }
    benchWindow("Four pseudo-terminals, no other device", rounds);

    QStringList devices;
    {
        const PortMapScope map;
        for (int n = 1; n <= 100; ++n)
            devices << DeviceForPort(n);
    }
    print("DescribeDevices of the 100 mapped devices",
          timed(rounds, [&devices] { DescribeDevices(devices); }));
    QStringList defaults;
    for (int n = 1; n <= 96; ++n)
        defaults << PortMap().device(n);
    print("DescribeDevices of the 96 default devices",
          timed(rounds, [&defaults] { DescribeDevices(defaults); }));
    return 0;
}
