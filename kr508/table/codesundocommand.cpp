/*
 * Replays whole tables through one callback. QUndoStack calls redo() on push, so a change already
 * made skips that single call but still counts as done, and later calls report Way::Redo.
 */
#include "codesundocommand.h"

#include <utility>

CodesUndoCommand::CodesUndoCommand(
    Name name, const QVector<int> &before, const QVector<int> &after, Apply apply, bool alreadyMade)
    : QUndoCommand(name())
    , m_name(std::move(name))
    , m_before(before)
    , m_after(after)
    , m_apply(std::move(apply))
    , m_skipRedo(alreadyMade)
{
}

void CodesUndoCommand::retranslate()
{
    setText(m_name());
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
