// 32-bit handles that stand for in-process byte buffers in parameter records.
//
// A parameter record (the arguments of a custom function, the values of SQL parameters) lays a
// BLOB or long string out as an 8-byte descriptor: a 32-bit length and a 32-bit reference to the
// bytes. A pointer does not fit in 32 bits on a 64-bit system, so the descriptor holds a handle
// from this table instead, and the code that reads the record resolves it. Handles are valid only
// inside the process that issued them and are never written to a file or sent to a peer.
//
// Thread-safe: parameter records are built and read on many threads at once.
#pragma once

#include <cstdint>

namespace qdb {

namespace ParamDataHandles {

// Takes a new handle (never 0) for a buffer.
uint32_t Acquire(const uint8_t* data);
// Points an existing handle at a buffer (after the buffer moved).
void Update(uint32_t handle, const uint8_t* data);
// Gives a handle back; 0 is ignored.
void Release(uint32_t handle);
// The buffer of a handle, nullptr for an unknown or released handle.
const uint8_t* Resolve(uint32_t handle);

}  // namespace ParamDataHandles

// Writes and reads the 8-byte descriptor: length, then handle, both little-endian.
void WriteParamDescriptor(uint8_t* dest, uint32_t length, uint32_t handle);
void ReadParamDescriptor(const uint8_t* source, uint32_t& length, uint32_t& handle);

}  // namespace qdb
