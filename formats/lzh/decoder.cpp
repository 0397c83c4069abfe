// SPDX-License-Identifier: MIT
#include "formats/lzh/decoder.hpp"

namespace lzh {

Status expand_selected(Decoder& d, const PositionCoding& coding) {
#ifdef MORVELIN_PLAIN_DECODER
    return expand_stream(d, coding);
#else
    return expand_stream_fast(d, coding);
#endif
}

Status restore_after_stamp(Decoder& d, FileHeader& header) {
    PositionCoding coding;
    if (Status status = read_header_info(d.in, header, coding); status != Status::OK) return status;
    if (Status status = expand_selected(d, coding); status != Status::OK) return status;
    io::account_output(d.out);
    if (header.check_type != CHECK_TYPE_SUM) return Status::OK;
    return verify_trailer(d.in, d.out.output_sum, variant_sum(d.out));
}

const char* output_name_of(const char* stored_name) {
    const char* name = stored_name;
    for (const char* p = stored_name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    return name;
}

}  // namespace lzh
