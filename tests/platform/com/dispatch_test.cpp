// Dispatch by name and DISPID, properties, optional and named arguments, failures, events.
#include <gtest/gtest.h>

#include "test_control.h"

using namespace plat;
using namespace comtest;

namespace {

// Each test gets a fresh TestControl. disp is the same object seen as IDispatch, reached through
// ITestCtl so the cast picks the IDispatch that the dual interface derives from.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        control = MakeComObject<TestControl>();
        disp = ComPtr<IDispatch>(static_cast<ITestCtl*>(control.Get()));
    }
    ComPtr<TestControl> control;
    ComPtr<IDispatch> disp;
};

}  // namespace

TEST_F(Dispatch, NamesResolveWithoutRegardToCase) {
    // 221 is PressKey's DISPID in TestControl's table, and every spelling of the name resolves to
    // it.
    for (const char* name : {"PressKey", "presskey", "PRESSKEY", "pReSsKeY"}) {
        DISPID id = 0;
        EXPECT_EQ(DispIdOf(disp.Get(), name, &id), S_OK) << name;
        EXPECT_EQ(id, 221);
    }
    DISPID id = 0;
    // An unknown name fails with DISP_E_UNKNOWNNAME and still writes DISPID_UNKNOWN into the out
    // id.
    EXPECT_EQ(DispIdOf(disp.Get(), "NoSuchMember", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // parameter names give their positions
    BSTR names[] = {u"getlist", u"SZRPT_NAME", u"d_list", u"nothing"};
    DISPID ids[4] = {};
    // The first name is looked up as a member and the rest as that member's parameters, which get
    // their zero-based positions. GetList declares m_list, d_list, szRpt_name, so "SZRPT_NAME"
    // gives 2 and "d_list" gives 1. "nothing" gets DISPID_UNKNOWN, which fails the whole call, yet
    // the ids that were found stay filled.
    EXPECT_EQ(disp->GetIDsOfNames(names, 4, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 218);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 1);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
}

TEST_F(Dispatch, CallsByDispidAndByName) {
    Variant result;
    // DISPID 217 is Add, and the two arguments are a and b, so 2 + 3 gives 5.
    EXPECT_EQ(InvokeById(disp.Get(), 217, DISPATCH_METHOD, {Variant(int32_t(2)), Variant(int32_t(3))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(5)));
    // arguments are converted to the declared types
    EXPECT_EQ(CallMethod(disp.Get(), "add", {Variant(u"40"), Variant(2.0)}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(42)));
    // a method called together with the property-get flag, as script hosts do
    EXPECT_EQ(InvokeById(disp.Get(), 217, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(int32_t(1))}, &result),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(11)));
    // a success code of the member is passed on
    EXPECT_EQ(CallMethod(disp.Get(), "Quiet", {}), S_FALSE);
    // No entry in the table has DISPID 999.
    EXPECT_EQ(InvokeById(disp.Get(), 999, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    // the vtable half of the dual interface
    ComPtr<ITestCtl> ctl = disp.As<ITestCtl>();
    ASSERT_TRUE(ctl);
    int32_t sum = 0;
    EXPECT_EQ(ctl->Add(7, 8, &sum), S_OK);
    EXPECT_EQ(sum, 15);
}

TEST_F(Dispatch, PropertiesGetAndPut) {
    Variant v;
    // visible starts as true from its field initialiser and comes back as VT_BOOL with the value
    // -1 for true.
    ASSERT_EQ(GetProperty(disp.Get(), "Visible", &v), S_OK);
    EXPECT_EQ(v.Type(), VT_BOOL);
    EXPECT_EQ(v.BoolVal(), -1);
    // Property names are matched without regard to case for puts as well. The int32 value 0 is
    // converted to VT_BOOL false by ToBool.
    EXPECT_EQ(PutProperty(disp.Get(), "visible", Variant(int32_t(0))), S_OK);
    ASSERT_EQ(GetProperty(disp.Get(), "Visible", &v), S_OK);
    EXPECT_EQ(v.BoolVal(), 0);
    EXPECT_EQ(PutProperty(disp.Get(), "Visible", Variant(int32_t(5))), S_OK);  // non-zero is true
    EXPECT_TRUE(control->visible);

    // The put stores the wide text as AnsiString through ToAnsi, and the get turns it back into
    // wide text through Variant::Text. The two checks show that the text survives both
    // conversions.
    EXPECT_EQ(PutProperty(disp.Get(), "Caption", Variant(u"报表设计器")), S_OK);
    EXPECT_EQ(control->caption, G("报表设计器"));
    ASSERT_EQ(GetProperty(disp.Get(), "Caption", &v), S_OK);
    EXPECT_EQ(v.Str(), u"报表设计器");

    // read-only property: no put; put of a method: no such member
    EXPECT_EQ(PutProperty(disp.Get(), "Active", Variant(true)), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(PutProperty(disp.Get(), "Add", Variant(int32_t(1))), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(GetProperty(disp.Get(), "Add", &v), DISP_E_MEMBERNOTFOUND);
    // a put whose value does not convert
    uint32_t argErr = 99;
    Variant bad(u"not a number");
    DISPID putId = DISPID_PROPERTYPUT;
    // This is a raw property put: one argument with one named DISPID, DISPID_PROPERTYPUT, sent to
    // 201, which is Visible.
    DISPPARAMS dp{&bad, &putId, 1, 1};
    EXPECT_EQ(disp->Invoke(201, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    // The failed conversion leaves visible as the earlier put of 5 set it.
    EXPECT_TRUE(control->visible);
}

TEST_F(Dispatch, PutAndPutRefOfAnObjectProperty) {
    // A TestSink serves here only as some IDispatch object to use as the font.
    ComPtr<TestSink> fontObject = MakeComObject<TestSink>();
    Variant font(static_cast<IDispatch*>(fontObject.Get()));
    // Font has separate Put and PutRef entries with the same effect, and fontSetBy records which
    // of them ran.
    EXPECT_EQ(PutRefProperty(disp.Get(), "Font", font), S_OK);
    EXPECT_EQ(control->fontSetBy, "putref");
    EXPECT_EQ(PutProperty(disp.Get(), "Font", font), S_OK);
    EXPECT_EQ(control->fontSetBy, "put");
    Variant got;
    ASSERT_EQ(GetProperty(disp.Get(), "Font", &got), S_OK);
    // The get returns the very interface pointer that was stored.
    EXPECT_EQ(got.ToDispatch().Get(), static_cast<IDispatch*>(fontObject.Get()));
}

TEST_F(Dispatch, OptionalAndNamedArguments) {
    Variant result;
    EXPECT_EQ(CallMethod(disp.Get(), "Add", {Variant(int32_t(5))}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(15)));  // b defaults to 10
    // Variant::Missing counts as an omitted argument, so b still takes its default: 5 + 10 gives
    // 15.
    EXPECT_EQ(CallMethod(disp.Get(), "Add", {Variant(int32_t(5)), Variant::Missing()}, &result), S_OK);
    EXPECT_EQ(result, Variant(int32_t(15)));  // explicitly missing
    // Named arguments are matched to parameters without regard to case or order: a = 2 and b = 1
    // give 3.
    EXPECT_EQ(CallMethod(disp.Get(), "Add", {}, &result, nullptr, {{"B", Variant(int32_t(1))}, {"a", Variant(int32_t(2))}}),
              S_OK);
    EXPECT_EQ(result, Variant(int32_t(3)));

    // [out] parameters left out, the optional [in] after them defaults to empty text
    EXPECT_EQ(CallMethod(disp.Get(), "GetList", {}, &result), S_OK);
    EXPECT_EQ(result.BoolVal(), -1);
    // [out] parameters given by reference receive the lists
    BSTR m, d;
    // The [out] parameters are passed as BSTR references. m receives the prefix text joined to
    // "r1", and d receives "detail".
    EXPECT_EQ(CallMethod(disp.Get(), "GetList", {Variant::Ref(&m), Variant::Ref(&d), Variant(u"r1")}, &result), S_OK);
    EXPECT_EQ(FromBstr(m), G("主表:r1"));
    EXPECT_EQ(d, u"detail");
    // a VARIANT reference for an [out] BSTR takes the text
    Variant mv, dv;
    // Variant references work too: the BSTR that the body writes is stored into the VARIANT.
    EXPECT_EQ(CallMethod(disp.Get(), "GetList", {Variant::Ref(&mv), Variant::Ref(&dv)}, &result), S_OK);
    EXPECT_EQ(dv, Variant(u"detail"));

    // Bad pairs an argument list with the failure code that Add must return for it.
    struct Bad {
        std::vector<Variant> args;
        HRESULT expected;
    };
    // The cases are, in order: no argument for the required a; Missing given for a; three
    // arguments for two parameters; text that does not convert to VT_I4; and Null, which does not
    // convert either.
    const Bad bad[] = {
        {{}, DISP_E_BADPARAMCOUNT},
        {{Variant::Missing()}, DISP_E_PARAMNOTOPTIONAL},
        {{Variant(int32_t(1)), Variant(int32_t(2)), Variant(int32_t(3))}, DISP_E_BADPARAMCOUNT},
        {{Variant(u"x")}, DISP_E_TYPEMISMATCH},
        {{Variant::Null()}, DISP_E_TYPEMISMATCH},
    };
    for (const Bad& b : bad) EXPECT_EQ(CallMethod(disp.Get(), "Add", b.args, &result), b.expected);
    // a named argument that the member lacks
    EXPECT_EQ(CallMethod(disp.Get(), "Add", {Variant(int32_t(1))}, &result, nullptr, {{"c", Variant(int32_t(1))}}),
              DISP_E_UNKNOWNNAME);
    Variant arg(int32_t(1));
    // The named DISPID 7 is neither of Add's positions 0 and 1. The call gives
    // DISP_E_PARAMNOTFOUND, and argErr is set to the index of the offending argument.
    DISPID wrong = 7;
    DISPPARAMS dp{&arg, &wrong, 1, 1};
    uint32_t argErr = 99;
    EXPECT_EQ(disp->Invoke(217, DISPATCH_METHOD, &dp, &result, nullptr, &argErr), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(Dispatch, AnExceptionBecomesAFailureWithItsText) {
    EXCEPINFO info;
    Variant result;
    // The handler throws for "boom" before it writes anything. The throw becomes DISP_E_EXCEPTION
    // with scode E_FAIL, the exception's text as description, and the member's name as source, and
    // the result stays empty.
    EXPECT_EQ(CallMethod(disp.Get(), "GetList", {Variant(), Variant(), Variant(u"boom")}, &result, &info),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(info.Description(), G("无法读取boom"));
    EXPECT_EQ(Utf8FromBstr(info.bstrSource), "GetList");
    EXPECT_TRUE(result.IsEmpty());

    // a vtable method's own frame keeps the text for the dispatch caller
    EXCEPINFO info2;
    // Fail wraps its throw in ComGuard, which returns E_FAIL. Called through dispatch, the text
    // still reaches the EXCEPINFO.
    EXPECT_EQ(CallMethod(disp.Get(), "Fail", {}, nullptr, &info2), DISP_E_EXCEPTION);
    EXPECT_EQ(info2.scode, E_FAIL);
    EXPECT_EQ(info2.Description(), G("数据集没有找到字段"));
    ComPtr<ITestCtl> ctl = disp.As<ITestCtl>();
    // The error is cleared first so that LastComError can only hold the text from this vtable
    // call.
    ClearComError();
    EXPECT_EQ(ctl->Fail(), E_FAIL);
    EXPECT_EQ(LastComError(), G("数据集没有找到字段"));

    // what the body wrote before the failure stays written, the rest stays unwritten
    BSTR m = u"keep-m", d = u"keep-d";
    EXPECT_EQ(CallMethod(disp.Get(), "GetList", {Variant::Ref(&m), Variant::Ref(&d), Variant(u"half")}, &result),
              DISP_E_EXCEPTION);
    EXPECT_EQ(FromBstr(m), G("主表:half"));
    EXPECT_EQ(d, u"keep-d");
}

TEST_F(Dispatch, EventsReachTheSinkWhichMayChangeAByRefKey) {
    // without a sink nothing is fired and nothing fails
    EXPECT_EQ(control->PressKey('a'), 'a');
    EXPECT_EQ(control->events.Fire(DISPID_OnClick), S_OK);

    ComPtr<TestSink> sink = MakeComObject<TestSink>();
    IDispatch* notified = nullptr;
    int changes = 0;
    // onSinkChanged runs on each advise and unadvise. It gets the sink's IDispatch, or null once
    // the sink is gone, and changes counts the calls.
    control->events.onSinkChanged = [&](IDispatch* s) {
        notified = s;
        ++changes;
    };
    uint32_t cookie = 0;
    // A successful advise hands out a cookie other than 0, and the unadvise below uses that
    // cookie.
    ASSERT_EQ(AdviseSink(disp.Get(), DIID_ITestEvents, sink->GetUnknown(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(notified, static_cast<IDispatch*>(sink.Get()));

    // The sink's OnKeyPress writes its replacement into the by-reference key, so a replacement of
    // 0 turns 'q' into 0.
    sink->replacement = 0;  // the sink suppresses the key
    EXPECT_EQ(control->PressKey('q'), 0);
    sink->replacement = 'Z';
    EXPECT_EQ(control->PressKey('q'), 'Z');
    // The sink saw the original 'q' both times, before it wrote its replacement.
    EXPECT_EQ(sink->keysSeen, (std::vector<int16_t>{'q', 'q'}));
    EXPECT_EQ(control->events.Fire(DISPID_OnClick), S_OK);
    EXPECT_EQ(sink->clicks, 1);

    ASSERT_EQ(UnadviseSink(disp.Get(), DIID_ITestEvents, cookie), S_OK);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(notified, nullptr);
    // The cookie is spent after the first unadvise, so a second unadvise with it finds no
    // connection.
    EXPECT_EQ(UnadviseSink(disp.Get(), DIID_ITestEvents, cookie), CONNECT_E_NOCONNECTION);
    // After the unadvise the key passes through unchanged and the sink records nothing more.
    EXPECT_EQ(control->PressKey('q'), 'q');
    EXPECT_EQ(sink->keysSeen.size(), 2u);

    // a sink without the event interface is refused; an unknown event interface has no point
    ComPtr<TestControl> notASink = MakeComObject<TestControl>();
    // A TestControl does not answer DIID_ITestEvents, so it cannot be connected as a sink.
    // IDispatch::IID is not the point's event interface, so no point is found for it.
    EXPECT_EQ(AdviseSink(disp.Get(), DIID_ITestEvents, notASink->GetUnknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(AdviseSink(disp.Get(), IDispatch::IID, sink->GetUnknown(), &cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(Dispatch, ConnectionPointSharesTheOwnersCount) {
    // The connection point is the control's embedded events member, so references to it are
    // counted on the control. The container pointer adds one and the point adds another, giving
    // before + 2.
    uint32_t before = control->RefCount();
    ComPtr<IConnectionPointContainer> container = disp.As<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ITestEvents, point.Put()), S_OK);
    EXPECT_EQ(control->RefCount(), before + 2);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.Put()), S_OK);
    // The point leads back to the very container that handed it out.
    EXPECT_EQ(back.Get(), container.Get());
    GUID iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_ITestEvents);
}

TEST_F(Dispatch, QueryInterfaceFollowsTheInterfaceChain) {
    // IUnknown reached directly and through IOleObject must be one pointer, the COM identity rule.
    ComPtr<IUnknown> a = disp.As<IUnknown>();
    ComPtr<IUnknown> b = ComPtr<IOleObject>(disp.As<IOleObject>()).As<IUnknown>();
    EXPECT_EQ(a.Get(), b.Get());  // one identity
    EXPECT_TRUE(disp.As<ITestCtl>());
    EXPECT_TRUE(disp.As<IConnectionPointContainer>());
    EXPECT_FALSE(disp.As<IClassFactory>());
    // p is preset to a non-null value so the check below can see a failed QueryInterface clear it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(disp->QueryInterface(IClassFactory::IID, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(disp->QueryInterface(IUnknown::IID, nullptr), E_POINTER);
}
