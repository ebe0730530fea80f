// Implements client/records/ReportWords.h: the words of the files as a report reads them.
#include "client/records/ReportWords.h"

#include "client/base/Items.h"

#include <QCoreApplication>

namespace client {

namespace {

// The report's texts, in the "client::Report" context of the translations.
struct R
{
    // The macro gives R a static tr() bound to that context, so the free functions below can
    // translate without a QObject.
    Q_DECLARE_TR_FUNCTIONS(client::Report)
};

} // namespace

// An item word that is not in the table comes back unchanged and untranslated. The text is plain,
// so escaping it for HTML is left to the caller.
QString PlanItemTitle(const QString &item)
{
    // QT_TRANSLATE_NOOP only marks the literals for extraction. The lookup happens at each call,
    // so this static table stays right after a change of language.
    static const QList<std::pair<const char *, const char *>> titles {
        { "station", QT_TRANSLATE_NOOP("client::Report", "Station address") },
        { "address", QT_TRANSLATE_NOOP("client::Report", "Station address") },
        { "baud", QT_TRANSLATE_NOOP("client::Report", "Baud rate") },
        { "parity", QT_TRANSLATE_NOOP("client::Report", "Parity") },
        { "stop-bits", QT_TRANSLATE_NOOP("client::Report", "Stop bits") },
        { "hardware-id", QT_TRANSLATE_NOOP("client::Report", "Hardware id") },
        { "input-type", QT_TRANSLATE_NOOP("client::Report", "Input type") },
        { "offset", QT_TRANSLATE_NOOP("client::Report", "Offset") },
        { "error-output", QT_TRANSLATE_NOOP("client::Report", "Error output") },
    };
    for (const auto &[word, title] : titles) {
        if (item == QLatin1String(word))
            return QCoreApplication::translate("client::Report", title);
    }
    return item;
}

QString RecordResultTitle(const QString &result)
{
    if (result == QLatin1String("pass"))
        return R::tr("pass");
    if (result == QLatin1String("fail"))
        return R::tr("fail");
    if (result == QLatin1String("as planned"))
        return R::tr("as planned");
    if (result == QLatin1String("differs"))
        return R::tr("differs from the plan");
    if (result == QLatin1String("swapped"))
        return R::tr("another module in its place");
    // Every other word, the empty one included, ends up here, so a new result word needs its own
    // branch above.
    return R::tr("no answer");
}

// Only input types and parities are turned into titles; a value CodeOf gives no code for, or one
// of another item such as baud "9600", stays as written.
QString PlanValueText(const QString &item, const QString &value)
{
    if (item == QLatin1String("input-type") || item == QLatin1String("parity")) {
        const auto code = CodeOf(item == QLatin1String("parity") ? Item::Parity : Item::InputType,
                                 value);
        if (code)
            return ValueTitle(item == QLatin1String("parity") ? Item::Parity : Item::InputType,
                              *code);
    }
    return value;
}

QString EventText(const RecordEvent &e)
{
    const QString ch = e.channel ? QStringLiteral("CH%1").arg(e.channel) : QString();
    const QString kind = EventKindTitle(e.kind);
    // The limit events come first because their item and value would otherwise match the change
    // branch below. Any item but "low" counts as high: channel 1 with "85.3" reads "CH1 above its
    // high limit (85.3 °C)".
    if (e.kind == QLatin1String("limit crossed"))
        return e.item == QLatin1String("low")
                ? R::tr("%1 below its low limit (%2 °C)").arg(ch, e.to)
                : R::tr("%1 above its high limit (%2 °C)").arg(ch, e.to);
    if (e.kind == QLatin1String("limit back"))
        return R::tr("%1 within its limits again").arg(ch);
    // A change needs an item and at least one value. Without an old value only the new one is
    // shown, with no arrow; baud from "9600" to "19200" gives "Baud rate 9600 → 19200" after the
    // kind.
    if (!e.item.isEmpty() && (!e.from.isEmpty() || !e.to.isEmpty())) {
        const QString change = e.from.isEmpty()
                ? PlanValueText(e.item, e.to)
                : R::tr("%1 → %2").arg(PlanValueText(e.item, e.from), PlanValueText(e.item, e.to));
        return R::tr("%1: %2 %3").arg(kind, (ch.isEmpty() ? QString() : ch + u' ') + PlanItemTitle(e.item),
                                      change);
    }
    // A value that gets this far has no item and is read as a result word. The empty one is kept
    // from RecordResultTitle, which would make it "no answer".
    const QString result = e.to.isEmpty() ? QString() : RecordResultTitle(e.to);
    QString text = ch.isEmpty() ? kind : R::tr("%1 %2").arg(ch, kind);
    if (!result.isEmpty())
        text = R::tr("%1: %2").arg(text, result);
    return text;
}

} // namespace client
