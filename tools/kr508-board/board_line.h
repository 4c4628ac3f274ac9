// The board on one serial line: bytes in from the line go to the board model, its replies go
// back after the reply delay.
#ifndef KR508_BOARD_LINE_H
#define KR508_BOARD_LINE_H

#include "kr508_board.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

class BoardLine
{
public:
    using Clock = std::chrono::steady_clock;

    explicit BoardLine(std::chrono::milliseconds replyDelay)
        : replyDelay_(replyDelay)
    {
    }

    // Bytes received at now; the replies they cause fall due replyDelay later.
    void receive(const uint8_t *data, std::size_t n, Clock::time_point now);
    // The reply bytes due by now, in order, taken out.
    std::vector<uint8_t> takeDue(Clock::time_point now);
    // When the next reply falls due; false when none waits.
    bool nextDue(Clock::time_point &when) const;

    const ch347sim::Kr508Board &board() const { return board_; }
    void setAdc(const ch347sim::AdcParams &params) { board_.setAdc(params); }
    // Frame counts, the last good frame and the 256 codes, for --stats.
    void printStats(std::ostream &out) const;

private:
    struct Pending
    {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    ch347sim::Kr508Board board_;
    std::chrono::milliseconds replyDelay_;
    std::deque<Pending> pending_;
};

#endif
