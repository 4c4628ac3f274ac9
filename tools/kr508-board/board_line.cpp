/*
 * Holds the board model's replies to received bytes until their delay has passed, and prints the
 * model's counts and codes. receive() stamps each batch, nextDue() tells the caller how long it
 * may wait, and takeDue() drains from the front. With one delay for all batches and receive times
 * that never go back, the queue stays sorted, so looking at the front is enough.
 */
#include "board_line.h"

#include <ostream>

void BoardLine::receive(const uint8_t *data, std::size_t n, Clock::time_point now)
{
    std::vector<uint8_t> replies = board_.receiveUart(data, n);
    if (!replies.empty())
        pending_.push_back({ now + replyDelay_, std::move(replies) });
}

std::vector<uint8_t> BoardLine::takeDue(Clock::time_point now)
{
    std::vector<uint8_t> due;
    while (!pending_.empty() && pending_.front().due <= now) {
        const std::vector<uint8_t> &bytes = pending_.front().bytes;
        due.insert(due.end(), bytes.begin(), bytes.end());
        // Popped after the copy, since bytes refers into this entry.
        pending_.pop_front();
    }
    return due;
}

bool BoardLine::nextDue(Clock::time_point &when) const
{
    if (pending_.empty())
        return false;
    when = pending_.front().due;
    return true;
}

void BoardLine::printStats(std::ostream &out) const
{
    out << "frames good " << board_.frames(true) << " bad " << board_.frames(false) << '\n';
    ch347sim::LastFrame last;
    if (board_.lastFrame(last))
        out << "last frame type " << last.type << " p0 " << last.p0 << " p1 " << last.p1
            << " counter " << last.counter << '\n';
    else
        out << "last frame none\n";
    out << "codes\n";
    constexpr int kColumns = 16;
    for (int channel = 1; channel <= ch347sim::kChannels; ++channel)
        out << board_.code(channel) << (channel % kColumns == 0 ? '\n' : ' ');
    out.flush();
}
