// Every text a user can read in a window: captions, titles, tooltips, list and
// table items, menu entries; and whether a text holds Chinese. The tool lists
// them for translators (tqm2410 --list-texts), and the tests check with them
// that a window built in English holds no Chinese character.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

// A Han character, CJK punctuation, kana, or a full-width form (",", ":" of CJK).
inline bool isCjk(char32_t c)
{
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x312F)
            || (c >= 0x3190 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF)
            || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
            || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF)
            || (c >= 0x20000 && c <= 0x3FFFF);
}

inline bool hasCjk(const QString &text)
{
    for (char32_t c : text.toUcs4())
        if (isCjk(c))
            return true;
    return false;
}

// "objectName (kind): text" for every readable text of root and its children.
inline QStringList readableTexts(QWidget *root)
{
    QStringList out;
    const auto add = [&](const QObject *o, const char *kind, const QString &text) {
        if (!text.isEmpty())
            out << QStringLiteral("%1 (%2): %3")
                            .arg(o->objectName(), QString::fromLatin1(kind), text);
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        add(w, "window title", w->isWindow() ? w->windowTitle() : QString());
        add(w, "tooltip", w->toolTip());
        add(w, "status tip", w->statusTip());
        add(w, "what's this", w->whatsThis());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(w, "caption", b->text());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(w, "label", l->text());
        if (auto *g = qobject_cast<QGroupBox *>(w))
            add(w, "group", g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            add(w, "text", e->text());
            add(w, "placeholder", e->placeholderText());
        }
        if (auto *e = qobject_cast<QPlainTextEdit *>(w))
            add(w, "text", e->toPlainText());
        if (auto *e = qobject_cast<QTextEdit *>(w))
            add(w, "text", e->toPlainText());
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(w, "list item", c->itemText(i));
            if (c->isEditable())
                add(w, "text", c->currentText());
        }
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i)
                add(w, "tab", t->tabText(i));
        if (auto *m = qobject_cast<QMenu *>(w))
            add(w, "menu", m->title());
        if (auto *v = qobject_cast<QAbstractItemView *>(w); v && v->model()) {
            const QAbstractItemModel *model = v->model();
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex i = model->index(r, c);
                    add(w, "item", model->data(i, Qt::DisplayRole).toString());
                    add(w, "item tooltip", model->data(i, Qt::ToolTipRole).toString());
                }
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, "header", model->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < model->rowCount(); ++r)
                add(w, "header", model->headerData(r, Qt::Vertical).toString());
        }
        for (QAction *a : w->actions()) {
            add(a, "action", a->text());
            add(a, "action tooltip",
                a->toolTip() == a->text().remove(QLatin1Char('&')) ? QString() : a->toolTip());
            add(a, "action status tip", a->statusTip());
        }
    }
    return out;
}

// The readable texts of root that hold a Chinese character.
inline QStringList chineseTexts(QWidget *root)
{
    QStringList found;
    for (const QString &text : readableTexts(root))
        if (hasCjk(text.section(QStringLiteral("): "), 1)))
            found << text;
    return found;
}
