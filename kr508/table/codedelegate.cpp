#include "codedelegate.h"

#include "codeblock.h"
#include "heatshade.h"

#include <QKeyEvent>
#include <QLineEdit>

CodeDelegate::CodeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void CodeDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    int code = 0;
    if (!m_heatMap || !codeFromText(option->text, &code))
        return;
    const QColor shade = heatBackground(code);
    option->backgroundBrush = shade;
    option->palette.setColor(QPalette::Text, heatText(shade));
}

// Runs before the base class's own filter, which would store the text in the one cell.
bool CodeDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *editor = qobject_cast<QLineEdit *>(object);
        if (editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ControlModifier)) {
            const QString text = editor->text();
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            emit fillRequested(text);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
