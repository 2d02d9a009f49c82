#pragma once
// Small automation objects for the tests: one that counts the live instances (to prove reference
// counts balance) and answers its default member with a value.
#include <atomic>

#include "platform/automation/DispatchTable.h"

namespace nc::test {

inline constexpr GUID kIID_ICounted{0x1B0F1E2D, 0x3C4B, 0x4A59, {0x86, 0x77, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED}};

class TCounted : public TDispatchObject {
public:
    static inline std::atomic<int> Live{0};
    explicit TCounted(Variant value = Variant()) : TDispatchObject(Table()), value_(std::move(value)) { ++Live; }
    ~TCounted() override { --Live; }
    Variant Value() { return value_; }
    void SetValue(const Variant& v) { value_ = v; }
    static const TDispatchTable& Table() {
        static const TDispatchTable t(kIID_ICounted, {
                                                         DispGet<&TCounted::Value>("Value", DISPID_VALUE),
                                                         DispPut<&TCounted::SetValue>("Value", DISPID_VALUE),
                                                     });
        return t;
    }

private:
    Variant value_;
};

}  // namespace nc::test
