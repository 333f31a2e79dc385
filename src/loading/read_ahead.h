// Reading a large films file's body ahead of the loading: a thread of its
// own reads the file a block at a time, splits each block into tokens and
// hashes the star names, while the loading's thread looks the names up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loading/text_input.h"

// A block's tokens, as take_block_tokens and take_text_token would give
// them, with each token's name length (name_length_of) and its name's
// star_name_hash, whether it names a star or a film.
struct TokenBatch {
  const TokenView* tokens;
  const size_t* lengths;
  const uint64_t* hashes;
  int32_t count;
};

// Starts the thread on the rest of `input`'s content, from its read
// position on (the rest of its block, then the file), when the file is
// large enough for it to pay and the process may run on two processors
// (helping_threads_pay), or sparse_links_forced is set, and the system has
// threads for it; false when it does not, and nothing has been read.
// From then on, input is read only through next_token_batch.
bool start_read_ahead(TextInput* input);

// The next batch of tokens, in file order; false at the end of the content,
// with input->failed set when a read error ended it. Its bytes stay valid
// until the next call. Memory short: the out-of-memory stop.
bool next_token_batch(TokenBatch* batch);

// Ends the thread, wherever it is, and gives back its storage; nothing
// happens when none runs. Every start is followed by a stop, whether the
// loading ends or stops early.
void stop_read_ahead();

// Whether a thread started by start_read_ahead runs, not yet stopped.
bool read_ahead_running();
