// A model instance's message: a heap text grown a line at a time, every
// line bounded, the refusal for want of storage, and the release of the
// texts an instance hands out.
#ifndef CORVANE_AMI_MODEL_MESSAGE_H
#define CORVANE_AMI_MODEL_MESSAGE_H

#include <cstddef>

#include "base/soft_alloc.h"
#include "params/ami_param.h"

namespace corvane {

// Appends a line to the heap message text (null: empty). Without heap
// storage the line is dropped and the message kept as it was.
void Append_Message(char** message, const char* line);

// Moves a block's bounded warning buffer into the message and empties it. A
// line cut short by the buffer's capacity (a very long keyword) still ends
// with a line feed.
void Append_Warning_Buffer(char** message, char* buffer);

// A keyword as the blocks get it: control characters (line feeds among them)
// become '?', so that a warning quoting it stays one line, and a text longer
// than any keyword is cut to its first 60 characters and "...".
void Sanitise_Keyword(const char* keyword, char (&out)[64]);

// The refusal for want of storage: one line naming the block and its size,
//   "**Error** AMI_Init: no storage for <block> (<bytes> bytes).\n"
// appended to the message. When the heap cannot even hold that line and a
// fallback buffer is given (heapless, heapless_size characters with the
// terminator), the line goes there instead, for the model to hand out as its
// message; with none it is dropped.
void Refuse_Shortfall(char** message, AllocShortfall shortfall, char* heapless, std::size_t heapless_size);

// Releases what every instance owns besides its blocks: the root branch's
// parameters and their array, the output string and the message (each may
// be null).
void Free_Model_Texts(AmiParamBranch root, char* params_out, char* message);

}  // namespace corvane

#endif  // CORVANE_AMI_MODEL_MESSAGE_H
