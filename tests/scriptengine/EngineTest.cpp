// The engine owns what wrappers reach: a script's type objects, the classes of the platform
// exceptions it met, the object registry; all of it goes when the engine ends, and the engine it
// was made in is in force again, registries and destruction notices alike.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Exception.h"
#include "scriptengine/NSEngine.h"
#include "tests/scriptengine/SystemSupport.h"

namespace nc::test {
namespace {

TEST(Engine, NothingItMadeOutlivesIt) {
    const size_t typesBefore = TNSMetatypeWrapper::LiveCount();
    const std::vector<const TNSUnitWrapperClass*> outerUnits = GetUnitWrappers();
    const size_t outerObjects = TWrapperByObject::Instance().Count();
    {
        TNSEngine engine;
        EXPECT_EQ(GetUnitWrappers(), std::vector<const TNSUnitWrapperClass*>{&System_sw::Class()})
            << "a new engine starts with the System unit alone";
        EXPECT_EQ(FindClassWrapper(&TContainedObject::StaticClass()), &TContainedObject_sw::Class());
        EXPECT_EQ(TWrapperByObject::Instance().Count(), 0u);
        {
            TSysScript script;
            ASSERT_TRUE(script.Run("var O, G;\n"
                                   "begin\n"
                                   "  O := TInterfacedObject.Create;\n"
                                   "  WriteLn(O is TInterfacedObject, ' ', O.ClassName);\n"
                                   "  G := TGUID.Create; G.D1 := 7; WriteLn(G.D1, ' ', G is TGUID);\n"
                                   "  try StrToInt('x'); except on E: Exception do WriteLn(E.ClassName); end;\n"
                                   "end;\n"))
                << script.ErrorLine;
            EXPECT_EQ(script.Console->Output, "TRUE TInterfacedObject\n7 TRUE\nEConvertError\n");
        }
        Variant type = TObject_sw::Class().GetMetatype();
        EXPECT_EQ(ClassToVar(&TObject::StaticClass()).VDispatch, type.VDispatch) << "one type object per type";
        TObjectRef<TObject> e = ExceptionToObject(std::make_exception_ptr(EConvertError("x")));
        EXPECT_STREQ(e->ClassType().Name, "EConvertError");
        EXPECT_GT(TNSMetatypeWrapper::LiveCount(), typesBefore) << "the engine keeps its type objects";
    }
    EXPECT_EQ(TNSMetatypeWrapper::LiveCount(), typesBefore) << "the type objects went with their engine";

    EXPECT_EQ(GetUnitWrappers(), outerUnits);
    EXPECT_EQ(TWrapperByObject::Instance().Count(), outerObjects);
    auto owned = std::make_unique<TObject>();  // uncounted: its wrapper must hear of its end
    Variant wrapped = ObjectToVar(owned.get());
    EXPECT_EQ(TWrapperByObject::Instance().Count(), outerObjects + 1);
    owned.reset();
    EXPECT_EQ(VarToObject(wrapped, nullptr), nullptr) << "the outer engine hears of destruction again";
}

}  // namespace
}  // namespace nc::test
