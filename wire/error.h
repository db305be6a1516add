#pragma once
// Why a document from outside (a request's body, a broker's message) was
// refused: a code with its stable name for machines (the API's "code"), the
// French words for people.
#include <array>
#include <tl/expected.hpp>

#include "platform/error.h"
#include "wire/enum_table.h"

namespace totem::wire {

enum class Code {
    MalformedJson,  // not JSON at all
    DuplicateKey,   // a key given twice at any depth
    BadType,        // a value of another type, or one that is missing
    UnknownKey,     // a key or a product this release does not know
    BadTime,        // a text that is no RFC 3339 time with its offset
    TooLarge,       // a message larger than one may be
    BadVersion,     // no version, or one that is not a version
    Refused,        // read, but the station did not take it (its rules, its journal)
};

struct CodeEntry {
    Code code;
    const char* name;
};

inline constexpr auto kCodeTable = std::to_array<CodeEntry>({
    {Code::MalformedJson, "malformed_json"},
    {Code::DuplicateKey, "duplicate_key"},
    {Code::BadType, "bad_type"},
    {Code::UnknownKey, "unknown_key"},
    {Code::BadTime, "bad_time"},
    {Code::TooLarge, "too_large"},
    {Code::BadVersion, "bad_version"},
    {Code::Refused, "refused"},
});

static_assert(OneRowPerValue(kCodeTable, &CodeEntry::code, Code::Refused));

// "malformed_json", "bad_type"...: the API's answer names the refusal so.
inline const char* CodeName(Code code) { return kCodeTable[static_cast<std::size_t>(code)].name; }

using Error = platform::Error<Code>;
template <class T>
using Result = tl::expected<T, Error>;

}  // namespace totem::wire
