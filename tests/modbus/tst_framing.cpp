// The one framing rule: a frame's length from its first bytes, and whether a
// frame answers a request, on RTU (frames sealed with their CRC here) and in a
// Modbus TCP frame's payload (unit id and PDU, no CRC).
#include "modbus/Framing.h"
#include "modbus/ModbusFrame.h"

#include <QtTest>

using modbus::Bytes;
using modbus::Carrier;
using modbus::Direction;
using modbus::Fit;
using modbus::Request;

// Drives FrameLength, AnswerLength, Judge and BeginsAnswer through tables of short byte sequences.
// Qt Test calls each slot once per row of the slot of the same name ending in _data, and QFETCH
// copies that row's columns into locals. Rows hold bytes as hex text, which frameOf turns into a
// byte array for the row's carrier before the call under test. These declarations let the modbus
// types travel in table columns, which hold their values as QVariant-style metatypes.
Q_DECLARE_METATYPE(Carrier)
Q_DECLARE_METATYPE(Direction)
Q_DECLARE_METATYPE(Fit)
Q_DECLARE_METATYPE(Request)

namespace {

// RTU text gets its CRC, unless it ends in "~" (the CRC flipped) or "-" (the
// bytes as written, a frame cut short); TCP text is the payload as written.
Bytes frameOf(QString text, Carrier carrier)
{
    // Both marks are read before either is removed, since chop changes the text they are read
    // from.
    const bool flipped = text.endsWith(QLatin1Char('~'));
    const bool asWritten = text.endsWith(QLatin1Char('-'));
    if (flipped || asWritten)
        text.chop(1);
    // Removing the mark can leave a space, as in "92 ~", or nothing at all, as when a table's
    // empty text arrives as "-".
    text = text.trimmed();
    // Empty text does not convert, so the result dereferenced below would hold no value; an empty
    // array is returned first.
    if (text.isEmpty())
        return {};
    Bytes b = *modbus::GetByteArrForHexString(text.toStdString(), " ");
    // A "-" on TCP text is removed above but changes nothing else, because the payload gets no CRC
    // in either case.
    if (carrier == Carrier::Tcp || asWritten)
        return b;
    // SealFrame takes hex text, so the bytes go back to text and return with two CRC bytes added:
    // five bytes become seven.
    b = *modbus::SealFrame(modbus::GetHEXString(b));
    // Only the last byte, the CRC's high half, changes. XOR with a nonzero value always gives a
    // different byte, and the length stays the same, so a row with "~" differs from a good frame
    // by its CRC alone.
    if (flipped)
        b.back() ^= 0x5A;
    return b;
}

// Station, function, first register, then the register count, or for function 06 the value
// written. WriteOne's 0x02FB and 15 reappear in its echo as 02 FB 00 0F.
const Request ReadOne { 7, 0x03, 0x0021, 1 };
const Request ReadTwenty { 1, 0x03, 0x0028, 20 };
const Request ReadInput { 7, 0x04, 0x0010, 2 };
const Request WriteOne { 7, 0x06, 0x02FB, 15 };
const Request WriteMany { 7, 0x10, 0x0100, 3 };
// Station 0 in a request accepts an answer from whichever station sends it; the "to 0" rows rely
// on this.
const Request AnyStation { 0, 0x03, 0x0021, 1 };

} // namespace

class TestFraming : public QObject
{
    Q_OBJECT
private slots:
    void frameLength_data();
    void frameLength();
    void answerLength_data();
    void answerLength();
    void judge_data();
    void judge();
    void beginsAnswer_data();
    void beginsAnswer();
};

// Expected lengths cover the whole frame, though only its first bytes are given. A read reply has
// three leading bytes, the data its third byte counts, and two CRC bytes: 07 03 02 gives 3 + 2 + 2
// = 7, and 28 hex, which is 40, gives 45. TCP rows are two shorter.
void TestFraming::frameLength_data()
{
    QTest::addColumn<QString>("bytes"); // the first bytes, as written
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<int>("length");
    const auto reply = Direction::Reply;
    const auto request = Direction::Request;
    const auto rtu = Carrier::Rtu;
    const auto tcp = Carrier::Tcp;
    QTest::newRow("nothing") << "" << reply << rtu << modbus::NeedMore;
    QTest::newRow("07: station alone") << "07" << reply << rtu << modbus::NeedMore;
    QTest::newRow("07 03: no byte count yet") << "07 03" << reply << rtu << modbus::NeedMore;
    QTest::newRow("07 03 02") << "07 03 02" << reply << rtu << 7;
    QTest::newRow("01 03 28: 20 registers") << "01 03 28" << reply << rtu << 45;
    QTest::newRow("07 04 04") << "07 04 04" << reply << rtu << 9;
    // The high bit of the function marks an exception: station, function, code and CRC make 5
    // whatever the function was, so two bytes settle it.
    QTest::newRow("07 83: exception") << "07 83" << reply << rtu << 5;
    QTest::newRow("07 90: exception of 10") << "07 90" << reply << rtu << 5;
    // A write's reply has a fixed size: station, function, two bytes of register, two of value or
    // count, and the CRC, 8 in all.
    QTest::newRow("07 06: echo") << "07 06" << reply << rtu << 8;
    QTest::newRow("07 10: echo") << "07 10" << reply << rtu << 8;
    // NoFrame differs from NeedMore: the function is already there and gives no length, so waiting
    // for further bytes would not help.
    QTest::newRow("07 2B: unknown") << "07 2B" << reply << rtu << modbus::NoFrame;
    QTest::newRow("tcp 07 03 02") << "07 03 02" << reply << tcp << 5;
    QTest::newRow("tcp 07 83") << "07 83" << reply << tcp << 3;
    QTest::newRow("tcp 07 06") << "07 06" << reply << tcp << 6;
    QTest::newRow("request 07 03") << "07 03" << request << rtu << 8;
    QTest::newRow("request 07 06") << "07 06" << request << rtu << 8;
    // The byte count of a function 10 request is its seventh byte, so six bytes cannot give the
    // length yet.
    QTest::newRow("request 07 10, no byte count yet")
            << "07 10 01 00 00 03" << request << rtu << modbus::NeedMore;
    // Seven leading bytes, six of data and two of CRC make 15; without the CRC it is 13.
    QTest::newRow("request 07 10 ... 06") << "07 10 01 00 00 03 06" << request << rtu << 15;
    QTest::newRow("request tcp 07 10 ... 06") << "07 10 01 00 00 03 06" << request << tcp << 13;
    // The same two bytes give 5 as a reply, so the direction must be passed correctly.
    QTest::newRow("request 07 83: no request") << "07 83" << request << rtu << modbus::NoFrame;
}

void TestFraming::frameLength()
{
    QFETCH(QString, bytes);
    QFETCH(Direction, direction);
    QFETCH(Carrier, carrier);
    QFETCH(int, length);
    // The added "-" keeps frameOf from sealing the bytes, which would append a CRC to what is only
    // a frame's beginning. An empty row becomes an empty array, passed with size 0.
    const Bytes b = frameOf(bytes + QLatin1Char('-'), carrier);
    QCOMPARE(modbus::FrameLength(b.data(), b.size(), direction, carrier), length);
}

// Here the length comes from the request alone, before any reply byte: 20 registers are 40 data
// bytes, so 3 + 40 + 2 = 45 on RTU and 43 on TCP. Writes do not depend on the count, since their
// answer is an echo.
void TestFraming::answerLength_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<int>("length");
    QTest::newRow("read 1") << ReadOne << Carrier::Rtu << 7;
    QTest::newRow("read 20") << ReadTwenty << Carrier::Rtu << 45;
    QTest::newRow("read 20, tcp") << ReadTwenty << Carrier::Tcp << 43;
    QTest::newRow("read inputs 2") << ReadInput << Carrier::Rtu << 9;
    QTest::newRow("write one") << WriteOne << Carrier::Rtu << 8;
    QTest::newRow("write many, tcp") << WriteMany << Carrier::Tcp << 6;
}

void TestFraming::answerLength()
{
    QFETCH(Request, request);
    QFETCH(Carrier, carrier);
    QFETCH(int, length);
    QCOMPARE(modbus::AnswerLength(request, carrier), length);
}

// Unmarked RTU rows carry a good CRC, so their verdict comes from the station, function, length or
// echoed bytes. Each failing row departs from a matching answer in one respect, which shows which
// Fit value that difference must give.
void TestFraming::judge_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<Fit>("fit");
    const auto rtu = Carrier::Rtu;
    const auto tcp = Carrier::Tcp;
    QTest::newRow("07 03 02 10 92: answer") << ReadOne << "07 03 02 10 92" << rtu << Fit::Answer;
    QTest::newRow("07 03 02 10 92, CRC flipped")
            << ReadOne << "07 03 02 10 92 ~" << rtu << Fit::Crc;
    // Four bytes are enough for a CRC check, with 02 10 standing in the CRC's place, so the
    // verdict is Crc and not Short.
    QTest::newRow("07 03 02 10 92 cut to 4") << ReadOne << "07 03 02 10-" << rtu << Fit::Crc;
    QTest::newRow("07 03: short") << ReadOne << "07 03-" << rtu << Fit::Short;
    QTest::newRow("05 03 02 10 92: another station")
            << ReadOne << "05 03 02 10 92" << rtu << Fit::OtherStation;
    QTest::newRow("07 04 02 10 92: another function")
            << ReadOne << "07 04 02 10 92" << rtu << Fit::OtherFunction;
    QTest::newRow("07 03 04 ...: two registers for one")
            << ReadOne << "07 03 04 10 92 00 01" << rtu << Fit::OtherLength;
    // One register needs a byte count of 2. The frame agrees with its own count of 3, so only
    // comparison with the request rejects it.
    QTest::newRow("07 03 03 ...: odd byte count")
            << ReadOne << "07 03 03 10 92 00" << rtu << Fit::OtherLength;
    QTest::newRow("07 83 02: exception") << ReadOne << "07 83 02" << rtu << Fit::Exception;
    QTest::newRow("07 83 02 00: exception too long")
            << ReadOne << "07 83 02 00" << rtu << Fit::OtherLength;
    // 86 is 06 with the high bit set, while a read with 03 can only be refused with 83.
    QTest::newRow("07 86 02: exception of 06 to a read")
            << ReadOne << "07 86 02" << rtu << Fit::OtherFunction;
    QTest::newRow("to 0: 05 03 02 10 92") << AnyStation << "05 03 02 10 92" << rtu << Fit::Answer;
    // The frame's station byte as it comes; what is a station is the reader's.
    QTest::newRow("to 0: 00 03 02 10 92") << AnyStation << "00 03 02 10 92" << rtu << Fit::Answer;
    QTest::newRow("07 04 04 ...: input registers")
            << ReadInput << "07 04 04 00 01 00 02" << rtu << Fit::Answer;
    QTest::newRow("07 06 02 FB 00 0F: echo") << WriteOne << "07 06 02 FB 00 0F" << rtu << Fit::Answer;
    QTest::newRow("07 06 02 FB 00 10: echo of another value")
            << WriteOne << "07 06 02 FB 00 10" << rtu << Fit::OtherEcho;
    QTest::newRow("07 06 02 FC 00 0F: echo of another register")
            << WriteOne << "07 06 02 FC 00 0F" << rtu << Fit::OtherEcho;
    QTest::newRow("07 86 03: write's exception") << WriteOne << "07 86 03" << rtu << Fit::Exception;
    QTest::newRow("07 10 01 00 00 03: echo") << WriteMany << "07 10 01 00 00 03" << rtu << Fit::Answer;
    QTest::newRow("07 10 01 00 00 02: echo of another count")
            << WriteMany << "07 10 01 00 00 02" << rtu << Fit::OtherEcho;
    QTest::newRow("tcp 07 03 02 10 92") << ReadOne << "07 03 02 10 92" << tcp << Fit::Answer;
    // A read cut short on TCP is OtherLength, whereas the echo cut short further down is Short;
    // callers that tell these apart depend on it.
    QTest::newRow("tcp 07 03 02 10: short of a register")
            << ReadOne << "07 03 02 10" << tcp << Fit::OtherLength;
    QTest::newRow("tcp 07: short") << ReadOne << "07" << tcp << Fit::Short;
    QTest::newRow("tcp 05 03 02 10 92: another unit")
            << ReadOne << "05 03 02 10 92" << tcp << Fit::OtherStation;
    QTest::newRow("tcp to 0: 00 03 02 10 92, the unit id copied")
            << AnyStation << "00 03 02 10 92" << tcp << Fit::Answer;
    QTest::newRow("tcp to 0: 05 03 02 10 92, the module's own")
            << AnyStation << "05 03 02 10 92" << tcp << Fit::Answer;
    // Zero is a wildcard in the request only. A frame from unit 0 does not answer a request to
    // unit 5.
    QTest::newRow("tcp to 5: 00 03 02 10 92")
            << Request { 5, 0x03, 0x0021, 1 } << "00 03 02 10 92" << tcp << Fit::OtherStation;
    QTest::newRow("tcp 07 83 02") << ReadOne << "07 83 02" << tcp << Fit::Exception;
    // With no CRC on TCP, an exception is three bytes, and two of them are not enough to judge.
    QTest::newRow("tcp 07 83: exception without its code")
            << ReadOne << "07 83" << tcp << Fit::Short;
    QTest::newRow("tcp 07 06 02 FB 00 0F") << WriteOne << "07 06 02 FB 00 0F" << tcp << Fit::Answer;
    QTest::newRow("tcp 07 06 02 FB 00: echo cut short")
            << WriteOne << "07 06 02 FB 00" << tcp << Fit::Short;
    QTest::newRow("tcp 07 06 02 FB 00 0F 00: echo too long")
            << WriteOne << "07 06 02 FB 00 0F 00" << tcp << Fit::OtherLength;
    QTest::newRow("tcp 07 06 02 FB 00 0E: echo of another value")
            << WriteOne << "07 06 02 FB 00 0E" << tcp << Fit::OtherEcho;
}

void TestFraming::judge()
{
    QFETCH(Request, request);
    QFETCH(QString, frame);
    QFETCH(Carrier, carrier);
    QFETCH(Fit, fit);
    const Bytes b = frameOf(frame, carrier);
    QCOMPARE(modbus::Judge(request, b.data(), b.size(), carrier), fit);
}

// True means the bytes could still grow into an answer; a complete frame gives false, as does an
// empty array. For ReadOne the RTU answer has 7 bytes and an exception 5, so 07 83 02 00 is still
// a beginning and 07 83 02 00 00 is not.
void TestFraming::beginsAnswer_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QString>("bytes"); // as written
    QTest::addColumn<Carrier>("carrier");
    QTest::addColumn<bool>("begins");
    const auto rtu = Carrier::Rtu;
    QTest::newRow("nothing") << ReadOne << "" << rtu << false;
    QTest::newRow("07") << ReadOne << "07" << rtu << true;
    QTest::newRow("05: another station") << ReadOne << "05" << rtu << false;
    QTest::newRow("to 0: 05") << AnyStation << "05" << rtu << true;
    QTest::newRow("to 0: 00") << AnyStation << "00" << rtu << true;
    QTest::newRow("07 03 02 10") << ReadOne << "07 03 02 10" << rtu << true;
    // The third byte already rules this out: a count of 4 means two registers, and ReadOne asks
    // for one.
    QTest::newRow("07 03 04: another length") << ReadOne << "07 03 04" << rtu << false;
    QTest::newRow("07 04: another function") << ReadOne << "07 04" << rtu << false;
    QTest::newRow("07 83 02 00") << ReadOne << "07 83 02 00" << rtu << true;
    QTest::newRow("07 83 02 00 00: whole") << ReadOne << "07 83 02 00 00" << rtu << false;
    QTest::newRow("07 03 02 10 92 00 00: whole") << ReadOne << "07 03 02 10 92 00 00" << rtu << false;
    QTest::newRow("07 06 02 FB 00") << WriteOne << "07 06 02 FB 00" << rtu << true;
    QTest::newRow("tcp 07 03 02 10") << ReadOne << "07 03 02 10" << Carrier::Tcp << true;
    // Three bytes complete an exception on TCP, where the same bytes on RTU would still await the
    // CRC.
    QTest::newRow("tcp 07 83 02: whole") << ReadOne << "07 83 02" << Carrier::Tcp << false;
}

void TestFraming::beginsAnswer()
{
    QFETCH(Request, request);
    QFETCH(QString, bytes);
    QFETCH(Carrier, carrier);
    QFETCH(bool, begins);
    // The "-" leaves the bytes unsealed; a CRC added here would turn a beginning into a different,
    // longer sequence.
    const Bytes b = frameOf(bytes + QLatin1Char('-'), carrier);
    QCOMPARE(modbus::BeginsAnswer(request, b.data(), b.size(), carrier), begins);
}

// Supplies a main without an application object, which suffices because no test here needs an
// event loop. The moc include after it is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_APPLESS_MAIN(TestFraming)
#include "tst_framing.moc"
