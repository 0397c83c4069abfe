/* SPDX-License-Identifier: MIT */
/* The page's way into MORVELIN: one input's bytes in, a report of its
 * entries and each entry's bytes out.
 *
 *   morvelin_input* in = morvelin_new(size);      room for the input's bytes
 *   memcpy(morvelin_buffer(in), bytes, size);
 *   const char* report = morvelin_walk(in, name, today_days);
 *   ... morvelin_entry_bytes(in, i), morvelin_entry_size(in, i) ...
 *   morvelin_free(in);
 *
 * morvelin_walk goes through the input as morvelin-unpack does (containers
 * inside containers opened) and returns a JSON object, valid until
 * morvelin_free:
 *
 *   {"name": the input's name, "kind": its kind or null, "message": why it
 *    was not walked (of no known kind, or memory ran out) or null,
 *    "containers": [{"path": [names], "kind", "problems": [messages],
 *      "warnings": [messages of what loses nothing, no failure], "folder": where its entries' files go ("" or "NAME/..."), "when": the
 *      date of the entry it was found in, as below, "before": how many
 *      entries come before it, in the order of the walk}],
 *    "entries": [{"path": [names from the input down], "file": the path its
 *      file is saved under, the folders of nested containers and of its path first, "kind",
 *      "method", "stored": bytes as stored, "restored": bytes restored or
 *      null, "date": "YYYY-MM-DD HH:MM" or null, "when": [year, month, day,
 *      hour, minute, second] or null, "crc", "status": "ok" or "failed",
 *      "failures": [messages], "damaged": its bytes are what was restored
 *      before a failure, "saved": it leaves a file (of no bytes, maybe)}],
 *    "members", "ok", "failed": the figures of morvelin-unpack -t's summary}
 *
 * Names are CP/M bytes: each character of a JSON string stands for one
 * byte (\u00XX above 0x7E), as morvelin-unpack's --json gives them.  An
 * entry's bytes are those of the file morvelin-unpack writes for it.
 *
 * Nothing here prints, exits or touches a file.  Memory that runs out ends
 * the walk with the message "not enough memory" (and no entries) where
 * exceptions are caught, as natively; where they are not, as in the page's
 * module, it aborts the module, and the page starts a new one. */
#ifndef MORVELIN_WEB_H
#define MORVELIN_WEB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest input the page takes, as morvelin-unpack reads at most. */
#define MORVELIN_MAX_INPUT (64u << 20)

typedef struct morvelin_input morvelin_input;

/* Room for an input of size bytes; null when size passes MORVELIN_MAX_INPUT
 * or memory runs out. */
morvelin_input* morvelin_new(size_t size);
unsigned char* morvelin_buffer(morvelin_input* input);
/* today_days: days since 1 January 1970, after which dates are garbage. */
const char* morvelin_walk(morvelin_input* input, const char* name, long today_days);
size_t morvelin_entry_count(const morvelin_input* input);
const unsigned char* morvelin_entry_bytes(const morvelin_input* input, size_t index);
size_t morvelin_entry_size(const morvelin_input* input, size_t index);
void morvelin_free(morvelin_input* input);

#ifdef __cplusplus
}
#endif

#endif
