#include "codedelegate.h"

#include "codeblock.h"
#include "heatshade.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

namespace {
// Past this many different texts the cache starts again: only typed spellings ("0500") add to
// the 1024 plain codes.
constexpr int kMaxTexts = 4096;
} // namespace

CodeDelegate::CodeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void CodeDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class comes first, since the code is read from the text it fills in. Text that is
    // no code keeps the ordinary look.
    QStyledItemDelegate::initStyleOption(option, index);
    int code = 0;
    if (!m_heatMap || !codeFromText(option->text, &code))
        return;
    const QColor shade = heatBackground(code);
    option->backgroundBrush = shade;
    // Only the Text role changes; a selected cell is painted with HighlightedText and keeps the
    // selection's colour.
    option->palette.setColor(QPalette::Text, heatText(shade));
}

// Runs before the base class's own filter, which would store the text in the one cell.
bool CodeDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *editor = qobject_cast<QLineEdit *>(object);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (editor && enter && modifiers == Qt::ControlModifier) {
            const QString text = editor->text();
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
            emit fillRequested(text);
            return true;
        }
        // Enter and Tab store the code and then do what they do on the table (move down, leave
        // it), as in a spreadsheet; Qt's own would edit the next cell.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        QWidget *viewport = editor ? editor->parentWidget() : nullptr;
        QWidget *view = viewport ? viewport->parentWidget() : nullptr;
        if (view && ((enter && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier) || tab)) {
            QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            const QString typed = editor->text();
            const auto *items = qobject_cast<QAbstractItemView *>(view);
            const QModelIndex cell = items ? items->currentIndex() : QModelIndex();
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // A refused code is put back in its cell, and the operator stays on it to retype;
            // so does a voltage shown as its code.
            if (!cell.isValid() || cell.data().toString() == typed)
                QCoreApplication::sendEvent(view, &again);
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

const QStaticText &CodeDelegate::laidOut(const QString &text, const QFont &font) const
{
    // A prepared layout fits one font only, so another font empties the cache. The reference
    // returned is for use before the next call, which may clear or grow the table.
    if (font != m_textFont || m_texts.size() >= kMaxTexts) {
        m_texts.clear();
        m_textFont = font;
    }
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = m_texts.insert(text, laid);
    }
    return it.value();
}

void CodeDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // The style's own text margin, as it lays out an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText &text = laidOut(opt.text, opt.font);
    const QSizeF size = text.size();
    // Anything the fast path would not draw as the style does goes to the style.
    if (opt.text.isEmpty() || size.width() > textRect.width() || size.height() > textRect.height()
        || !(opt.displayAlignment & Qt::AlignLeft)
        || opt.features & QStyleOptionViewItem::HasDecoration
        || opt.features & QStyleOptionViewItem::HasCheckIndicator) {
        // Gets the untouched option, because the base class runs initStyleOption() itself.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    const QString shown = opt.text;
    // With no text left, the style draws just the background, selection and the like; the text
    // follows on top from the cache.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
        : (opt.state & QStyle::State_Active)                                ? QPalette::Normal
                                                                            : QPalette::Inactive;
    const QPalette::ColorRole role
        = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setPen(opt.palette.color(group, role));
    painter->setFont(opt.font);
    // Centred vertically: a text 16 high in a cell 30 high starts 7 below its top.
    const qreal top = textRect.top() + (textRect.height() - size.height()) / 2.0;
    painter->drawStaticText(QPointF(textRect.left(), top), text);
    painter->restore();
}
