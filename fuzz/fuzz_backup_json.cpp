// The backup file reader: any bytes are refused with a message or give a
// configuration the module can hold, which written and read again is the same.
#include "ModuleConfig.h"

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
    const client::ModuleConfig &c = read.value.config;
    if (c.address > 255 || c.baudCode > 11 || c.stopBitsCode > 2 || c.parityCode > 2)
        std::abort();
    for (const client::ChannelConfig &ch : c.channels) {
        if (ch.inputType > 1)
            std::abort();
    }
    const QByteArray again = QJsonDocument(client::ToJson(read.value)).toJson();
    const client::Result<client::Backup> reread = client::FromJson(again);
    if (!reread.ok() || !(reread.value.config == c) || reread.value.readings != read.value.readings)
        std::abort();
    return 0;
}
