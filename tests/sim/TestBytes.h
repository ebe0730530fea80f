// Byte arrays as Qt Test data and in failure messages ("01 03 02 00 FA").
#pragma once

#include <QMetaType>
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace QTest {
template<> inline char *toString(const std::vector<std::uint8_t> &bytes)
{
    QByteArray text;
    for (std::uint8_t b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X ", b);
        text += buf;
    }
    return qstrdup(text.trimmed().constData());
}
} // namespace QTest
