// The control's type information as a client of the loaded library sees it: IPendrel's members
// with their DISPIDs, accessors, declared types and hidden flags, agreement with dispatch by
// name, the event interface, the coclass and the three enumerations.
#include <map>
#include <set>

#include "control_fixture.h"
#include "platform/com/com_typeinfo.h"

using namespace controltest;

namespace {

// What a member declares: its accessors ("get put putref" or "method"), hidden or not, and for
// a property its type as "vt" or the name of a library type.
struct Expected {
    const char* name;
    // The DISPID the member must carry in the type information and must also get back from the
    // control's dispatch by name; negative ids are compared as they stand.
    DISPID id;
    // Accessor kinds, separated by spaces, in the order the member's entries appear in the type
    // information. For example, Font's get, put and putref entries must give "get put putref".
    const char* access;
    // Each entry of the member must carry FUNCFLAG_FHIDDEN exactly when this is true, so a
    // property's get and put must agree.
    bool hidden;
    // The expected result of TypeText for the single parameter of each accessor. It is empty for
    // methods, whose parameters are checked by Signature in MethodsDeclareTheirParameters instead.
    const char* type;
};

// IPendrel in its declared order.
const Expected kMembers[] = {
    {"Visible", 201, "get put", true, "bool"},
    {"AutoScroll", 202, "get put", false, "bool"},
    {"AutoSize", 203, "get put", false, "bool"},
    {"AxBorderStyle", 204, "get put", false, "TxActiveFormBorderStyle"},
    {"Caption", -518, "get put", false, "bstr"},
    {"Color", -501, "get put", false, "OLE_COLOR"},
    {"Font", -512, "get put putref", false, "Font"},
    {"KeyPreview", 205, "get put", false, "bool"},
    {"PixelsPerInch", 206, "get put", false, "long"},
    {"PrintScale", 207, "get put", false, "TxPrintScale"},
    {"Scaled", 208, "get put", false, "bool"},
    {"Active", 209, "get", true, "bool"},
    {"DropTarget", 210, "get put", true, "bool"},
    {"HelpFile", 211, "get put", true, "bstr"},
    {"ScreenSnap", 212, "get put", true, "bool"},
    {"SnapBuffer", 213, "get put", true, "long"},
    {"DoubleBuffered", 214, "get put", true, "bool"},
    {"AlignDisabled", 215, "get", true, "bool"},
    {"VisibleDockClientCount", 216, "get", true, "long"},
    {"Enabled", -514, "get put", true, "bool"},
    {"AboutBox", 552, "method", false, ""},
    {"PrintReport", 217, "method", false, ""},
    {"GetRpt_FieldList", 218, "method", false, ""},
    {"SetcompanyData", 219, "method", false, ""},
    {"GetCanCloseSelf", 220, "method", false, ""},
    {"QuickPosPrint", 221, "method", false, ""},
    {"UnRegisterHotKeys", 222, "method", false, ""},
    {"SetQuickPrint", 223, "method", false, ""},
};

// Turns a declared element type into the short text the tables use. A user-defined type gives its
// library type name, such as "TxPrintScale". The five listed VT codes give fixed words. Any other
// code gives "vt" followed by its number. By-reference is not shown here; Signature adds the "*".
std::string TypeText(const ElemType& t) {
    // This is tested before the switch so that enum, font and colour types are named rather than
    // numbered.
    if (t.vt == VT_USERDEFINED) return t.userType;
    switch (t.vt) {
        case VT_BOOL: return "bool";
        case VT_BSTR: return "bstr";
        case VT_I4: return "long";
        case VT_I2: return "short";
        case VT_VARIANT: return "variant";
        case VT_HRESULT: return "hresult";
        default: return "vt" + std::to_string(t.vt);
    }
}

// "name: type flags" for each parameter, flags as in/out/opt/default/retval.
std::string Signature(const FuncDesc& f) {
    std::string s;
    for (const ParamDesc& p : f.params) {
        // The separator goes only between parameters, so a member with none gives the empty
        // string, which QuickPosPrint and most events expect.
        if (!s.empty()) s += "; ";
        // For example, a get accessor's parameter gives "Value: long*" before its flags.
        s += p.name + ": " + TypeText(p.type) + (p.type.byRef ? "*" : "");
        // Flags are appended in a fixed order (in, out, default, retval), whatever their bit
        // values, so expected strings read as "bstr* out default" and never "default out".
        if (p.flags & PARAMFLAG_FIN) s += " in";
        if (p.flags & PARAMFLAG_FOUT) s += " out";
        if (p.flags & PARAMFLAG_FHASDEFAULT) s += " default";
        if (p.flags & PARAMFLAG_FRETVAL) s += " retval";
    }
    return s;
}

// Any kind other than the three property accessors maps to "method", which matches the access
// texts in kMembers.
const char* Access(MemberKind k) {
    switch (k) {
        case MemberKind::Get: return "get";
        case MemberKind::Put: return "put";
        case MemberKind::PutRef: return "putref";
        default: return "method";
    }
}

// The helpers use EXPECT rather than ASSERT, because ASSERT cannot return a value. A failed call
// is recorded and the test goes on, so callers check the result with ASSERT_TRUE before using it.
class ControlTypeInfo : public ControlTest {
protected:
    // Index 0 with locale 0 is the only type information the control offers, as
    // TheControlDescribesIPendrel checks.
    ComPtr<ITypeInfo> Info(Page& p) {
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(p.control->GetTypeInfo(0, 0, info.Put()), S_OK);
        return info;
    }
    // Collects every function description in index order. The order test depends on this, because
    // the entries of one property must sit next to each other.
    std::vector<FuncDesc> Funcs(ITypeInfo* info) {
        TYPEATTR attr;
        EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
        // Sized from cFuncs, which counts each accessor separately, so a property with get and put
        // fills two slots.
        std::vector<FuncDesc> funcs(attr.cFuncs);
        for (uint32_t i = 0; i < attr.cFuncs; ++i) EXPECT_EQ(info->GetFuncDesc(i, &funcs[i]), S_OK);
        return funcs;
    }
    // MEMBERID_NIL asks about the type itself rather than a member. The name goes to the caller
    // only when a pointer is given, and the documentation string is always returned.
    static std::string Doc(ITypeInfo* info, MEMBERID memid, std::string* name = nullptr) {
        BSTR n, d;
        EXPECT_EQ(info->GetDocumentation(memid, &n, &d), S_OK);
        if (name) *name = Utf8FromBstr(n);
        return Utf8FromBstr(d);
    }
};

}  // namespace

TEST_F(ControlTypeInfo, TheControlDescribesIPendrel) {
    Page& p = Create();
    uint32_t count = 0;
    ASSERT_EQ(p.control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // Only index 0 exists, so index 1 must give DISP_E_BADINDEX and not S_OK with a null pointer.
    EXPECT_EQ(p.control->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
    // A null out pointer must be refused with E_POINTER before anything is written.
    EXPECT_EQ(p.control->GetTypeInfo(0, 0, nullptr), E_POINTER);

    info = Info(p);
    ASSERT_TRUE(info);
    TYPEATTR attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, IID_IPendrel);
    EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
    // Compared with ==, so an extra flag such as hidden or nonextensible also fails.
    EXPECT_EQ(attr.wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    std::string name;
    EXPECT_EQ(Doc(info.Get(), MEMBERID_NIL, &name), "Dispatch interface for Pendrel Control");
    EXPECT_EQ(name, "IPendrel");
}

TEST_F(ControlTypeInfo, MembersWithTheirAccessorsTypesAndHiddenFlags) {
    Page& p = Create();
    ComPtr<ITypeInfo> info = Info(p);
    ASSERT_TRUE(info);
    const std::vector<FuncDesc> funcs = Funcs(info.Get());

    // the entries, in order, make up the expected members
    std::vector<std::string> order;
    // Maps each member name to the space-joined list of its accessors, built in entry order.
    std::map<std::string, std::string> access;
    for (const FuncDesc& f : funcs) {
        // Consecutive entries with the same name count as one member. A property whose accessors
        // were separated by another member would appear twice and fail the order comparison.
        if (order.empty() || order.back() != f.name) order.push_back(f.name);
        std::string& a = access[f.name];
        // A space is added only before the second and later accessors: get, then put, gives "get
        // put".
        a += a.empty() ? "" : " ";
        a += Access(f.invkind);
    }
    std::vector<std::string> expectedOrder;
    for (const Expected& e : kMembers) expectedOrder.push_back(e.name);
    EXPECT_EQ(order, expectedOrder);

    for (const Expected& e : kMembers) {
        // For a name with no entries, operator[] yields an empty string, so a missing member fails
        // here with its name attached.
        EXPECT_EQ(access[e.name], e.access) << e.name;
        // Every entry of the member is checked, so the id, hidden flag and HRESULT result must
        // hold for each accessor, not just the first.
        for (const FuncDesc& f : funcs) {
            if (f.name != e.name) continue;
            EXPECT_EQ(f.memid, e.id) << e.name;
            EXPECT_EQ((f.flags & FUNCFLAG_FHIDDEN) != 0, e.hidden) << e.name;
            EXPECT_EQ(f.result.vt, VT_HRESULT) << e.name;
            // Methods stop here; their parameter lists are compared in
            // MethodsDeclareTheirParameters.
            if (f.invkind == MemberKind::Method) continue;
            // a get has one [out, retval] parameter, a put one [in] parameter, of the property's type
            ASSERT_EQ(f.params.size(), 1u) << e.name;
            EXPECT_EQ(f.params[0].name, "Value");
            EXPECT_EQ(TypeText(f.params[0].type), e.type) << e.name;
            const bool get = f.invkind == MemberKind::Get;
            // Only a get passes its value by reference. Put and putref (Font) must take it by
            // value with PARAMFLAG_FIN.
            EXPECT_EQ(f.params[0].type.byRef, get) << e.name;
            EXPECT_EQ(f.params[0].flags, get ? PARAMFLAG_FOUT | PARAMFLAG_FRETVAL : PARAMFLAG_FIN) << e.name;
        }
    }
}

TEST_F(ControlTypeInfo, MethodsDeclareTheirParameters) {
    Page& p = Create();
    ComPtr<ITypeInfo> info = Info(p);
    ASSERT_TRUE(info);
    const std::map<std::string, std::string> expected = {
        {"AboutBox", "Param1: hresult* out retval"},
        {"PrintReport",
         "M_data: variant in; D_data: variant in; szRpt_name: bstr in; Value: long* out retval"},
        {"GetRpt_FieldList",
         "m_list: bstr* out default; d_list: bstr* out default; szRpt_name: bstr in default; "
         "Param4: bool* out retval"},
        {"SetcompanyData", "values: variant in; Value: long* out retval"},
        {"GetCanCloseSelf", "Value: long* out retval"},
        {"QuickPosPrint", ""},
        {"UnRegisterHotKeys", ""},
        {"SetQuickPrint", "nval: long in default; Value: long* out retval"},
    };
    // Each method name is recorded. Unexpected names already stop the test at the ASSERT below, so
    // equal sizes mean every expected method was met.
    std::set<std::string> seen;
    for (const FuncDesc& f : Funcs(info.Get())) {
        if (f.invkind != MemberKind::Method) continue;
        seen.insert(f.name);
        auto it = expected.find(f.name);
        // ASSERT stops at the first method that is not in the table, instead of comparing against
        // end().
        ASSERT_NE(it, expected.end()) << f.name;
        EXPECT_EQ(Signature(f), it->second) << f.name;
    }
    EXPECT_EQ(seen.size(), expected.size());

    // the declared defaults: empty texts and 0
    for (const FuncDesc& f : Funcs(info.Get())) {
        if (f.name != "GetRpt_FieldList") continue;
        ASSERT_EQ(f.params.size(), 4u);
        // The first three parameters carry the defaults. The fourth is the [out, retval] result
        // and has none.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.params[i].defaultValue.Type(), VT_BSTR) << i;
            EXPECT_EQ(f.params[i].defaultValue.ToAnsi(), "") << i;
        }
    }
}

TEST_F(ControlTypeInfo, IdsAgreeWithDispatchByName) {
    Page& p = Create();
    ComPtr<ITypeInfo> info = Info(p);
    ASSERT_TRUE(info);
    // every member the type information lists is found by the control under the same id
    for (const FuncDesc& f : Funcs(info.Get())) {
        // Each id the type information lists must be the same one the control's own GetIDsOfNames
        // returns for that name.
        DISPID id = 0;
        EXPECT_EQ(DispIdOf(p.control.Get(), f.name, &id), S_OK) << f.name;
        EXPECT_EQ(id, f.memid) << f.name;
    }
    // and every member the control answers is in the type information under the same id
    for (const Expected& e : kMembers) {
        DISPID byControl = 0;
        ASSERT_EQ(DispIdOf(p.control.Get(), e.name, &byControl), S_OK) << e.name;
        // The reverse direction starts from the expected names, so a member missing from both
        // sources still fails at the ASSERT above.
        BSTR name = BstrFromUtf8(e.name);
        MEMBERID byInfo = 0;
        EXPECT_EQ(info->GetIDsOfNames(&name, 1, &byInfo), S_OK) << e.name;
        EXPECT_EQ(byInfo, byControl) << e.name;
    }
    // parameter names too
    BSTR names[] = {u"GetRpt_FieldList", u"szRpt_name", u"d_list"};
    DISPID fromControl[3] = {}, fromInfo[3] = {};
    ASSERT_EQ(p.control->GetIDsOfNames(names, 3, fromControl), S_OK);
    ASSERT_EQ(info->GetIDsOfNames(names, 3, fromInfo), S_OK);
    EXPECT_EQ(std::vector<DISPID>(fromControl, fromControl + 3), std::vector<DISPID>(fromInfo, fromInfo + 3));
}

TEST_F(ControlTypeInfo, LibraryEventsAndCoclass) {
    Page& p = Create();
    ComPtr<ITypeInfo> info = Info(p);
    ASSERT_TRUE(info);
    ComPtr<ITypeLib> lib;
    // The library is reached through the interface's type information, as a client holding only
    // the control would do.
    ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
    TLIBATTR attr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, LIBID_PendrelProj);
    EXPECT_EQ(attr.wMajorVerNum, 1);
    EXPECT_EQ(attr.wMinorVerNum, 0);
    BSTR name, doc;
    // Index -1 asks for the documentation of the library itself rather than one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc), S_OK);
    EXPECT_EQ(Utf8FromBstr(name), "PendrelProj");
    EXPECT_EQ(Utf8FromBstr(doc), "PendrelProj Library");

    // events: methods without result, OnKeyPress passing its key by reference
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID_IPendrelEvents, events.Put()), S_OK);
    TYPEATTR ea;
    ASSERT_EQ(events->GetTypeAttr(&ea), S_OK);
    EXPECT_EQ(ea.typekind, TKIND_DISPATCH);
    // Only dispatchable: unlike IPendrel, the event interface is not dual.
    EXPECT_EQ(ea.wTypeFlags, TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(Doc(events.Get(), MEMBERID_NIL), "Events interface for Pendrel Control");
    // Ids 201 to 208 in declared order. They are compared index by index, so the functions must
    // appear in exactly this order.
    const std::pair<const char*, DISPID> kEvents[] = {{"OnActivate", 201}, {"OnClick", 202},   {"OnCreate", 203},
                                                      {"OnDblClick", 204}, {"OnDestroy", 205}, {"OnDeactivate", 206},
                                                      {"OnKeyPress", 207}, {"OnPaint", 208}};
    const std::vector<FuncDesc> eventFuncs = Funcs(events.Get());
    ASSERT_EQ(eventFuncs.size(), std::size(kEvents));
    for (size_t i = 0; i < eventFuncs.size(); ++i) {
        EXPECT_EQ(eventFuncs[i].name, kEvents[i].first);
        EXPECT_EQ(eventFuncs[i].memid, kEvents[i].second);
        EXPECT_EQ(eventFuncs[i].invkind, MemberKind::Method);
        EXPECT_EQ(eventFuncs[i].result.vt, VT_VOID);
        // Only OnKeyPress (id 207) has a parameter: a short passed by reference that is both in
        // and out, so a handler can change the key. Every other event declares none.
        EXPECT_EQ(Signature(eventFuncs[i]), kEvents[i].second == 207 ? "Key: short* in out" : "");
    }

    // the coclass: IPendrel by default, IPendrelEvents its default source
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_Pendrel, coclass.Put()), S_OK);
    TYPEATTR ca;
    ASSERT_EQ(coclass->GetTypeAttr(&ca), S_OK);
    EXPECT_EQ(ca.typekind, TKIND_COCLASS);
    EXPECT_EQ(ca.wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
    EXPECT_EQ(Doc(coclass.Get(), MEMBERID_NIL), "Pendrel Control");
    // Exactly two implemented types. The loop below reads indexes 0 and 1 without further bounds
    // checks.
    ASSERT_EQ(ca.cImplTypes, 2);
    // Listed in index order: IPendrel is the default interface, and IPendrelEvents is the default
    // source.
    const std::pair<GUID, int32_t> impls[] = {{IID_IPendrel, IMPLTYPEFLAG_FDEFAULT},
                                              {DIID_IPendrelEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (uint32_t i = 0; i < 2; ++i) {
        int32_t flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].second);
        HREFTYPE ref = HREFTYPE_NONE;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> iface;
        // The reference type is resolved to its type information so the GUID can be compared,
        // since GetRefTypeOfImplType gives only a handle.
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, iface.Put()), S_OK);
        TYPEATTR ia;
        ASSERT_EQ(iface->GetTypeAttr(&ia), S_OK);
        EXPECT_EQ(ia.guid, impls[i].first);
    }
}

TEST_F(ControlTypeInfo, TheThreeEnumerations) {
    Page& p = Create();
    ComPtr<ITypeInfo> info = Info(p);
    ASSERT_TRUE(info);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
    // A name, the GUID to look it up by, and its constants as name and value pairs in declared
    // order.
    struct Enumeration {
        const char* name;
        GUID guid;
        std::vector<std::pair<std::string, int32_t>> constants;
    };
    const Enumeration enums[] = {
        {"TxActiveFormBorderStyle",
         GUID_TxActiveFormBorderStyle,
         {{"afbNone", 0}, {"afbSingle", 1}, {"afbSunken", 2}, {"afbRaised", 3}}},
        {"TxPrintScale", GUID_TxPrintScale, {{"poNone", 0}, {"poProportional", 1}, {"poPrintToFit", 2}}},
        {"TxMouseButton", GUID_TxMouseButton, {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}},
    };
    for (const Enumeration& e : enums) {
        ComPtr<ITypeInfo> t;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(e.guid, t.Put()), S_OK) << e.name;
        TYPEATTR attr;
        ASSERT_EQ(t->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr.typekind, TKIND_ENUM) << e.name;
        std::string name;
        // Only the name is used; the documentation string is discarded.
        Doc(t.Get(), MEMBERID_NIL, &name);
        EXPECT_EQ(name, e.name);
        std::vector<std::pair<std::string, int32_t>> constants;
        // cVars counts the constants. Collecting them as pairs makes the comparison check names,
        // values and order together.
        for (uint32_t i = 0; i < attr.cVars; ++i) {
            VarDesc v;
            ASSERT_EQ(t->GetVarDesc(i, &v), S_OK);
            constants.emplace_back(v.name, v.value);
        }
        EXPECT_EQ(constants, e.constants) << e.name;
    }

    // the properties of an enumeration type lead to it
    for (const FuncDesc& f : Funcs(info.Get())) {
        // Only these two properties have enumeration types. params[0] exists because
        // MembersWithTheirAccessorsTypesAndHiddenFlags requires one parameter per accessor, and
        // both the get and the put of each are checked.
        if (f.name != "AxBorderStyle" && f.name != "PrintScale") continue;
        ComPtr<ITypeInfo> t;
        // The parameter's reference handle must resolve in the same type information to the enum,
        // whose name must match the text userType gave.
        ASSERT_EQ(info->GetRefTypeInfo(f.params[0].type.refType, t.Put()), S_OK) << f.name;
        std::string name;
        Doc(t.Get(), MEMBERID_NIL, &name);
        EXPECT_EQ(name, f.params[0].type.userType);
    }
    // OLE_COLOR and the font come from the imported OLE library, which is not carried
    for (const FuncDesc& f : Funcs(info.Get())) {
        if (f.name == "Color" || f.name == "Font") {
            // These types are named through userType only; their handle stays HREFTYPE_NONE, so
            // GetRefTypeInfo cannot be used for them.
            EXPECT_EQ(f.params[0].type.refType, HREFTYPE_NONE) << f.name;
        }
    }
}
