// SPDX-License-Identifier: MIT
// ZIP archives: restoring an entry by its method, and checking its CRC-32
// and size (see zip.hpp).
#include <algorithm>
#include <string>

#include "formats/zip/implode.hpp"
#include "formats/zip/inflate.hpp"
#include "formats/zip/reduce.hpp"
#include "formats/zip/shrink.hpp"
#include "formats/zip/zip.hpp"
#include "io/checks.hpp"

namespace zip {

namespace {

// A sink that keeps the CRC-32 of what passes through it to another.
class Crc32Sink final : public io::ByteSink {
public:
    explicit Crc32Sink(io::ByteSink& target) : target_(target) {}
    std::uint32_t crc() const { return crc_; }

private:
    bool take(const std::uint8_t* bytes, std::size_t count) override {
        crc_ = io::crc32_zip({bytes, count}, crc_);
        return target_.write(bytes, count);
    }
    io::ByteSink& target_;
    std::uint32_t crc_ = 0;
};

struct OtherMethod {
    std::uint16_t method;
    const char* why;  // its number as listings show it, and its usual name
};

// The methods of APPNOTE that are not restored here.
constexpr OtherMethod OTHER_METHODS[] = {
    {7, "method 7 (tokenized)"},   {9, "method 9 (deflate64)"},  {10, "method 10 (PKWARE DCL imploded)"},
    {12, "method 12 (bzip2)"},     {14, "method 14 (LZMA)"},     {16, "method 16 (IBM z/OS CMPSC)"},
    {18, "method 18 (IBM TERSE)"}, {19, "method 19 (IBM LZ77 z)"}, {93, "method 93 (Zstandard)"},
    {94, "method 94 (MP3)"},       {95, "method 95 (xz)"},       {96, "method 96 (JPEG)"},
    {97, "method 97 (WavPack)"},   {98, "method 98 (PPMd)"},     {99, "method 99 (AES encrypted)"},
};

bool is_restored_method(std::uint16_t method) {
    return method <= METHOD_IMPLODED || (method == METHOD_DEFLATED && Inflater::BUILT);
}

}  // namespace

std::string method_name(std::uint16_t method) {
    switch (method) {
        case METHOD_STORED: return "stored";
        case METHOD_SHRUNK: return "shrunk";
        case METHOD_IMPLODED: return "imploded";
        case METHOD_DEFLATED: return "deflated";
        default: break;
    }
    if (method >= METHOD_REDUCED_1 && method <= METHOD_REDUCED_4)
        return "reduced " + std::to_string(method - METHOD_REDUCED_1 + 1);
    return "method " + std::to_string(method);
}

const char* not_restored_because(const Entry& entry) {
    if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) return message(Status::ENCRYPTED);
    if (entry.zip64) return message(Status::ZIP64);
    if (is_restored_method(entry.method)) return nullptr;
    if (entry.method == METHOD_DEFLATED) return "method 8 (deflated): not restored by this build, which has no zlib";
    for (const OtherMethod& other : OTHER_METHODS)
        if (other.method == entry.method) return other.why;
    return message(Status::UNSUPPORTED_METHOD);
}

Decoder::Decoder()
    : inflater_(std::make_unique<Inflater>()),
      unshrinker_(std::make_unique<Unshrinker>()),
      unreducer_(std::make_unique<Unreducer>()),
      exploder_(std::make_unique<Exploder>()) {}

Decoder::~Decoder() = default;

// Format notes: each method's decoder over the entry's data, stopping at
// its original size.
Status Decoder::decode(const Entry& entry, io::ByteSink& sink) {
    const io::ByteSpan data = entry.data;
    const std::uint64_t size = entry.original_size;
    switch (entry.method) {
        case METHOD_STORED:
            if (!sink.write(data.first(std::min<std::size_t>(data.size(), size)))) return Status::OUTPUT_ERROR;
            return data.size() > size ? Status::SIZE_MISMATCH : Status::OK;
        case METHOD_SHRUNK: return unshrink(data, size, sink, *unshrinker_);
        case METHOD_IMPLODED:
            return explode(data, size, (entry.flags & FLAG_IMPLODE_8K) != 0, (entry.flags & FLAG_IMPLODE_3_TREES) != 0,
                           sink, *exploder_);
        case METHOD_DEFLATED: return inflater_->inflate(data, size, sink);
        default: break;
    }
    if (entry.method >= METHOD_REDUCED_1 && entry.method <= METHOD_REDUCED_4)
        return unreduce(data, size, entry.method - METHOD_REDUCED_1 + 1, sink, *unreducer_);
    return Status::UNSUPPORTED_METHOD;
}

Restored Decoder::restore(const Entry& entry, io::ByteSink& sink) {
    Restored result;
    if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) result.status = Status::ENCRYPTED;
    else if (entry.zip64) result.status = Status::ZIP64;
    else if (!is_restored_method(entry.method)) result.status = Status::UNSUPPORTED_METHOD;
    else if (entry.unread) result.status = Status::UNREAD;
    if (result.status != Status::OK) return result;

    Crc32Sink checked(sink);
    result.status = decode(entry, checked);
    result.restored = checked.written();
    result.crc = checked.crc();
    if (result.status == Status::OK) {
        if (checked.failed()) result.status = Status::OUTPUT_ERROR;
        else if (entry.cut_short()) result.status = Status::CUT_SHORT;
        else if (result.crc != entry.crc) result.status = Status::CRC_MISMATCH;
        else if (result.restored != entry.original_size) result.status = Status::SIZE_MISMATCH;
    } else if (result.status != Status::OUTPUT_ERROR && entry.cut_short()) {
        // Data clipped by the end of the file fails where it stops, as
        // damage or as the wrong size: the cut is the cause.
        result.status = Status::CUT_SHORT;
    }
    return result;
}

Restored restore(const Entry& entry, io::ByteSink& sink) {
    static Decoder decoder;
    return decoder.restore(entry, sink);
}

}  // namespace zip
