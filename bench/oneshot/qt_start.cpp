// The least a process of Qt Core and Qt Serial Port costs on this machine: the
// libraries loaded, an application object made, exit. bench_oneshot prints it
// beside the starts of tqm2410-cli and libmodbus_read, the floor under the CLI's.
#include <QCoreApplication>
#include <QSerialPort>

int main(int argc, char **argv)
{
    // Qt's own event dispatcher, as the CLI takes.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    // A serial port object, so that the serial library is loaded as the CLI's is.
    QSerialPort port;
    return port.isOpen() ? 1 : 0;
}
