// The catalogue of requests that the main window's buttons send to the module:
// one row per button, and the composition of a row's hex text from the window's
// inputs. Plain C++ (no Qt) so that the module simulator and command-line tools
// can share it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Texts shown to the user are marked for translation in the context "protocol"
// and translated where a window shows them (the same definition as Qt's, for
// builds without Qt).
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace protocol {

// How the reply to a request is turned into field writes (see Decode.h).
enum class Decoding : std::uint8_t {
    None, // writes and the restart: a reply is only logged
    Temperature, // b3 b4, signed tenths, "0.0" format, "错误" for a sensor error
    AllTemperatures, // 20 registers from b3 into PT_T1..PT_T20
    Tenths, // b3 b4, signed tenths, shortest decimal text
    Unsigned, // b3 b4, unsigned, decimal text
    LowByte, // b4, decimal text
    ListPosition, // b4 is the position to select, if the list has it
    InputType, // b4 is a type code, selected through type_to_ListIndex
};

// Where the value of a write comes from.
enum class ValueSource : std::uint8_t {
    None,
    StationAddress, // whole number typed in valueControl, 0..65535
    ListPosition, // position selected in valueControl
    InputTypeCode, // ListIndex_to_type of the position selected in valueControl
    Tenths, // number typed in valueControl, times ten, -32768..32767
    RestartConfirmation, // regmap::RestartConfirmation
};

// What a request does to its target before it is sent.
enum class Clear : std::uint8_t {
    Nothing,
    Space, // text " "
    Empty, // empty text
    NoSelection, // list position -1
    AllTemperatures, // PT_T1..PT_T20 to " ", in that order
};

// One catalogue row. The text is the request's hex text before sealing: fixed hex
// items and the pieces
//   {A}       station address from Slaveaddr,
//   {R}       low byte of 220 + channel position (high byte fixed in the text),
//   {H} {L}   high and low byte of 760 + channel position,
//   {V}       the value's low byte (high byte 00 fixed in the text),
//   {VH} {VL} the value's high and low byte.
// registerNumber, perChannel, function and count describe the same frame; the
// tests hold the text to them.
struct Request
{
    std::string_view control;
    std::string_view caption;
    std::string_view group; // empty: the button sits in no group
    std::uint8_t function;
    std::uint16_t registerNumber; // of CH1 when perChannel
    bool perChannel;
    std::uint16_t count; // registers read; 0 for a write
    std::string_view text;
    ValueSource value;
    std::string_view valueControl;
    std::int32_t kind; // RequestKind while its reply is awaited
    Clear clear;
    std::string_view target; // cleared before sending, filled by the reply
    Decoding decoding;
    // Shown when the value in valueControl cannot be sent as typed.
    std::string_view refusal;
};

inline constexpr int CatalogueSize = 38;

// All rows, in the order of the window's groups.
std::span<const Request> Catalogue();
// The row of a button, or nullptr.
const Request *FindRequest(std::string_view control);
// The read request whose reply RequestKind kind decodes, or nullptr (kinds 0, -1
// and unknown kinds decode nothing).
const Request *FindReply(std::int32_t kind);

inline constexpr std::array<std::string_view, 20> TemperatureFields {
    "PT_T1",  "PT_T2",  "PT_T3",  "PT_T4",  "PT_T5",  "PT_T6",  "PT_T7",
    "PT_T8",  "PT_T9",  "PT_T10", "PT_T11", "PT_T12", "PT_T13", "PT_T14",
    "PT_T15", "PT_T16", "PT_T17", "PT_T18", "PT_T19", "PT_T20"
};

// Items of the module-side lists; a list position is an index into these.
inline constexpr std::array<std::string_view, 12> BaudItems { "300",   "600",   "1200",  "2400",
                                                              "4800",  "9600",  "19200", "38400",
                                                              "43000", "56000", "57600", "115200" };
inline constexpr std::array<std::string_view, 3> StopBitsItems { "1.0", "1.5", "2.0" };
inline constexpr std::array<std::string_view, 3> ParityItems { "NONE", "ODD", "EVEN" };
inline constexpr std::array<std::string_view, 2> InputTypeItems { "PT100", "PT1000" };

// Number of items of a module-side list ("bt", "usart_stop", "usart_PS",
// "IN_Type", "CHx"), 0 for any other name.
int ListSize(std::string_view control);

// Texts of the user's messages.
inline constexpr std::string_view NoSelectionText = QT_TRANSLATE_NOOP("protocol", "请先选择\r\n");
inline constexpr std::string_view NoChannelText
        = QT_TRANSLATE_NOOP("protocol", "请先在通道选择中选定通道\r\n");
inline constexpr std::string_view PortNotOpenText = QT_TRANSLATE_NOOP("protocol", "串口未打开!");
inline constexpr std::string_view BadAddressText
        = QT_TRANSLATE_NOOP("protocol", "站地址必须是0到255之间的数字");

// A typed number, rounded to `decimals` places with halves to even and returned
// times 10^decimals. The text is read exactly as a decimal: an optional sign,
// digits with at most one decimal point ("." or decimalPoint), at least one digit;
// spaces and tabs around it are allowed, nothing else is. Magnitudes beyond 10^15
// count as not a number.
std::optional<std::int64_t> ParseRounded(std::string_view text, int decimals,
                                         std::string_view decimalPoint = ".");

// What a request is composed from: the window's inputs, as texts and positions.
struct RequestInputs
{
    std::string_view address; // Slaveaddr
    int channel = -1; // CHx position, -1 when none is selected
    std::string_view valueText; // text of the row's valueControl
    int valuePosition = -1; // position of the row's valueControl
    std::string_view decimalPoint = "."; // accepted beside "."
};

enum class Refusal : std::uint8_t {
    None,
    NoChannel, // a per-channel request without a CHx selection: NoChannelText
    NoSelection, // a list write without a selection: NoSelectionText
    BadInput, // a typed number that cannot be sent: message says which
};

struct Composition
{
    std::string text; // the hex text to seal; empty when refused
    Refusal refusal = Refusal::None;
    std::string_view message; // for a refusal
};

// The hex text of a row for the given inputs, or the reason it cannot be sent.
// A per-channel request without a channel is refused first (registers below CH1
// belong to no channel), then a list write without a selection, then a bad
// Slaveaddr, then a bad value.
Composition Compose(const Request &request, const RequestInputs &inputs);

} // namespace protocol
