// Prints what DescribeDevice finds for the device in argv[1], one "key=value" a
// line; the port information test runs it as another user.
#include "serial/PortInfo.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const DeviceInfo info = DescribeDevice(QString::fromLocal8Bit(argv[1]));
    QTextStream out(stdout);
    out << "exists=" << int(info.exists) << '\n'
        << "accessible=" << int(info.accessible) << '\n'
        << "group=" << info.group << '\n';
    return 0;
}
