#include "receiver.h"

#include "link/control_chars.h"
#include "link/price_block.h"

namespace totem::sim {

std::optional<Event> Receiver::Take(std::uint8_t b, Clock::time_point at) {
    if (last_ && at - *last_ > kResyncPause) state_ = State::Idle;
    last_ = at;
    switch (state_) {
        case State::InBlock:
            // A payload is text: ENQ, EOT or STX here means the sender gave
            // up on this block and started over.
            if (b == ENQ || b == EOT || b == STX) break;
            block_.push_back(b);
            if (b == ETX) state_ = State::AwaitBcc;
            if (block_.size() > kLongestBlock) state_ = State::Idle;
            return std::nullopt;
        case State::AwaitBcc:
            state_ = State::Idle;
            // Any byte may be a BCC. An ENQ that does not close a sound block
            // is a sender asking again: that block was lost either way.
            if (b == ENQ) {
                const Event e = Complete(b);
                if (!(e.headerOk && e.bccOk)) break;
                return e;
            }
            return Complete(b);
        case State::Idle: break;
    }
    state_ = State::Idle;
    return TakeIdle(b);
}

std::optional<Event> Receiver::TakeIdle(std::uint8_t b) {
    switch (b) {
        case ENQ: return Event{Event::EnqReceived};
        case EOT: return Event{Event::EotReceived};
        case STX:
            block_.assign(1, b);
            state_ = State::InBlock;
            return std::nullopt;
        default: {
            Event e{Event::StrayByte};
            e.byte = b;
            return e;
        }
    }
}

std::uint8_t Receiver::ExpectedBcc() const { return Xor(block_.data() + 1, block_.size() - 1); }

Event Receiver::Complete(std::uint8_t bcc) const {
    Event e{Event::BlockReceived};
    e.expectedBcc = ExpectedBcc();
    e.headerOk = block_.size() >= 4 && block_[1] == '3' && block_[2] == '0';
    e.bccOk = bcc == e.expectedBcc;
    e.bcc = bcc;
    if (block_.size() >= 4) e.payload.assign(block_.begin() + 3, block_.end() - 1);
    return e;
}

}  // namespace totem::sim
