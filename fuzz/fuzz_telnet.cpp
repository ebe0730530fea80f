// The telnet layer of rfc2217:// links: whatever a server sends, in whatever
// reads, the Modbus bytes, the answers and the replies are those of one read of
// it all; Modbus data escaped and fed back is the data; a reply only ever says
// WILL, WONT, DO or DONT of one option.
#include "client/link/TelnetComPort.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the reads' length; the rest is what the server sent.
    const qsizetype step = 1 + data[0] % 7;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    client::TelnetComPort whole;
    whole.start();
    const client::TelnetComPort::Fed once = whole.feed(bytes);

    client::TelnetComPort split;
    split.start();
    client::TelnetComPort::Fed pieces;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const client::TelnetComPort::Fed f = split.feed(bytes.mid(at, step));
        pieces.data += f.data;
        pieces.reply += f.reply;
        pieces.answers += f.answers;
    }
    if (pieces.data != once.data || pieces.reply != once.reply || pieces.answers != once.answers
        || split.comPort() != whole.comPort())
        std::abort();
    if (once.data.size() > bytes.size() || once.reply.size() % 3 != 0)
        std::abort();
    for (qsizetype i = 0; i < once.reply.size(); i += 3) {
        const quint8 verb = quint8(once.reply.at(i + 1));
        if (quint8(once.reply.at(i)) != client::telnet::Iac || verb < client::telnet::Will)
            std::abort();
    }

    client::TelnetComPort back;
    const client::TelnetComPort::Fed sent = back.feed(client::TelnetComPort::escape(bytes));
    if (sent.data != bytes || !sent.reply.isEmpty() || !sent.answers.isEmpty())
        std::abort();
    return 0;
}
