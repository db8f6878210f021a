// Type information built from a small library description: an object's GetTypeInfo, member
// descriptions derived from its dispatch table, enumerations, the coclass, documentation and
// the library object's life.
#include <gtest/gtest.h>

#include "platform/com/com_typeinfo.h"
#include "test_control.h"

using namespace plat;

namespace {

// These are the ids of the library, the dual interface, the event dispinterface, the coclass and
// the enumeration described below.
inline constexpr GUID LIBID_Shop = MakeGuid("{7E0A4C12-2B11-4D6A-9C01-5A1B2C3D4E01}");
inline constexpr GUID IID_IShop = MakeGuid("{7E0A4C12-2B11-4D6A-9C01-5A1B2C3D4E02}");
inline constexpr GUID DIID_IShopEvents = MakeGuid("{7E0A4C12-2B11-4D6A-9C01-5A1B2C3D4E03}");
inline constexpr GUID CLSID_Shop = MakeGuid("{7E0A4C12-2B11-4D6A-9C01-5A1B2C3D4E04}");
inline constexpr GUID GUID_TShade = MakeGuid("{7E0A4C12-2B11-4D6A-9C01-5A1B2C3D4E05}");

class IShop : public IDispatch {
public:
    static constexpr GUID IID = IID_IShop;
    using Parent = IDispatch;
};

// A dual interface with a hidden enumeration-typed property, a method with [out] and optional
// parameters and a [out, retval] value, and a method without either.
class Shop final : public DispatchObject<Shop, IShop> {
public:
    // shade holds the Shade property's value, 0 until a put.
    int32_t shade = 0;

    // Returns declares the [out, retval] parameter of the dual description, and Of names a user
    // type that the library resolves to its TShade entry. Hidden sets FUNCFLAG_FHIDDEN, and Doc
    // sets the member's documentation text.
    static const DispatchTable& DispatchMembers() {
        using Entry = DispatchTableOf<Shop>::Entry;
        static const DispatchTableOf<Shop> table({
            Entry{"Shade", 301, MemberKind::Get, {},
                  [](Shop& s, DispCall& c) {
                      c.SetResult(Variant(s.shade));
                      return S_OK;
                  }}
                .Returns(RetVal("Value", VT_I4).Of("TShade"))
                .Hidden(),
            Entry{"Shade", 301, MemberKind::Put, {In("Value", VT_I4).Of("TShade")},
                  [](Shop& s, DispCall& c) {
                      s.shade = c.Value().ToInt32();
                      return S_OK;
                  }}
                .Hidden(),
            Entry{"Count", 302, MemberKind::Method,
                  {Out("names", VT_BSTR, Variant(u"")), Optional("from", VT_I4, Variant(int32_t(1)))},
                  [](Shop&, DispCall& c) {
                      c.SetOut(0, Variant(u"a,b"));
                      c.SetResult(Variant(int32_t(2)));
                      return S_OK;
                  }}
                .Returns(RetVal("Value", VT_I4))
                .Doc("method Count"),
            Entry{"Reset", -552, MemberKind::Method, {}, [](Shop&, DispCall&) { return S_OK; }},
        });
        return table;
    }

    // These entries only describe the events, so their handlers are null.
    static const DispatchTable& EventMembers() {
        static const DispatchTable table({
            {"OnTouch", 1, MemberKind::Method, {InOut("Key", VT_I2)}, nullptr},
        });
        return table;
    }

    static const std::shared_ptr<const TypeLibDesc>& Library() {
        // The types' order fixes their library indexes: IShop is 0, IShopEvents 1, the coclass 2
        // and TShade 3. FuncsOf with true gives dual entries that return HRESULT and take their
        // value as a last parameter, while false gives dispinterface entries. Each enum constant
        // lists its name, member id, value and documentation, so shDark has id 11, value 5 and the
        // text "dark".
        static const auto lib = std::make_shared<const TypeLibDesc>(TypeLibDesc{
            "ShopLib",
            LIBID_Shop,
            2,
            1,
            0,
            "Shop Library",
            {
                {"IShop", IID_IShop, TKIND_INTERFACE, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE, "Dispatch interface for Shop",
                 FuncsOf(DispatchMembers(), true), {}, {}},
                {"IShopEvents", DIID_IShopEvents, TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE, "Events of Shop",
                 FuncsOf(EventMembers(), false), {}, {}},
                {"Shop", CLSID_Shop, TKIND_COCLASS, TYPEFLAG_FCANCREATE, "Shop Control", {}, {},
                 {{"IShop", IMPLTYPEFLAG_FDEFAULT}, {"IShopEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
                {"TShade", GUID_TShade, TKIND_ENUM, 0, "", {}, {{"shLight", 10, 0, ""}, {"shDark", 11, 5, "dark"}}, {}},
            },
        });
        return lib;
    }
    // DispatchTypeInfo supplies the object's type information. TestControl defines none, and its
    // GetTypeInfoCount reports 0.
    static HRESULT DispatchTypeInfo(ITypeInfo** out) { return TypeInfoOf(Library(), IID_IShop, out); }
};

// The helper fetches the object's type info at index 0 and checks that the call succeeded.
ComPtr<ITypeInfo> TypeInfoOfObject(IDispatch* object) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(object->GetTypeInfo(0, 0, info.Put()), S_OK);
    return info;
}

// The helper returns the documentation text and, when name is given, also the member name.
std::string Doc(ITypeInfo* info, MEMBERID memid, std::string* name = nullptr) {
    BSTR n, d;
    EXPECT_EQ(info->GetDocumentation(memid, &n, &d), S_OK) << memid;
    if (name) *name = Utf8FromBstr(n);
    return Utf8FromBstr(d);
}

}  // namespace

TEST(TypeInfo, ObjectWithoutDescriptionHasNone) {
    ComPtr<comtest::TestControl> plain = MakeComObject<comtest::TestControl>();
    IDispatch* disp = static_cast<comtest::ITestCtl*>(plain.Get());
    // count is preset to 7 so the check can see it overwritten with 0.
    uint32_t count = 7;
    EXPECT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // The out pointer is preset to something non-null so the check can see GetTypeInfo clear it.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&count);  // must be cleared
    EXPECT_EQ(disp->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(disp->GetTypeInfo(0, 0, nullptr), E_POINTER);
}

TEST(TypeInfo, ObjectAnswersOneDescriptionAndRefusesOtherIndexes) {
    ComPtr<Shop> shop = MakeComObject<Shop>();
    uint32_t count = 0;
    EXPECT_EQ(shop->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(shop->GetTypeInfoCount(nullptr), E_POINTER);
    ComPtr<ITypeInfo> info;
    // Only index 0 exists, and the failure leaves info empty.
    EXPECT_EQ(shop->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
    EXPECT_FALSE(info);
    EXPECT_EQ(shop->GetTypeInfo(0, 0, nullptr), E_POINTER);

    info = TypeInfoOfObject(shop.Get());
    ASSERT_TRUE(info);
    TYPEATTR attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, IID_IShop);
    EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr.wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
    // The count of 4 holds because the get and the put of Shade are separate functions.
    EXPECT_EQ(attr.cFuncs, 4);  // Shade get and put, Count, Reset
    EXPECT_EQ(attr.wMajorVerNum, 2);
    EXPECT_EQ(attr.wMinorVerNum, 1);
    EXPECT_EQ(info->GetTypeAttr(nullptr), E_POINTER);
    // A type info answers IUnknown but is not itself an IDispatch.
    EXPECT_TRUE(info.As<IUnknown>());
    EXPECT_FALSE(info.As<IDispatch>());
}

TEST(TypeInfo, DualEntriesReturnHresultWithTheirValueLast) {
    ComPtr<Shop> shop = MakeComObject<Shop>();
    ComPtr<ITypeInfo> info = TypeInfoOfObject(shop.Get());
    ASSERT_TRUE(info);
    struct Param {
        const char* name;
        VARTYPE vt;
        bool byRef;
        const char* userType;
        uint16_t flags;
    };
    struct Case {
        const char* name;
        MEMBERID memid;
        MemberKind kind;
        uint16_t flags;
        std::vector<Param> params;
    };
    // kOutRetval marks the appended return value, and kDefault marks a parameter that may be left
    // out and has a default.
    const uint16_t kOutRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
    const uint16_t kDefault = PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    // The cases follow the table's order, which GetFuncDesc keeps by index.
    const Case cases[] = {
        {"Shade", 301, MemberKind::Get, FUNCFLAG_FHIDDEN, {{"Value", VT_USERDEFINED, true, "TShade", kOutRetval}}},
        {"Shade", 301, MemberKind::Put, FUNCFLAG_FHIDDEN, {{"Value", VT_USERDEFINED, false, "TShade", PARAMFLAG_FIN}}},
        {"Count",
         302,
         MemberKind::Method,
         0,
         {{"names", VT_BSTR, true, "", PARAMFLAG_FOUT | kDefault},
          {"from", VT_I4, false, "", PARAMFLAG_FIN | kDefault},
          {"Value", VT_I4, true, "", kOutRetval}}},
        {"Reset", -552, MemberKind::Method, 0, {}},
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        FuncDesc f;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.memid, c.memid) << c.name;
        EXPECT_EQ(f.invkind, c.kind) << c.name;
        EXPECT_EQ(f.flags, c.flags) << c.name;
        EXPECT_EQ(f.result.vt, VT_HRESULT) << c.name;
        ASSERT_EQ(f.params.size(), c.params.size()) << c.name;
        for (size_t p = 0; p < c.params.size(); ++p) {
            const ParamDesc& got = f.params[p];
            EXPECT_EQ(got.name, c.params[p].name) << c.name;
            EXPECT_EQ(got.type.vt, c.params[p].vt) << c.name << " " << got.name;
            EXPECT_EQ(got.type.byRef, c.params[p].byRef) << c.name << " " << got.name;
            EXPECT_EQ(got.type.userType, c.params[p].userType) << c.name << " " << got.name;
            EXPECT_EQ(got.flags, c.params[p].flags) << c.name << " " << got.name;
        }
    }
    // names's default is empty BSTR text and from's default is 1, while the retval has no default
    // and stays VT_EMPTY.
    FuncDesc count;
    ASSERT_EQ(info->GetFuncDesc(2, &count), S_OK);
    EXPECT_EQ(count.params[0].defaultValue.ToAnsi(), "");
    EXPECT_EQ(count.params[0].defaultValue.Type(), VT_BSTR);
    EXPECT_EQ(count.params[1].defaultValue.ToInt32(), 1);
    EXPECT_EQ(count.params[2].defaultValue.Type(), VT_EMPTY);

    FuncDesc none;
    // Index 4 is one past the four functions.
    EXPECT_EQ(info->GetFuncDesc(4, &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info->GetFuncDesc(0, nullptr), E_POINTER);
    VarDesc var;
    EXPECT_EQ(info->GetVarDesc(0, &var), TYPE_E_ELEMENTNOTFOUND);  // an interface has no constants
}

TEST(TypeInfo, NamesIdsAndDocumentation) {
    ComPtr<Shop> shop = MakeComObject<Shop>();
    ComPtr<ITypeInfo> info = TypeInfoOfObject(shop.Get());
    ASSERT_TRUE(info);
    std::string name;
    // MEMBERID_NIL asks about the type itself: its name and help text.
    EXPECT_EQ(Doc(info.Get(), MEMBERID_NIL, &name), "Dispatch interface for Shop");
    EXPECT_EQ(name, "IShop");
    EXPECT_EQ(Doc(info.Get(), 302, &name), "method Count");
    EXPECT_EQ(name, "Count");
    EXPECT_EQ(Doc(info.Get(), -552), "");
    EXPECT_EQ(info->GetDocumentation(999, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    // Null for the name and for the text are both accepted.
    EXPECT_EQ(info->GetDocumentation(302, nullptr, nullptr), S_OK);  // either part may be skipped

    BSTR names[5];
    uint32_t got = 9;
    ASSERT_EQ(info->GetNames(302, names, 5, &got), S_OK);
    // The names are the member's name followed by its parameters, the retval included: Count,
    // names, from, Value, so 4.
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(names[0], u"Count");
    EXPECT_EQ(names[1], u"names");
    EXPECT_EQ(names[2], u"from");
    EXPECT_EQ(names[3], u"Value");
    // With room for 2, only Count and names are returned.
    ASSERT_EQ(info->GetNames(302, names, 2, &got), S_OK);  // cut at the caller's room
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(info->GetNames(999, names, 5, &got), TYPE_E_ELEMENTNOTFOUND);
    // A failed lookup sets got to 0.
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(info->GetNames(302, names, 5, nullptr), E_POINTER);

    BSTR query[] = {u"count", u"FROM", u"nothing"};
    MEMBERID ids[3] = {};
    // After the member's name, later names are parameters by position, and from is at position 1.
    EXPECT_EQ(info->GetIDsOfNames(query, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 302);
    EXPECT_EQ(ids[1], 1);
    // An unknown later name fails the whole call and marks its own slot MEMBERID_NIL.
    EXPECT_EQ(info->GetIDsOfNames(query, 3, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[2], MEMBERID_NIL);
    BSTR unknown[] = {u"Counter"};
    // "Counter" does not match Count; only whole names are found.
    EXPECT_EQ(info->GetIDsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], MEMBERID_NIL);
}

TEST(TypeInfo, EnumerationIsReachedFromItsUseAndListsItsConstants) {
    ComPtr<Shop> shop = MakeComObject<Shop>();
    ComPtr<ITypeInfo> info = TypeInfoOfObject(shop.Get());
    ASSERT_TRUE(info);
    FuncDesc put;
    ASSERT_EQ(info->GetFuncDesc(1, &put), S_OK);
    ASSERT_EQ(put.params.size(), 1u);
    // A VT_USERDEFINED parameter leads to its type through refType.
    ASSERT_NE(put.params[0].type.refType, HREFTYPE_NONE);
    ComPtr<ITypeInfo> shade;
    ASSERT_EQ(info->GetRefTypeInfo(put.params[0].type.refType, shade.Put()), S_OK);
    TYPEATTR attr;
    ASSERT_EQ(shade->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.typekind, TKIND_ENUM);
    EXPECT_EQ(attr.guid, GUID_TShade);
    EXPECT_EQ(attr.cVars, 2);
    // The values 0 and 5 are separate from the member ids 10 and 11.
    const std::pair<const char*, int32_t> constants[] = {{"shLight", 0}, {"shDark", 5}};
    for (uint32_t i = 0; i < 2; ++i) {
        VarDesc v;
        ASSERT_EQ(shade->GetVarDesc(i, &v), S_OK);
        EXPECT_EQ(v.name, constants[i].first);
        EXPECT_EQ(v.value, constants[i].second);
    }
    VarDesc v;
    EXPECT_EQ(shade->GetVarDesc(2, &v), TYPE_E_ELEMENTNOTFOUND);
    // Documentation is looked up by the constant's member id, 11, not by its value.
    EXPECT_EQ(Doc(shade.Get(), 11), "dark");
    BSTR name[] = {u"SHDARK"};
    MEMBERID id = 0;
    // Enum names are matched without regard to case.
    EXPECT_EQ(shade->GetIDsOfNames(name, 1, &id), S_OK);
    EXPECT_EQ(id, 11);
    // 99 is no known type reference.
    EXPECT_EQ(info->GetRefTypeInfo(99, shade.Put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeInfo, LibraryHoldsTheCoclassTheEventsAndItsOwnDescription) {
    ComPtr<Shop> shop = MakeComObject<Shop>();
    ComPtr<ITypeInfo> info = TypeInfoOfObject(shop.Get());
    ASSERT_TRUE(info);
    ComPtr<ITypeLib> lib;
    uint32_t index = 99;
    // index 0 is IShop's position in the library.
    ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
    TLIBATTR attr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, LIBID_Shop);
    EXPECT_EQ(attr.wMajorVerNum, 2);
    BSTR name, doc;
    // -1 asks about the library itself rather than one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc), S_OK);
    EXPECT_EQ(name, u"ShopLib");
    EXPECT_EQ(doc, u"Shop Library");
    EXPECT_EQ(lib->GetDocumentation(4, &name, &doc), TYPE_E_ELEMENTNOTFOUND);
    TYPEKIND kind;
    // Index 2 is the coclass by its place in the description.
    ASSERT_EQ(lib->GetTypeInfoType(2, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    ComPtr<ITypeInfo> missing;
    EXPECT_EQ(lib->GetTypeInfo(4, missing.Put()), TYPE_E_ELEMENTNOTFOUND);
    // The library's own id is not the id of any type in it.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(LIBID_Shop, missing.Put()), TYPE_E_ELEMENTNOTFOUND);

    // the coclass: its interfaces with their roles
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Shop, coclass.Put()), S_OK);
    const std::pair<const char*, int32_t> impls[] = {{"IShop", IMPLTYPEFLAG_FDEFAULT},
                                                     {"IShopEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    // Each implemented interface is reached by its index, its flags and its reference handle. Its
    // name is read back through the documentation of MEMBERID_NIL.
    for (uint32_t i = 0; i < 2; ++i) {
        int32_t flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].second);
        HREFTYPE ref = HREFTYPE_NONE;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> iface;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, iface.Put()), S_OK);
        std::string ifaceName;
        Doc(iface.Get(), MEMBERID_NIL, &ifaceName);
        EXPECT_EQ(ifaceName, impls[i].first);
    }
    int32_t flags = 0;
    // The coclass lists only two interfaces, so index 2 is outside them.
    EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);

    // a dispinterface's entry returns its value itself: here nothing
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID_IShopEvents, events.Put()), S_OK);
    FuncDesc f;
    ASSERT_EQ(events->GetFuncDesc(0, &f), S_OK);
    // With no RetVal the entry returns VT_VOID. The InOut key is by reference and flagged both in
    // and out.
    EXPECT_EQ(f.result.vt, VT_VOID);
    ASSERT_EQ(f.params.size(), 1u);
    EXPECT_EQ(f.params[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
    EXPECT_EQ(f.params[0].type.vt, VT_I2);
    EXPECT_TRUE(f.params[0].type.byRef);
}

TEST(TypeInfo, DispinterfaceEntryReturnsItsValue) {
    // In a dispinterface the RetVal becomes the entry's own result, VT_R8 by value, and no
    // parameter is added.
    DispatchTable table({{"Total", 5, MemberKind::Get, {}, nullptr, RetVal("Value", VT_R8)}});
    const std::vector<FuncDesc> funcs = FuncsOf(table, false);
    ASSERT_EQ(funcs.size(), 1u);
    EXPECT_TRUE(funcs[0].params.empty());
    EXPECT_EQ(funcs[0].result.vt, VT_R8);
    EXPECT_FALSE(funcs[0].result.byRef);
}

TEST(TypeInfo, LibraryLivesWhileAnyOfItsTypesIsHeld) {
    // The library object counts as one module object. It stays alive while a type info or the
    // library itself is held.
    const long base = ModuleObjectCount();
    {
        ComPtr<Shop> shop = MakeComObject<Shop>();
        ComPtr<ITypeInfo> info = TypeInfoOfObject(shop.Get());
        shop = nullptr;
        // Shop is released, but the held type info keeps the library alive, so the count is base +
        // 1.
        EXPECT_EQ(ModuleObjectCount(), base + 1);  // the library object
        ComPtr<ITypeLib> lib;
        ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
        info = nullptr;
        ComPtr<ITypeInfo> again;
        ASSERT_EQ(lib->GetTypeInfo(0, again.Put()), S_OK);
        lib = nullptr;
        EXPECT_EQ(Doc(again.Get(), MEMBERID_NIL), "Dispatch interface for Shop");
    }
    // Once every pointer is released, the library object is gone and the count is back to base.
    EXPECT_EQ(ModuleObjectCount(), base);
}

TEST(TypeInfo, RegistrationNamesTheLibraryAndItsInterfaces) {
    // RegistrationOf writes the version as major.minor, "2.1". It lists only the interface and the
    // dispinterface; the coclass and the enumeration are left out.
    const TypeLibRegistration r = RegistrationOf(*Shop::Library());
    EXPECT_EQ(r.libid, LIBID_Shop);
    EXPECT_EQ(r.version, "2.1");
    EXPECT_EQ(r.helpString, "Shop Library");
    ASSERT_EQ(r.interfaces.size(), 2u);
    EXPECT_EQ(r.interfaces[0].iid, IID_IShop);
    EXPECT_EQ(r.interfaces[0].name, "IShop");
    EXPECT_EQ(r.interfaces[1].iid, DIID_IShopEvents);
    EXPECT_EQ(r.interfaces[1].name, "IShopEvents");
}
