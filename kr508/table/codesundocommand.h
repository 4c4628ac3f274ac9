#ifndef KR508_TABLE_CODESUNDOCOMMAND_H
#define KR508_TABLE_CODESUNDOCOMMAND_H

#include <QString>
#include <QUndoCommand>
#include <QVector>
#include <functional>

// One change of the code table as an undo step: the 256 codes before and after. Whoever owns
// the table shows a set of codes through apply, told which way the step goes. The step's name
// is asked for again on retranslate, so that it follows a switch of language.
class CodesUndoCommand : public QUndoCommand
{
public:
    enum class Way {
        First, // the change itself, when it was not already made
        Undo,
        Redo
    };
    using Apply = std::function<void(const QVector<int> &codes, Way way)>;
    using Name = std::function<QString()>;

    // alreadyMade: the change has happened (an operator's edit); the stack's first redo then
    // does nothing.
    CodesUndoCommand(Name name, const QVector<int> &before, const QVector<int> &after, Apply apply,
        bool alreadyMade);

    void retranslate();

    void undo() override;
    void redo() override;

private:
    Name m_name;
    QVector<int> m_before;
    QVector<int> m_after;
    Apply m_apply;
    bool m_skipRedo;
    bool m_done = false;
};

#endif
