// The running text and its simple formatting codes 64 bytes at a time,
// where the processor has AVX-512 with byte compression (VBMI2): one pass
// of masks, no branch for each code. A simple code is CODE_OPEN, a class
// byte other than X, CODE_OPEN and CODE_CLOSE (F only with a second byte
// other than N, CODE_OPEN and CODE_CLOSE; letters in either case), then
// bytes up to CODE_CLOSE with no inner code; every other code is left to
// the scanner's byte-wise path.
#pragma once

#include <cstddef>

// True where the wide pass is built and the processor runs it; a test may
// turn it off, to hold the byte-wise path against it.
extern bool WidePassOn;

// Copies bytes from in towards end to out, dropping the simple codes that
// lie wholly before end, and stops at the first CODE_OPEN of another code,
// at a CODE_CLOSE outside a code, at the open of a code that end cuts, or
// where fewer than 64 bytes are left; moves in and out on, and answers how
// many codes it opened. out has room for end - in bytes and a stream's
// padding past them; the bytes have a stream's padding past end.
std::size_t PassSimpleCodes(const unsigned char *&in, const unsigned char *end,
                            unsigned char *&out);
