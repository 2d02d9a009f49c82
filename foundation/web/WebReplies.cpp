// Replies of the HTTP server back to their connections: a job hands its reply (with what it wrote
// of it already) to the connection's I/O loop, which sends the rest. Replies to requests a client
// sent together go out in the order it sent them, whichever was made first; a parked request's
// reply comes when its handle is completed.
#include "foundation/web/WebCore.h"

namespace nc {

void TWebCore::PostReplied(uint64_t id, uint64_t seq, std::shared_ptr<TWebOutput> out, int written) {
    Post(id, [this, id, seq, out, written] { Replied(id, seq, std::move(*out), written); });
}

void TWebCore::RepliedOnMain(uint64_t id, uint64_t seq, std::shared_ptr<TWebOutput> out, int written,
                             std::shared_ptr<void> ticket) {
    const bool first = repliedOnMain_.empty();
    repliedOnMain_.push_back({id, seq, std::move(out), written, std::move(ticket)});
    if (!first) return;
    mainLoop->atEndOfBatch([core = shared_from_this()] {
        std::vector<TRepliedOnMain> all = std::move(core->repliedOnMain_);
        core->repliedOnMain_.clear();
        // One post to each loop that owns some of them.
        std::vector<std::shared_ptr<std::vector<TRepliedOnMain>>> byShard(core->shards.size());
        for (auto& r : all) {
            auto& mine = byShard[r.id & ShardMask];
            if (!mine) mine = std::make_shared<std::vector<TRepliedOnMain>>();
            mine->push_back(std::move(r));
        }
        TWebCore* self = core.get();
        for (size_t i = 0; i < byShard.size(); ++i) {
            if (!byShard[i]) continue;
            core->shards[i]->Post([self, replies = byShard[i]] {
                for (auto& r : *replies) self->Replied(r.id, r.seq, std::move(*r.out), r.written);
            });
        }
    });
}

void TWebCore::Replied(uint64_t id, uint64_t seq, TWebOutput out, int written) {
    TWebConnection* c = Find(id);
    if (!c || c->state == TWebConnection::Draining) return;  // a reply before it ended the connection
    if (TWebConnection::TAhead* ahead = c->Ahead(seq)) {
        ahead->out = std::move(out);  // never written: its turn comes after the replies before it
        return;
    }
    Uncharge(*c);
    Rewatch(*c, ConnectionEvents);
    c->request.reset();
    c->out = std::move(out);
    if (written < 0) {
        Drop(id, false);
        return;
    }
    c->state = TWebConnection::Sending;
    c->deadline = clock.NowMs() + limits.SendTimeoutMs;
    // A socket that was full may have drained before the loop took over: try again rather than
    // wait for an edge that has passed.
    if (written > 0) Sent(*c);
    else Flush(*c);
}

void TWebCore::Flush(TWebConnection& c) {
    int result = c.out.WriteTo(c.fd);
    if (result < 0) {
        Drop(c.id, false);
        return;
    }
    c.deadline = clock.NowMs() + limits.SendTimeoutMs;  // progress renews the limit
    if (result == 0) return;  // the next writable edge goes on
    Sent(c);
}

void TWebCore::Sent(TWebConnection& c) {
    if (c.out.close) {
        Drop(c.id, true);
        return;
    }
    c.out = TWebOutput();
    if (c.ahead.empty()) {
        NextRequest(c);
        return;
    }
    // The next reply in line goes out as soon as it is made.
    TWebConnection::TAhead next = std::move(c.ahead.front());
    c.ahead.pop_front();
    c.seq = next.seq;
    c.request = std::move(next.request);
    if (next.out) {
        c.out = std::move(*next.out);
        c.state = TWebConnection::Sending;
        c.deadline = clock.NowMs() + limits.SendTimeoutMs;
        Flush(c);
    } else if (next.isParked) {
        c.parked = std::move(next.parked);
        c.state = TWebConnection::Parked;
        HearParkedEnd(c);
    } else {
        c.state = TWebConnection::Working;
    }
}

// ---- parked requests -----------------------------------------------------------------------------

void TWebCore::Parked(uint64_t id, uint64_t seq, std::shared_ptr<TParkedReply> parked) {
    TWebConnection* c = Find(id);
    if (!c || c->state == TWebConnection::Draining) {
        parked->Abandon();
        return;
    }
    if (TWebConnection::TAhead* ahead = c->Ahead(seq)) {
        if (std::optional<TWebOutput> early = parked->Arm()) {
            ahead->out = std::move(*early);
        } else {
            ahead->parked = parked;
            ahead->isParked = true;
        }
        return;
    }
    Uncharge(*c);
    Rewatch(*c, ConnectionEvents);  // a client that leaves is noticed
    c->state = TWebConnection::Parked;
    c->parked = parked;
    if (std::optional<TWebOutput> early = parked->Arm()) {
        SendParked(id, seq, std::move(*early));
        return;
    }
    HearParkedEnd(*c);
}

void TWebCore::SendParked(uint64_t id, uint64_t seq, TWebOutput out) {
    TWebConnection* c = Find(id);
    if (!c) return;
    if (TWebConnection::TAhead* ahead = c->Ahead(seq)) {
        ahead->parked.reset();
        ahead->isParked = false;
        ahead->out = std::move(out);
        return;
    }
    if (c->state != TWebConnection::Parked) return;
    c->parked.reset();
    c->request.reset();
    c->out = std::move(out);
    c->state = TWebConnection::Sending;
    c->deadline = clock.NowMs() + limits.SendTimeoutMs;
    Flush(*c);
}

// The action let go of a parked request without answering it: nothing more can go out on its
// connection, which would otherwise wait for good.
void TWebCore::Unanswered(uint64_t id, uint64_t seq) {
    TWebConnection* c = Find(id);
    if (!c) return;
    const TWebConnection::TAhead* ahead = c->Ahead(seq);
    if ((ahead && ahead->isParked) || (!ahead && c->seq == seq && c->state == TWebConnection::Parked)) Drop(id, true);
}

TParkedReply::~TParkedReply() {
    if (done_) return;
    if (std::shared_ptr<TWebCore> core = core_.lock()) {
        TWebCore* loops = core.get();
        uint64_t id = id_, seq = seq_;
        core->Post(id, [loops, id, seq] { loops->Unanswered(id, seq); });
    }
}

void TParkedReply::Complete(TWebResponse& response) {
    std::shared_ptr<TWebCore> core = core_.lock();
    if (!core) return;
    TWebOutput out = MakeOutput(*core->settings, core->packed, *request_, response);
    {
        std::lock_guard lock(lock_);
        if (done_) return;
        done_ = true;
        if (!armed_) {
            stashed_ = std::move(out);
            return;
        }
    }
    auto shared = std::make_shared<TWebOutput>(std::move(out));
    TWebCore* loops = core.get();
    uint64_t id = id_, seq = seq_;
    core->Post(id, [loops, id, seq, shared] { loops->SendParked(id, seq, std::move(*shared)); });
}

void TParkedReply::OnInputEnded(std::function<void()> handler) {
    {
        std::lock_guard lock(lock_);
        if (!inputEnded_.load()) {
            onInputEnded_ = std::move(handler);
            return;
        }
    }
    handler();
}

void TParkedReply::Abandon() {
    abandoned_ = true;
    EndInput();
}

void TParkedReply::EndInput() {
    std::function<void()> handler;
    {
        std::lock_guard lock(lock_);
        if (inputEnded_.exchange(true)) return;
        handler = std::move(onInputEnded_);
    }
    if (!handler) return;
    try {
        handler();
    } catch (...) {
        // The request waits on, as one whose action asked for nothing.
    }
}

std::optional<TWebOutput> TParkedReply::Arm() {
    std::lock_guard lock(lock_);
    armed_ = true;
    return std::move(stashed_);
}

}  // namespace nc
