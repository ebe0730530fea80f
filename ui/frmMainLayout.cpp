/*
 * Creates the main window's controls from one table of rows. For each row buildControls calls a
 * maker that constructs the control and stores it in its frmMain member, then applies name,
 * geometry, font, tooltip, texts and flags, choosing by the control's class. A group's member is
 * read as the parent while its children are made, so the group's row has to stand above theirs.
 * Twips become pixels through px, and fonts come from songFont. The loop also collects the tab
 * order, which is linked after the last control exists.
 */
#include "ui/frmMainLayout.h"
#include "ui/frmMain.h"

#include "protocol/Catalogue.h"
#include "ui/Fonts.h"
#include "ui/GroupFrame.h"
#include "ui/MonitorBox.h"
#include "ui/PortComboBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <string_view>
#include <type_traits>

namespace {

// Bits for the flags column of the table. The enum is unscoped so that a combination goes into the
// unsigned field without a cast: Bold | PureBlue is 4 | 8 = 12.
enum RowFlag : unsigned {
    NoFlags = 0,
    Hidden = 1u << 0, // created hidden and never shown
    Highlight = 1u << 1, // group caption in the palette's highlight colour
    Bold = 1u << 2,
    PureBlue = 1u << 3, // text colour red 0, green 0, blue 255
};

// The controls keep their specified sizes. A Latin caption a little wider than
// its control (English in a sans face is wider than the Song face's Latin
// letters) is set closer, never smaller: the letter spacing, down to 88 %.
void fitCaption(QWidget *control, const QString &text, int margin)
{
    // The margin is the number of pixels kept free of text, 12 for a group and 4 for a button. A
    // button 555 twips wide is 37 pixels, which leaves 33 for its caption.
    const int room = control->width() - margin;
    const int needed = control->fontMetrics().horizontalAdvance(text);
    // A caption that fits keeps its normal spacing. Without room at all no spacing would help, so
    // the font is left alone as well.
    if (needed <= room || room <= 0)
        return;
    QFont font = control->font();
    // Tries 98, 96, 94, 92, 90 and 88 percent and stops at the first that fits, so the letters
    // move no closer than needed. If none fits, the font keeps the last value, 88.
    for (int percent = 98; percent >= 88; percent -= 2) {
        font.setLetterSpacing(QFont::PercentageSpacing, percent);
        if (QFontMetrics(font).horizontalAdvance(text) <= room)
            break;
    }
    // The tries above measure a copy of the font, so the control itself gets a new font just once,
    // with the final spacing.
    control->setFont(font);
}

// N is deduced from the array, so catalogue lists of different lengths share this function. The
// order is kept: an index in the combo box is the same index in the catalogue's array.
template<std::size_t N> QStringList items(const std::array<std::string_view, N> &texts)
{
    QStringList list;
    // A string_view need not end in a null character, so its size goes along with the pointer.
    for (std::string_view t : texts)
        list << QString::fromUtf8(t.data(), qsizetype(t.size()));
    return list;
}

} // namespace

namespace frmMainLayout {

// Divides as double and rounds to the nearest pixel: 100 twips are 6.67 and become 7, where an
// integer division would give 6. Position and size are rounded separately by the callers.
int px(int twips)
{
    return qRound(double(twips) / TwipsPerPixel);
}

QFont songFont(double points, bool bold)
{
    QFont font(WindowFace());
    // The sizes include fractions such as 14.25 and 27.75. setPointSizeF keeps them; setPointSize
    // takes whole points.
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace frmMainLayout

using frmMainLayout::px;
using frmMainLayout::songFont;

using ControlMaker = QWidget *(*)(frmMain &, QWidget *);

// Creates a control of its member's type under parent and stores it in the member.
template<auto Member> QWidget *makeControl(frmMain &form, QWidget *parent)
{
    using Control = std::remove_pointer_t<std::remove_reference_t<decltype(form.*Member)>>;
    // The class comes from the member's declared pointer type: the expression form.*Member is a
    // reference to a pointer, and both are stripped. Changing the type in the header therefore
    // changes what is built here, and that type needs a constructor that takes just a parent.
    auto *control = new Control(parent);
    // Stored at once, because the rows of a group's children look up their parent through this
    // member.
    form.*Member = control;
    return control;
}

// One line of the table in buildControls. The rows are initialised by position, so a field added
// or moved here needs the same change in the rows and in CONTROL, which fills the first two
// fields.
struct frmMain::ControlRow
{
    // The member's own name as text. It becomes the object name and the key in m_controls.
    const char *name;
    ControlMaker make;
    // A pointer to the member and not to the group itself: while the table is being filled the
    // groups do not exist yet. The loop follows it when the row's turn comes.
    GroupFrame *frmMain::*group; // nullptr: on the window itself
    int left, top, width, height; // twips; inside a group from its outer top-left corner
    double points;
    // Caption or initial text, and tooltip, in the window's Chinese; marked for
    // translation (context frmMain) and translated when the control is made.
    const char *text;
    // Used by combo boxes; the other classes ignore it.
    QStringList items;
    const char *toolTip;
    // RowFlag bits joined with |.
    unsigned flags;
};

// Expands to two initialisers, the name as text and the maker for that member: CONTROL(CHx) gives
// "CHx" and makeControl for &frmMain::CHx. Both come from one spelling, so the object name cannot
// drift from the member.
#define CONTROL(name) #name, &makeControl < &frmMain::name>
// WINDOW and IN fill the group column. All three macros are undefined after buildControls, so that
// such short names do not reach other code.
#define WINDOW nullptr
#define IN(group) &frmMain::group

// Needs m_client to exist, as it is the parent of the rows marked WINDOW. Meant to run once: a
// second run would create a second set of controls and point the members at it.
void frmMain::buildControls()
{
    const QStringList bauds = items(protocol::BaudItems);
    QStringList channels;
    // The number of temperature fields in the catalogue decides how many channels are offered.
    // Index 0 is CH1, so the channel number is the index plus one.
    for (int c = 1; c <= int(protocol::TemperatureFields.size()); ++c)
        channels << QStringLiteral("CH%1").arg(c);
    // QT_TR_NOOP marks the text for lupdate and leaves the literal as it is. The translation
    // happens in the loop below, through tr(row.text) and tr(row.toolTip).
    const char *const temperature = QT_TR_NOOP("实时温度");
    const char *const set = QT_TR_NOOP("设置");
    const char *const read = QT_TR_NOOP("读取");

    // Reading order. The clear button overlaps the monitor's top edge and is
    // created after it so that it stays on top.
    // clang-format off
    const ControlRow rows[] = {
        // name, group, left, top, width, height, points, text, items, tooltip, flags
        {CONTROL(Label5), WINDOW, 240, 120, 7920, 615, 27.75, QT_TR_NOOP("TQM2410调试软件"), {}, {},
         Bold | PureBlue},

        {CONTROL(StopBits), WINDOW, 240, 840, 3810, 1095, 9, QT_TR_NOOP("通迅口"), {}, {}, NoFlags},
        {CONTROL(ComboPort), IN(StopBits), 120, 240, 975, 300, 9, {}, {}, {}, NoFlags},
        {CONTROL(Combt), IN(StopBits), 1200, 240, 1215, 330, 10.5, {}, bauds, QT_TR_NOOP("不支持43000"),
         NoFlags},
        {CONTROL(StopBit), IN(StopBits), 2520, 240, 1215, 330, 10.5, {}, {"1", "2"},
         QT_TR_NOOP("不支持1.5位"), NoFlags},
        {CONTROL(Parity), IN(StopBits), 2520, 600, 1215, 330, 10.5, {}, {"None", "Odd", "Even"},
         QT_TR_NOOP("不支持43000"), NoFlags},
        {CONTROL(cmdClosePort), IN(StopBits), 480, 600, 555, 345, 9, QT_TR_NOOP("关闭"), {}, {}, NoFlags},
        {CONTROL(cmdOpenPort), IN(StopBits), 1440, 585, 585, 345, 9, QT_TR_NOOP("打开"), {}, {}, NoFlags},
        {CONTROL(Command1), IN(StopBits), 3840, 225, 1335, 735, 14.25, QT_TR_NOOP("自动查找"), {},
         QT_TR_NOOP("请先关闭串口"), Hidden},

        {CONTROL(Frame4), WINDOW, 4200, 1080, 1575, 810, 10.5, QT_TR_NOOP("通道选择"), {}, {}, Highlight},
        {CONTROL(CHx), IN(Frame4), 120, 360, 1215, 330, 10.5, {}, channels,
         QT_TR_NOOP("蓝色项都需要先选定通道"), NoFlags},
        {CONTROL(Frame15), WINDOW, 5880, 1080, 975, 810, 10.5, QT_TR_NOOP("地址"), {}, {}, NoFlags},
        {CONTROL(Slaveaddr), IN(Frame15), 105, 315, 735, 375, 14.25, "0", {},
         QT_TR_NOOP("需要配置的设备的站地址,0为广播地址"), NoFlags},
        {CONTROL(Command38), WINDOW, 6960, 1200, 1335, 615, 14.25, QT_TR_NOOP("重启模块"), {}, {}, NoFlags},

        {CONTROL(Frame5), WINDOW, 240, 2160, 3135, 855, 10.5, QT_TR_NOOP("站地址设置"), {}, {}, NoFlags},
        {CONTROL(Command21), IN(Frame5), 120, 360, 855, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(fhGPRSaddr), IN(Frame5), 1080, 360, 855, 375, 14.25, "1", {}, "1~254", NoFlags},
        {CONTROL(Command20), IN(Frame5), 2160, 360, 855, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame20), WINDOW, 3600, 2160, 5175, 5655, 10.5, QT_TR_NOOP("实时温度"), {}, {}, NoFlags},
        {CONTROL(PT_T1), IN(Frame20), 100, 360, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command41), IN(Frame20), 1440, 360, 1095, 375, 10.5, QT_TR_NOOP("CH1读取"), {}, {}, NoFlags},
        {CONTROL(PT_T2), IN(Frame20), 100, 840, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command43), IN(Frame20), 1440, 840, 1095, 375, 10.5, QT_TR_NOOP("CH2读取"), {}, {}, NoFlags},
        {CONTROL(PT_T3), IN(Frame20), 100, 1320, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command2), IN(Frame20), 1440, 1320, 1095, 375, 10.5, QT_TR_NOOP("CH3读取"), {}, {}, NoFlags},
        {CONTROL(PT_T4), IN(Frame20), 100, 1800, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command3), IN(Frame20), 1440, 1800, 1095, 375, 10.5, QT_TR_NOOP("CH4读取"), {}, {}, NoFlags},
        {CONTROL(PT_T5), IN(Frame20), 100, 2280, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command8), IN(Frame20), 1440, 2280, 1095, 375, 10.5, QT_TR_NOOP("CH5读取"), {}, {}, NoFlags},
        {CONTROL(PT_T6), IN(Frame20), 100, 2760, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command9), IN(Frame20), 1440, 2760, 1095, 375, 10.5, QT_TR_NOOP("CH6读取"), {}, {}, NoFlags},
        {CONTROL(PT_T7), IN(Frame20), 100, 3240, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command12), IN(Frame20), 1440, 3240, 1095, 375, 10.5, QT_TR_NOOP("CH7读取"), {}, {}, NoFlags},
        {CONTROL(PT_T8), IN(Frame20), 100, 3720, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command13), IN(Frame20), 1440, 3720, 1095, 375, 10.5, QT_TR_NOOP("CH8读取"), {}, {}, NoFlags},
        {CONTROL(PT_T9), IN(Frame20), 100, 4200, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command14), IN(Frame20), 1440, 4200, 1095, 375, 10.5, QT_TR_NOOP("CH9读取"), {}, {}, NoFlags},
        {CONTROL(PT_T10), IN(Frame20), 120, 4680, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command32), IN(Frame20), 1455, 4680, 1080, 375, 10.5, QT_TR_NOOP("CH10读取"), {}, {}, NoFlags},
        {CONTROL(PT_T11), IN(Frame20), 2640, 360, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command25), IN(Frame20), 3975, 360, 1080, 375, 10.5, QT_TR_NOOP("CH11读取"), {}, {}, NoFlags},
        {CONTROL(PT_T12), IN(Frame20), 2640, 840, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command24), IN(Frame20), 3975, 840, 1080, 375, 10.5, QT_TR_NOOP("CH12读取"), {}, {}, NoFlags},
        {CONTROL(PT_T13), IN(Frame20), 2640, 1320, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command22), IN(Frame20), 3975, 1320, 1080, 375, 10.5, QT_TR_NOOP("CH13读取"), {}, {}, NoFlags},
        {CONTROL(PT_T14), IN(Frame20), 2640, 1800, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command19), IN(Frame20), 3975, 1800, 1080, 375, 10.5, QT_TR_NOOP("CH14读取"), {}, {}, NoFlags},
        {CONTROL(PT_T15), IN(Frame20), 2640, 2280, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command18), IN(Frame20), 3960, 2280, 1095, 375, 10.5, QT_TR_NOOP("CH15读取"), {}, {}, NoFlags},
        {CONTROL(PT_T16), IN(Frame20), 2640, 2760, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command17), IN(Frame20), 3975, 2760, 1080, 375, 10.5, QT_TR_NOOP("CH16读取"), {}, {}, NoFlags},
        {CONTROL(PT_T17), IN(Frame20), 2640, 3240, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command16), IN(Frame20), 3975, 3240, 1080, 375, 10.5, QT_TR_NOOP("CH17读取"), {}, {}, NoFlags},
        {CONTROL(PT_T18), IN(Frame20), 2640, 3720, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command15), IN(Frame20), 3975, 3720, 1080, 375, 10.5, QT_TR_NOOP("CH18读取"), {}, {}, NoFlags},
        {CONTROL(PT_T19), IN(Frame20), 2640, 4200, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command33), IN(Frame20), 3975, 4200, 1080, 375, 10.5, QT_TR_NOOP("CH19读取"), {}, {}, NoFlags},
        {CONTROL(PT_T20), IN(Frame20), 2640, 4680, 1200, 405, 14.25, "0", {}, temperature, NoFlags},
        {CONTROL(Command34), IN(Frame20), 3975, 4680, 1080, 375, 10.5, QT_TR_NOOP("CH20读取"), {}, {}, NoFlags},
        {CONTROL(Command45), IN(Frame20), 1800, 5160, 1335, 375, 10.5, QT_TR_NOOP("读取全部"), {}, {}, NoFlags},

        {CONTROL(Frame7), WINDOW, 240, 3240, 3135, 855, 10.5, QT_TR_NOOP("波特率"), {}, {}, NoFlags},
        {CONTROL(Command6), IN(Frame7), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(bt), IN(Frame7), 960, 360, 1215, 330, 10.5, {}, bauds, QT_TR_NOOP("PC端不支持43000 56000"),
         NoFlags},
        {CONTROL(Command7), IN(Frame7), 2280, 360, 735, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame24), WINDOW, 240, 4320, 3135, 855, 10.5, QT_TR_NOOP("停止位"), {}, {}, NoFlags},
        {CONTROL(Command64), IN(Frame24), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(usart_stop), IN(Frame24), 960, 360, 1215, 330, 10.5, {},
         items(protocol::StopBitsItems), QT_TR_NOOP("PC端不支持1.5，可使用2.0停止位测试"), NoFlags},
        {CONTROL(Command65), IN(Frame24), 2280, 360, 735, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame23), WINDOW, 240, 5400, 3135, 885, 10.5, QT_TR_NOOP("校验"), {}, {}, NoFlags},
        {CONTROL(Command60), IN(Frame23), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(usart_PS), IN(Frame23), 960, 360, 1215, 330, 10.5, {},
         items(protocol::ParityItems), {}, NoFlags},
        {CONTROL(Command55), IN(Frame23), 2280, 360, 735, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame1), WINDOW, 240, 6480, 3135, 855, 10.5, QT_TR_NOOP("偏移值"), {}, {}, Highlight},
        {CONTROL(Command10), IN(Frame1), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(TM_User_revise), IN(Frame1), 960, 360, 855, 375, 14.25, "1", {}, "-12.8~12.7",
         NoFlags},
        {CONTROL(Command11), IN(Frame1), 2160, 360, 735, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame12), WINDOW, 240, 7440, 3135, 855, 10.5, QT_TR_NOOP("输入类型"), {}, {}, Highlight},
        {CONTROL(Command31), IN(Frame12), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(IN_Type), IN(Frame12), 960, 360, 1215, 330, 10.5, {},
         items(protocol::InputTypeItems), {}, NoFlags},
        {CONTROL(Command30), IN(Frame12), 2280, 360, 735, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame16), WINDOW, 7800, 7920, 2415, 795, 10.5, QT_TR_NOOP("设备温度"), {}, {}, Hidden},
        {CONTROL(device_Temp), IN(Frame16), 105, 315, 1215, 375, 14.25, {}, {},
         QT_TR_NOOP("热电偶的冷端温度"), NoFlags},
        {CONTROL(Command37), IN(Frame16), 1440, 315, 855, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(Frame10), WINDOW, 240, 8400, 3135, 810, 10.5, QT_TR_NOOP("错误输出值"), {}, "(-12.8-12.7)",
         Highlight},
        {CONTROL(Command27), IN(Frame10), 120, 360, 735, 375, 14.25, set, {}, {}, NoFlags},
        {CONTROL(ERRoutdata), IN(Frame10), 960, 360, 1215, 375, 14.25, "0", {},
         QT_TR_NOOP("设置值不应当在测量范围内的值"), NoFlags},
        {CONTROL(Command28), IN(Frame10), 2280, 360, 735, 375, 14.25, read, {}, {}, NoFlags},
        {CONTROL(Command26), IN(Frame10), 2160, 0, 780, 330, 9, "Reset", {}, {}, NoFlags},

        {CONTROL(Frame11), WINDOW, 3600, 8400, 2535, 810, 10.5, "ID", {}, {}, NoFlags},
        {CONTROL(random_ID), IN(Frame11), 105, 315, 1335, 375, 14.25, {}, {}, QT_TR_NOOP("硬件随机编号"),
         NoFlags},
        {CONTROL(Command29), IN(Frame11), 1560, 315, 855, 375, 14.25, read, {}, {}, NoFlags},

        {CONTROL(txtMonitor), WINDOW, 240, 9360, 8490, 1605, 9,
         QT_TR_NOOP("本软件不支持43000波特率\r\n"), {}, {}, NoFlags},
        {CONTROL(Command23), WINDOW, 7560, 9240, 825, 330, 14.25, "CLR", {}, {}, NoFlags},
    };
    // clang-format on

    QList<QWidget *> tabOrder;
    // The rows are worked off from top to bottom. Their order decides which parents exist already,
    // which of two overlapping siblings lies on top, and the tab order.
    for (const ControlRow &row : rows) {
        // Reads the group's member now, after the group's own row has filled it. The cast gives
        // both branches of the condition the type QWidget *.
        QWidget *parent = row.group ? static_cast<QWidget *>(this->*row.group) : m_client;
        QWidget *control = row.make(*this, parent);
        const QString name = QString::fromLatin1(row.name);
        control->setObjectName(name);
        // Relative to the parent, so a child moves with its group. Label5 at 240, 120 with 7920 by
        // 615 twips lands at 16, 8 with 528 by 41 pixels.
        control->setGeometry(px(row.left), px(row.top), px(row.width), px(row.height));
        // Geometry and font both come before the captions, because fitCaption measures the text in
        // the control's font against the control's width.
        control->setFont(songFont(row.points, row.flags & Bold));
        if (row.toolTip)
            control->setToolTip(tr(row.toolTip));
        const QString text = row.text ? tr(row.text) : QString();

        // The control's class decides what the text means: a group's title, a caption or a field's
        // first content. A control of none of these classes keeps just what the row sets for all
        // of them.
        if (auto *group = qobject_cast<GroupFrame *>(control)) {
            group->setTitle(text);
            fitCaption(group, text, 12);
            group->setHighlightCaption(row.flags & Highlight);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            label->setText(text);
            label->setAlignment(Qt::AlignCenter);
        } else if (auto *button = qobject_cast<QPushButton *>(control)) {
            button->setText(text);
            // In a dialog an auto-default button can be pressed by Enter from another field.
            // Switched off, Enter presses a button just when that button is meant.
            button->setAutoDefault(false);
            fitCaption(button, text, 4);
        } else if (auto *list = qobject_cast<QComboBox *>(control)) {
            list->setEditable(false);
            list->addItems(row.items);
            // Adding items to an empty combo box selects the first one. The index is cleared
            // afterwards, so that the list starts with nothing chosen.
            list->setCurrentIndex(-1);
        } else if (auto *monitor = qobject_cast<MonitorBox *>(control)) {
            monitor->setText(text);
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            edit->setText(text);
            edit->setAlignment(Qt::AlignCenter);
        }
        // Changes a copy of the control's palette, so its other colours stay. WindowText is the
        // role a label draws its text with.
        if (row.flags & PureBlue) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
            control->setPalette(palette);
        }
        // An explicit hide outlasts the showing of the parent. Hiding a group hides the controls
        // inside it too, which is why those rows need no flag of their own.
        if (row.flags & Hidden)
            control->hide();
        // The monitor's row stands near the end of the table, yet the monitor comes first in the
        // tab order. The other controls follow in table order if the Tab key can reach them.
        if (control == txtMonitor)
            tabOrder.prepend(control);
        else if (control->focusPolicy() & Qt::TabFocus)
            tabOrder.append(control);
        // insert replaces an entry of the same name, so a member should have one row in the table.
        m_controls.insert(name, control);
    }
    // Links neighbours pair by pair: three controls need two calls. It waits for the end of the
    // loop because both controls of a pair must exist.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    txtMonitor->setFocus();
}

#undef CONTROL
#undef WINDOW
#undef IN
