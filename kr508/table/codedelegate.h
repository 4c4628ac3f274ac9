#ifndef KR508_TABLE_CODEDELEGATE_H
#define KR508_TABLE_CODEDELEGATE_H

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

// The voltage table's cells: edited as plain text, as Qt does by default, shaded by their code
// while the heat map is on, and Ctrl+Enter in an open editor asks to fill the selection with
// the typed text instead of storing it in the one cell. Enter and Tab in an open editor store
// the text and are then the table's (its view is the editor's grandparent).
class CodeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CodeDelegate(QObject *parent = nullptr);

    void setHeatMap(bool on) { m_heatMap = on; }
    bool heatMap() const { return m_heatMap; }

    // Codes are short and few, so their laid-out texts are kept: a fill repaints every cell, and
    // laying out each text again would be most of its cost.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

signals:
    // The editor is already closed without storing anything.
    void fillRequested(const QString &text);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    const QStaticText &laidOut(const QString &text, const QFont &font) const;

    bool m_heatMap = false;
    mutable QHash<QString, QStaticText> m_texts;
    mutable QFont m_textFont;
};

#endif
