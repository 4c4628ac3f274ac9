#include "codesundocommand.h"

#include <utility>

CodesUndoCommand::CodesUndoCommand(const QString &text, const QVector<int> &before,
    const QVector<int> &after, Apply apply, bool alreadyMade)
    : QUndoCommand(text)
    , m_before(before)
    , m_after(after)
    , m_apply(std::move(apply))
    , m_skipRedo(alreadyMade)
{
}

void CodesUndoCommand::undo()
{
    m_apply(m_before, Way::Undo);
}

void CodesUndoCommand::redo()
{
    if (m_skipRedo) {
        m_skipRedo = false;
        m_done = true;
        return;
    }
    m_apply(m_after, m_done ? Way::Redo : Way::First);
    m_done = true;
}
