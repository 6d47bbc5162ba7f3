// The pieces of a JSON (RFC 8259) text that the log is made of.
#pragma once

#include <string>
#include <string_view>

// True when the bytes are well-formed UTF-8: no stray continuation byte,
// overlong form, surrogate or code point past U+10FFFF.
bool IsUtf8(std::string_view bytes);

// The bytes as a JSON string, quotes included: " and \ and the control
// characters escaped, and every byte that is not part of well-formed UTF-8
// written as U+FFFD.
std::string JsonString(std::string_view bytes);

// The same JSON string, added to the end of json.
void AppendJsonString(std::string &json, std::string_view bytes);

// The bytes in standard base64 (RFC 4648), with padding.
std::string Base64(std::string_view bytes);
