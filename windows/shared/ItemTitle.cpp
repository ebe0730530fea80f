// Implements windows/shared/ItemTitle.h: the name of a module item as the windows'
// headings and the frame monitor give it.
#include "windows/shared/ItemTitle.h"

#include <QCoreApplication>

namespace windows {

// The texts keep the module grid's translation context, where they were first.
QString ItemTitle(client::Item item)
{
    switch (item) {
    case client::Item::Address:
        return QCoreApplication::translate("ModuleGrid", "站地址");
    case client::Item::Baud:
        return QCoreApplication::translate("ModuleGrid", "波特率");
    case client::Item::StopBits:
        return QCoreApplication::translate("ModuleGrid", "停止位");
    case client::Item::Parity:
        return QCoreApplication::translate("ModuleGrid", "校验");
    case client::Item::InputType:
        return QCoreApplication::translate("ModuleGrid", "输入类型");
    case client::Item::Offset:
        return QCoreApplication::translate("ModuleGrid", "偏移值");
    case client::Item::ErrorOutput:
        return QCoreApplication::translate("ModuleGrid", "错误输出值");
    case client::Item::Temperature:
        return QCoreApplication::translate("ModuleGrid", "温度");
    case client::Item::HardwareId:
        return QCoreApplication::translate("ModuleGrid", "硬件编号");
    case client::Item::DeviceTemperature:
        return QCoreApplication::translate("ModuleGrid", "设备温度");
    default:
        return QString::fromLatin1(client::Info(item).name);
    }
}

} // namespace windows
