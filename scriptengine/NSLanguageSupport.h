#pragma once
// What both languages' faces to the machine (INSLanguage) share: handing a built-in over under its
// name, and writing a string as a literal of the language.
#include <memory>

#include "scriptengine/NSByteCode.h"

namespace nc {

// A language's built-in handed to the machine under its name, with the language's host.
template <class T, class THost>
void NSHandIntrinsic(INSLanguage::TEnumProc proc, void* data, const char16_t* name, const std::shared_ptr<THost>& host) {
    auto obj = std::make_unique<T>(NameTable().GetNameIndex(name, true), WideString(name));
    if constexpr (requires { obj->FHost = host; }) obj->FHost = host;
    proc(data, std::move(obj));
}

// A string as a literal of the language: between quotes, each quote in it doubled.
WideString NSQuoteString(const WideString& text, char16_t quote);

}  // namespace nc
