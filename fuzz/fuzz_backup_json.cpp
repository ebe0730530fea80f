// The backup file reader: any bytes are refused with a message or give a
// configuration the module can hold, which written and read again is the same.
#include "client/base/Items.h"
#include "client/module/ModuleConfig.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    const client::Result<client::Backup> read = client::FromJson(json);
    if (!read.ok()) {
        if (read.error.message().isEmpty())
            std::abort();
        return 0;
    }
    // Every value is one the module holds (input types 16..23 too, which have no name).
    using client::Holds;
    using client::Item;
    const client::ModuleConfig &c = read.value.config;
    if (!Holds(Item::Address, c.address) || !Holds(Item::Baud, c.baudCode)
        || !Holds(Item::StopBits, c.stopBitsCode) || !Holds(Item::Parity, c.parityCode))
        std::abort();
    for (const client::ChannelConfig &ch : c.channels) {
        if (!Holds(Item::InputType, ch.inputType))
            std::abort();
    }
    const QByteArray again = QJsonDocument(client::ToJson(read.value)).toJson();
    const client::Result<client::Backup> reread = client::FromJson(again);
    if (!reread.ok() || !(reread.value.config == c) || reread.value.readings != read.value.readings)
        std::abort();
    return 0;
}
