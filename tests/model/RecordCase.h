#pragma once
// One record type as the generic JSON-form checks see it: its fields and what its writer and reader
// make of a sample value. The generator fills the table from the schema (GeneratedRecordCases).
#include <ostream>
#include <string>
#include <vector>

#include "foundation/JsonIO.h"

namespace nc::test {

struct TRecordCase {
    struct Field {
        std::string Name;
        bool Required;
    };
    std::string Name;
    std::vector<Field> Fields;
    TJsonNode (*WriteSample)();  // a value with no field at its default
    TJsonNode (*WriteEmpty)();   // T{}
    bool (*ReadsAsSample)(const TJsonNode* node);
    bool (*ReadsAsEmpty)(const TJsonNode* node);
    TJsonNode (*ReadThenWrite)(const TJsonNode* node);
};

template <class T, TJsonNode (*Write)(const T&), T (*Read)(const TJsonNode*), T (*Sample)(int)>
TRecordCase MakeRecordCase(std::string name, std::vector<TRecordCase::Field> fields) {
    return {std::move(name),
            std::move(fields),
            [] { return Write(Sample(1)); },
            [] { return Write(T{}); },
            [](const TJsonNode* n) { return Read(n) == Sample(1); },
            [](const TJsonNode* n) { return Read(n) == T{}; },
            [](const TJsonNode* n) { return Write(Read(n)); }};
}

inline void PrintTo(const TRecordCase& c, std::ostream* os) { *os << c.Name; }

const std::vector<TRecordCase>& GeneratedRecordCases();

}  // namespace nc::test
