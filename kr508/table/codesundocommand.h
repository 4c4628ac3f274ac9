#ifndef KR508_TABLE_CODESUNDOCOMMAND_H
#define KR508_TABLE_CODESUNDOCOMMAND_H

#include <QUndoCommand>
#include <QVector>
#include <functional>

// One change of the code table as an undo step: the 256 codes before and after. Whoever owns
// the table shows a set of codes through apply, told which way the step goes.
class CodesUndoCommand : public QUndoCommand
{
public:
    enum class Way {
        First, // the change itself, when it was not already made
        Undo,
        Redo
    };
    using Apply = std::function<void(const QVector<int> &codes, Way way)>;

    // alreadyMade: the change has happened (an operator's edit); the stack's first redo then
    // does nothing.
    CodesUndoCommand(const QString &text, const QVector<int> &before, const QVector<int> &after,
        Apply apply, bool alreadyMade);

    void undo() override;
    void redo() override;

private:
    QVector<int> m_before;
    QVector<int> m_after;
    Apply m_apply;
    bool m_skipRedo;
    bool m_done = false;
};

#endif
