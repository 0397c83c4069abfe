// SPDX-License-Identifier: MIT
#include "formats/walk.hpp"

#include "formats/kinds.hpp"

namespace formats {

namespace {

// A sink that hands bytes on to another up to a budget, and refuses past it.
class BudgetSink final : public io::ByteSink {
public:
    BudgetSink(io::ByteSink& to, std::uint64_t budget) : to_(to), budget_(budget) {}
    bool over_budget() const { return over_budget_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > budget_ - written()) {
            over_budget_ = true;
            return false;
        }
        return to_.write(bytes, count);
    }
    io::ByteSink& to_;
    std::uint64_t budget_;
    bool over_budget_ = false;
};

// Where an entry's restored bytes go while they are restored: held in
// memory as long as they may be a container to open (or, with streams, a
// compressed file to restore), up to a limit; once their start shows they
// cannot be one, or they pass the limit, handed on to pass_to (the
// visitor's sink, or nothing) as they come, so that a large file is never
// held for nothing.  Without pass_to, everything is held, and past the limit
// the sink refuses.  With stop_when_plain, bytes that cannot be opened are
// refused at once: the decoder stops, for an entry wanted only if it holds
// something of its own.
class RestoreSink final : public io::ByteSink {
public:
    RestoreSink(io::ByteSink* pass_to, std::size_t limit, std::uint64_t budget, bool stop_when_plain, bool streams)
        : pass_to_(pass_to), limit_(limit), budget_(budget), stop_when_plain_(stop_when_plain), streams_(streams) {}
    bool holding() const { return !passing_; }
    // More bytes came than the budget allows; the sink refused them.
    bool over_budget() const { return over_budget_; }
    bool over_limit() const { return over_limit_; }
    // What the held bytes were when they passed the limit: a container, a
    // compressed file (with streams), or plain bytes.
    Shape large_shape() const { return large_shape_; }
    io::Bytes take_held() { return std::move(held_); }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        if (count > budget_ - written()) {
            over_budget_ = true;
            return false;
        }
        if (passing_) return pass_to_->write(bytes, count);
        if (count > limit_ - held_.size()) {
            if (pass_to_ == nullptr || stop_when_plain_) {
                over_limit_ = true;
                return false;
            }
            large_shape_ = kind_of(held_).shape;
            if (large_shape_ == Shape::STREAM && !streams_) large_shape_ = Shape::PLAIN;
            return pass_held() && pass_to_->write(bytes, count);
        }
        held_.insert(held_.end(), bytes, bytes + count);
        if (pass_to_ == nullptr || held_.size() < opened_tell_bytes(streams_) || may_be_opened(held_, streams_))
            return true;
        if (stop_when_plain_) return false;
        return pass_held();
    }

    bool pass_held() {
        passing_ = true;
        bool passed = pass_to_->write(held_);
        held_ = io::Bytes();
        return passed;
    }

    io::ByteSink* pass_to_;
    std::size_t limit_;
    std::uint64_t budget_;
    bool stop_when_plain_;
    bool streams_;
    io::Bytes held_;
    bool passing_ = false;
    bool over_limit_ = false;
    bool over_budget_ = false;
    Shape large_shape_ = Shape::PLAIN;
};

bool is_stream(const Entry& entry) { return !entry.by_container && entry.format->shape == Shape::STREAM; }

// A compressed file found in the restored bytes of an entry its container
// restores itself (a squeezed file in an archive entry), as an entry of the
// same container whose stored bytes are those: restored as a library's
// member would be.
Entry stream_inside(const Entry& entry, const Examined& examined) {
    Entry inner;
    inner.name = entry.name;
    inner.is_member = entry.is_member;
    inner.format = &kind_of(examined.bytes);
    inner.data = examined.bytes;
    inner.crc = examined.crc;
    inner.when = examined.when;
    inner.default_file_name = entry.default_file_name;
    return inner;
}

}  // namespace

std::string method_of(const Entry& entry) {
    return entry.by_container ? entry.format->method_name(entry) : std::string(entry.format->name);
}

const char* kind_of_entry(const Entry& entry) { return entry.by_container ? entry.format->entry_kind : entry.format->name; }

bool is_decoded(const Entry& entry) {
    if (entry.by_container) return entry.format->cannot_restore(entry).empty();
    return entry.format->shape == Shape::STREAM;
}

bool pads_records(const Entry& entry) { return !entry.by_container && entry.format->pads_records; }

bool Walk::input(const std::string& name, io::ByteSpan bytes, const std::string& file_name, Visitor& visitor) {
    entries_left_ = MAX_ENTRIES_PER_INPUT;
    restore_left_ = MAX_RESTORED_PER_INPUT;
    return this->bytes({}, 1, bytes, name, file_name, visitor);
}

Restored Walk::restore_again(const Entry& entry, io::ByteSink& sink, bool pad) {
    BudgetSink budget(sink, restore_left_);
    Restored restored = entry.format->restore(context_, entry, budget, {options_.today_days, pad});
    restore_left_ -= budget.written();
    if (budget.over_budget()) {
        restored.over_bound = true;
        restored.message = MESSAGE_TOO_MUCH;
    }
    return restored;
}

// The bytes of an input, or of a container found inside one: a container's
// entries, or one compressed file (named name, stored as file_name).
bool Walk::bytes(const std::vector<std::string>& path, int level, io::ByteSpan bytes, const std::string& name,
                 const std::string& file_name, Visitor& visitor) {
    const Format& format = kind_of(bytes);
    if (format.shape == Shape::CONTAINER) {
        Container container;
        container.format = &format;
        format.read_entries(bytes, {options_.today_days, entries_left_}, container);
        entries_left_ -= container.entries.size();
        visitor.container({path, level, container});
        for (Entry& found : container.entries) {
            if (found.format == nullptr) found.format = &kind_of(found.data);
            entry(path, level, found, visitor);
        }
        return true;
    }
    if (format.shape == Shape::STREAM) {
        Entry single;
        single.name = name;
        single.format = &format;
        single.data = bytes;
        single.default_file_name = file_name;
        entry(path, level, single, visitor);
        return true;
    }
    return false;
}

void Walk::entry(const std::vector<std::string>& path, int level, const Entry& entry, Visitor& visitor) {
    std::vector<std::string> own_path = path;
    if (entry.is_member) own_path.push_back(entry.name);
    Examined examined;
    if (!entry.unread && is_stream(entry)) examined.header = entry.format->read_header(context_, entry.data);
    const bool wanted = visitor.wants(entry, examined.header);
    examine(entry, wanted, visitor, examined);
    if (restores_stream_inside(entry, examined)) {
        // Its path is the entry's own: the container entry and the file in it are one.
        this->entry(path, level, stream_inside(entry, examined), visitor);
        return;
    }
    const EntryReport report{own_path, level, entry, examined};
    if (opens_as_container(level, entry, examined)) {
        std::vector<std::string> inner = own_path;
        std::string name = visitor.enter(report);
        if (inner.empty()) inner.push_back(name);
        bytes(inner, level + 1, examined.bytes, "", "", visitor);
        visitor.leave(report);
        return;
    }
    if (wanted) visitor.entry(report, *this);
}

// What the entry is, and its restore.  Its restored bytes are held when the
// visitor asks for them or they may be a container; otherwise they go to
// the visitor's sink as they come.  An entry not wanted is restored only as
// far as it takes to see whether it holds entries of its own.
void Walk::examine(const Entry& entry, bool wanted, Visitor& visitor, Examined& examined) {
    examined.failures = entry.damage;
    examined.when = entry.when;
    examined.bytes = entry.data;
    examined.crc = entry.crc;
    if (entry.unread) return;
    if (is_stream(entry) && !examined.header.read) {
        examined.failures.push_back(examined.header.failure);
        return;
    }
    if (entry.by_container)
        if (std::string why = entry.format->cannot_restore(entry); !why.empty()) {
            examined.failures.push_back(why);
            return;
        }
    const bool restores = is_decoded(entry) && (entry.by_container || !options_.keep_streams);
    if (!restores || (!wanted && !options_.open_containers)) return;
    io::NullSink to_nothing;
    io::ByteSink* pass_to = wanted ? visitor.sink_for(entry) : &to_nothing;
    if (restore_left_ == 0) {
        examined.failures.push_back(MESSAGE_TOO_MUCH);
        examined.over_bound = true;
        return;
    }
    RestoreSink sink(pass_to, MAX_NESTED_BYTES, restore_left_, !wanted, entry.by_container);
    Restored restored = entry.format->restore(context_, entry, sink, {options_.today_days, false});
    restore_left_ -= sink.written();
    if (sink.over_budget()) {
        restore_left_ = 0;
        restored.over_bound = true;
        restored.message = MESSAGE_TOO_MUCH;
    }
    const bool failed = restored.outcome != Outcome::OK || restored.over_bound;
    examined.decoded = true;
    examined.restore_ok = !failed;
    examined.over_bound = restored.over_bound;
    examined.over_limit = sink.over_limit();
    examined.passed_on = !sink.holding();
    examined.restored_size = sink.written();
    const bool failure_kept = !examined.over_limit && failed;
    if (failure_kept) examined.failures.push_back(restored.message);
    if (sink.large_shape() == Shape::CONTAINER) examined.failures.push_back(MESSAGE_NESTED_TOO_LARGE);
    if (sink.large_shape() == Shape::STREAM) examined.failures.push_back(MESSAGE_STREAM_TOO_LARGE);
    if (restored.when) examined.when = restored.when;
    if (restored.crc)
        examined.crc = *restored.crc == CrcState::MISMATCH && failure_kept && !restored.over_bound ? CrcState::MISMATCH
                                                                                                 : CrcState::MATCHES;
    examined.restored = sink.take_held();
    examined.bytes = examined.restored;
    // Not wanted: only a container it holds matters.
    if (!wanted && (examined.passed_on || failed)) examined.bytes = {};
}

// Whether the restored bytes of an entry its container restores itself are
// a compressed file to restore in turn; with keep_streams they are kept as
// they are, and said to be one.
bool Walk::restores_stream_inside(const Entry& entry, Examined& examined) const {
    if (!entry.by_container || !examined.decoded || examined.passed_on) return false;
    if (kind_of(examined.bytes).shape != Shape::STREAM) return false;
    if (examined.over_limit) {
        examined.failures.push_back(MESSAGE_STREAM_TOO_LARGE);
        return false;
    }
    if (!examined.restore_ok) return false;
    examined.stream_kept = options_.keep_streams;
    return !options_.keep_streams;
}

// Whether the entry's bytes are a container to open here; a container that
// is not opened for a bound gets a failure that says so, and is left as an
// entry.
bool Walk::opens_as_container(int level, const Entry& entry, Examined& examined) const {
    if (!options_.open_containers || entry.unread || !examined.failures.empty() || examined.passed_on) return false;
    if (kind_of(examined.bytes).shape != Shape::CONTAINER) return false;
    if (examined.decoded && examined.over_limit) {
        examined.failures.push_back(MESSAGE_NESTED_TOO_LARGE);
        return false;
    }
    if (level >= MAX_LEVELS) {
        examined.failures.push_back(MESSAGE_TOO_DEEP);
        return false;
    }
    return true;
}

}  // namespace formats
